// The Explorer line's flow with the dialogs and the elevated start replaced: what each
// dialog asks and shows, what goes after each answer, and the hand-off of rights failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "engine/objects/file_operation_double.h"
#include "engine/objects/removal_support.h"
#include "pending_list_kept.h"
#include "replaced_system.h"
#include "support/foreground_allowances.h"
#include "support/pending_lock_double.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::cli;
using namespace vorn::test;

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

// Two quick picks of the command on one item, or one item written twice: it is asked about,
// and removed, once.
TEST(ExplorerFlow, AnItemChosenTwiceIsAskedAboutOnce) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-flow-twice");
  scratch.make_file(L"Twice.txt", 3);
  system.r.answers = {Answer::No};
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"Twice.txt"), scratch.path(L"TWICE.TXT"), scratch.path(L"Twice.txt")}),
                           console),
            1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  EXPECT_EQ(system.r.dialogs[0].head, "Delete 1 item(s) with VORN?");
  EXPECT_EQ(system.r.dialogs[0].lines.size(), 1u);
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

  // A copy that ends with any code but 0 failed: so did the hand-off.
  for (const int copy_code : {2, 0}) {
    system.r.started_copy = [copy_code] { return copy_ending_with(copy_code); };
    handed.clear();
    EXPECT_EQ(hand_off_rights_failures(report, options, handed), copy_code == 0 ? 0 : 1) << copy_code;
    EXPECT_EQ(handed.size(), 2u) << "the copy took them, whatever became of them";
  }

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

namespace {

// `count` files whose paths are exactly `units` long, in a scratch folder of that name.
std::vector<OsPath> files_of_length(const ScratchDir& scratch, std::size_t count, std::size_t units) {
  std::vector<OsPath> paths;
  for (std::size_t i = 0; i < count; ++i) {
    std::wstring name = std::to_wstring(i) + L"-";
    const std::size_t taken = scratch.path(L"").size() + 1;
    name.resize(units - taken, L'f');
    scratch.make_file(name, 1);
    paths.push_back(scratch.path(name));
  }
  return paths;
}

// How many of these items a dialog names: listed one by one, or counted in its last line.
std::size_t items_named(const DialogSpec& spec, const std::vector<OsPath>& items) {
  std::size_t named = 0;
  for (const auto& line : spec.lines) {
    for (const auto& item : items)
      if (line.starts_with(wide_to_text(item) + " ") || line == wide_to_text(item)) {
        ++named;
        break;
      }
    if (line.starts_with("… and ")) named += std::stoul(line.substr(std::string("… and ").size()));
  }
  return named;
}

}  // namespace

// Explorer puts 600 files of 34-unit paths in one command line; their question, one line per
// file, would be far longer than Windows starts.
TEST(ExplorerFlow, ALargeSelectionGetsItsQuestionAndEachAnswerHoldsForEveryItem) {
  ReplacedSystem system;
  ScratchDir scratch(L"cli-600");
  const auto files = files_of_length(scratch, 600, 34);
  ASSERT_EQ(files.front().size(), 34u);
  Console console = quiet();

  system.r.answers = {Answer::No};
  EXPECT_EQ(run_from_shell(from_shell(files), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  const DialogSpec& question = system.r.dialogs[0];
  EXPECT_EQ(question.head, "Delete 600 item(s) with VORN?");
  EXPECT_EQ(items_named(question, files), 600u);
  EXPECT_TRUE(question.lines.back().starts_with("… and ")) << "more lines than one command line holds";
  EXPECT_GT(system.r.line_units[0], system_command_line_units - 200) << "the line holds what fits";
  for (const auto& f : files) ASSERT_TRUE(path_exists(L"\\\\?\\" + f)) << "declining keeps every item";

  system.r = Recorded{};
  system.r.answers = {Answer::Yes, Answer::Yes};
  EXPECT_EQ(run_from_shell(from_shell(files), console), 0);
  // Wine's Recycle Bin refuses: its offer to delete permanently names all 600 as well.
  if (system.r.dialogs.size() == 2) {
    EXPECT_EQ(items_named(system.r.dialogs[1], files), 600u);
  }
  for (const auto& f : files) ASSERT_FALSE(path_exists(L"\\\\?\\" + f)) << "confirming removes every item";
}

TEST(HandOffFlow, AHandOffWithThreeHundredFailuresGetsItsProblemsDialog) {
  ReplacedSystem system;
  std::vector<OsPath> refused;
  for (int i = 0; i < 300; ++i) refused.push_back(L"C:\\Windows\\" + std::to_wstring(i) + std::wstring(90, L'w'));
  const Invocation inv = handoff(refused, [](RemovalOptions& o) { o.permanent = true; });
  Console console = quiet();
  EXPECT_EQ(run_handoff(inv, console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  const DialogSpec& problems = system.r.dialogs[0];
  EXPECT_EQ(problems.foot, "Removed: 0, failed: 300") << "the foot keeps the totals";
  EXPECT_EQ(items_named(problems, refused), 300u);
  EXPECT_TRUE(problems.lines.back().starts_with("… and "));
}

// The Recycle Bin refuses (a scripted shell, on Windows as under Wine): what it refused goes
// permanently only after a yes to the offer; a "no", or an offer that cannot be shown, leaves
// it as it is, and the choice ends with 1 and no error dialog.
TEST(ExplorerFlow, WhatTheBinRefusedStaysUnlessTheOfferToDeletePermanentlyIsConfirmed) {
  for (const Answer offer : {Answer::No, Answer::NoDialog}) {
    SCOPED_TRACE(offer == Answer::No ? "declined" : "no dialog");
    ReplacedSystem system;
    ScriptedShell shell;
    shell.script().create = E_NOTIMPL;  // as Wine's file operation answers
    ScratchDir scratch(L"vorn-cli-flow-offer");
    scratch.make_file(L"chosen.txt", 3);
    system.r.answers = {Answer::Yes, offer};
    Console console = quiet();
    EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"chosen.txt")}), console), 1);
    ASSERT_EQ(system.r.dialogs.size(), 2u) << "the question and the offer, nothing after it";
    EXPECT_EQ(system.r.dialogs[1].yes, "delete permanently");
    EXPECT_TRUE(path_exists(scratch.long_path(L"chosen.txt")));
  }
}

// The Recycle Bin would take the item (a scripted shell that recycles): with no dialog to
// ask, a "y" waiting in a pipe is no answer.
TEST(ExplorerFlow, NeverTakesAnAnswerFromAPipe) {
  ReplacedSystem system;
  ScriptedShell shell;
  ScratchDir scratch(L"vorn-cli-flow-pipe");
  scratch.make_file(L"chosen.txt", 3);
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const KernelHandle input(read_end), feed(write_end);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(feed.get(), "y\r\ny\r\n", 6, &written, nullptr));
  Console console(nullptr, input.get());
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"chosen.txt")}), console), 1);
  EXPECT_EQ(shell.script().deletes_requested, 0);
  EXPECT_TRUE(path_exists(scratch.long_path(L"chosen.txt")));
}

namespace {

// A folder whose one file a helper program holds open without sharing its deletion.
struct HeldFolder {
  explicit HeldFolder(const ScratchDir& scratch) : folder(scratch.path(L"held dir")) {
    scratch.make_file(L"held dir\\held.txt", 4);
    scratch.make_file(L"held dir\\free.txt", 5);
  }
  std::wstring folder;
  std::wstring held() const { return folder + L"\\held.txt"; }
  std::wstring free() const { return folder + L"\\free.txt"; }
};

bool any_line_is(const DialogSpec& spec, const Text& line) {
  return std::find(spec.lines.begin(), spec.lines.end(), line) != spec.lines.end();
}

}  // namespace

// The question names what a program holds; after the removal the window's two offers follow:
// the programs asked to close and the item tried again, then its removal at the next restart,
// in this process when it is elevated and through an elevated copy when it is not.
TEST(ExplorerFlow, HeldItemsGetTheWindowsOffers) {
  hold_pending_list_lock_as_wine_can();
  struct Case {
    const char* what;
    bool named_holder;  // the Restart Manager names the helper (Wine's names nobody)
    std::deque<Answer> offers;  // after the question and the permanent offer
    bool elevated;
    int code;
    bool removed;    // the held file went now
    bool scheduled;  // in this process's pending list
    bool handed;     // to an elevated copy with --reboot
  };
  const Case cases[] = {
      {"closed and tried again", true, {Answer::Yes}, true, 0, true, false, false},
      {"not closed, removed at the restart", true, {Answer::No, Answer::Yes}, true, 0, false, true, false},
      {"not elevated: the restart through the hand-off", true, {Answer::No, Answer::Yes}, false, 0, false, false, true},
      {"holders not named: the restart is offered at once", false, {Answer::Yes}, true, 0, false, true, false},
      {"both declined: left as it is", true, {Answer::No, Answer::No}, true, 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplacedSystem system;
    ScriptedShell shell;
    shell.script().create = E_NOTIMPL;  // the bin refuses, so the items go permanently
    ScratchDir scratch(L"vorn-cli-flow-held");
    const HeldFolder items(scratch);
    WindowHelper helper(1, items.held());
    // Wine has no IsProcessCritical: the helper is no critical process.
    ScopedRemoveApi remove_api;
    remove_api->is_process_critical = [](HANDLE) -> std::optional<bool> { return false; };
    std::optional<ScriptedHolders> holders;
    if (c.named_holder)
      holders.emplace(std::vector<LockingProcess>{{"Held Helper", helper.pid(), false, true}},
                      [&helper] { return helper.running(); });
    PendingListKept pending;
    system.r.elevated = c.elevated;
    system.r.answers = {Answer::Yes, Answer::Yes};
    system.r.answers.insert(system.r.answers.end(), c.offers.begin(), c.offers.end());
    Console console = quiet();
    EXPECT_EQ(run_from_shell(from_shell({items.folder}), console), c.code);

    ASSERT_GE(system.r.dialogs.size(), 3u);
    const Text held_line = c.named_holder
                               ? "  " + wide_to_text(items.held()) + " — held by Held Helper (" + std::to_string(helper.pid()) + ")"
                               : "  " + wide_to_text(items.held()) + " — open in a program that Windows does not name";
    EXPECT_TRUE(any_line_is(system.r.dialogs[0], held_line)) << "the question names what is held";
    const DialogSpec& first_offer = system.r.dialogs[2];
    EXPECT_TRUE(any_line_is(first_offer, held_line));
    EXPECT_EQ(first_offer.yes, c.named_holder ? "close them and try again" : "at the next restart");
    if (c.offers.size() == 2) {
      ASSERT_EQ(system.r.dialogs.size(), 4u);
      EXPECT_EQ(system.r.dialogs[3].yes, "at the next restart");
      EXPECT_EQ(system.r.dialogs[3].foot.find("administrator") != Text::npos, !c.elevated) << system.r.dialogs[3].foot;
    }
    EXPECT_FALSE(path_exists(L"\\\\?\\" + items.free())) << "what nobody held went at once";
    EXPECT_EQ(path_exists(L"\\\\?\\" + items.held()), !c.removed);
    const auto entries = pending.entries();
    const std::set<std::wstring> scheduled(entries.begin(), entries.end());
    EXPECT_EQ(scheduled.contains(L"\\??\\" + items.held()), c.scheduled);
    EXPECT_EQ(scheduled.contains(L"\\??\\" + items.folder), c.scheduled);
    ASSERT_EQ(system.r.starts.size(), c.handed ? 1u : 0u);
    if (c.handed) {
      EXPECT_EQ(system.r.starts[0].second, L"--elevated --yes --reboot --lang en -- \"" + items.folder + L"\"");
    }
    EXPECT_EQ(std::count_if(system.r.dialogs.begin(), system.r.dialogs.end(),
                            [](const DialogSpec& d) { return d.head == "VORN could not remove everything."; }),
              0)
        << "what was offered and answered is no problem to report";
  }
}

// The restart's hand-off is the elevated copy's to finish: its failure is the choice's.
TEST(ExplorerFlow, AnElevatedCopysFailureReachesTheExitCode) {
  for (const int copy_code : {2, 0}) {
    SCOPED_TRACE(copy_code);
    ReplacedSystem system;
    ScriptedShell shell;
    shell.script().create = E_NOTIMPL;
    ScratchDir scratch(L"vorn-cli-flow-copy-code");
    const HeldFolder items(scratch);
    WindowHelper helper(1, items.held());
    system.r.elevated = false;
    system.r.started_copy = [copy_code] { return copy_ending_with(copy_code); };
    system.r.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    Console console = quiet();
    EXPECT_EQ(run_from_shell(from_shell({items.folder}), console), copy_code == 0 ? 0 : 1);
    EXPECT_EQ(system.r.starts.size(), 1u);
  }
}

// The answering dialog program beside this test ends with the code it is given and names its
// process in the file it writes.
TEST(DialogProgram, MayTakeTheForegroundAndOnlyZeroIsYes) {
  ScratchDir scratch(L"vorn-cli-dialog-program");
  scratch.make_dir(L"lines");
  ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_TEST_DIALOG_DIR", scratch.path(L"lines").c_str()));
  const ForegroundAllowances allowed;
  const std::wstring program = program_folder() + L"\\answering\\vorn-app.exe";
  const std::pair<const wchar_t*, Answer> cases[] = {
      {L"0", Answer::Yes},      {L"1", Answer::No},         {L"2", Answer::NoDialog},
      {L"3", Answer::NoDialog}, {L"255", Answer::NoDialog}, {L"0xC0000005", Answer::NoDialog},
  };
  for (const auto& [code, answer] : cases) {
    SCOPED_TRACE(wide_to_text(code));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_TEST_DIALOG_ANSWER", code));
    allowed.pids().clear();
    EXPECT_EQ(run_dialog_program(program, L"\"" + program + L"\" --dialog"), answer);
    ASSERT_EQ(allowed.pids().size(), 1u);
    EXPECT_TRUE(path_exists(scratch.long_path(L"lines\\" + std::to_wstring(allowed.pids()[0]) + L".cmdline")))
        << "the foreground goes to the dialog's own process";
  }
  SetEnvironmentVariableW(L"VORN_TEST_DIALOG_DIR", nullptr);
  SetEnvironmentVariableW(L"VORN_TEST_DIALOG_ANSWER", nullptr);
}
