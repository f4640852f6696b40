/*
 * Checks parse_arguments on three kinds of line and on help. The elevated hand-off line is
 * --elevated and --yes, then mode flags and --lang, with the paths after --. The Explorer line is
 * --from-shell with each path behind --mode. The console line mixes options and paths. Help is
 * asked for by --help, -h or /?, even among other arguments, but after -- these are paths like any
 * other. Every refused line must carry a reason in error().why.
 */
#include <gtest/gtest.h>

#include "arguments.h"

using namespace vorn;
using namespace vorn::cli;

TEST(Arguments, TheHandOffLineMapsOneToOneOntoTheRunOptions) {
  // --keep-owners turns access repair off, and --permanent-on-bin-failure is set without
  // --permanent itself. The -- makes "--not-an-option" a path.
  const auto inv = parse_arguments({L"--elevated", L"--yes", L"--reboot", L"--permanent-on-bin-failure", L"--close-locks",
                                    L"--keep-owners", L"--lang", L"ru", L"--", L"--not-an-option", L"C:\\a b"});
  ASSERT_TRUE(inv) << inv.error().why;
  EXPECT_EQ(inv->use, Use::Handoff);
  EXPECT_TRUE(inv->options.reboot);
  EXPECT_FALSE(inv->options.permanent);
  EXPECT_TRUE(inv->options.permanent_on_bin_failure);
  EXPECT_TRUE(inv->options.close_locks);
  EXPECT_FALSE(inv->options.repair_access) << "--keep-owners means no access repair";
  EXPECT_FALSE(inv->options.dry_run);
  EXPECT_EQ(inv->language, UiLanguage::Russian);
  EXPECT_EQ(inv->paths, (std::vector<OsPath>{L"--not-an-option", L"C:\\a b"})) << "paths after -- are taken as given";

  const auto bin = parse_arguments({L"--elevated", L"--yes", L"--lang", L"en", L"--", L"C:\\x"});
  ASSERT_TRUE(bin);
  // With neither --permanent nor --reboot, files go to the Recycle Bin, and without --keep-owners
  // access repair is on.
  EXPECT_FALSE(bin->options.permanent || bin->options.reboot) << "no mode flag means the Recycle Bin";
  EXPECT_TRUE(bin->options.repair_access);
}

TEST(Arguments, TheExplorerLineAndTheConsoleLine) {
  // Each --mode takes the next argument as a path whatever it looks like, so "--yes" here is a
  // path and no confirmation is set.
  const auto shell = parse_arguments({L"--from-shell", L"--mode", L"C:\\a", L"--mode", L"--yes"});
  ASSERT_TRUE(shell) << shell.error().why;
  EXPECT_EQ(shell->use, Use::FromShell);
  EXPECT_EQ(shell->paths, (std::vector<OsPath>{L"C:\\a", L"--yes"})) << "the value of --mode is a path whatever it holds";
  EXPECT_FALSE(shell->yes);

  const auto console = parse_arguments({L"--dry-run", L"C:\\a", L"--permanent", L"C:\\b"});
  ASSERT_TRUE(console) << console.error().why;
  EXPECT_EQ(console->use, Use::Console);
  EXPECT_TRUE(console->options.dry_run && console->options.permanent);
  // A console line without --lang leaves the language unset rather than choosing one.
  EXPECT_FALSE(console->language);
  EXPECT_EQ(console->paths, (std::vector<OsPath>{L"C:\\a", L"C:\\b"}));
}

// The hand-off line needs --yes, --lang and -- and refuses --dry-run. With --from-shell any
// argument not behind --mode is refused, --yes included, as is an empty path. --permanent and
// --reboot exclude each other, and --register-shell and --version take no path.
TEST(Arguments, WrongLinesAreRefused) {
  const std::vector<std::vector<OsPath>> wrong = {
      {},
      {L"--frobnicate", L"C:\\a"},
      {L"--lang", L"de", L"C:\\a"},
      {L"--lang"},
      {L"--permanent", L"--reboot", L"C:\\a"},
      {L"--yes"},
      {L"--yes", L"--"},
      {L"--from-shell"},
      {L"--from-shell", L"--mode"},
      {L"--from-shell", L"--mode", L""},
      {L"--from-shell", L"--mode", L"C:\\a", L"--yes"},
      {L"--from-shell", L"C:\\a"},
      {L"--elevated", L"--yes", L"--from-shell", L"--mode", L"C:\\a"},
      {L"--mode", L"C:\\a"},
      {L"--elevated", L"--lang", L"en", L"--", L"C:\\a"},
      {L"--elevated", L"--yes", L"--", L"C:\\a"},
      {L"--elevated", L"--yes", L"--lang", L"en", L"C:\\a"},
      {L"--elevated", L"--yes", L"--dry-run", L"--lang", L"en", L"--", L"C:\\a"},
      {L"--register-shell", L"C:\\a"},
      {L"-x", L"C:\\a"},
      {L"-", L"C:\\a"},
      {L"--yes", L"-permanent", L"C:\\a"},
      {L"--version", L"C:\\a"},
  };
  for (const auto& args : wrong) {
    Text shown;
    for (const auto& a : args) shown += "[" + wide_to_text(a) + "] ";
    const auto inv = parse_arguments(args);
    EXPECT_FALSE(inv) << shown;
    // why is read only when inv holds an error; a line accepted by mistake has already failed the
    // check above.
    if (!inv) {
      EXPECT_FALSE(inv.error().why.empty()) << shown;
    }
  }
}

TEST(Arguments, HelpAndWhatADashMeans) {
  for (const auto& args : std::vector<std::vector<OsPath>>{{L"--help"}, {L"-h"}, {L"/?"}, {L"--yes", L"/?", L"C:\\a"}}) {
    const auto inv = parse_arguments(args);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->use, Use::Help);
  }
  const auto after = parse_arguments({L"--yes", L"--", L"-h", L"/?", L"-x"});
  ASSERT_TRUE(after) << after.error().why;
  EXPECT_EQ(after->use, Use::Console);
  EXPECT_EQ(after->paths, (std::vector<OsPath>{L"-h", L"/?", L"-x"})) << "after -- every argument is a path";
}
