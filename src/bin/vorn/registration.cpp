/*
 * Writes and removes the Explorer command's registry values under the classes key, one row of the
 * included table per value, with "{library}" and "{title}" filled in when written. Registering and
 * unregistering each run under a named mutex, tell the shell that associations changed even when a
 * step failed, and return the first registry error. Unregistering deletes the table's values
 * first, then every key of the table and every key above it that is left empty, deepest first. The
 * run_ functions wrap both for the command line, printing a line in the current language and
 * returning 0 or 1.
 */
#include "registration.h"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <vector>

#include "console.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/saved_language.h"
#include "rules.h"

namespace vorn::cli {

namespace {

constexpr ShellValue table[] = {
#include "shell_registration.inc"
};

// Expects a relative path without a leading backslash; key_and_parents relies on this joined form
// to walk back up to classes_key.
WideString below_classes(std::wstring_view relative) { return WideString(classes_key) + L"\\" + WideString(relative); }

std::uint32_t set_string(HKEY key, std::wstring_view name, std::wstring_view value) {
  const WideString value_name(name), text(value);
  // An empty row name passes null, which writes the key's default value; the size counts the
  // terminating null.
  return static_cast<std::uint32_t>(RegSetValueExW(key, name.empty() ? nullptr : value_name.c_str(), 0, REG_SZ,
                                                   reinterpret_cast<const BYTE*>(text.c_str()),
                                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

std::expected<RegKey, std::uint32_t> create_key(HKEY hive, const WideString& path) {
  RegKey key;
  const LSTATUS made =
      RegCreateKeyExW(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (made != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(made));
  return key;
}

// A value or key that is already absent counts as removed, so unregistering twice succeeds.
bool is_gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// Deletes the key when it holds neither subkeys nor values.
void delete_if_empty(HKEY hive, const WideString& path) {
  RegKey key;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys != 0 || values != 0)
    return;
  // The key is closed before it is deleted.
  key.reset();
  RegDeleteKeyW(hive, path.c_str());
}

// The key and the keys above it, deepest first, ending below the classes key.
std::vector<WideString> key_and_parents(std::wstring_view key) {
  std::vector<WideString> chain;
  WideString path = below_classes(key);
  // Each pass cuts the last component: with classes_key "C" and key "a\b", the chain is "C\a\b",
  // then "C\a", and stops at "C".
  while (path != classes_key) {
    chain.push_back(path);
    path.resize(path.rfind(L'\\'));
  }
  return chain;
}

// Waits at most ten seconds; register_shell and unregister_shell turn a timeout into
// ERROR_TIMEOUT.
std::optional<NamedMutexLock> lock_registration() { return NamedMutexLock::acquire(registration_mutex, 10'000); }

void tell_shell_associations_changed() { registration_shell().associations_changed(); }

}  // namespace

std::span<const ShellValue> shell_values() { return table; }

RegistrationShell& registration_shell() {
  static RegistrationShell shell{[] { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }};
  return shell;
}

WideString filled_text(std::wstring_view text, std::wstring_view library, std::wstring_view title) {
  using Mark = std::pair<std::wstring_view, std::wstring_view>;
  WideString out(text);
  // Each mark is replaced once, at its first occurrence; "{library}" is filled before "{title}" is
  // searched for.
  for (const auto& [mark, value] : {Mark{L"{library}", library}, Mark{L"{title}", title}})
    if (const auto at = out.find(mark); at != WideString::npos) out.replace(at, mark.size(), value);
  return out;
}

std::expected<void, std::uint32_t> register_shell(std::wstring_view library, std::wstring_view title, HKEY hive) {
  const auto lock = lock_registration();
  if (!lock) return std::unexpected(static_cast<std::uint32_t>(ERROR_TIMEOUT));
  std::expected<void, std::uint32_t> done;
  for (const ShellValue& row : table) {
    // The rows are written in table order; at the first failure the loop stops and the values
    // already written stay.
    auto key = create_key(hive, below_classes(row.key));
    if (!key) {
      done = std::unexpected(key.error());
      break;
    }
    if (const auto status = set_string(key->get(), row.name, filled_text(row.text, library, title));
        status != ERROR_SUCCESS) {
      done = std::unexpected(status);
      break;
    }
  }
  // The shell is notified even after a failure, since some values may already have changed.
  tell_shell_associations_changed();
  return done;
}

namespace {

// Each value of the table that is there; the first failure that is not "already gone".
std::expected<void, std::uint32_t> remove_values(HKEY hive) {
  for (const ShellValue& row : table) {
    RegKey key;
    const LSTATUS opened = RegOpenKeyExW(hive, below_classes(row.key).c_str(), 0, KEY_SET_VALUE, key.put());
    // A missing key means its value is already gone. Any other open failure is reported like a
    // failed delete.
    if (opened == ERROR_FILE_NOT_FOUND) continue;
    const WideString name(row.name);
    const LSTATUS status =
        opened != ERROR_SUCCESS ? opened : RegDeleteValueW(key.get(), row.name.empty() ? nullptr : name.c_str());
    if (!is_gone(status)) return std::unexpected(static_cast<std::uint32_t>(status));
  }
  return {};
}

// The table's keys and the keys above them that hold nothing now, deepest first, so that a key
// whose only content was a key of ours goes too.
void remove_empty_keys(HKEY hive) {
  std::vector<WideString> keys;
  for (const ShellValue& row : table)
    for (auto& path : key_and_parents(row.key))
      if (std::ranges::find(keys, path) == keys.end()) keys.push_back(std::move(path));
  // Sorting by backslash count, most first, puts "C\a\b" before "C\a": a parent is checked only
  // after its children had their chance to go.
  std::ranges::sort(keys, std::ranges::greater{}, [](const WideString& path) { return std::ranges::count(path, L'\\'); });
  for (const auto& path : keys) delete_if_empty(hive, path);
}

}  // namespace

std::expected<void, std::uint32_t> unregister_shell(HKEY hive) {
  const auto lock = lock_registration();
  if (!lock) return std::unexpected(static_cast<std::uint32_t>(ERROR_TIMEOUT));
  const auto done = remove_values(hive);
  // Empty keys are removed even when removing a value failed, and the value error is still what is
  // returned.
  remove_empty_keys(hive);
  tell_shell_associations_changed();
  return done;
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

// The command's name as the library gives it, in the language of this moment: the saved one
// unless the line named another.
WideString command_title() {
  return text_to_wide(current_language() == UiLanguage::Russian ? shell::title_russian : shell::title_english);
}

}  // namespace

int run_register_shell() {
  const auto library = path_beside_program(L"vorn_shell.dll");
  // The library must exist before anything is written, or the command would be registered to point
  // at a missing file.
  if (!library || GetFileAttributesW(library->c_str()) == INVALID_FILE_ATTRIBUTES) {
    Console().line(tr("VORN: vorn_shell.dll is not beside vorn.exe; nothing was registered.",
                      "VORN: рядом с vorn.exe нет vorn_shell.dll; ничего не зарегистрировано."));
    return 1;
  }
  return report_registration(register_shell(*library, command_title()),
                             "\"Delete with VORN\" is registered for this user.",
                             "«Удалить с помощью VORN» зарегистрировано для этого пользователя.");
}

int run_unregister_shell() {
  return report_registration(unregister_shell(), "\"Delete with VORN\" is no longer registered for this user.",
                             "«Удалить с помощью VORN» больше не зарегистрировано для этого пользователя.");
}

}  // namespace vorn::cli
