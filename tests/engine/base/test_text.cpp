/*
 * Checks conversion between UTF-16 wide strings and UTF-8 text, UTF-16 validity, and the
 * brace-placeholder format function. Bad input in either direction becomes U+FFFD instead of
 * failing. In the malformed cases shown, each unpaired surrogate or bad byte gets its own
 * replacement.
 */
#include <gtest/gtest.h>

#include "engine/base/text.h"

using namespace vorn;

TEST(Text, WideToTextReplacesOnlyUnpairedSurrogates) {
  struct Case {
    std::wstring in;
    std::string out;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u0436\u00e9", "\xd0\xb6\xc3\xa9"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},  // a pair stays one character
      {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xef\xbf\xbd" "b"},    // lone high
      {std::wstring{wchar_t(0xDC00)}, "\xef\xbf\xbd"},                      // lone low
      {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd"},  // reversed pair
  };
  // U+FFFD is EF BF BD in UTF-8. A low surrogate followed by a high one gives two replacements,
  // because only high-then-low forms a pair.
  for (const auto& c : cases) EXPECT_EQ(wide_to_text(c.in), c.out);
}

TEST(Text, RoundTripAndMalformedUtf8) {
  const std::wstring s = L"C:\\\u043f\u0430\u043f\u043a\u0430\\\U0001F600";
  // A Cyrillic folder name and a character outside the BMP survive a round trip unchanged.
  EXPECT_EQ(text_to_wide(wide_to_text(s)), s);
  EXPECT_EQ(text_to_wide("a\xff" "b"), L"a\uFFFDb");
  EXPECT_EQ(text_to_wide("\xe2\x82"), L"\uFFFD\uFFFD");        // truncated sequence
  EXPECT_EQ(text_to_wide("\xc0\xaf"), L"\uFFFD\uFFFD");        // overlong slash
  EXPECT_EQ(text_to_wide("\xed\xa0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(Text, ValidUtf16) {
  EXPECT_TRUE(is_valid_utf16(L"plain"));
  EXPECT_TRUE(is_valid_utf16(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
  EXPECT_FALSE(is_valid_utf16(std::wstring{wchar_t(0xD83D)}));
  EXPECT_FALSE(is_valid_utf16(std::wstring{L'x', wchar_t(0xDE00)}));
}

TEST(Text, FormatFillsPlaceholdersInOrder) {
  EXPECT_EQ(format("{} — {}: {} files", "C:\\a", std::string("permanent"), 3u), "C:\\a — permanent: 3 files");
  // Unsigned values print in decimal, so 0xE0A50001 becomes 3768909825.
  EXPECT_EQ(format("Windows error {}", 0xE0A50001u), "Windows error 3768909825");
  EXPECT_EQ(format("no placeholders"), "no placeholders");
  EXPECT_EQ(format("{} and {}", 1), "1 and {}");  // a missing value leaves the placeholder
  // The largest uint64 prints in full, with no narrowing.
  EXPECT_EQ(format("{}", std::uint64_t(18446744073709551615ull)), "18446744073709551615");
}
