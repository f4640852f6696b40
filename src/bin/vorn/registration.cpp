#include "registration.h"

#include <windows.h>

#include <array>

#include "console.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/saved_language.h"

namespace vorn::cli {

namespace {

// Two copies registering and unregistering at once would leave a half of each.
constexpr const wchar_t* registration_mutex = L"Local\\VORN-shell-registration";

WideString below_classes(std::wstring_view relative) { return WideString(classes_key) + L"\\" + WideString(relative); }

const std::array<WideString, 2> verb_parents = {L"*\\shell", L"Directory\\shell"};

std::uint32_t set_string(HKEY key, const wchar_t* name, std::wstring_view value) {
  const WideString text(value);
  return static_cast<std::uint32_t>(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

std::expected<RegKey, std::uint32_t> create_key(const WideString& path) {
  RegKey key;
  const LSTATUS made = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (made != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(made));
  return key;
}

using NamedValues = std::initializer_list<std::pair<const wchar_t*, std::wstring_view>>;

std::expected<void, std::uint32_t> write_values(const WideString& path, NamedValues values) {
  auto key = create_key(path);
  if (!key) return std::unexpected(key.error());
  for (const auto& [name, value] : values)
    if (const auto status = set_string(key->get(), name, value); status != ERROR_SUCCESS)
      return std::unexpected(status);
  return {};
}

bool is_gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// Deletes the key when it holds neither subkeys nor values.
void delete_if_empty(const WideString& path) {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys != 0 || values != 0)
    return;
  key.reset();
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

std::optional<NamedMutexLock> lock_registration() { return NamedMutexLock::acquire(registration_mutex, 10'000); }

}  // namespace

std::expected<void, std::uint32_t> register_shell(std::wstring_view library) {
  const auto lock = lock_registration();
  if (!lock) return std::unexpected(static_cast<std::uint32_t>(ERROR_TIMEOUT));
  const WideString clsid = below_classes(WideString(L"CLSID\\") + command_class);
  if (auto w = write_values(clsid, {{nullptr, L"VORN"}}); !w) return w;
  if (auto w = write_values(clsid + L"\\InprocServer32", {{nullptr, library}, {L"ThreadingModel", L"Apartment"}}); !w)
    return w;
  for (const auto& parent : verb_parents)
    if (auto w = write_values(below_classes(parent + L"\\" + verb_name), {{L"ExplorerCommandHandler", command_class}});
        !w)
      return w;
  return {};
}

std::expected<void, std::uint32_t> unregister_shell() {
  const auto lock = lock_registration();
  if (!lock) return std::unexpected(static_cast<std::uint32_t>(ERROR_TIMEOUT));
  const WideString clsid = below_classes(WideString(L"CLSID\\") + command_class);
  std::vector<WideString> removed{clsid};
  for (const auto& parent : verb_parents) removed.push_back(below_classes(parent + L"\\" + verb_name));
  for (const auto& key : removed) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    if (!is_gone(status)) return std::unexpected(static_cast<std::uint32_t>(status));
    if (status == ERROR_SUCCESS) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  delete_if_empty(below_classes(L"CLSID"));
  for (const auto& parent : verb_parents) {
    delete_if_empty(below_classes(parent));
    delete_if_empty(below_classes(parent.substr(0, parent.find(L'\\'))));
  }
  return {};
}

namespace {

int report_registration(std::expected<void, std::uint32_t> done, const char* english, const char* russian) {
  Console console;
  if (!done) {
    console.line(format(tr("VORN: the registry could not be changed: {}", "VORN: реестр изменить не удалось: {}"),
                        describe_win32_error(done.error())));
    return 1;
  }
  console.line(tr(english, russian));
  return 0;
}

}  // namespace

int run_register_shell() {
  const auto library = path_beside_program(L"vorn_shell.dll");
  if (!library || GetFileAttributesW(library->c_str()) == INVALID_FILE_ATTRIBUTES) {
    Console().line(tr("VORN: vorn_shell.dll is not beside vorn.exe; nothing was registered.",
                      "VORN: рядом с vorn.exe нет vorn_shell.dll; ничего не зарегистрировано."));
    return 1;
  }
  return report_registration(register_shell(*library), "\"Delete with VORN\" is registered for this user.",
                             "«Удалить с помощью VORN» зарегистрировано для этого пользователя.");
}

int run_unregister_shell() {
  return report_registration(unregister_shell(), "\"Delete with VORN\" is no longer registered for this user.",
                             "«Удалить с помощью VORN» больше не зарегистрировано для этого пользователя.");
}

}  // namespace vorn::cli
