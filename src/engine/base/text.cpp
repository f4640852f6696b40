// Conversions between the engine's UTF-8 text and the UTF-16 that Windows takes, written out
// by hand so that a broken sequence or an unpaired surrogate becomes U+FFFD, never an error.
#include "engine/base/text.h"

namespace vorn {

namespace {

// Every malformed input decodes to this code point, so the conversions below never fail.
constexpr char32_t replacement = 0xFFFD;

bool is_high(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Picks the encoded length by range. For example, U+00E9 becomes 0xC3 0xA9: 0xC0 | (0xE9 >> 6) and
// 0x80 | (0xE9 & 0x3F).
void append_utf8(Text& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(WideString& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
  } else {
    // For example, U+1F600 leaves 0xF600, which gives the high unit 0xD83D and the low unit
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 | (c & 0x3FF)));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i past it. Overlong forms, surrogates and
// truncated sequences decode as U+FFFD, consuming one byte.
char32_t decode_utf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    // Only the lead byte is consumed, so the bytes after it are decoded on their own and a stray
    // lead byte cannot swallow valid characters that follow.
    ++i;
    return replacement;
  }
  // The sequence needs more bytes than remain, for example a lead byte 0xE2 with only one byte
  // after it.
  if (i + len > s.size()) {
    ++i;
    return replacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return replacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and encoded surrogates. For example, C0 80
  // decodes to 0, which is below min 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return replacement;
  }
  i += len;
  return c;
}

}  // namespace

Text wide_to_text(std::wstring_view units) {
  Text out;
  // This is only a lower bound: a non-ASCII unit takes two or three bytes.
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const wchar_t u = units[i];
    // A surrogate pair is combined only when a high unit is directly followed by a low unit;
    // otherwise each lone half becomes U+FFFD on its own.
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high(u) || is_low(u)) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, static_cast<char32_t>(u));
    }
  }
  return out;
}

WideString text_to_wide(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  // decode_utf8 advances i by at least one byte on every path, so the loop always ends.
  for (size_t i = 0; i < text.size();) append_utf16(out, decode_utf8(text, i));
  return out;
}

bool is_valid_utf16(std::wstring_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (is_high(units[i])) {
      if (i + 1 >= units.size() || !is_low(units[i + 1])) return false;
      ++i;
    } else if (is_low(units[i])) {
      return false;
    }
  }
  return true;
}

// A "{}" left over after the values run out stays literal, and surplus values are dropped. For
// example, "{} of {}" with only "3" gives "3 of {}".
Text detail::fill_placeholders(std::string_view pattern, const std::vector<Text>& values) {
  Text out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace vorn
