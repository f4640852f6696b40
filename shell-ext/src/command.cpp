// The "Delete with VORN" command that Explorer shows for the selected items. It does no work on
// the items: it hands their file-system paths to vorn.exe, found beside this library, and
// returns at once.
#include "com_support.h"
#include "owned.h"
#include "rules.h"
#include "server.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include <cwchar>
#include <new>

namespace vorn::shell {

namespace {

using Microsoft::WRL::ComPtr;

// {8E5B2C41-6D3A-4F17-2C77-9E4B6D1AC031}
constexpr GUID canonical_name = {0x8E5B2C41, 0x6D3A, 0x4F17, {0x2C, 0x77, 0x9E, 0x4B, 0x6D, 0x1A, 0xC0, 0x31}};

// Hands a text to Explorer, which frees it with CoTaskMemFree. Writes *out only on success.
HRESULT to_co_task_wide(std::wstring_view text, LPWSTR* out) noexcept {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.data(), text.size());
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

HRESULT to_co_task_wide(std::string_view utf8, LPWSTR* out) noexcept {
  const int size = static_cast<int>(utf8.size());
  const int units = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((static_cast<std::size_t>(units) + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, copy, units);
  copy[units] = L'\0';
  *out = copy;
  return S_OK;
}

// The full path of this library, without raising its load count.
std::optional<std::wstring> module_file_path() {
  HMODULE module = nullptr;
  const auto inside_this_library = reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&module_file_path));
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          inside_this_library, &module)) {
    return std::nullopt;
  }
  return read_module_name([module](wchar_t* buffer, DWORD length) { return GetModuleFileNameW(module, buffer, length); });
}

// The file-system paths of the selection, in its order. Items without one (virtual folders and
// the like) and items that fail on the way drop out.
std::vector<std::wstring> file_system_paths(IShellItemArray* items) {
  std::vector<std::wstring> paths;
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, &item)) || !item) continue;
    LPWSTR name = nullptr;
    const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
    const CoTaskString owned{name};
    if (FAILED(hr) || !owned || owned.get()[0] == L'\0') continue;
    paths.emplace_back(owned.get());
  }
  return paths;
}

// Starts one command line with no window of its own, no inherited handles, and without
// waiting; a line that cannot start is dropped, as the command reports nothing. The started
// program may take the foreground that the user's choice gave Explorer, so that its question
// does not open behind Explorer's window.
void start_detached(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &started)) {
    return;
  }
  const KernelHandle process{started.hProcess};
  const KernelHandle thread{started.hThread};
  AllowSetForegroundWindow(started.dwProcessId);
}

void start_cli_for(IShellItemArray* items) {
  const auto paths = file_system_paths(items);
  if (paths.empty()) return;
  const auto module = module_file_path();
  if (!module) return;
  const auto exe = cli_exe_path(*module);
  const std::span<const std::wstring> all{paths};
  for (const auto& batch : split_into_batches(exe, all)) {
    auto line = command_line(exe, all.subspan(batch.first, batch.count));
    if (line.size() + 1 <= system_command_line_limit) start_detached(std::move(line));
  }
}

class ContextMenuCommand final : public ServerObject,
                                 public ComObject<ContextMenuCommand, IExplorerCommand, IObjectWithSite> {
 public:
  HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray*, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    return to_co_task_wide(title_for_language(GetUserDefaultUILanguage()), name);
  }

  HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray*, LPWSTR* icon) override {
    if (icon == nullptr) return E_POINTER;
    try {
      const auto module = module_file_path();
      if (!module) return E_NOTIMPL;
      return to_co_task_wide(icon_location(cli_exe_path(*module)), icon);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray*, LPWSTR* tip) override {
    if (tip == nullptr) return E_POINTER;
    return to_co_task_wide(tool_tip, tip);
  }

  HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) override {
    if (name == nullptr) return E_POINTER;
    *name = canonical_name;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetState(IShellItemArray*, BOOL, EXPCMDSTATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = ECS_ENABLED;
    return S_OK;
  }

  // Never fails towards Explorer: whatever goes wrong, vorn.exe is simply not started.
  HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx*) override {
    if (items == nullptr) return S_OK;
    try {
      start_cli_for(items);
    } catch (const std::bad_alloc&) {
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override {
    if (flags == nullptr) return E_POINTER;
    *flags = ECF_DEFAULT;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand**) override { return E_NOTIMPL; }

  // The command keeps no state: the site is neither stored nor held.
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown*) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetSite(REFIID, void**) override { return E_NOTIMPL; }
};

}  // namespace

bool is_command_interface(REFIID riid) noexcept {
  return riid == __uuidof(IUnknown) || riid == __uuidof(IExplorerCommand) || riid == __uuidof(IObjectWithSite);
}

HRESULT create_command(REFIID riid, void** ppv) noexcept { return ContextMenuCommand::create(riid, ppv); }

}  // namespace vorn::shell
