/*
 * Tests how the interface language is saved to and loaded from the per-user registry key, and how
 * a raw registry value is judged. A fixture clears the key before and after each test and puts the
 * language back to English, so each test starts with nothing saved. load_language reads the value,
 * sets the current language and returns a notice only when a saved value can't be used.
 * language_of_value is the check beneath it, taking a value type and its bytes.
 * describe_win32_error builds the text that ends a notice for an OS failure.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/between_programs/saved_language.h"

using namespace vorn;

namespace {

// The literal's units without its own terminator, little-endian; NULs inside are kept.
template <std::size_t N>
std::vector<std::uint8_t> utf16_bytes(const char16_t (&literal)[N], bool odd_extra = false) {
  std::vector<std::uint8_t> out;
  // N counts the literal's own terminator, so the loop stops one unit short; each unit is written
  // low byte first.
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const char16_t u = literal[i];
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  // One stray byte makes the length odd, a size that no whole number of UTF-16 units has.
  if (odd_extra) out.push_back(0x41);
  return out;
}

// Puts HKCU\Software\VORN into a known state; the test's own Wine prefix holds it.
class SavedLanguage : public ::testing::Test {
 protected:
  // Starting from a missing key means no value left by an earlier test can be read.
  void SetUp() override { remove_key(); }
  void TearDown() override {
    remove_key();
    // Later tests expect English to be current, whatever language this test switched to.
    set_language(UiLanguage::English);
  }
  // The result is ignored because the key may not exist.
  static void remove_key() { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key); }
  static RegKey create_key() {
    RegKey key;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static void store(DWORD type, const void* data, DWORD size) {
    RegKey key = create_key();
    // The size is in bytes and includes whatever terminators the caller put in the data.
    ASSERT_EQ(RegSetValueExW(key.get(), language_value, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
};

}  // namespace

TEST_F(SavedLanguage, NothingSavedMeansEnglishWithoutANotice) {
  // Switching to Russian first shows that loading with nothing saved actively sets English rather
  // than merely leaving it.
  set_language(UiLanguage::Russian);
  EXPECT_FALSE(load_language());
  EXPECT_EQ(current_language(), UiLanguage::English);
  // The outer value says the read worked and the inner one whether a value was found, so an empty
  // inner value means absent, not a saved English.
  const auto saved = read_saved_language();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved) << "nothing saved is told apart from a saved English";
  // A key with no language value in it behaves the same as no key at all.
  create_key();  // the key without the value
  set_language(UiLanguage::Russian);
  EXPECT_FALSE(load_language());
  EXPECT_EQ(current_language(), UiLanguage::English);
}

TEST_F(SavedLanguage, EachStoredFormGivesItsLanguageOrItsNotice) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<wchar_t> units;  // stored with their terminators as written here
    std::optional<UiLanguage> language;
    const char* notice_end;
  };
  // Units include the terminators as stored, so the REG_MULTI_SZ cases end with two NULs;
  // notice_end is read only for rejected cases.
  const Case cases[] = {
      {"ru", REG_SZ, {L'r', L'u', 0}, UiLanguage::Russian, nullptr},
      {"en", REG_SZ, {L'e', L'n', 0}, UiLanguage::English, nullptr},
      {"expandable ru", REG_EXPAND_SZ, {L'r', L'u', 0}, UiLanguage::Russian, nullptr},
      {"multi-string ru", REG_MULTI_SZ, {L'r', L'u', 0, 0}, UiLanguage::Russian, nullptr},
      {"RU in capitals", REG_SZ, {L'R', L'U', 0}, std::nullopt, ": expected en or ru"},
      {"ru and a blank", REG_SZ, {L'r', L'u', L' ', 0}, std::nullopt, ": expected en or ru"},
      {"two strings", REG_MULTI_SZ, {L'r', L'u', 0, L'e', L'n', 0, 0}, std::nullopt, ": expected en or ru"},
  };
  for (const auto& c : cases) {
    store(c.type, c.units.data(), static_cast<DWORD>(c.units.size() * sizeof(wchar_t)));
    // Setting Russian before each load makes a case that yields English, or falls back to it,
    // visibly change the language.
    set_language(UiLanguage::Russian);
    const auto notice = load_language();
    if (c.language) {
      EXPECT_FALSE(notice) << c.what << ": " << *notice;
      EXPECT_EQ(current_language(), *c.language) << c.what;
    } else {
      ASSERT_TRUE(notice) << c.what;
      EXPECT_TRUE(notice->starts_with("Could not load saved language: ")) << *notice;
      EXPECT_TRUE(notice->ends_with(c.notice_end)) << *notice;
      // A rejected value still leaves the language English, and the notice starts with a fixed
      // English prefix.
      EXPECT_EQ(current_language(), UiLanguage::English) << c.what;
    }
  }
}

TEST_F(SavedLanguage, ANumberIsTheWrongTypeAndTheNoticeStaysEnglish) {
  const DWORD one = 1;
  store(REG_DWORD, &one, sizeof(one));
  set_language(UiLanguage::Russian);
  const auto notice = load_language();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->starts_with("Could not load saved language: ")) << *notice;
  // A non-string type fails as an OS error, whose description ends with the code in decimal inside
  // brackets.
  EXPECT_TRUE(notice->ends_with(" (os error 222)")) << *notice;
  EXPECT_EQ(current_language(), UiLanguage::English);
}

TEST_F(SavedLanguage, SavedCodeIsSixBytesAndReadsBack) {
  for (UiLanguage language : {UiLanguage::Russian, UiLanguage::English}) {
    ASSERT_TRUE(save_language(language));
    RegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put()), ERROR_SUCCESS);
    DWORD type = 0;
    wchar_t data[8] = {};
    DWORD size = sizeof(data);
    ASSERT_EQ(RegQueryValueExW(key.get(), language_value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Two units plus the terminator, at two bytes each: 3 × 2 = 6.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::wstring(data), language == UiLanguage::Russian ? L"ru" : L"en");
    // Switching to the other language shows that the load restores the saved one.
    set_language(language == UiLanguage::Russian ? UiLanguage::English : UiLanguage::Russian);
    EXPECT_FALSE(load_language());
    EXPECT_EQ(current_language(), language);
  }
}

TEST(LanguageValue, OnlyEnOrRuInAStringType) {
  struct Case {
    DWORD type;
    std::vector<std::uint8_t> data;
    std::optional<UiLanguage> language;
    const char* error;  // the whole description, or a suffix of it for Win32 errors
  };
  // Accepted: either code, with or without a terminator, in any of the three string types, and a
  // trailing odd byte is ignored. Rejected: other letter case, blanks, an empty string, a NUL
  // inside, a second string or a lone surrogate. Any non-string type, even holding the bytes of
  // "ru", fails with the OS error text.
  const Case cases[] = {
      {REG_SZ, utf16_bytes(u"ru\0"), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"en\0"), UiLanguage::English, nullptr},
      {REG_SZ, utf16_bytes(u"ru"), UiLanguage::Russian, nullptr},
      {REG_EXPAND_SZ, utf16_bytes(u"ru\0"), UiLanguage::Russian, nullptr},
      {REG_MULTI_SZ, utf16_bytes(u"ru\0\0"), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"ru\0", true), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"RU\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"ru \0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u" ru\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"r\0u\0"), std::nullopt, "expected en or ru"},
      {REG_MULTI_SZ, utf16_bytes(u"ru\0en\0\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"\xD800u\0"), std::nullopt, "expected en or ru"},
      {REG_DWORD, {1, 0, 0, 0}, std::nullopt, " (os error 222)"},
      {REG_BINARY, utf16_bytes(u"ru\0"), std::nullopt, " (os error 222)"},
      {REG_NONE, {}, std::nullopt, " (os error 222)"},
  };
  for (const auto& c : cases) {
    const auto got = language_of_value(c.type, c.data);
    if (c.language) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.language);
    } else {
      ASSERT_FALSE(got);
      // For OS errors only the suffix is fixed, because the text before it comes from the system.
      EXPECT_TRUE(got.error().ends_with(c.error)) << got.error();
    }
  }
}

TEST(Win32ErrorDescription, SystemTextThenTheCode) {
  const Text described = describe_win32_error(5);
  EXPECT_TRUE(described.ends_with(" (os error 5)")) << described;
  EXPECT_GT(described.size(), Text(" (os error 5)").size());
  // The character just before the suffix must not be a line break, so the system message must
  // arrive without its line ending.
  EXPECT_NE(described[described.size() - Text(" (os error 5)").size() - 1], '\n');
  // A code the system has no text for gets a fixed phrase, and the code is printed in decimal:
  // 0xE0A5FFFF is 3768975359.
  EXPECT_EQ(describe_win32_error(0xE0A5FFFF), "unknown error (os error 3768975359)");
}
