/*
 * Keeps the main window's normal size and maximised flag in the shell's storage as text, falling
 * back to the defaults whenever a value is absent or unusable. Writing turns each float into its
 * shortest round-trip decimal with no exponent and wraps the pair as "(width,height)". Reading
 * trims blanks, requires the parentheses and a comma, parses both halves strictly and accepts the
 * pair only if the size check passes.
 */
#include "settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/base/owned.h"

namespace vorn::app {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Strict: the whole trimmed text must be one number, so "12px" or "1,5" yields nothing rather than
// a prefix.
std::optional<float> parse_float(std::string_view s) {
  s = trim_blanks(s);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool is_valid_window_size(float width, float height) {
  for (const float v : {width, height})
    if (!std::isfinite(v) || v < 64.0f || v > 32768.0f) return false;
  return true;
}

// Worked examples: 575.0f comes back as "5.75e+02", giving digits "575" and point 3, hence
// "575.0"; 0.05f comes back as "5e-02", giving point -1, hence "0.05".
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
  // The exponent's '+' is skipped because from_chars for integers accepts a leading '-' but not a
  // '+'.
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
  // A value below one, with the leading zeros the exponent implies placed after "0.".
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
  // The first comma splits the pair; a second comma lands in the height text and fails its strict
  // parse.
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
  // Only the exact text "true" counts as maximised; any other text, or none, reads as not
  // maximised.
  return storage && storage->get(window_maximized_key) == Text("true");
}

}  // namespace vorn::app
