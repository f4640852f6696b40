#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/dialog_args.h"
#include "support/reports.h"

using namespace vorn;
using namespace vorn::test;

namespace {
const std::vector<OsPath> shortest = {L"--dialog", L"--tone", L"warning", L"--head", L"H",
                                      L"--foot",   L"F",      L"--yes",   L"Y"};

std::vector<OsPath> with(std::vector<OsPath> extra) {
  std::vector<OsPath> args = shortest;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}
}  // namespace

TEST(DialogArgs, ShortestValidForm) {
  auto spec = parse_dialog_args(shortest);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->head, "H");
  EXPECT_EQ(spec->foot, "F");
  EXPECT_EQ(spec->yes, "Y");
  EXPECT_FALSE(spec->no);
  EXPECT_TRUE(spec->lines.empty());
  EXPECT_EQ(spec->tone, DialogTone::Warning);
}

TEST(DialogArgs, ValuesAndBody) {
  auto spec = parse_dialog_args({L"--dialog", L"--head", L"--", L"--tone", L"error", L"--yes", L"one", L"--foot", L"",
                                 L"--yes", L"two", L"--no", L"Cancel", L"--", L"line 1", L"--head", L""});
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->head, "--");  // a value is the next argument whatever it holds
  EXPECT_EQ(spec->tone, DialogTone::Error);
  EXPECT_EQ(spec->yes, "two");  // the last value wins
  EXPECT_EQ(spec->foot, "");
  EXPECT_EQ(spec->no, "Cancel");
  EXPECT_EQ(spec->lines, (std::vector<Text>{"line 1", "--head", ""}));
}

TEST(DialogArgs, UnpairedSurrogateInValueBecomesReplacement) {
  auto spec = parse_dialog_args(with({L"--no", std::wstring(L"a") + wchar_t(0xD800), L"--", std::wstring(1, wchar_t(0xDC00))}));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->no, "a\xef\xbf\xbd");
  EXPECT_EQ(spec->lines, std::vector<Text>{"\xef\xbf\xbd"});
}

TEST(DialogArgs, RejectedForms) {
  const std::vector<std::vector<OsPath>> rejected = {
      {},
      {L"--dialog"},
      {L"--Dialog", L"--tone", L"warning", L"--head", L"H", L"--foot", L"F", L"--yes", L"Y"},
      {L"--dialog", L"--tone", L"Warning", L"--head", L"H", L"--foot", L"F", L"--yes", L"Y"},
      {L"--dialog", L"--head", L"H", L"--foot", L"F", L"--yes", L"Y"},                        // no tone
      {L"--dialog", L"--tone", L"error", L"--foot", L"F", L"--yes", L"Y"},                    // no head
      {L"--dialog", L"--tone", L"error", L"--head", L"H", L"--yes", L"Y"},                    // no foot
      {L"--dialog", L"--tone", L"error", L"--head", L"H", L"--foot", L"F"},                   // no yes
      with({L"--no"}),                                                                         // no value
      with({L"--color", L"red"}),                                                              // unknown
      with({std::wstring(L"--no") + wchar_t(0xD800), L"x"}),                                   // name not Unicode
      {L"--dialog", L"--", L"--tone", L"warning", L"--head", L"H", L"--foot", L"F", L"--yes", L"Y"},
  };
  for (const auto& args : rejected) EXPECT_FALSE(parse_dialog_args(args)) << args.size();
}

namespace {

constexpr std::wstring_view program = L"C:\\Program Files\\VORN\\vorn-app.exe";

// The arguments the started program's runtime finds in a whole command line, its own path
// dropped.
std::vector<OsPath> split_after_program(const WideString& line) {
  int count = 0;
  LocalMemory<LPWSTR> argv(CommandLineToArgvW(line.c_str(), &count));
  std::vector<OsPath> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

std::optional<DialogSpec> read_back(const WideString& line) { return parse_dialog_args(split_after_program(line)); }

// What the system is given: the line and its terminating NUL.
std::size_t units_with_nul(const WideString& line) { return line.size() + 1; }

}  // namespace

TEST(DialogArgs, BuiltLineReadsBackAsTheSameDialog) {
  DialogSpec spec;
  spec.head = "--";
  spec.lines = {"--tone", "", "C:\\путь с пробелом\\", "say \"hi\\\""};
  spec.foot = "";
  spec.yes = "Delete";
  spec.no = "--no";
  spec.tone = DialogTone::Error;
  const WideString line = dialog_command_line(program, spec);
  EXPECT_EQ(split_after_program(line).front(), L"--dialog");
  const auto back = read_back(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->head, spec.head);
  EXPECT_EQ(back->lines, spec.lines);
  EXPECT_EQ(back->foot, spec.foot);
  EXPECT_EQ(back->yes, spec.yes);
  EXPECT_EQ(back->no, spec.no);
  EXPECT_EQ(back->tone, spec.tone);

  spec.no.reset();
  spec.tone = DialogTone::Warning;
  const auto single = read_back(dialog_command_line(program, spec));
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->no) << "no --no given, so one button";
  EXPECT_EQ(single->tone, DialogTone::Warning);
}

namespace {

// The units one argument takes in a line, the space before it included.
std::size_t piece_units(const Text& argument) {
  WideString piece;
  append_argument(piece, text_to_wide(argument));
  return piece.size() + 1;
}

}  // namespace

// The body keeps whole lines in order while the line fits the system's limit; one line then
// counts the rest, and the head and foot stay as they were.
TEST(DialogCommandLine, KeepsWholeLinesWhileTheyFitThenCountsTheRest) {
  DialogSpec base;
  base.head = "Delete 600 item(s) with VORN?";
  base.foot = "They go to the Recycle Bin.";
  base.yes = "delete";
  base.no = "cancel";
  const std::size_t fixed = units_with_nul(dialog_command_line(program, base));
  const std::size_t room = system_command_line_units - fixed;
  // Lines of `units` units, numbered, none needing quotes; the last one takes `extra` more.
  const auto lines_of = [](std::size_t count, std::size_t units, std::size_t extra = 0) {
    std::vector<Text> lines;
    for (std::size_t i = 0; i < count; ++i) {
      Text line = std::to_string(i) + "-";
      line.resize(units + (i + 1 == count ? extra : 0), 'x');
      lines.push_back(line);
    }
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<Text> lines;
    std::optional<std::size_t> kept;  // whole lines read back before the counting line, when known
  };
  const Case cases[] = {
      {"600 lines of 77 units keep what fits", lines_of(600, 77), std::nullopt},
      {"lines that fill the line to the unit all stay", lines_of(room / 100, 99, room % 100), room / 100},
      {"one unit more: the last line gives way to the count", lines_of(room / 100, 99, room % 100 + 1),
       room / 100 - 1},
      {"a first line longer than the whole limit", lines_of(3, 40'000), 0},
      {"no lines at all", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogSpec spec = base;
    spec.lines = c.lines;
    const WideString line = dialog_command_line(program, spec);
    EXPECT_LE(units_with_nul(line), system_command_line_units);
    const auto back = read_back(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->head, base.head);
    EXPECT_EQ(back->foot, base.foot);
    const bool all_kept = back->lines == c.lines;
    const std::size_t kept = all_kept ? c.lines.size() : back->lines.size() - 1;
    if (c.kept) {
      EXPECT_EQ(kept, *c.kept);
    }
    if (all_kept) continue;
    EXPECT_TRUE(std::equal(back->lines.begin(), back->lines.end() - 1, c.lines.begin()));
    EXPECT_EQ(back->lines.back(), "… and " + std::to_string(c.lines.size() - kept) + " more");
    // As many as fit: with one more whole line, and the count of what then stays out, the
    // line would pass the limit.
    std::size_t needed = fixed + piece_units(c.lines[kept]);
    for (std::size_t i = 0; i < kept; ++i) needed += piece_units(c.lines[i]);
    if (kept + 1 < c.lines.size()) needed += piece_units("… and " + std::to_string(c.lines.size() - kept - 1) + " more");
    EXPECT_GT(needed, system_command_line_units);
  }
}

TEST(DialogCommandLine, CountsInQuotedUnitsAndInTheLanguageOfTheMoment) {
  DialogSpec spec;
  spec.head = "H";
  spec.foot = "F";
  spec.yes = "Y";
  // Each line holds a space and ends in a backslash: quotes and a doubled backslash make its
  // piece of the line 4 units longer than its text.
  for (int i = 0; i < 2'000; ++i) spec.lines.push_back("C:\\папка " + std::to_string(i) + "\\");
  Russian ru;
  const WideString line = dialog_command_line(program, spec);
  EXPECT_LE(units_with_nul(line), system_command_line_units);
  EXPECT_GT(units_with_nul(line), system_command_line_units - 30) << "what fits is used";
  const auto back = read_back(line);
  ASSERT_TRUE(back);
  ASSERT_GT(back->lines.size(), 1u);
  const std::size_t kept = back->lines.size() - 1;
  EXPECT_TRUE(std::equal(back->lines.begin(), back->lines.end() - 1, spec.lines.begin()));
  EXPECT_EQ(back->lines.back(), "… и ещё " + std::to_string(spec.lines.size() - kept));
}

TEST(DialogCommandLine, TextsBeyondTheLimitAreCutAndStillLeaveRoomForTheCount) {
  DialogSpec spec;
  spec.head = Text(40'000, 'h');
  spec.foot = Text(20'000, 'f');
  spec.yes = "Y";
  spec.no = "N";
  spec.lines = {"one", "two"};
  const WideString line = dialog_command_line(program, spec);
  EXPECT_LE(units_with_nul(line), system_command_line_units);
  const auto back = read_back(line);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->head.starts_with("hhh") && back->head.ends_with("…")) << back->head.substr(0, 10);
  EXPECT_EQ(back->yes, "Y");
  EXPECT_EQ(back->no, "N");
  EXPECT_FALSE(back->lines.empty());
}
