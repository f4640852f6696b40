// Reaches vorn_shell.dll as Explorer does: LoadLibraryW, then only its two exports and the COM
// interfaces they lead to.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <string>

#include "support/scratch.h"

namespace vorn::shell::testing {

using Microsoft::WRL::ComPtr;

// {8E5B2C41-6D3A-4F17-9C0B-51D2A7E4F108}, the class the library serves.
inline constexpr CLSID command_class = {0x8E5B2C41, 0x6D3A, 0x4F17, {0x9C, 0x0B, 0x51, 0xD2, 0xA7, 0xE4, 0xF1, 0x08}};

// GetModuleFileNameW of a module, however long.
std::wstring module_path(HMODULE module);

class ShellModule {
 public:
  // By default the library beside the test program, where the vorn.exe probe also lies.
  explicit ShellModule(const std::wstring& path = vorn::test::program_folder() + L"\\vorn_shell.dll");
  ~ShellModule();
  ShellModule(const ShellModule&) = delete;
  ShellModule& operator=(const ShellModule&) = delete;

  bool loaded() const { return module_ != nullptr; }
  HMODULE handle() const { return module_; }

  // The exports, called with plain pointers the way a C caller may (null included).
  HRESULT get_class_object(const CLSID* clsid, const IID* iid, void** out) const;
  HRESULT can_unload_now() const;

  ComPtr<IClassFactory> factory() const;
  ComPtr<IExplorerCommand> command() const;

 private:
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**);
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

  HMODULE module_ = nullptr;
  GetClassObject get_class_object_ = nullptr;
  CanUnloadNow can_unload_now_ = nullptr;
};

// QueryInterface and CreateInstance through the vtable, with the interface identifier as a
// plain pointer, so a test can pass null as a C caller could.
HRESULT raw_query_interface(IUnknown* object, const IID* iid, void** out);
HRESULT raw_create_instance(IClassFactory* factory, IUnknown* outer, const IID* iid, void** out);

// The reference count an object reports: AddRef then Release, reading what Release answers.
ULONG reference_count(IUnknown* object);

// The object's identity: what QueryInterface answers for IUnknown (then released again).
IUnknown* identity_of(IUnknown* object);

// COM initialised on the calling thread for a test's lifetime.
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace vorn::shell::testing
