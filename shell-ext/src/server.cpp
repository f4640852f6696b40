// The in-process server's entry points and its class factory. The library registers nothing:
// it only answers for the one class that the registration made outside it names.
#include "server.h"

#include "com_support.h"

namespace vorn::shell {

std::atomic<std::uint64_t> live_objects{0};
std::atomic<std::uint64_t> server_locks{0};

namespace {

// {8E5B2C41-6D3A-4F17-9C0B-51D2A7E4F108}
constexpr CLSID command_class_id = {0x8E5B2C41, 0x6D3A, 0x4F17, {0x9C, 0x0B, 0x51, 0xD2, 0xA7, 0xE4, 0xF1, 0x08}};

class ClassFactory final : public ServerObject, public ComObject<ClassFactory, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (is_null_guid(riid) || !is_command_interface(riid)) return E_NOINTERFACE;
    return create_command(riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      server_locks.fetch_add(1, std::memory_order_relaxed);
      return S_OK;
    }
    // Unlocks that race each other must never take the count below 0.
    auto locks = server_locks.load(std::memory_order_relaxed);
    while (locks != 0 && !server_locks.compare_exchange_weak(locks, locks - 1, std::memory_order_relaxed)) {
    }
    return S_OK;
  }
};

}  // namespace

}  // namespace vorn::shell

using vorn::shell::ClassFactory;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (vorn::shell::is_null_guid(rclsid) || vorn::shell::is_null_guid(riid)) return E_INVALIDARG;
  if (rclsid != vorn::shell::command_class_id) return CLASS_E_CLASSNOTAVAILABLE;
  return ClassFactory::create(riid, ppv);
}

STDAPI DllCanUnloadNow() {
  const bool in_use = vorn::shell::live_objects.load(std::memory_order_relaxed) != 0 ||
                      vorn::shell::server_locks.load(std::memory_order_relaxed) != 0;
  return in_use ? S_FALSE : S_OK;
}
