// The command's pure rules: quoting, batching of paths into command lines, where vorn.exe and
// the icon are, the title's language and the growing module-name buffer.
#include "rules.h"

#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorn::shell;
using vorn::shell::testing::arguments_of;

namespace {

// A text of plain letters whose quoted form is exactly `quoted` units long.
std::wstring path_of_quoted_length(std::uint64_t quoted) { return std::wstring(quoted - 2, L'p'); }

// The quoted vorn.exe path is 30 units, so one command line without paths takes 44 units.
const std::wstring exe_of_30 = L"C:\\Tools\\VORN\\bin\\x\\vorn.exe";

// Each case checks three things: the appended text, that quoted_length predicts its size exactly,
// and that the system's parsing reads back the original text.
TEST(Quoting, WritesWhatTheSystemReadsBackAndCountsItExactly) {
  struct Case {
    std::wstring text;
    std::wstring quoted;
  };
  const Case cases[] = {
      {L"", L"\"\""},
      {L"C:\\file.txt", L"\"C:\\file.txt\""},
      {L"C:\\Program Files\\a b", L"\"C:\\Program Files\\a b\""},
      // A drive root's trailing backslash is doubled so the closing quote stays a quote.
      {L"C:\\", L"\"C:\\\\\""},
      {L"\\\\server\\share\\dir\\\\", L"\"\\\\server\\share\\dir\\\\\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      // Two backslashes before a quote become five backslashes and the quote.
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"\\\"", L"\"\\\\\\\"\""},
      {L"tab\there", L"\"tab\there\""},
      {L"Удалить\\файл ✓", L"\"Удалить\\файл ✓\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::wstring line;
    append_quoted(line, c.text);
    EXPECT_EQ(line, c.quoted);
    EXPECT_EQ(quoted_length(c.text), line.size());
    // The program name slot has rules of its own, so the text is read as the second argument.
    const auto args = arguments_of(L"x.exe " + line);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], c.text);
  }
}

TEST(Quoting, AppendsAfterWhatTheLineAlreadyHolds) {
  std::wstring line = L"prefix";
  // append_quoted appends without clearing: "a\" becomes "a\\" in quotes, then "b" follows
  // directly after it.
  append_quoted(line, L"a\\");
  append_quoted(line, L"b");
  EXPECT_EQ(line, L"prefix\"a\\\\\"\"b\"");
}

TEST(CommandLine, HoldsTheProgramTheShellSwitchAndEachPathAfterMode) {
  const std::vector<std::wstring> paths{L"C:\\one file.txt", L"D:\\", L"C:\\q\"uote"};
  const std::wstring line = command_line(L"C:\\VORN\\vorn.exe", paths);
  EXPECT_EQ(line, L"\"C:\\VORN\\vorn.exe\" --from-shell --mode \"C:\\one file.txt\" --mode \"D:\\\\\" --mode "
                  L"\"C:\\q\\\"uote\"");
  const std::vector<std::wstring> expected{L"C:\\VORN\\vorn.exe", L"--from-shell", L"--mode", paths[0], L"--mode",
                                           paths[1],           L"--mode",       paths[2]};
  EXPECT_EQ(arguments_of(line), expected);
}

TEST(Batching, ClosesABatchOnlyBeforeAPathThatWouldTakeItOverTheLimit) {
  // A line without paths is 44 units: 30 for the quoted exe, 13 for " --from-shell" and 1 for the
  // NUL; each path adds 8 for " --mode " plus its quoted length.
  ASSERT_EQ(quoted_length(exe_of_30), 30u);
  struct Case {
    const char* name;
    std::vector<std::uint64_t> quoted_lengths;
    std::vector<Batch> batches;
  };
  const Case cases[] = {
      {"nothing selected", {}, {}},
      {"one path", {100}, {{0, 1}}},
      // 44 + 20,008 = 20,052, then 30,060 is over the limit.
      {"20,000 and 10,000 split", {20'000, 10'000}, {{0, 1}, {1, 1}}},
      // 44 + 20,008 + 9,948 is exactly 30,000, which still fits.
      {"exactly at the limit", {20'000, 9'940}, {{0, 2}}},
      {"one unit over the limit", {20'000, 9'941}, {{0, 1}, {1, 1}}},
      {"a single path longer than the limit goes alone", {31'000}, {{0, 1}}},
      {"a long path between short ones", {10, 31'000, 10, 10}, {{0, 1}, {1, 1}, {2, 2}}},
      {"the next batch starts counting at the path that opened it", {15'000, 15'000, 14'900, 100}, {{0, 1}, {1, 2}, {3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> paths;
    // Plain letters keep the quoted length at the text's length plus the two quotes.
    for (const auto length : c.quoted_lengths) paths.push_back(path_of_quoted_length(length));
    const auto batches = split_into_batches(exe_of_30, paths);
    // Last case traced: 44 + 15,008 = 15,052, and another 15,008 would reach 30,060, so {0,1};
    // then 15,052 + 14,908 = 29,960 fits, so {1,2}; adding 108 would reach 30,068, so {3,1}.
    EXPECT_EQ(batches, c.batches);
  }
}

TEST(Batching, EveryLineOfManyPathsStaysWithinTheLimitAndKeepsTheirOrder) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 600; ++i) {
    // Lengths vary between 40 and 239 by (i × 37) % 200, letters cycle through a to z, and every
    // seventh path ends in a backslash that quoting doubles.
    paths.push_back(L"C:\\data\\" + std::wstring(static_cast<std::size_t>(40 + (i * 37) % 200), L'a' + i % 26) + L"\\" +
                    std::to_wstring(i) + (i % 7 == 0 ? L"\\" : L""));
  }
  const auto batches = split_into_batches(exe_of_30, paths);
  ASSERT_GT(batches.size(), 1u);
  std::size_t next = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    SCOPED_TRACE(b);
    // The batches must be contiguous and non-empty, each starting where the previous one ended.
    ASSERT_EQ(batches[b].first, next);
    ASSERT_GT(batches[b].count, 0u);
    const std::span<const std::wstring> batch{paths.data() + batches[b].first, batches[b].count};
    const auto line = command_line(exe_of_30, batch);
    // The + 1 counts the terminating NUL, as the limit does.
    EXPECT_LE(line.size() + 1, command_line_limit);
    // The batch could not have taken the next path too.
    if (b + 1 < batches.size()) {
      const std::span<const std::wstring> grown{paths.data() + batches[b].first, batches[b].count + 1};
      EXPECT_GT(command_line(exe_of_30, grown).size() + 1, command_line_limit);
    }
    const auto args = arguments_of(line);
    ASSERT_EQ(args.size(), 2 + 2 * batch.size());
    // Arguments 0 to 2 are the exe, --from-shell and the first --mode, so the paths sit at 3, 5, 7
    // and so on.
    for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(args[3 + 2 * i], batch[i]);
    next += batches[b].count;
  }
  EXPECT_EQ(next, paths.size());
}

TEST(CliExePath, ReplacesTheLibrarysFileName) {
  struct Case {
    std::wstring module;
    std::wstring exe;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\VORN\\vorn_shell.dll", L"C:\\Program Files\\VORN\\vorn.exe"},
      {L"\\\\?\\C:\\very\\long\\vorn_shell.dll", L"\\\\?\\C:\\very\\long\\vorn.exe"},
      {L"\\\\server\\share\\vorn_shell.dll", L"\\\\server\\share\\vorn.exe"},
      {L"C:/mixed/separators/vorn_shell.dll", L"C:/mixed/separators/vorn.exe"},
      {L"vorn_shell.dll", L"vorn.exe"},
  };
  // Only the part after the last separator, backslash or slash, is replaced; a bare file name
  // becomes vorn.exe.
  for (const auto& c : cases) EXPECT_EQ(cli_exe_path(c.module), c.exe);
}

TEST(IconLocation, IsThePathACommaAndMinusOneWithLoneSurrogatesReplaced) {
  struct Case {
    std::wstring exe;
    std::wstring location;
  };
  const Case cases[] = {
      {L"C:\\VORN\\vorn.exe", L"C:\\VORN\\vorn.exe,-1"},
      {L"C:\\\U0001F5D1\\vorn.exe", L"C:\\\U0001F5D1\\vorn.exe,-1"},
      {std::wstring{L"C:\\a"} + L'\xD83D' + L"b\\vorn.exe", L"C:\\a\uFFFDb\\vorn.exe,-1"},
      {std::wstring{L"C:\\a"} + L'\xDC00' + L'\xDC01' + L"\\vorn.exe", L"C:\\a\uFFFD\uFFFD\\vorn.exe,-1"},
      {std::wstring{L"C:\\"} + L'\xD800', L"C:\\\uFFFD,-1"},
  };
  // Valid surrogate pairs pass through unchanged; each lone high or low surrogate, including one
  // at the very end, becomes U+FFFD.
  for (const auto& c : cases) EXPECT_EQ(icon_location(c.exe), c.location);
}

TEST(Title, IsRussianForEveryRussianLocaleAndEnglishOtherwise) {
  struct Case {
    LANGID language;
    std::string_view title;
  };
  const Case cases[] = {
      {0x0419, "Удалить с помощью VORN"},  // Russian, Russia
      {0x0819, "Удалить с помощью VORN"},  // Russian, Moldova
      {0x0019, "Удалить с помощью VORN"},  // Russian, neutral
      {0x7C19, "Удалить с помощью VORN"},  // high sublanguage bits do not matter
      {0x0409, "Delete with VORN"},
      {0x0422, "Delete with VORN"},  // Ukrainian
      {0x0423, "Delete with VORN"},  // Belarusian
      {0x0000, "Delete with VORN"},
      {0x0C00, "Delete with VORN"},
      {0x0418, "Delete with VORN"},  // Romanian, one below
      {0x041A, "Delete with VORN"},  // Croatian, one above
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Only the primary language counts: the low ten bits, so 0x7C19 and 0x0819 both give 0x19,
    // Russian.
    EXPECT_EQ(title_for_language(c.language), c.title);
  }
  // The tool tip is one fixed text, independent of the language.
  EXPECT_EQ(tool_tip, "Remove with VORN");
}

TEST(ModuleName, GrowsTheBufferUntilTheNameFitsAndGivesUpAt32768) {
  struct Case {
    std::size_t name_length;  // 0: the reader fails
    std::vector<DWORD> lengths_tried;
    bool found;
  };
  // Each size doubles from 260 up to 16,640; the last try is capped at 32,768 rather than doubled
  // to 33,280.
  const std::vector<DWORD> all{260, 520, 1'040, 2'080, 4'160, 8'320, 16'640, 32'768};
  // A name as long as the buffer comes back cut, so 260 units need a second try at 520. 32,767
  // units fit in 32,768; 32,768 never fit, so the reader gives up after its last try.
  const Case cases[] = {
      {0, {260}, false},
      {20, {260}, true},
      {259, {260}, true},
      {260, {260, 520}, true},
      {1'039, {260, 520, 1'040}, true},
      {20'000, all, true},
      {32'767, all, true},
      {32'768, all, false},
      {40'000, all, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_length);
    std::wstring name;
    for (std::size_t i = 0; i < c.name_length; ++i) name += static_cast<wchar_t>(L'a' + i % 26);
    std::vector<DWORD> tried;
    // As GetModuleFileNameW: a cut name fills the whole buffer, NUL-terminated, and answers
    // the buffer length.
    const auto got = read_module_name([&](wchar_t* buffer, DWORD length) -> DWORD {
      tried.push_back(length);
      if (name.empty()) return 0;
      // The fake writes at most length − 1 units plus a NUL, and answers the full length when it
      // had to cut.
      const std::size_t written = std::min<std::size_t>(name.size(), length - 1);
      name.copy(buffer, written);
      buffer[written] = L'\0';
      return name.size() < length ? static_cast<DWORD>(name.size()) : length;
    });
    EXPECT_EQ(tried, c.lengths_tried);
    ASSERT_EQ(got.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*got, name);
    }
  }
}

}  // namespace
