/*
 * Checks how the saved interface language moves between the registry value under settings_key and
 * the current language. load_language returns a notice only when a stored value exists but cannot
 * be used. Whenever nothing usable is loaded, the current language becomes English. save_language
 * writes a value that load_language reads back. Each test first sets Russian, so that a fall back
 * to English is visible. The fixture deletes the key before and after every test, so no test sees
 * a value that another one saved.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/language.h"
#include "engine/owned.h"
#include "settings.h"

using namespace vorn;
using namespace vorn::app;

namespace {

// Puts HKCU\Software\VORN into a known state; the test's own Wine prefix holds it.
class SavedLanguage : public ::testing::Test {
 protected:
  void SetUp() override { remove_key(); }
  // The language is changed through free functions, so a test that ended on Russian would pass it
  // on to later tests unless it is reset here.
  void TearDown() override {
    remove_key();
    set_language(UiLanguage::English);
  }
  static void remove_key() { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key); }
  // Uses EXPECT rather than ASSERT because googletest's ASSERT macros can only be used in
  // functions that return void.
  static RegKey create_key() {
    RegKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // The caller gives the size in bytes, so whatever terminators it includes are stored as they
  // are.
  static void store(DWORD type, const void* data, DWORD size) {
    RegKey key = create_key();
    ASSERT_EQ(RegSetValueExW(key.get(), language_value, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
};

}  // namespace

TEST_F(SavedLanguage, NothingSavedMeansEnglishWithoutANotice) {
  set_language(UiLanguage::Russian);
  EXPECT_FALSE(load_language());
  EXPECT_EQ(current_language(), UiLanguage::English);
  // The returned handle is dropped at once, but the key stays, now without the language value.
  create_key();  // the key without the value
  set_language(UiLanguage::Russian);
  EXPECT_FALSE(load_language());
  EXPECT_EQ(current_language(), UiLanguage::English);
}

// Each case stores one raw value, then loads it with Russian current. A usable value gives no
// notice and its own language. An unusable one gives a notice with a fixed prefix and the given
// ending, and English becomes current.
TEST_F(SavedLanguage, EachStoredFormGivesItsLanguageOrItsNotice) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<wchar_t> units;  // stored with their terminators as written here
    std::optional<UiLanguage> language;
    const char* notice_end;
  };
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
    // For example, "ru" with its terminator is 3 units, so 6 bytes are stored.
    store(c.type, c.units.data(), static_cast<DWORD>(c.units.size() * sizeof(wchar_t)));
    set_language(UiLanguage::Russian);
    const auto notice = load_language();
    if (c.language) {
      // googletest streams the message only when the check fails, so *notice is read only when a
      // notice exists.
      EXPECT_FALSE(notice) << c.what << ": " << *notice;
      EXPECT_EQ(current_language(), *c.language) << c.what;
    } else {
      // ASSERT ends the test here, so the dereferences below never see an empty notice.
      ASSERT_TRUE(notice) << c.what;
      EXPECT_TRUE(notice->starts_with("Could not load saved language: ")) << *notice;
      EXPECT_TRUE(notice->ends_with(c.notice_end)) << *notice;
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
  // The notice text is English even though Russian was current when loading began.
  EXPECT_TRUE(notice->ends_with(" (os error 222)")) << *notice;
  EXPECT_EQ(current_language(), UiLanguage::English);
}

// Six bytes is two UTF-16 units of the code plus one terminator.
TEST_F(SavedLanguage, SavedCodeIsSixBytesAndReadsBack) {
  for (UiLanguage language : {UiLanguage::Russian, UiLanguage::English}) {
    ASSERT_TRUE(save_language(language));
    RegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put()), ERROR_SUCCESS);
    DWORD type = 0;
    // Eight zeroed units leave room for the terminator, so the wstring built below always ends.
    wchar_t data[8] = {};
    DWORD size = sizeof(data);
    ASSERT_EQ(RegQueryValueExW(key.get(), language_value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::wstring(data), language == UiLanguage::Russian ? L"ru" : L"en");
    // Switches to the other language, so only a successful load can bring back the saved one.
    set_language(language == UiLanguage::Russian ? UiLanguage::English : UiLanguage::Russian);
    EXPECT_FALSE(load_language());
    EXPECT_EQ(current_language(), language);
  }
}
