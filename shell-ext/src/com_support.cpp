#include "com_support.h"

#include <new>

namespace vorn::shell {

// Holds an object's strong count once weak references to it may exist, and serves both
// halves of weak referencing: the object's IWeakReferenceSource (whose IUnknown is the
// object's) and the IWeakReference handed to holders (which counts holders of this block).
// The object keeps one hold on the block and every IWeakReference another, so the block goes
// when the last of them does.
class WeakReferenceBlock {
 public:
  WeakReferenceBlock(IUnknown* identity, ULONG strong) noexcept : strong_(strong), identity_(identity) {}

  ULONG add_strong() noexcept { return strong_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release_strong() noexcept { return strong_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  ULONG release_hold() noexcept {
    const ULONG remaining = holds_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

  // A counted IWeakReferenceSource of the object; the caller already holds a strong reference.
  void* counted_source() noexcept {
    add_strong();
    return static_cast<IWeakReferenceSource*>(&source_);
  }

 private:
  class Source final : public IWeakReferenceSource {
   public:
    explicit Source(WeakReferenceBlock& block) noexcept : block_(block) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return block_.identity_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return block_.identity_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return block_.identity_->Release(); }
    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) override {
      if (reference == nullptr) return E_POINTER;
      block_.holds_.fetch_add(1, std::memory_order_relaxed);
      *reference = &block_.reference_;
      return S_OK;
    }

   private:
    WeakReferenceBlock& block_;
  };

  class Reference final : public IWeakReference {
   public:
    explicit Reference(WeakReferenceBlock& block) noexcept : block_(block) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (is_null_guid(riid) || ppv == nullptr) return E_POINTER;
      if (riid == __uuidof(IUnknown) || riid == __uuidof(IWeakReference)) {
        AddRef();
        *ppv = static_cast<IWeakReference*>(this);
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return block_.holds_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override { return block_.release_hold(); }
    // Gives a strong reference only while the object lives: the count is raised from a
    // non-zero value, never from 0, so an object on its way out stays gone.
    HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) override {
      if (is_null_guid(riid) || object == nullptr) return E_POINTER;
      *object = nullptr;
      ULONG strong = block_.strong_.load(std::memory_order_relaxed);
      do {
        if (strong == 0) return S_OK;
      } while (!block_.strong_.compare_exchange_weak(strong, strong + 1, std::memory_order_acquire,
                                                     std::memory_order_relaxed));
      const HRESULT hr = block_.identity_->QueryInterface(riid, reinterpret_cast<void**>(object));
      block_.identity_->Release();
      return hr;
    }

   private:
    WeakReferenceBlock& block_;
  };

  std::atomic<ULONG> strong_;
  std::atomic<ULONG> holds_{1};
  IUnknown* identity_;  // valid while strong_ is above 0
  Source source_{*this};
  Reference reference_{*this};
};

WeakReferenceBlock* RefCount::block_of(std::uintptr_t state) noexcept {
  return reinterpret_cast<WeakReferenceBlock*>(state);
}

RefCount::~RefCount() {
  const auto state = state_.load(std::memory_order_acquire);
  if ((state & inline_tag) == 0) block_of(state)->release_hold();
}

ULONG RefCount::add_ref() noexcept {
  auto state = state_.load(std::memory_order_relaxed);
  while ((state & inline_tag) != 0) {
    if (state_.compare_exchange_weak(state, state + one, std::memory_order_relaxed)) {
      return static_cast<ULONG>((state >> 1) + 1);
    }
  }
  return block_of(state)->add_strong();
}

ULONG RefCount::release() noexcept {
  auto state = state_.load(std::memory_order_relaxed);
  while ((state & inline_tag) != 0) {
    if (state_.compare_exchange_weak(state, state - one, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return static_cast<ULONG>((state >> 1) - 1);
    }
  }
  return block_of(state)->release_strong();
}

HRESULT RefCount::query_weak_reference_source(IUnknown* identity, void** out) noexcept {
  auto state = state_.load(std::memory_order_acquire);
  while ((state & inline_tag) != 0) {
    auto* fresh = new (std::nothrow) WeakReferenceBlock(identity, static_cast<ULONG>(state >> 1));
    if (fresh == nullptr) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    const auto moved = reinterpret_cast<std::uintptr_t>(fresh);
    if (state_.compare_exchange_strong(state, moved, std::memory_order_acq_rel, std::memory_order_acquire)) {
      state = moved;
      break;
    }
    // The count changed or another thread moved it first: look again.
    delete fresh;
  }
  *out = block_of(state)->counted_source();
  return S_OK;
}

namespace {

// The object's IMarshal: a small companion that holds the object and the free-threaded
// marshaler aggregated under it, and passes every marshaling call on to that marshaler. Its
// QueryInterface leads back to the object, so the identity stays the object's.
class FreeThreadedMarshal final : public IMarshal {
 public:
  static HRESULT create(IUnknown* identity, void** out) noexcept {
    *out = nullptr;
    auto* marshal = new (std::nothrow) FreeThreadedMarshal(identity);
    if (marshal == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = CoCreateFreeThreadedMarshaler(identity, &marshal->inner_);
    if (SUCCEEDED(hr)) hr = marshal->inner_->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal->marshaler_));
    // Under aggregation the marshaler's IMarshal counts on the object, which this companion
    // already holds; giving that count back leaves the pointer valid for as long as inner_.
    if (SUCCEEDED(hr)) marshal->marshaler_->Release();
    if (FAILED(hr)) {
      marshal->Release();
      return hr;
    }
    *out = static_cast<IMarshal*>(marshal);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (is_null_guid(riid) || ppv == nullptr) return E_POINTER;
    if (riid == IID_IMarshal) {
      AddRef();
      *ppv = static_cast<IMarshal*>(this);
      return S_OK;
    }
    return identity_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG remaining = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD context, void* context_data, DWORD flags,
                                              CLSID* clsid) override {
    return marshaler_->GetUnmarshalClass(riid, pv, context, context_data, flags, clsid);
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD context, void* context_data, DWORD flags,
                                              DWORD* size) override {
    return marshaler_->GetMarshalSizeMax(riid, pv, context, context_data, flags, size);
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* pv, DWORD context, void* context_data,
                                             DWORD flags) override {
    return marshaler_->MarshalInterface(stream, riid, pv, context, context_data, flags);
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid, void** ppv) override {
    return marshaler_->UnmarshalInterface(stream, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
    return marshaler_->ReleaseMarshalData(stream);
  }
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) override {
    return marshaler_->DisconnectObject(reserved);
  }

 private:
  explicit FreeThreadedMarshal(IUnknown* identity) noexcept : identity_(identity) { identity_->AddRef(); }
  ~FreeThreadedMarshal() {
    if (inner_ != nullptr) inner_->Release();
    identity_->Release();
  }

  std::atomic<ULONG> count_{1};
  IUnknown* identity_;
  IUnknown* inner_ = nullptr;      // the aggregated marshaler's own IUnknown, which keeps it alive
  IMarshal* marshaler_ = nullptr;  // its IMarshal, uncounted (see create)
};

}  // namespace

HRESULT query_free_threaded_marshaler(IUnknown* identity, void** out) noexcept {
  return FreeThreadedMarshal::create(identity, out);
}

}  // namespace vorn::shell
