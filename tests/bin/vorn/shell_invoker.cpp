// Does what Explorer does when the user picks "Delete with VORN": reads the command's class
// from the verb that --register-shell (or the installer, for the machine) wrote, creates the command through COM from the class's
// registration, and invokes it on the paths of its command line as one selection. Prints the
// command's title; exit code 0 when the command was invoked.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/text.h"

using namespace vorn;

namespace {

struct IdList {
  PIDLIST_ABSOLUTE pidl = nullptr;
  ~IdList() { CoTaskMemFree(pidl); }
};

// Wine 8's COM looks classes up in the machine's classes only, not in the user's
// Software\Classes, where a registration without administrator rights lives (Windows merges
// both). So the class is made here as COM makes an in-process class from that key: the
// registered library is loaded and asked for its class object.
HRESULT create_from_server_key(const wchar_t* clsid_text, const CLSID& clsid, IExplorerCommand** out) {
  const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + clsid_text + L"\\InprocServer32";
  wchar_t library[MAX_PATH] = {};
  DWORD size = sizeof library;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, library, &size) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  wchar_t model[32] = {};
  size = sizeof model;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, model, &size) !=
          ERROR_SUCCESS ||
      std::wstring(model) != L"Apartment")
    return REGDB_E_CLASSNOTREG;
  std::printf("created from the user's registration of %s\n", wide_to_text(library).c_str());
  const HMODULE module = LoadLibraryW(library);  // stays loaded, as COM keeps it
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (get == nullptr) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  if (const HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)); FAILED(hr)) return hr;
  const HRESULT hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(out));
  factory->Release();
  return hr;
}

int invoke(int argc, wchar_t** argv) {
  wchar_t handler[64] = {};
  DWORD size = sizeof handler;
  // The user's registration, else the machine's, which the installer writes.
  bool found = false;
  for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    size = sizeof handler;
    if (RegGetValueW(hive, L"Software\\Classes\\*\\shell\\VORN.Delete", L"ExplorerCommandHandler", RRF_RT_REG_SZ,
                     nullptr, handler, &size) == ERROR_SUCCESS) {
      std::printf("verb registered for %s\n", hive == HKEY_CURRENT_USER ? "this user" : "the machine");
      found = true;
      break;
    }
  }
  if (!found) {
    std::puts("no verb registered");
    return 3;
  }
  CLSID clsid{};
  if (FAILED(CLSIDFromString(handler, &clsid))) return 4;
  IExplorerCommand* command = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&command));
  if (hr == REGDB_E_CLASSNOTREG) hr = create_from_server_key(handler, clsid, &command);
  if (FAILED(hr)) {
    std::printf("the class could not be created: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 5;
  }
  std::vector<IdList> lists(static_cast<std::size_t>(argc - 1));
  std::vector<PCIDLIST_ABSOLUTE> items;
  for (int i = 1; i < argc; ++i) {
    if (FAILED(SHParseDisplayName(argv[i], nullptr, &lists[i - 1].pidl, 0, nullptr))) return 6;
    items.push_back(lists[i - 1].pidl);
  }
  IShellItemArray* selection = nullptr;
  if (FAILED(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(items.size()), items.data(), &selection))) return 7;
  CoTaskMemory<wchar_t> title;
  if (SUCCEEDED(command->GetTitle(selection, title.put())))
    std::printf("title: %s\n", wide_to_text(title.get()).c_str());
  const HRESULT invoked = command->Invoke(selection, nullptr);
  selection->Release();
  command->Release();
  return SUCCEEDED(invoked) ? 0 : 8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const ComApartment com(COINIT_APARTMENTTHREADED);
  const int code = invoke(argc, argv);
  std::fflush(stdout);
  return code;
}
