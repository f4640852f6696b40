// Text kinds of the engine and the conversions between them.
//
// Text is UTF-8. A wide string is UTF-16 as Windows takes it: std::wstring keeps the
// terminating NUL after its units, so c_str() is what every Windows call receives and size()
// is the length without that NUL. An OS path is any sequence of UTF-16 units, unpaired
// surrogates included; it becomes text only when shown.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

using Text = std::string;
using WideString = std::wstring;
using OsPath = std::wstring;

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
Text wide_to_text(std::wstring_view units);
// UTF-8 to UTF-16; a malformed byte sequence becomes U+FFFD.
WideString text_to_wide(std::string_view text);
// True when the units hold no unpaired surrogate.
bool is_valid_utf16(std::wstring_view units);

inline Text to_text(std::string_view s) { return Text(s); }
inline Text to_text(const char* s) { return Text(s); }
inline Text to_text(const Text& s) { return s; }
inline Text to_text(char c) { return Text(1, c); }
template <std::integral I>
  requires(!std::same_as<I, char> && !std::same_as<I, bool>)
Text to_text(I n) {
  return std::to_string(n);
}

namespace detail {
Text fill_placeholders(std::string_view pattern, const std::vector<Text>& values);
}

// Fills each "{}" of the pattern, in order, with the next value as plain text.
template <class... Args>
Text format(std::string_view pattern, const Args&... args) {
  return detail::fill_placeholders(pattern, {to_text(args)...});
}

}  // namespace vorn
