#include "settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/owned.h"

namespace vorn::app {

namespace {

constexpr DWORD error_bad_file_type = 222;

bool is_missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

Text language_notice(const Text& description) {
  return format("Could not load saved language: {}", description);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<float> parse_float(std::string_view s) {
  s = trim_blanks(s);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

}  // namespace

Text describe_win32_error(std::uint32_t code) {
  std::array<wchar_t, 512> buffer{};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  Text message = wide_to_text(std::wstring_view(buffer.data(), n));
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n'))
    message.pop_back();
  if (message.empty()) message = "unknown error";
  return format("{} (os error {})", message, code);
}

std::expected<UiLanguage, Text> language_of_value(DWORD type, std::span<const std::uint8_t> data) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
    return std::unexpected(describe_win32_error(error_bad_file_type));
  std::wstring units(data.size() / 2, L'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  while (!units.empty() && units.back() == L'\0') units.pop_back();
  if (type == REG_MULTI_SZ)
    for (auto& unit : units)
      if (unit == L'\0') unit = L'\n';
  const Text text = wide_to_text(units);
  if (text == "en") return UiLanguage::English;
  if (text == "ru") return UiLanguage::Russian;
  return std::unexpected(Text("expected en or ru"));
}

std::optional<Text> load_language() {
  auto fail = [](const Text& description) {
    set_language(UiLanguage::English);
    return std::optional<Text>(language_notice(description));
  };
  RegKey key;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put());
  if (is_missing(opened)) {
    set_language(UiLanguage::English);
    return std::nullopt;
  }
  if (opened != ERROR_SUCCESS) return fail(describe_win32_error(static_cast<std::uint32_t>(opened)));

  DWORD type = 0;
  DWORD size = 0;
  std::vector<std::uint8_t> data;
  LSTATUS queried = RegQueryValueExW(key.get(), language_value, nullptr, &type, nullptr, &size);
  // The value may grow between the two calls; ask again with the size it then has.
  for (int attempt = 0; queried == ERROR_SUCCESS && attempt < 3; ++attempt) {
    data.resize(size);
    queried = RegQueryValueExW(key.get(), language_value, nullptr, &type, data.data(), &size);
    if (queried == ERROR_SUCCESS) {
      data.resize(size);
      break;
    }
    if (queried == ERROR_MORE_DATA && attempt < 2) queried = ERROR_SUCCESS;
  }
  if (is_missing(queried)) {
    set_language(UiLanguage::English);
    return std::nullopt;
  }
  if (queried != ERROR_SUCCESS) return fail(describe_win32_error(static_cast<std::uint32_t>(queried)));

  const auto language = language_of_value(type, data);
  if (!language) return fail(language.error());
  set_language(*language);
  return std::nullopt;
}

std::expected<void, std::uint32_t> save_language(UiLanguage language) {
  RegKey key;
  const LSTATUS created = RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
  if (created != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(created));
  const wchar_t* code = language == UiLanguage::Russian ? L"ru" : L"en";
  const LSTATUS written = RegSetValueExW(key.get(), language_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(code),
                                         3 * sizeof(wchar_t));
  if (written != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(written));
  return {};
}

bool is_valid_window_size(float width, float height) {
  for (const float v : {width, height})
    if (!std::isfinite(v) || v < 64.0f || v > 32768.0f) return false;
  return true;
}

std::optional<Text> float_text(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  // The shortest digits come in scientific form ("d.ddde±x"); they are then written out
  // positionally, so no exponent and no digit beyond the shortest ever appears.
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return std::nullopt;
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  Text text;
  if (mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  Text digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    text += "0." + Text(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    text += digits + Text(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::optional<Text> window_size_text(ImVec2 size) {
  const auto width = float_text(size.x);
  const auto height = float_text(size.y);
  if (!width || !height) return std::nullopt;
  return format("({},{})", *width, *height);
}

std::optional<ImVec2> parse_window_size(std::string_view text) {
  text = trim_blanks(text);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto width = parse_float(text.substr(0, comma));
  const auto height = parse_float(text.substr(comma + 1));
  if (!width || !height || !is_valid_window_size(*width, *height)) return std::nullopt;
  return ImVec2(*width, *height);
}

ImVec2 stored_window_size(const gui::Storage* storage) {
  if (!storage) return default_window_size;
  const auto text = storage->get(window_size_key);
  if (!text) return default_window_size;
  return parse_window_size(*text).value_or(default_window_size);
}

bool stored_window_maximized(const gui::Storage* storage) {
  return storage && storage->get(window_maximized_key) == Text("true");
}

}  // namespace vorn::app
