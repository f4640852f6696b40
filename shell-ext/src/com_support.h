// The COM machinery the library's two objects share: an atomic reference count that can hand
// out weak references, the inspectable identity, agility through the free-threaded
// marshaler, and one QueryInterface table per object.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>

#include "weak_reference.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace vorn::shell {

// Callers written in C may pass a null REFIID or REFCLSID. C++ takes a reference to be never
// null and would drop a plain check, so the address is read back through a volatile.
inline bool is_null_guid(const GUID& guid) noexcept {
  const GUID* volatile address = &guid;
  return address == nullptr;
}

class WeakReferenceBlock;

// An object's strong count. It lives inline until the object is first asked for its
// weak-reference source; from then on it lives in a WeakReferenceBlock, which outlives the
// object for as long as weak references to it exist, so they can tell that it is gone.
class RefCount {
 public:
  RefCount() noexcept = default;
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;
  ~RefCount();

  // Both return the new count.
  ULONG add_ref() noexcept;
  ULONG release() noexcept;

  // Answers IWeakReferenceSource for the object whose identity this count keeps; *out gets a
  // counted pointer, or null with the failure.
  HRESULT query_weak_reference_source(IUnknown* identity, void** out) noexcept;

 private:
  // An odd state is an inline count shifted left by one; an even one points at the block.
  static constexpr std::uintptr_t inline_tag = 1;
  static constexpr std::uintptr_t one = 2;
  static WeakReferenceBlock* block_of(std::uintptr_t state) noexcept;

  std::atomic<std::uintptr_t> state_{one | inline_tag};
};

// Answers IMarshal with the system's free-threaded marshaler aggregated under identity, so
// the object crosses apartments as a plain pointer. *out gets a counted pointer that keeps the
// object alive, or null with the failure.
HRESULT query_free_threaded_marshaler(IUnknown* identity, void** out) noexcept;

// IUnknown and IInspectable for a COM object of this library, with the interfaces it
// implements listed in the order QueryInterface tries them. The identity is the IInspectable
// base; every interface's QueryInterface, AddRef and Release land here, on one count.
// Derived is made with new and destroyed by the Release that brings the count to 0.
template <class Derived, class... Interfaces>
class ComObject : public IInspectable, public Interfaces... {
 public:
  // Makes a new object with count 1 and answers riid from it. The caller's reference is then
  // the only one; when the query fails, the object is gone again and *ppv is null.
  static HRESULT create(REFIID riid, void** ppv) noexcept {
    *ppv = nullptr;
    auto* object = new (std::nothrow) Derived;
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    object->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) final {
    if (is_null_guid(riid) || ppv == nullptr) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IInspectable) || riid == __uuidof(IAgileObject)) {
      return hand_out(identity(), ppv);
    }
    void* found = nullptr;
    ((riid == __uuidof(Interfaces) && (found = static_cast<Interfaces*>(this))) || ...);
    if (found != nullptr) return hand_out(found, ppv);
    if (riid == __uuidof(IMarshal)) return query_free_threaded_marshaler(identity(), ppv);
    if (riid == __uuidof(IWeakReferenceSource)) return count_.query_weak_reference_source(identity(), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() final { return count_.add_ref(); }

  ULONG STDMETHODCALLTYPE Release() final {
    const ULONG remaining = count_.release();
    if (remaining == 0) delete static_cast<Derived*>(this);
    return remaining;
  }

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) final {
    if (count == nullptr || iids == nullptr) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) final {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) final {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 protected:
  ComObject() noexcept = default;
  ~ComObject() = default;
  IInspectable* identity() noexcept { return this; }

 private:
  HRESULT hand_out(void* face, void** ppv) noexcept {
    count_.add_ref();
    *ppv = face;
    return S_OK;
  }

  RefCount count_;
};

}  // namespace vorn::shell
