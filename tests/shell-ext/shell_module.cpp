/*
 * Loads a shell-extension DLL and reaches its COM entry points for tests. ShellModule keeps the
 * module only if it exports both DllGetClassObject and DllCanUnloadNow, and frees it otherwise.
 * factory and command chain from the class object for command_class to an IExplorerCommand. The
 * raw_ helpers call vtable slots directly, while reference_count and identity_of read COM state
 * back.
 */
#include "shell_module.h"

namespace vorn::shell::testing {

std::wstring module_path(HMODULE module) {
  std::wstring path(32'768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means the name was cut short, and zero means failure; both
  // give an empty path.
  path.resize(length < path.size() ? length : 0);
  return path;
}

ShellModule::ShellModule(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
  if (module_ == nullptr) return;
  // FARPROC is cast through void* to reach the exact entry-point signature.
  get_class_object_ = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  can_unload_now_ = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  if (get_class_object_ == nullptr || can_unload_now_ == nullptr) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

ShellModule::~ShellModule() {
  if (module_ != nullptr) FreeLibrary(module_);
}

HRESULT ShellModule::get_class_object(const CLSID* clsid, const IID* iid, void** out) const {
  return get_class_object_(clsid, iid, out);
}

HRESULT ShellModule::can_unload_now() const { return can_unload_now_(); }

ComPtr<IClassFactory> ShellModule::factory() const {
  ComPtr<IClassFactory> factory;
  // The HRESULT is ignored; a failed call leaves the factory empty.
  get_class_object(&command_class, &IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
  return factory;
}

ComPtr<IExplorerCommand> ShellModule::command() const {
  ComPtr<IExplorerCommand> command;
  // An empty factory yields an empty command.
  if (const auto made = factory()) made->CreateInstance(nullptr, IID_PPV_ARGS(&command));
  return command;
}

HRESULT raw_query_interface(IUnknown* object, const IID* iid, void** out) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const IID*, void**);
  // Calls slot 0 of the object's vtable, which is IUnknown's QueryInterface.
  return (*reinterpret_cast<Fn* const*>(object))[0](object, iid, out);
}

HRESULT raw_create_instance(IClassFactory* factory, IUnknown* outer, const IID* iid, void** out) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IClassFactory*, IUnknown*, const IID*, void**);
  // Calls slot 3, which follows IUnknown's three methods and is IClassFactory's CreateInstance.
  return (*reinterpret_cast<Fn* const*>(factory))[3](factory, outer, iid, out);
}

ULONG reference_count(IUnknown* object) {
  // Release returns the count after its decrement, which equals the count before the AddRef.
  object->AddRef();
  return object->Release();
}

IUnknown* identity_of(IUnknown* object) {
  IUnknown* identity = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return nullptr;
  // The reference QueryInterface added is dropped at once, so the caller gets the identity pointer
  // for comparison and holds no reference to it.
  identity->Release();
  return identity;
}

}  // namespace vorn::shell::testing
