// Owners of Windows resources: each value releases its one resource when it goes out of scope,
// so nothing else in the program closes or frees by hand. One line per resource kind.
#pragma once

#include <windows.h>
#include <lmcons.h>
#include <lmapibuf.h>
#include <objbase.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace vorn {

// Holds one value of T and hands it to Close when it goes, unless it is the invalid value.
// The invalid value is an integer because INVALID_HANDLE_VALUE, a cast of -1, is no constant
// that a template can take as a pointer.
template <class T, std::intptr_t Invalid, auto Close>
class Owned {
 public:
  static T invalid() { return reinterpret_cast<T>(Invalid); }

  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Owned() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != invalid(); }
  T release() { return std::exchange(value_, invalid()); }
  void reset(T value = invalid()) {
    if (value_ != invalid()) static_cast<void>(Close(value_));
    value_ = value;
  }
  // For out-parameters: releases what is held and exposes the slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = invalid();
};

// Releases that take more than one call on the value.
namespace release {
// An OpenGL context is made no longer current before it is deleted.
inline void gl_context(HGLRC context) {
  if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}
// Closing a private namespace does not destroy it while another process still holds it.
inline void private_namespace(HANDLE space) { ClosePrivateNamespace(space, 0); }
// A mutex that a wait acquired: let go first, while its handle is still open, then closed.
inline void mutex_hold(HANDLE mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}
}  // namespace release

// Kernel handles: files from CreateFileW fail as INVALID_HANDLE_VALUE, the others (processes,
// threads, tokens, events, mutexes) as null.
using FileHandle = Owned<HANDLE, -1, CloseHandle>;
using KernelHandle = Owned<HANDLE, 0, CloseHandle>;
using FindHandle = Owned<HANDLE, -1, FindClose>;
using RegKey = Owned<HKEY, 0, RegCloseKey>;
using PrivateNamespace = Owned<HANDLE, 0, release::private_namespace>;
using BoundaryDescriptor = Owned<HANDLE, 0, DeleteBoundaryDescriptor>;
// The ownership of a mutex that a wait acquired, together with the mutex's handle.
using MutexHold = Owned<HANDLE, 0, release::mutex_hold>;
// GUI resources: a window, an icon, a GDI object (bitmaps), an OpenGL rendering context.
using WindowHandle = Owned<HWND, 0, DestroyWindow>;
using IconHandle = Owned<HICON, 0, DestroyIcon>;
using GdiObject = Owned<HGDIOBJ, 0, DeleteObject>;
using GlContext = Owned<HGLRC, 0, release::gl_context>;
// Memory that the system allocated with LocalAlloc, CoTaskMemAlloc or NetApiBufferAllocate.
template <class T>
using LocalMemory = Owned<T*, 0, LocalFree>;
template <class T>
using CoTaskMemory = Owned<T*, 0, CoTaskMemFree>;
template <class T>
using NetApiMemory = Owned<T*, 0, NetApiBufferFree>;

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

// A mutex that this thread holds, shared by every VORN process that opens it by name: let go
// and its handle closed when the lock ends or is given another lock's place.
class NamedMutexLock {
 public:
  // Waits at most wait_ms for the mutex (0 only tries). An abandoned mutex counts as held:
  // whoever held it ended, and what it guarded is read afresh under the lock. Absent when the
  // mutex is absent (its creation failed) or was not had in time.
  static std::optional<NamedMutexLock> hold(KernelHandle mutex, DWORD wait_ms) {
    if (!mutex) return std::nullopt;
    const DWORD waited = WaitForSingleObject(mutex.get(), wait_ms);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return std::nullopt;
    return NamedMutexLock(MutexHold(mutex.release()));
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

 private:
  explicit NamedMutexLock(MutexHold held) : held_(std::move(held)) {}

  MutexHold held_;
};

}  // namespace vorn
