/*
 * Checks how hand-off command lines are built for the elevated run. They must carry the option
 * flags and language before the paths and use quoting that the runtime's splitter reads back
 * exactly. Paths are split across lines under command_line_limit in their original order, and a
 * sibling program is found beside the running executable. paths_of strips the leading arguments
 * from a line so tests compare only paths, and line_units measures what a started program
 * receives.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "support/reports.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The length of the command line a started program gets for these parameters: its quoted
// path, a space, the parameters and the terminating NUL.
std::size_t line_units(std::wstring_view program, std::wstring_view parameters) {
  // The 2 is the quotes around the program path, then 1 for the space and 1 for the NUL; a 30-unit
  // path with 100 units of parameters gives 134.
  return program.size() + 2 + 1 + parameters.size() + 1;
}

// The paths of a hand-off line, after the leading arguments it must start with.
std::vector<std::wstring> paths_of(const std::wstring& parameters, const RemovalOptions& options) {
  // Putting a program name first lets the splitter treat the parameters as arguments after
  // argv[0], which is then erased.
  auto args = split_like_the_runtime(L"vorn.exe " + parameters);
  args.erase(args.begin());
  const auto leading = handoff_arguments(options, {});
  // Every line must start with the same arguments as a hand-off with no paths and carry at least
  // one path after them.
  EXPECT_TRUE(args.size() > leading.size() && std::equal(leading.begin(), leading.end(), args.begin()))
      << wide_to_text(parameters.substr(0, 80));
  // min keeps the slice inside args when the check above failed because args is shorter than the
  // leading part.
  return std::vector<std::wstring>(args.begin() + static_cast<std::ptrdiff_t>(std::min(leading.size(), args.size())),
                                   args.end());
}

}  // namespace

TEST(Handoff, ArgumentsFollowTheOptionsAndTheLanguage) {
  RemovalOptions options;
  options.permanent = true;
  options.close_locks = true;
  const std::vector<OsPath> paths = {L"C:\\a b", L"C:\\c"};
  // Flags come in a fixed order, followed by --lang with the current language (en by default),
  // then -- before the paths.
  EXPECT_EQ(handoff_arguments(options, paths),
            (std::vector<OsPath>{L"--elevated", L"--yes", L"--permanent", L"--close-locks", L"--lang", L"en", L"--",
                                 L"C:\\a b", L"C:\\c"}));

  RemovalOptions every;
  every.reboot = every.permanent_on_bin_failure = true;
  // repair_access set to false is written as --keep-owners, and the Russian guard changes --lang
  // to ru.
  every.repair_access = false;
  Russian ru;
  EXPECT_EQ(handoff_arguments(every, {L"x"}),
            (std::vector<OsPath>{L"--elevated", L"--yes", L"--reboot", L"--permanent-on-bin-failure", L"--keep-owners",
                                 L"--lang", L"ru", L"--", L"x"}));
}

TEST(Handoff, CommandLineSplitsBackUnchanged) {
  const std::vector<OsPath> args = {
      L"--elevated", L"C:\\plain",       L"C:\\with space\\",  L"", L"say \"hi\"", L"C:\\trail\\\\",
      L"tab\there",  L"a\\\\\"b c",      L"\\\\srv\\share\\x y", L"\u043f\u0430\u043f\u043a\u0430 1"};
  // The empty string, embedded quotes, trailing backslashes, a tab, a UNC path and Cyrillic must
  // all split back into the same list.
  EXPECT_EQ(split_like_the_runtime(join_command_line(args)), args);
  // A path ending in a backslash that needs quotes ends in two before the closing quote.
  EXPECT_EQ(join_command_line({L"C:\\with space\\"}), L"\"C:\\with space\\\\\"");
  // An argument without spaces is left unquoted, so its trailing backslash stays single.
  EXPECT_EQ(join_command_line({L"C:\\plain\\", L"--"}), L"C:\\plain\\ --");
}

TEST(Handoff, PathsAreSplitBetweenLinesWithinTheLimitInTheirOrder) {
  const std::wstring program = L"C:\\Program Files\\VORN\\vorn.exe";
  RemovalOptions options;
  options.reboot = options.close_locks = true;
  // base is the length of a line with the leading arguments and no paths.
  const std::size_t base = line_units(program, join_command_line(handoff_arguments(options, {})));
  // Two plain paths that fill a line to the unit, each with the space before it.
  const std::size_t fill = command_line_limit - base - 2;
  // Halving fill and giving the odd unit to second makes the two lengths add up exactly to fill.
  const std::wstring first(fill / 2, L'a');
  const std::wstring second(fill - fill / 2, L'b');
  // too_long alone passes the limit, so it cannot share a line.
  const std::wstring too_long(command_line_limit, L'c');
  struct Case {
    const char* what;
    std::vector<std::wstring> paths;
    std::vector<std::size_t> per_line;
  };
  // In the third case, second.substr(2) plus a space is one unit shorter than second, but the
  // space needs quotes that add two, leaving the pair one unit over.
  const Case cases[] = {
      {"a line of exactly the limit keeps its last path", {first, second}, {2}},
      {"one unit more starts a second line", {first, second + L"b"}, {1, 1}},
      {"quotes count: a space in a path adds two", {first, second.substr(2) + L" "}, {1, 1}},
      {"a path too long to share a line goes alone", {L"C:\\x", too_long, L"C:\\y", L"C:\\z"}, {1, 1, 2}},
      {"many short paths fill lines in order", std::vector<std::wstring>(512, std::wstring(200, L'd')), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = handoff_command_lines(program, options, c.paths);
    std::vector<std::wstring> joined;
    std::vector<std::size_t> per_line;
    for (const auto& line : lines) {
      const auto paths = paths_of(line.parameters, options);
      EXPECT_EQ(line.path_count, paths.size());
      // Only lines with several paths are held to the limit; a path too long for any line still
      // gets a line of its own.
      if (paths.size() > 1) {
        EXPECT_LE(line_units(program, line.parameters), command_line_limit);
      }
      per_line.push_back(paths.size());
      joined.insert(joined.end(), paths.begin(), paths.end());
    }
    EXPECT_EQ(joined, c.paths) << "every path once, in order";
    if (!c.per_line.empty()) {
      EXPECT_EQ(per_line, c.per_line);
    } else {
      // 512 paths of 201 units: a line holds as many as fit, the last one the rest.
      const std::size_t fit = (command_line_limit - base) / 201;
      ASSERT_EQ(lines.size(), (512 + fit - 1) / fit);
      for (std::size_t i = 0; i + 1 < per_line.size(); ++i) EXPECT_EQ(per_line[i], fit);
    }
  }
  // With no paths there are no lines at all, not one line holding only options.
  EXPECT_TRUE(handoff_command_lines(program, options, {}).empty());
}

TEST(ProgramsBesideEachOther, TheNameReplacesTheRunningProgramsOwn) {
  wchar_t own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  ASSERT_GT(n, 0u);
  // The +1 keeps the trailing backslash in folder, so the name can be added straight onto it.
  const std::wstring folder(own, std::wstring_view(own, n).find_last_of(L'\\') + 1);
  EXPECT_EQ(path_beside_program(L"vorn-app.exe"), folder + L"vorn-app.exe");
}
