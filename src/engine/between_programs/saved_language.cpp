// The language that the window saves in the registry and every program of the product reads,
// so that all of them speak the one the user chose.
#include "engine/between_programs/saved_language.h"

#include <array>
#include <vector>

#include "engine/base/owned.h"

namespace vorn {

namespace {

// This is the Win32 code for a value of the wrong type, so the message comes from the system like
// the other errors.
constexpr DWORD error_bad_file_type = 222;

bool is_missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

}  // namespace

Text describe_win32_error(std::uint32_t code) {
  std::array<wchar_t, 512> buffer{};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  // FormatMessageW returns the number of characters written, or 0 on failure, so a failed lookup
  // yields an empty view and then "unknown error".
  Text message = wide_to_text(std::wstring_view(buffer.data(), n));
  // System messages end in a line break, which is removed so that " (os error N)" stays on the
  // same line.
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n'))
    message.pop_back();
  if (message.empty()) message = "unknown error";
  return format("{} (os error {})", message, code);
}

std::expected<UiLanguage, Text> language_of_value(DWORD type, std::span<const std::uint8_t> data) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
    return std::unexpected(describe_win32_error(error_bad_file_type));
  // Registry data is bytes; each pair forms one UTF-16 unit, low byte first, and an odd trailing
  // byte is dropped. Terminating NULs are then stripped.
  std::wstring units(data.size() / 2, L'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  while (!units.empty() && units.back() == L'\0') units.pop_back();
  // Inner NULs of a multi-string become line breaks, so "en" followed by a second string no longer
  // equals "en" and is rejected.
  if (type == REG_MULTI_SZ)
    for (auto& unit : units)
      if (unit == L'\0') unit = L'\n';
  const Text text = wide_to_text(units);
  if (text == "en") return UiLanguage::English;
  if (text == "ru") return UiLanguage::Russian;
  return std::unexpected(Text("expected en or ru"));
}

std::expected<std::optional<UiLanguage>, Text> read_saved_language() {
  RegKey key;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put());
  // A missing key means nothing was saved; it is not an error.
  if (is_missing(opened)) return std::nullopt;
  if (opened != ERROR_SUCCESS) return std::unexpected(describe_win32_error(static_cast<std::uint32_t>(opened)));

  DWORD type = 0;
  DWORD size = 0;
  std::vector<std::uint8_t> data;
  // This first call passes no buffer and only learns the type and the size in bytes.
  LSTATUS queried = RegQueryValueExW(key.get(), language_value, nullptr, &type, nullptr, &size);
  // The value may grow between the two calls; ask again with the size it then has.
  for (int attempt = 0; queried == ERROR_SUCCESS && attempt < 3; ++attempt) {
    data.resize(size);
    queried = RegQueryValueExW(key.get(), language_value, nullptr, &type, data.data(), &size);
    if (queried == ERROR_SUCCESS) {
      // size now holds the bytes actually read, which may be fewer than were asked for.
      data.resize(size);
      break;
    }
    // ERROR_MORE_DATA means the value grew; size holds its new size and the loop reads again.
    // There are at most three reads after the first call; after that the error stays and is
    // reported.
    if (queried == ERROR_MORE_DATA && attempt < 2) queried = ERROR_SUCCESS;
  }
  if (is_missing(queried)) return std::nullopt;
  if (queried != ERROR_SUCCESS) return std::unexpected(describe_win32_error(static_cast<std::uint32_t>(queried)));
  return language_of_value(type, data);
}

std::optional<Text> load_language() {
  const auto saved = read_saved_language();
  // When the value is absent or unusable, the language falls back to English. It is set before any
  // error is reported, so it is set in every case.
  set_language(saved && *saved ? **saved : UiLanguage::English);
  if (!saved) return format("Could not load saved language: {}", saved.error());
  return std::nullopt;
}

std::expected<void, std::uint32_t> save_language(UiLanguage language) {
  RegKey key;
  const LSTATUS created = RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
  if (created != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(created));
  const wchar_t* code = language == UiLanguage::Russian ? L"ru" : L"en";
  // Six bytes: the two letters and their terminating NUL, as REG_SZ data expects.
  const LSTATUS written = RegSetValueExW(key.get(), language_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(code),
                                         3 * sizeof(wchar_t));
  if (written != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(written));
  return {};
}

}  // namespace vorn
