// The per-user registration of the Explorer command: no administrator rights needed. Its
// values come from the registration table (shell_registration.tsv), from which the installer
// makes the machine's registration too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "engine/base/text.h"

namespace vorn::cli {

inline constexpr const wchar_t* command_class = L"{8E5B2C41-6D3A-4F17-9C0B-51D2A7E4F108}";
inline constexpr const wchar_t* verb_name = L"VORN.Delete";
// Everything lives below this key of the current user.
inline constexpr const wchar_t* classes_key = L"Software\\Classes";
// Two copies registering and unregistering at once would leave a half of each.
inline constexpr const wchar_t* registration_mutex = L"Local\\VORN-shell-registration";

// One row of the registration table: a value below the classes key. An empty name is the
// key's default value; in the text, {library} and {title} are filled in when it is written.
struct ShellValue {
  std::wstring_view key;
  std::wstring_view name;
  std::wstring_view text;
};
std::span<const ShellValue> shell_values();

// The text of a row with the library's path and the command's name in place of their marks.
WideString filled_text(std::wstring_view text, std::wstring_view library, std::wstring_view title);

// What the registration asks of the shell, replaceable by tests: it tells Explorer that
// associations changed, so that Explorer reads its verbs again.
struct RegistrationShell {
  void (*associations_changed)();
};
RegistrationShell& registration_shell();

// Writes every value of the table below `hive`\Software\Classes (the current user's hive;
// tests give a key of their own that stands for it), under the registration mutex, and tells
// the shell that associations changed. Writing again rewrites the same values. The Win32 error
// of the first write that failed.
std::expected<void, std::uint32_t> register_shell(std::wstring_view library, std::wstring_view title,
                                                  HKEY hive = HKEY_CURRENT_USER);

// Removes exactly the values of the table, then each of their keys that is left empty and the
// empty keys above it, up to the classes key, which stays (every profile of Windows has one);
// then tells the shell. Nothing registered is no error.
std::expected<void, std::uint32_t> unregister_shell(HKEY hive = HKEY_CURRENT_USER);

int run_register_shell();
int run_unregister_shell();

}  // namespace vorn::cli
