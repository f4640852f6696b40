#include <gtest/gtest.h>

#include "engine/between_programs/dialog_args.h"

using namespace vorn;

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

TEST(DialogArgs, BuiltArgumentsReadBackAsTheSameDialog) {
  DialogSpec spec;
  spec.head = "--";
  spec.lines = {"--tone", "", "C:\\путь с пробелом\\"};
  spec.foot = "";
  spec.yes = "Delete";
  spec.no = "--no";
  spec.tone = DialogTone::Error;
  const auto back = parse_dialog_args(dialog_arguments(spec));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->head, spec.head);
  EXPECT_EQ(back->lines, spec.lines);
  EXPECT_EQ(back->foot, spec.foot);
  EXPECT_EQ(back->yes, spec.yes);
  EXPECT_EQ(back->no, spec.no);
  EXPECT_EQ(back->tone, spec.tone);

  spec.no.reset();
  spec.tone = DialogTone::Warning;
  const auto single = parse_dialog_args(dialog_arguments(spec));
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->no) << "no --no given, so one button";
  EXPECT_EQ(single->tone, DialogTone::Warning);
}
