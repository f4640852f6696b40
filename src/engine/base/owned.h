// Owners of Windows resources: each releases its one resource when it goes out of scope.
// One small type per resource kind; nothing else in the program closes or frees by hand.
#pragma once

#include <windows.h>
#include <lmcons.h>
#include <lmapibuf.h>
#include <objbase.h>

#include <optional>
#include <utility>

namespace vorn {

// Holds a resource value and releases it through Traits unless it is the invalid value.
template <class Traits>
class Owned {
 public:
  using T = typename Traits::Value;

  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, Traits::invalid())) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, Traits::invalid()));
    return *this;
  }
  ~Owned() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::invalid(); }
  T release() { return std::exchange(value_, Traits::invalid()); }
  void reset(T value = Traits::invalid()) {
    if (value_ != Traits::invalid()) Traits::close(value_);
    value_ = value;
  }
  // For out-parameters: releases what is held and exposes the slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::invalid();
};

namespace traits {
struct File {
  using Value = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct Kernel {
  using Value = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct Find {
  using Value = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { FindClose(h); }
};
struct Key {
  using Value = HKEY;
  static HKEY invalid() { return nullptr; }
  static void close(HKEY k) { RegCloseKey(k); }
};
struct Window {
  using Value = HWND;
  static HWND invalid() { return nullptr; }
  static void close(HWND w) { DestroyWindow(w); }
};
struct Icon {
  using Value = HICON;
  static HICON invalid() { return nullptr; }
  static void close(HICON i) { DestroyIcon(i); }
};
struct GdiObject {
  using Value = HGDIOBJ;
  static HGDIOBJ invalid() { return nullptr; }
  static void close(HGDIOBJ o) { DeleteObject(o); }
};
// The ownership of a mutex that a wait acquired, not the mutex's handle.
struct MutexOwnership {
  using Value = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE m) { ReleaseMutex(m); }
};
// A private namespace stays open for as long as a lock in it is used; closing it does not
// destroy it while another process still holds it.
struct PrivateNamespace {
  using Value = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE n) { ClosePrivateNamespace(n, 0); }
};
struct BoundaryDescriptor {
  using Value = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE b) { DeleteBoundaryDescriptor(b); }
};
struct GlContext {
  using Value = HGLRC;
  static HGLRC invalid() { return nullptr; }
  static void close(HGLRC c) {
    if (wglGetCurrentContext() == c) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(c);
  }
};
}  // namespace traits

namespace release {
inline void local_free(void* p) { LocalFree(p); }
inline void co_task_mem_free(void* p) { CoTaskMemFree(p); }
inline void net_api_buffer_free(void* p) { NetApiBufferFree(p); }
}  // namespace release

// A kernel handle whose failure value is INVALID_HANDLE_VALUE (files from CreateFileW).
using FileHandle = Owned<traits::File>;
// A kernel handle whose failure value is null (processes, threads, tokens, events).
using KernelHandle = Owned<traits::Kernel>;
using FindHandle = Owned<traits::Find>;
using RegKey = Owned<traits::Key>;
// GUI resources: a window, an icon, a GDI object (bitmaps), an OpenGL rendering context.
using WindowHandle = Owned<traits::Window>;
using IconHandle = Owned<traits::Icon>;
using GdiObject = Owned<traits::GdiObject>;
using GlContext = Owned<traits::GlContext>;
using PrivateNamespace = Owned<traits::PrivateNamespace>;
using BoundaryDescriptor = Owned<traits::BoundaryDescriptor>;

// Memory that the system allocated with LocalAlloc, CoTaskMemAlloc or NetApiBufferAllocate, seen
// as a T*.
template <class T, void (*Free)(void*)>
class OwnedMemory {
 public:
  OwnedMemory() = default;
  explicit OwnedMemory(T* p) : p_(p) {}
  OwnedMemory(const OwnedMemory&) = delete;
  OwnedMemory& operator=(const OwnedMemory&) = delete;
  OwnedMemory(OwnedMemory&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  OwnedMemory& operator=(OwnedMemory&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~OwnedMemory() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) Free(const_cast<void*>(static_cast<const void*>(p_)));
    p_ = nullptr;
  }
  T** put() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

template <class T>
using LocalMemory = OwnedMemory<T, release::local_free>;
template <class T>
using CoTaskMemory = OwnedMemory<T, release::co_task_mem_free>;
template <class T>
using NetApiMemory = OwnedMemory<T, release::net_api_buffer_free>;

// COM on this thread for the owner's lifetime. Every successful start, S_FALSE for an
// apartment already open included, is balanced by one CoUninitialize.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// A mutex that this thread holds, shared by every VORN process that opens it by name:
// released first, then its handle closed, when the owner ends or is assigned another lock.
class NamedMutexLock {
 public:
  // Waits at most wait_ms for the mutex (0 only tries). An abandoned mutex counts as held:
  // whoever held it ended, and what it guarded is read afresh under the lock. Absent when the
  // mutex is absent (its creation failed) or was not had in time.
  static std::optional<NamedMutexLock> hold(KernelHandle mutex, DWORD wait_ms) {
    if (!mutex) return std::nullopt;
    const DWORD waited = WaitForSingleObject(mutex.get(), wait_ms);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return std::nullopt;
    return NamedMutexLock(std::move(mutex));
  }
  // The mutex of this name with default security, created when it does not exist.
  static std::optional<NamedMutexLock> acquire(const wchar_t* name, DWORD wait_ms) {
    return hold(KernelHandle(CreateMutexW(nullptr, FALSE, name)), wait_ms);
  }
  // The same, asking only for `access` (a mutex made by a more privileged process may grant no
  // more), and making the mutex under `security` when this call is the one that creates it.
  static std::optional<NamedMutexLock> acquire(const wchar_t* name, DWORD wait_ms, SECURITY_ATTRIBUTES* security,
                                               DWORD access) {
    return hold(KernelHandle(CreateMutexExW(security, name, 0, access)), wait_ms);
  }

  NamedMutexLock(NamedMutexLock&&) noexcept = default;
  NamedMutexLock& operator=(NamedMutexLock&& other) noexcept {
    if (this != &other) {
      hold_.reset();  // the mutex held so far is released while its handle is still open
      mutex_ = std::move(other.mutex_);
      hold_ = std::move(other.hold_);
    }
    return *this;
  }
  ~NamedMutexLock() { hold_.reset(); }

 private:
  explicit NamedMutexLock(KernelHandle mutex) : mutex_(std::move(mutex)), hold_(mutex_.get()) {}

  KernelHandle mutex_;
  Owned<traits::MutexOwnership> hold_;
};

}  // namespace vorn
