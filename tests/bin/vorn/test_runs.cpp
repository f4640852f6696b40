// The Explorer line's flow with the dialogs and the elevated start replaced: what each
// dialog asks and shows, what goes after each answer, and the hand-off of rights failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "engine/base/language.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/saved_language.h"
#include "pending_list_kept.h"
#include "runs.h"
#include "support/pending_lock_double.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::cli;
using namespace vorn::test;

namespace {

struct Recorded {
  std::vector<DialogSpec> dialogs;
  std::deque<Answer> answers;
  std::vector<std::pair<OsPath, WideString>> starts;
  DWORD start_error = 0;
  bool elevated = true;
};
Recorded* recorded = nullptr;

// Puts the system's calls back when the test ends. The language is the one the window saved,
// English unless the test saves another, whatever the display language of the machine.
class ReplacedSystem {
 public:
  ReplacedSystem() : saved_(system_api()) {
    EXPECT_TRUE(save_language(UiLanguage::English));
    recorded = &r;
    system_api().show_dialog = [](const DialogSpec& spec) {
      recorded->dialogs.push_back(spec);
      if (recorded->answers.empty()) return Answer::NoDialog;
      const Answer a = recorded->answers.front();
      recorded->answers.pop_front();
      return a;
    };
    system_api().is_elevated = [] { return recorded->elevated; };
    system_api().start_as_administrator = [](const OsPath& program,
                                             const WideString& parameters) -> std::expected<KernelHandle, DWORD> {
      recorded->starts.emplace_back(program, parameters);
      if (recorded->start_error != 0) return std::unexpected(recorded->start_error);
      return KernelHandle{};
    };
  }
  ~ReplacedSystem() {
    system_api() = saved_;
    recorded = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key);
    set_language(UiLanguage::English);
  }
  Recorded r;

 private:
  SystemApi saved_;
};

Invocation from_shell(std::vector<OsPath> paths) {
  Invocation inv;
  inv.use = Use::FromShell;
  inv.paths = std::move(paths);
  return inv;
}

// The line the window's hand-off gives: confirmed, in English, with the options set here.
Invocation handoff(std::vector<OsPath> paths, void (*set)(RemovalOptions&)) {
  Invocation inv;
  inv.use = Use::Handoff;
  inv.yes = true;
  inv.language = UiLanguage::English;
  set(inv.options);
  inv.paths = std::move(paths);
  return inv;
}

Console quiet() { return Console(nullptr, nullptr); }

}  // namespace

TEST(ExplorerFlow, CancelKeepsEverythingAndTheQuestionShowsEachTarget) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-flow-cancel");
  scratch.make_file(L"a\\x.txt", 3);
  scratch.make_file(L"b.txt", 4);
  system.r.answers = {Answer::No};
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"a"), scratch.path(L"b.txt"), L"C:\\Windows"}), console), 1);

  ASSERT_EQ(system.r.dialogs.size(), 1u) << "one question, nothing after a cancel";
  const DialogSpec& q = system.r.dialogs[0];
  EXPECT_EQ(q.tone, DialogTone::Warning);
  EXPECT_TRUE(q.no);
  EXPECT_NE(q.head.find(" 2 "), Text::npos) << q.head << ": two items go, the refused one does not";
  ASSERT_EQ(q.lines.size(), 3u);
  EXPECT_EQ(q.lines[0], wide_to_text(scratch.path(L"a")) + " — 1 files, 0 folders, 3 B → Recycle Bin");
  EXPECT_NE(q.lines[2].find("— refused: "), Text::npos) << q.lines[2];
  EXPECT_NE(q.foot.find("Recycle Bin"), Text::npos) << q.foot;
  EXPECT_TRUE(path_exists(scratch.long_path(L"a\\x.txt")) && path_exists(scratch.long_path(L"b.txt")));
}

TEST(ExplorerFlow, ConfirmedThenThePermanentOfferRemovesExactlyTheChosen) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-flow-confirm");
  scratch.make_file(L"chosen\\x.txt", 3);
  scratch.make_file(L"other.txt", 4);
  // Wine has no Recycle Bin: the bin refuses, and the offer to delete permanently follows.
  system.r.answers = {Answer::Yes, Answer::Yes};
  Console console = quiet();
  const int code = run_from_shell(from_shell({scratch.path(L"chosen")}), console);
  if (!running_under_wine() && system.r.dialogs.size() == 1) GTEST_SKIP() << "this system's Recycle Bin took it";
  ASSERT_EQ(system.r.dialogs.size(), 2u);
  const DialogSpec& offer = system.r.dialogs[1];
  EXPECT_EQ(offer.tone, DialogTone::Error);
  EXPECT_EQ(offer.lines, std::vector<Text>{wide_to_text(scratch.path(L"chosen"))});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(path_exists(scratch.long_path(L"chosen")));
  EXPECT_TRUE(path_exists(scratch.long_path(L"other.txt")));
}

TEST(ExplorerFlow, LeavingTheRefusedAsTheyAreKeepsThemWithoutAnErrorDialog) {
  ReplacedSystem system;
  if (!running_under_wine()) GTEST_SKIP() << "needs a Recycle Bin that refuses, as Wine's does";
  ScratchDir scratch(L"vorn-cli-flow-leave");
  scratch.make_file(L"chosen.txt", 3);
  system.r.answers = {Answer::Yes, Answer::No};
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"chosen.txt")}), console), 1);
  EXPECT_EQ(system.r.dialogs.size(), 2u);
  EXPECT_TRUE(path_exists(scratch.long_path(L"chosen.txt")));
}

TEST(ExplorerFlow, EveryTargetRefusedShowsTheErrorAndAsksNothing) {
  ReplacedSystem system;
  system.r.answers = {Answer::Yes};
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({L"C:\\Windows", L"C:\\"}), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  const DialogSpec& shown = system.r.dialogs[0];
  EXPECT_EQ(shown.tone, DialogTone::Error);
  EXPECT_FALSE(shown.no) << "one button: nothing is asked";
  ASSERT_EQ(shown.lines.size(), 2u);
  EXPECT_EQ(shown.foot, "Removed: 0, failed: 2");
}

TEST(ExplorerFlow, TheQuestionIsInTheLanguageTheWindowSaved) {
  ReplacedSystem system;
  ASSERT_TRUE(save_language(UiLanguage::Russian));
  ScratchDir scratch(L"vorn-cli-flow-lang");
  scratch.make_file(L"x.txt", 1);
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"x.txt")}), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  EXPECT_EQ(system.r.dialogs[0].yes, "удалить");
  EXPECT_EQ(system.r.dialogs[0].head, "Удалить с помощью VORN объектов: 1?");
  EXPECT_TRUE(path_exists(scratch.long_path(L"x.txt"))) << "no dialog, no answer: nothing goes";
}

namespace {

TargetReport failed(const wchar_t* display, std::uint32_t code) {
  TargetReport r;
  r.path = wide_to_text(display);
  r.display = display;
  r.failures.push_back({r.path, "denied", {}, code});
  return r;
}

}  // namespace

TEST(ExplorerFlow, RightsFailuresGoOnceToAnElevatedCopyWithTheSameOptions) {
  ReplacedSystem system;
  system.r.elevated = false;
  RemovalReport report;
  report.results = {failed(L"C:\\denied dir\\", 5), failed(L"C:\\locked", 32), failed(L"C:\\privilege", 1314)};
  report.needs_elevation = true;
  RemovalOptions options;
  options.close_locks = true;
  std::vector<OsPath> handed;
  EXPECT_EQ(hand_off_rights_failures(report, options, handed), 0);
  ASSERT_EQ(system.r.starts.size(), 1u);
  EXPECT_EQ(system.r.starts[0].first, program_folder() + L"\\vorn.exe");
  EXPECT_EQ(system.r.starts[0].second,
            L"--elevated --yes --close-locks --lang en -- \"C:\\denied dir\\\\\" C:\\privilege");
  EXPECT_EQ(handed, (std::vector<OsPath>{L"C:\\denied dir\\", L"C:\\privilege"}));

  // Refused at the consent prompt: nothing is handed, the failures stay this process's own.
  system.r.starts.clear();
  system.r.start_error = ERROR_CANCELLED;
  handed.clear();
  EXPECT_FALSE(hand_off_rights_failures(report, options, handed));
  EXPECT_EQ(system.r.starts.size(), 1u);
  EXPECT_TRUE(handed.empty());

  // Elevated already: there is no second hand-off.
  system.r.starts.clear();
  system.r.elevated = true;
  EXPECT_FALSE(hand_off_rights_failures(report, options, handed));
  EXPECT_TRUE(system.r.starts.empty());
}

TEST(HandOffFlow, ProblemsAreShownInTheErrorDialogAndASuccessShowsNothing) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-flow-handoff");
  scratch.make_file(L"gone.txt", 2);
  Invocation inv = handoff({scratch.path(L"gone.txt")}, [](RemovalOptions& o) { o.permanent = true; });
  Console console = quiet();
  EXPECT_EQ(run_handoff(inv, console), 0);
  EXPECT_TRUE(system.r.dialogs.empty()) << "nothing failed, so nothing is shown";
  EXPECT_FALSE(path_exists(scratch.long_path(L"gone.txt")));

  inv.paths = {L"C:\\Windows"};
  EXPECT_EQ(run_handoff(inv, console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  const DialogSpec& shown = system.r.dialogs[0];
  EXPECT_EQ(shown.tone, DialogTone::Error);
  EXPECT_FALSE(shown.no);
  ASSERT_EQ(shown.lines.size(), 1u);
  EXPECT_NE(shown.lines[0].find("— refused: "), Text::npos) << shown.lines[0];
  EXPECT_EQ(shown.foot, "Removed: 0, failed: 1");
}

// The hand-off line's reboot mode schedules each object in the pending list and removes
// nothing before the restart; the list is put back afterwards.
TEST(HandOffFlow, RebootSchedulesInThePendingList) {
  ReplacedSystem system;
  hold_pending_list_lock_as_wine_can();
  ScratchDir scratch(L"vorn-cli-flow-reboot");
  scratch.make_file(L"later\\x.txt", 4);
  PendingListKept pending;
  const Invocation inv = handoff({scratch.path(L"later")}, [](RemovalOptions& o) { o.reboot = true; });
  Console console = quiet();
  EXPECT_EQ(run_handoff(inv, console), 0);
  EXPECT_TRUE(system.r.dialogs.empty());
  const auto entries = pending.entries();
  const std::set<std::wstring> scheduled(entries.begin(), entries.end());
  EXPECT_TRUE(scheduled.contains(L"\\??\\" + scratch.path(L"later\\x.txt")));
  EXPECT_TRUE(scheduled.contains(L"\\??\\" + scratch.path(L"later")));
  EXPECT_TRUE(path_exists(scratch.long_path(L"later\\x.txt"))) << "nothing goes before the restart";
}
