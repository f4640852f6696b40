/*
 * Checks split_command_line, describe_failure and the failure texts shown to the user.
 * split_command_line drops the program name and splits the rest by the Microsoft runtime's quoting
 * rules. It is also compared with CommandLineToArgvW on lines where the two must agree.
 * describe_failure prefixes a message with a source location. The box texts are checked in both
 * languages, and English is restored at the end.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "startup.h"

using namespace vorn;
using namespace vorn::app;

TEST(CommandLine, SplitsAsTheMicrosoftRuntimeDoes) {
  struct Case {
    const wchar_t* line;
    std::vector<OsPath> args;
  };
  // A run of backslashes followed by a quote works in pairs. Two become one backslash, and the
  // quote then opens or closes a quoted part. Three become one backslash and a literal quote.
  // Trailing backslashes, an unterminated quote and a lone surrogate all survive.
  const Case cases[] = {
      {L"vorn-app.exe", {}},
      {L"vorn-app.exe   ", {}},
      {L"vorn-app.exe --dialog --head H", {L"--dialog", L"--head", L"H"}},
      {L"\"C:\\Program Files\\VORN\\vorn-app.exe\" a", {L"a"}},
      {L"C:\\x\\vorn-app.exe\t\"two words\"  b", {L"two words", L"b"}},
      {L"p a\\\\\\\"b", {L"a\\\"b"}},        // 3 backslashes + quote: one backslash, a literal quote
      {L"p \"a\\\\\"  b", {L"a\\", L"b"}},   // 2 backslashes + quote: one backslash, the quote closes
      {L"p a\\\\b", {L"a\\\\b"}},              // backslashes before other characters stay as they are
      {L"p \"\"", {L""}},                      // an empty argument
      {L"p \"a\"\"b\"", {L"a\"b"}},            // a doubled quote inside quotes is a literal quote
      {L"p a\"b c\"d", {L"ab cd"}},
      {L"\"p q\"r s", {L"s"}},                 // the program name runs to the first blank outside quotes
      {L"p \"unterminated arg", {L"unterminated arg"}},
      {L"p C:\\path\\", {L"C:\\path\\"}},
      {L"p \xD800x", {L"\xD800x"}},           // any UTF-16 survives
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

// The loop starts at index 1 because CommandLineToArgvW puts the program name in argv[0], and its
// rules for that name differ.
TEST(CommandLine, AgreesWithTheSystemSplitter) {
  // CommandLineToArgvW follows the same rules for everything but the program name.
  for (const wchar_t* line : {L"p a b", L"p \"a b\" c", L"p a\\\\\\\"b", L"p \"a\\\\\" b", L"p x\\\\y \"\""}) {
    int count = 0;
    // CommandLineToArgvW returns one block that the caller must free; LocalMemory holds it.
    LocalMemory<LPWSTR> argv(CommandLineToArgvW(line, &count));
    ASSERT_TRUE(argv);
    std::vector<OsPath> expected;
    for (int i = 1; i < count; ++i) expected.emplace_back(argv.get()[i]);
    EXPECT_EQ(split_command_line(line), expected) << line;
  }
}

// With a message, the location ends in a colon and a newline. Without one, there is no trailing
// colon.
TEST(FailureTexts, DescriptionNamesThePlaceAndTheMessage) {
  // The location is captured once, so the expected texts use the same line and column.
  const auto here = std::source_location::current();
  const Text with = describe_failure(here, std::string_view("thread could not start"));
  EXPECT_EQ(with, format("{}:{}:{}:\nthread could not start", here.file_name(), here.line(), here.column()));
  EXPECT_EQ(describe_failure(here, std::nullopt), format("{}:{}:{}", here.file_name(), here.line(), here.column()));
}

// Each text is built at call time from the current language, so switching languages between calls
// changes the result.
TEST(FailureTexts, BoxTextsFollowTheLanguageOfTheMoment) {
  struct Case {
    UiLanguage language;
    const char* internal;
    const char* caption;
    const char* window_body;
  };
  const Case cases[] = {
      {UiLanguage::English, "VORN could not continue.\n\nboom", "VORN — could not open window",
       "no GL\n\nThe GUI needs OpenGL 2.1+. The CLI (vorn.exe) does not require graphics."},
      {UiLanguage::Russian, "VORN не смог продолжить работу.\n\nboom", "VORN — не удалось открыть окно",
       "no GL\n\nОкну нужен OpenGL 2.1+. CLI (vorn.exe) не требует графики."},
  };
  for (const auto& c : cases) {
    set_language(c.language);
    EXPECT_EQ(internal_error_body("boom"), c.internal);
    EXPECT_EQ(window_failure_caption(), c.caption);
    EXPECT_EQ(window_failure_body("no GL"), c.window_body);
  }
  // Restores English, so tests that run later start from the default language.
  set_language(UiLanguage::English);
}
