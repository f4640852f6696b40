/*
 * Tests how the main window's logic handles what its workers send: scan results, removal reports,
 * close requests while a run or an elevated hand-off is busy, and the start of the administrator
 * CLI for paths that failed for lack of rights. Each test builds a `MainApp` on a fresh channel,
 * sends messages through the app's own sender, and runs `process_worker_messages` once or
 * repeatedly through `pump_until`, then checks targets, flags, state, log and notice. Hand-off
 * tests replace the process-wide `handoff_api` hooks through guard objects that restore them when
 * they go out of scope. A close is simulated by setting the toolkit window's `close_requested` for
 * a single pass and reading the commands that pass queued.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "main_window/worker_results.h"
#include "support/reports.h"
#include "support/scratch.h"

using namespace vorn;
using namespace vorn::test;
using namespace vorn::app;

namespace {

// The app keeps both ends of one channel, so a test sends through `app->sender` and the same app
// drains the messages on its next pass.
std::unique_ptr<MainApp> new_app() {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  return std::make_unique<MainApp>(std::move(sender), std::move(receiver));
}

TargetSummary listed_target(const wchar_t* display) {
  TargetSummary t;
  t.path = wide_to_text(display);
  // The pair holds the `\\?\`-prefixed form first and the plain form second; `L"C:\\one"` gives
  // `\\?\C:\one` and `C:\one`, while `path` keeps the plain text.
  t.pair = PathPair{std::wstring(L"\\\\?\\") + display, display};
  return t;
}

void add_target(MainApp& app, TargetSummary t, bool selected = true) {
  // Flags are pushed together with the target, so `target_flags[i]` always describes `targets[i]`;
  // a new target starts unexpanded.
  app.target_flags.push_back({selected, false});
  app.targets.push_back(std::move(t));
}

// Puts a replaced elevation test back when the test ends.
struct NotElevated {
  // The whole `HandoffApi` is saved before the hook is replaced, so the destructor restores every
  // hook, including when a failed ASSERT leaves the test early.
  NotElevated() : saved(handoff_api()) { handoff_api().is_elevated = [] { return false; }; }
  ~NotElevated() { handoff_api() = saved; }
  HandoffApi saved;
};

// Runs the window's logic, as its frames do, until the condition holds or 30 seconds passed.
template <class Condition>
bool pump_until(MainApp& app, gui::Toolkit& toolkit, Condition condition) {
  // 3,000 passes with a 10 ms sleep give roughly 30 seconds plus the time the passes take; the
  // condition is checked only after a pass, so even a condition that already holds costs one pass.
  for (int i = 0; i < 3'000; ++i) {
    process_worker_messages(app, toolkit);
    if (condition()) return true;
    Sleep(10);
  }
  return false;
}

// Every line of the hand-off started and every elevated copy ended.
bool handed_off(const MainApp& app) { return app.handoff.lines.empty() && !app.handoff.copy_running; }

}  // namespace

TEST(WorkerMessages, ScanResultsJoinTheListInArrivalOrder) {
  gui::Toolkit toolkit;
  auto app = new_app();
  app->state = state::Scanning{};
  ScanDone first;
  // The target built by `failed_target_summary` for the refused location lands at index 1 and is
  // expected unselected, unlike the listed ones.
  first.targets = {listed_target(L"C:\\one"), failed_target_summary("C:\\Windows", "refused")};
  ScanDone second;
  second.targets = {listed_target(L"C:\\two")};
  app->sender.send(std::move(first));
  app->sender.send(std::move(second));

  // A single pass drains both waiting messages; each one adds its targets and its own log line.
  process_worker_messages(*app, toolkit);
  ASSERT_EQ(app->targets.size(), 3u);
  EXPECT_EQ(app->targets[2].path, "C:\\two");
  ASSERT_EQ(app->target_flags.size(), 3u);
  EXPECT_TRUE(app->target_flags[0].selected);
  EXPECT_FALSE(app->target_flags[1].selected);  // refused targets arrive unselected
  EXPECT_FALSE(app->target_flags[0].expanded);
  // Each log line counts the targets in the list after its message: 2 after the first, then 3.
  EXPECT_EQ(app->log, (std::vector<Text>{"Scan complete. Targets: 2.", "Scan complete. Targets: 3."}));
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));

  // With the receiver empty, a second pass must leave log, targets and state as they were.
  process_worker_messages(*app, toolkit);  // nothing waiting: nothing changes
  EXPECT_EQ(app->log.size(), 2u);
}

TEST(WorkerMessages, RemovalReportPrunesDoneTargetsAndOpensTheBinModal) {
  gui::Toolkit toolkit;
  auto app = new_app();
  add_target(*app, listed_target(L"C:\\done"));
  add_target(*app, listed_target(L"C:\\failed"));
  // The third target is added unselected, to show that pruning leaves it alone.
  add_target(*app, listed_target(L"C:\\unselected"), false);
  add_target(*app, listed_target(L"C:\\bin"));
  app->state = state::Removing{};
  app->last_options = new_removal_options(false, RemovalMode::RecycleBin);

  RemovalReport report;
  report.results = {result("C:\\done", RemovalMethod::RecycleBin, {1, 0, 0, 0}),
                    result("C:\\failed", RemovalMethod::Permanent, {}),
                    result("C:\\unselected", RemovalMethod::Permanent, {1, 0, 0, 0}),
                    result("C:\\bin", RemovalMethod::RecycleBin, {})};
  report.results[1].failures = {failure("C:\\failed\\x", 32)};
  report.results[3].bin_error = "access denied";
  // A Recycle Bin error together with a failure makes this result a bin refusal; `C:\failed` has a
  // failure but no bin error, so it is not listed in `bin_refused`.
  report.results[3].failures = {failure("C:\\bin", 1223 + 1)};
  app->sender.send(RemovalDone{report});
  process_worker_messages(*app, toolkit);

  std::vector<Text> kept;
  for (const auto& t : app->targets) kept.push_back(t.path);
  EXPECT_EQ(kept, (std::vector<Text>{"C:\\failed", "C:\\unselected", "C:\\bin"}));
  EXPECT_EQ(app->target_flags.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<state::BinRefused>(app->state));
  EXPECT_EQ(app->bin_refused, std::vector<OsPath>{L"C:\\bin"});
  EXPECT_TRUE(app->notice_is_error);
  EXPECT_TRUE(app->log_expanded);
  // The two results without failures count as removed and the two with failures as failed,
  // whichever targets were selected.
  EXPECT_EQ(app->notice, "Removed: 2, failed: 2");
}

TEST(WorkerMessages, PreviewCancelAndPermanentFallbackKeepTargets) {
  struct Case {
    bool dry_run, cancelled, permanent_on_bin_failure;
  } cases[] = {{true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    gui::Toolkit toolkit;
    auto app = new_app();
    add_target(*app, listed_target(L"C:\\t"));
    app->last_options.dry_run = c.dry_run;
    app->last_options.permanent_on_bin_failure = c.permanent_on_bin_failure;
    app->log_expanded = true;
    RemovalReport report;
    // The trailing argument marks the result as a preview when the case is one.
    report.results = {result("C:\\t", RemovalMethod::RecycleBin, {3, 0, 0, 0}, c.dry_run)};
    report.results[0].bin_error = "refused";
    report.cancelled = c.cancelled;
    app->sender.send(RemovalDone{report});
    process_worker_messages(*app, toolkit);
    EXPECT_EQ(app->targets.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
    EXPECT_TRUE(app->bin_refused.empty());
  }

  // A clean run closes the log frame and shows the notice in the normal colour.
  gui::Toolkit toolkit;
  auto app = new_app();
  app->log_expanded = true;
  app->notice_is_error = true;
  app->last_options.permanent_on_bin_failure = true;
  add_target(*app, listed_target(L"C:\\t"));
  RemovalReport clean;
  // No failures and no bin error: the target is pruned, the log frame closes and the error colour
  // set just above is cleared.
  clean.results = {result("C:\\t", RemovalMethod::Permanent, {1, 0, 0, 9})};
  app->sender.send(RemovalDone{clean});
  process_worker_messages(*app, toolkit);
  EXPECT_FALSE(app->log_expanded);
  EXPECT_FALSE(app->notice_is_error);
  EXPECT_TRUE(app->targets.empty());
}

TEST(WorkerMessages, TheBinsRefusalOpensItsModalUnlessThePermanentFallbackWasOn) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "permanent on Recycle Bin failure" : "Recycle Bin only");
    gui::Toolkit toolkit;
    auto app = new_app();
    add_target(*app, listed_target(L"C:\\one"));
    add_target(*app, listed_target(L"C:\\two"));
    app->state = state::Removing{};
    app->last_options = new_removal_options(false, RemovalMode::RecycleBin);
    // With the fallback on, the same bin errors leave the state `Idle` and the list empty; with it
    // off, both paths go to the modal in report order.
    app->last_options.permanent_on_bin_failure = fallback;
    RemovalReport report;
    for (const char* path : {"C:\\one", "C:\\two"}) {
      report.results.push_back(result(path, RemovalMethod::RecycleBin, {}));
      report.results.back().bin_error = "The Recycle Bin is full.";
      report.results.back().failures = {failure(path, 1223 + 1)};
    }
    app->sender.send(RemovalDone{report});
    process_worker_messages(*app, toolkit);
    EXPECT_EQ(app->targets.size(), 2u) << "a result with a failure keeps its target";
    if (fallback) {
      EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
      EXPECT_TRUE(app->bin_refused.empty());
    } else {
      EXPECT_TRUE(std::holds_alternative<state::BinRefused>(app->state));
      EXPECT_EQ(app->bin_refused, (std::vector<OsPath>{L"C:\\one", L"C:\\two"}));
    }
  }
}

TEST(WorkerMessages, AScanThatWasStoppedSaysWhatItLeftOut) {
  gui::Toolkit toolkit;
  auto app = new_app();
  // The earlier target stays, so the stopped line counts 2 targets: the one before plus the one
  // scanned.
  add_target(*app, listed_target(L"C:\\before"));
  app->state = state::Scanning{};
  // A live run is set so the test can check the scan's end clears it.
  app->run.emplace();
  ScanDone done;
  done.targets = {listed_target(L"C:\\scanned")};
  // A non-zero `not_scanned` turns the finished line into the stopped one and sets the error
  // notice "Cancelled".
  done.not_scanned = 2;
  app->sender.send(std::move(done));
  process_worker_messages(*app, toolkit);
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  EXPECT_FALSE(app->run);
  ASSERT_EQ(app->targets.size(), 2u);
  EXPECT_EQ(app->log, std::vector<Text>{"Scan stopped. Targets: 2. Paths not scanned: 2."});
  EXPECT_EQ(app->notice, std::optional<Text>("Cancelled"));
  EXPECT_TRUE(app->notice_is_error);
  Russian ru;
  // While `ru` exists, the line built here is expected in Russian, with the same two counts in the
  // same order.
  EXPECT_EQ(scan_stopped_line(3, 1), "Сканирование остановлено. Целей: 3. Не просканировано путей: 1.");
}

namespace {

// Commands are matched by the variant alternative they hold, not by their contents.
std::size_t count_of(const std::vector<gui::WindowCommand>& commands, std::size_t index) {
  return static_cast<std::size_t>(
      std::count_if(commands.begin(), commands.end(), [&](const gui::WindowCommand& c) { return c.index() == index; }));
}
// Each index is taken from a default-built command at compile time, so `count_of` can compare it
// with `index()`.
constexpr std::size_t close_command = gui::WindowCommand(gui::command::Close{}).index();
constexpr std::size_t cancel_close_command = gui::WindowCommand(gui::command::CancelClose{}).index();

// One pass of the logic, with or without a close asked for in it; the commands it sent.
std::vector<gui::WindowCommand> logic_pass(MainApp& app, gui::Toolkit& toolkit, bool close) {
  // The close flag is set for this pass only and cleared after it, so later passes never see a
  // stale request; `take_commands` drains the queue, so each call returns only this pass's
  // commands.
  toolkit.window_mut().close_requested = close;
  process_worker_messages(app, toolkit);
  toolkit.window_mut().close_requested = false;
  return toolkit.take_commands();
}

}  // namespace

TEST(WorkerMessages, ACloseWhileBusyWaitsForTheRunAndASecondOneStopsIt) {
  for (const bool second_close : {false, true}) {
    SCOPED_TRACE(second_close ? "closed twice" : "closed once");
    gui::Toolkit toolkit;
    auto app = new_app();
    app->state = state::Removing{};
    app->run.emplace();
    // The first close during a removal is cancelled and announced, and the run's stop signal stays
    // unset.
    auto commands = logic_pass(*app, toolkit, true);
    EXPECT_EQ(count_of(commands, cancel_close_command), 1u);
    EXPECT_EQ(app->notice, std::optional<Text>(close_after_run_notice()));
    EXPECT_FALSE(app->run->signals->stop) << "the first close lets the run go on";
    if (second_close) {
      // A second close is still cancelled but now sets the run's stop signal and switches the
      // notice.
      commands = logic_pass(*app, toolkit, true);
      EXPECT_EQ(count_of(commands, cancel_close_command), 1u) << "the window still waits for the run's end";
      EXPECT_TRUE(app->run->signals->stop);
      EXPECT_EQ(app->notice, std::optional<Text>(close_stops_run_notice()));
    }
    // Passes while the run goes on close nothing.
    EXPECT_EQ(count_of(logic_pass(*app, toolkit, false), close_command), 0u);
    RemovalReport report;
    report.results = {result("C:\\t", RemovalMethod::Permanent, {1, 0, 0, 0})};
    // The report is cancelled exactly when the second close asked the run to stop.
    report.cancelled = second_close;
    app->sender.send(RemovalDone{report});
    commands = logic_pass(*app, toolkit, false);
    // Once the run's report arrives, the logic queues one Close itself and clears both
    // `close_after_run` and the run.
    EXPECT_EQ(count_of(commands, close_command), 1u) << "the run's end asks for the close again";
    EXPECT_FALSE(app->close_after_run);
    EXPECT_FALSE(app->run) << "the busy line's run is over";
    // That close goes through.
    EXPECT_EQ(count_of(logic_pass(*app, toolkit, true), cancel_close_command), 0u);
  }
  // Paths that waited are not scanned by a window that is closing.
  gui::Toolkit toolkit;
  auto app = new_app();
  app->state = state::Scanning{};
  app->run.emplace();
  // A path waiting for the scan to end would normally start a new scan; the close asked for in the
  // next pass must prevent it.
  app->waiting_paths = {L"C:\\vorn-tests\\waiting"};
  logic_pass(*app, toolkit, true);
  app->sender.send(ScanDone{});
  logic_pass(*app, toolkit, false);
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  // The only line is the finished scan's; a started scan would add its own "Scanning" line.
  EXPECT_EQ(app->log.size(), 1u) << "no scan started";
}

TEST(WorkerMessages, ARunsEndAddsThePathsThatWaitedForIt) {
  gui::Toolkit toolkit;
  auto app = new_app();
  app->state = state::Removing{};
  // The waiting path is scanned as soon as the removal's report has been handled, so the state
  // ends as `Scanning`.
  app->waiting_paths = {L"C:\\vorn-tests\\waited"};
  RemovalReport report;
  report.results = {result("C:\\t", RemovalMethod::Permanent, {1, 0, 0, 0})};
  app->last_options.permanent_on_bin_failure = true;
  app->sender.send(RemovalDone{report});
  process_worker_messages(*app, toolkit);
  EXPECT_TRUE(std::holds_alternative<state::Scanning>(app->state));
  EXPECT_EQ(app->log.back(), "Scanning targets: 1…");
  // The new scan logs its line but keeps the notice the removal set.
  EXPECT_EQ(app->notice, std::optional<Text>("Removed: 1")) << "the run's notice stays";
}

TEST(ReportLines, ARunPastTheLogsLimitFoldsItsCleanTargetsAndKeepsItsProblems) {
  RemovalReport report;
  for (int i = 0; i < 600; ++i) {
    report.results.push_back(result(format("C:\\t{}", i), RemovalMethod::Permanent, {2, 1, 0, 0}));
    report.results.back().notes.push_back(note::ReadOnlyCleared{"x"});
    // `i % 200 == 7` holds for 7, 207 and 407, so three results fail and 597 stay clean.
    if (i % 200 == 7) report.results.back().failures = {failure(format("C:\\t{}\\locked", i), 32)};
  }
  report.refused = {{"C:\\Windows", "a system location"}};
  // Room left: everything as it is.
  RemovalReport small = report;
  small.results.resize(3);
  // Three results fit under a limit of 400, so folding must return exactly the unfolded lines.
  EXPECT_EQ(report_lines_for_log(small, 400), report_log_lines(small));
  // Past the limit: one line for the 597 clean targets, then every line of the three that failed.
  const auto lines = report_lines_for_log(report, 10);
  // With a limit of 10: one summary line, three lines for each of the three failed results, and
  // one line for the refusal, 11 in all.
  ASSERT_EQ(lines.size(), 1u + 3 * 3 + 1);
  EXPECT_EQ(lines[0], "597 targets removed without problems");
  EXPECT_EQ(lines[1], "C:\\t7 — permanent: 2 files, 1 folders, 0 B");
  EXPECT_EQ(lines[2], "  C:\\t7\\locked [32]: message C:\\t7\\locked");
  // Index 4 opens the second failed result, after the three lines of the first.
  EXPECT_EQ(lines[4], "C:\\t207 — permanent: 2 files, 1 folders, 0 B");
  EXPECT_EQ(lines.back(), "C:\\Windows — refused: a system location");

  for (auto& r : report.results) {
    r.dry_run = true;
    r.method = RemovalMethod::AtNextReboot;
  }
  // The summary's wording follows the results: preview when they are dry runs, reboot scheduling
  // when the method is `AtNextReboot`.
  EXPECT_EQ(report_lines_for_log(report, 0).front(), "preview: 597 targets without problems");
  for (auto& r : report.results) r.dry_run = false;
  EXPECT_EQ(report_lines_for_log(report, 0).front(), "597 targets scheduled for reboot without problems");
  Russian ru;
  for (auto& r : report.results) r.method = RemovalMethod::Permanent;
  // `ru` stays alive to the end of the test, so this summary and the window's refusal line below
  // are expected in Russian.
  EXPECT_EQ(report_lines_for_log(report, 0).front(), "Без проблем удалено целей: 597");

  // In the window: the failures and the refusal are all in the log after the run.
  gui::Toolkit toolkit;
  auto app = new_app();
  // 480 earlier lines plus the 11 folded lines give 491; nothing earlier is dropped to make room.
  for (int i = 0; i < 480; ++i) push_log(*app, format("earlier {}", i));
  app->last_options.permanent_on_bin_failure = true;
  app->sender.send(RemovalDone{report});
  process_worker_messages(*app, toolkit);
  // The fallback is on, so no bin modal is involved; the log grows by exactly the 11 folded lines.
  EXPECT_EQ(app->log.size(), 480u + 11u);
  EXPECT_EQ(app->log.front(), "earlier 0") << "the lines before the run stay too";
  EXPECT_EQ(std::count_if(app->log.begin(), app->log.end(), [](const Text& l) { return l.find("[32]") != Text::npos; }), 3);
  EXPECT_EQ(app->log.back(), "C:\\Windows — отказано: a system location");
}

namespace {

// A folder for the command lines of the probe that stands in for vorn.exe beside the test
// program; it writes each command line it is given to a file of its own there.
class ProbeFolder {
 public:
  // The folder name carries this process's id, so separate test processes use separate folders;
  // the environment variable tells the probe where to write.
  ProbeFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"vorn-handoff-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
    SetEnvironmentVariableW(L"VORN_PROBE_DIR", path_.c_str());
  }
  // `RemoveDirectoryW` succeeds only on an empty folder; `command_lines` deletes each file it
  // looks at.
  ~ProbeFolder() { RemoveDirectoryW(path_.c_str()); }

  // The command lines of `count` starts, each read once it is whole; fewer when they do not
  // all come within 10 seconds.
  std::vector<std::wstring> command_lines(std::size_t count) {
    std::vector<std::wstring> lines;
    // Up to 400 tries with a 25 ms sleep whenever no file is found, about 10 seconds; the loop
    // ends early once `count` lines are read.
    for (int i = 0; i < 400 && lines.size() < count; ++i) {
      WIN32_FIND_DATAW data;
      FindHandle find(FindFirstFileW((path_ + L"\\*.cmdline").c_str(), &data));
      if (!find) {
        Sleep(25);
        continue;
      }
      const std::wstring file_name = path_ + L"\\" + data.cFileName;
      {
        // The file is opened allowing only other readers; a failed open or read adds no line for
        // this try.
        FileHandle file(CreateFileW(file_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // Up to 40,000 wide characters are read in one `ReadFile`; the byte count divided by
        // `sizeof(wchar_t)` becomes the line's length.
        std::wstring line(40'000, L'\0');
        DWORD read = 0;
        if (file && ReadFile(file.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &read, nullptr)) {
          line.resize(read / sizeof(wchar_t));
          lines.push_back(std::move(line));
        }
      }
      DeleteFileW(file_name.c_str());
    }
    return lines;
  }

 private:
  std::wstring path_;
};

}  // namespace

TEST(Handoff, FailuresForLackOfRightsStartTheCliOnce) {
  gui::Toolkit toolkit;
  auto app = new_app();
  NotElevated not_elevated;
  ProbeFolder probe;

  app->last_options = new_removal_options(true, RemovalMode::Permanent);
  RemovalReport report;
  // The first path ends in a backslash and holds a space, so it must be quoted with its trailing
  // backslash doubled, or the closing quote would be read as escaped.
  report.results = {result("C:\\with space\\", RemovalMethod::Permanent, {}), result("C:\\plain", RemovalMethod::Permanent, {}),
                    result("C:\\locked", RemovalMethod::Permanent, {})};
  report.results[0].failures = {failure("C:\\with space\\x", 5)};
  report.results[1].failures = {failure("C:\\plain", 1314)};
  // Code 32 does not appear in the expected command line: `C:\locked` is not handed off, unlike
  // the codes 5 and 1314 above it.
  report.results[2].failures = {failure("C:\\locked", 32)};
  report.needs_elevation = true;
  app->sender.send(RemovalDone{report});
  process_worker_messages(*app, toolkit);
  EXPECT_EQ(app->log.back(), "Handed off to the administrator CLI. Its report is separate.");
  EXPECT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); })) << "the copy was not seen to end";

  const auto lines = probe.command_lines(1);
  const std::wstring expected =
      L"--elevated --yes --permanent --close-locks --lang en -- \"C:\\with space\\\\\" C:\\plain";
  ASSERT_EQ(lines.size(), 1u) << "the CLI was not started";
  // Only the end is compared, since the line the probe records begins with the program it was
  // started as.
  EXPECT_TRUE(lines[0].ends_with(expected)) << wide_to_text(lines[0]);
}

TEST(Handoff, ManyLongPathsStartTheCliOnceForEachLine) {
  gui::Toolkit toolkit;
  auto app = new_app();
  NotElevated not_elevated;
  ProbeFolder probe;
  app->last_options = new_removal_options(false, RemovalMode::Permanent);
  RemovalReport report;
  std::vector<std::wstring> paths;
  for (int i = 0; i < 512; ++i) {
    // Each path is about 200 characters, so 512 of them total roughly 105,000 units and must be
    // split across several command lines.
    const std::wstring path = L"C:\\vorn-tests\\handoff\\" + std::to_wstring(i) + L" " + std::wstring(180, L'x');
    paths.push_back(path);
    report.results.push_back(result(wide_to_text(path), RemovalMethod::Permanent, {}));
    report.results.back().failures = {failure(wide_to_text(path), 5)};
  }
  report.needs_elevation = true;
  app->sender.send(RemovalDone{report});
  ASSERT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); }));

  const auto starts = static_cast<std::size_t>(
      std::count(app->log.begin(), app->log.end(), "Handed off to the administrator CLI. Its report is separate."));
  // Every start logs one hand-off line, so the count of those lines is the number of probes
  // expected.
  EXPECT_GE(starts, 4u) << "about 100,000 units of paths";
  EXPECT_EQ(std::count(app->log.begin(), app->log.end(), "Administrator rights were not granted."), 0);
  auto lines = probe.command_lines(starts);
  ASSERT_EQ(lines.size(), starts);
  std::vector<std::wstring> received;
  for (const auto& line : lines) {
    // Each line, with its terminating NUL, must fit within `command_line_limit`.
    EXPECT_LE(line.size() + 1, command_line_limit) << "the line the probe got, its NUL included";
    // Arguments after `--` are the paths; everything before is options.
    const auto args = split_like_the_runtime(line);
    const auto dash = std::find(args.begin(), args.end(), L"--");
    ASSERT_NE(dash, args.end());
    received.insert(received.end(), dash + 1, args.end());
  }
  // The starts may write their files in any order; each path arrives once.
  std::sort(received.begin(), received.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(received, paths);
}

TEST(Handoff, AStartThatFailsSaysRightsWereNotGrantedForEachLine) {
  const vorn::test::ScratchDir scratch(L"gui-handoff-missing");
  auto app = new_app();
  NotElevated not_elevated;
  // The scratch folder holds no `vorn.exe`, so every start fails.
  const OsPath program = scratch.path(L"vorn.exe");  // nothing there: the start fails
  // The second path is `command_line_limit` characters long, too long to share a line with `C:\a`,
  // which makes two command lines.
  const std::vector<OsPath> paths{L"C:\\a", std::wstring(command_line_limit, L'b')};
  ASSERT_EQ(handoff_command_lines(program, app->last_options, paths).size(), 2u);
  gui::Toolkit toolkit;
  start_elevated(*app, toolkit, program, paths);
  // Each failed line logs its own refusal line, two here.
  EXPECT_EQ(app->log, std::vector<Text>(2, "Administrator rights were not granted."));
  Russian ru;
  start_elevated(*app, toolkit, program, {L"C:\\c"});
  EXPECT_EQ(app->log.back(), "Права администратора не выданы.");
}

TEST(Handoff, NotMadeForAPreviewOrWhenElevated) {
  for (bool preview : {true, false}) {
    gui::Toolkit toolkit;
    auto app = new_app();
    auto saved = handoff_api();
    // Not elevated, a preview alone stops it; elevated, whatever the system reports, nothing does.
    handoff_api().is_elevated = preview ? +[] { return false; } : +[] { return true; };
    app->last_options.dry_run = preview;
    RemovalReport report;
    report.results = {result("C:\\x", RemovalMethod::Permanent, {}, preview)};
    report.results[0].failures = {failure("C:\\x", 5)};
    report.needs_elevation = true;
    app->sender.send(RemovalDone{report});
    process_worker_messages(*app, toolkit);
    // The hook is restored by hand before the checks, since no guard object is used here.
    handoff_api() = saved;
    for (const auto& line : app->log) EXPECT_EQ(line.find("administrator"), std::string::npos) << line;
  }
}

namespace {

// Stands in for the system's start of an elevated copy: it answers each start with the error
// scripted for it (none past the script's end), and each copy it starts runs until the test
// ends it.
struct ScriptedStarts {
  std::vector<DWORD> errors;
  std::vector<WideString> started;
  std::vector<KernelHandle> copies;

  // Static so it can be stored as the hook; it reaches its state through `current`, so only one
  // instance may exist at a time.
  static std::expected<KernelHandle, DWORD> start(const OsPath&, const WideString& parameters) {
    ScriptedStarts& self = *current;
    // The index is the number of earlier starts; a non-zero scripted error for that index fails
    // the start, and zero or a start past the script's end succeeds.
    const std::size_t index = self.started.size();
    self.started.push_back(parameters);
    if (index < self.errors.size() && self.errors[index] != 0) return std::unexpected(self.errors[index]);
    // A manual-reset event, created unsignalled, stands for the running copy: it stays unsignalled
    // until `end_copy` sets it.
    KernelHandle copy(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE waited = nullptr;
    // The caller gets a duplicate handle it owns, while the original is kept here to be signalled
    // later.
    DuplicateHandle(GetCurrentProcess(), copy.get(), GetCurrentProcess(), &waited, 0, FALSE, DUPLICATE_SAME_ACCESS);
    self.copies.push_back(std::move(copy));
    return KernelHandle(waited);
  }
  void end_copy(std::size_t index) const { SetEvent(copies.at(index).get()); }

  explicit ScriptedStarts(std::vector<DWORD> scripted_errors) : errors(std::move(scripted_errors)), saved(handoff_api()) {
    current = this;
    handoff_api().is_elevated = [] { return false; };
    handoff_api().start = &ScriptedStarts::start;
  }
  ~ScriptedStarts() {
    // Every copy is signalled before the hooks are restored, so nothing is left waiting on a copy
    // the test never ended.
    for (const auto& copy : copies) SetEvent(copy.get());
    handoff_api() = saved;
    current = nullptr;
  }
  ScriptedStarts(const ScriptedStarts&) = delete;
  ScriptedStarts& operator=(const ScriptedStarts&) = delete;

  HandoffApi saved;
  static inline ScriptedStarts* current = nullptr;
};

// A report whose targets failed for lack of rights, each path too long to share a command line
// with another.
RemovalReport denied_report(int first, int count) {
  RemovalReport report;
  for (int i = first; i < first + count; ++i) {
    // Each path is longer than half of `command_line_limit`, so two never fit on one command line
    // and each path becomes a line of its own.
    const std::wstring path = L"C:\\denied\\" + std::to_wstring(i) + std::wstring(command_line_limit / 2, L'x');
    report.results.push_back(result(wide_to_text(path), RemovalMethod::Permanent, {}));
    report.results.back().failures = {failure(wide_to_text(path), 5)};
  }
  report.needs_elevation = true;
  return report;
}

std::size_t count_lines(const MainApp& app, std::string_view line) {
  return static_cast<std::size_t>(std::count(app.log.begin(), app.log.end(), line));
}

constexpr std::string_view handed_off_line = "Handed off to the administrator CLI. Its report is separate.";

}  // namespace

TEST(Handoff, ARefusalEndsTheHandOffWithOneLineWhileOtherFailuresGoOn) {
  struct Case {
    const char* what;
    DWORD first_error;
    std::size_t starts;
    std::vector<Text> log;
  };
  const Case cases[] = {
      {"the user declined the consent prompt", ERROR_CANCELLED, 1,
       {"Administrator rights were not granted; paths not handed off: 3."}},
      {"access denied", ERROR_ACCESS_DENIED, 1, {"Administrator rights were not granted; paths not handed off: 3."}},
      {"the program is missing", ERROR_FILE_NOT_FOUND, 3,
       {"Administrator rights were not granted.", Text(handed_off_line), Text(handed_off_line)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::Toolkit toolkit;
    auto app = new_app();
    ScriptedStarts starts({c.first_error});
    app->last_options = new_removal_options(false, RemovalMode::Permanent);
    app->sender.send(RemovalDone{denied_report(0, 3)});
    process_worker_messages(*app, toolkit);
    for (std::size_t i = 0; i < c.starts; ++i) {
      ASSERT_TRUE(pump_until(*app, toolkit, [&] { return starts.started.size() > i; }));
      // Ending every copy started so far lets the next line start, since a line waits for the copy
      // before it.
      for (std::size_t copy = 0; copy < starts.copies.size(); ++copy) starts.end_copy(copy);
    }
    ASSERT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); }));
    EXPECT_EQ(starts.started.size(), c.starts);
    const std::vector<Text> handoff_lines(app->log.end() - static_cast<std::ptrdiff_t>(c.log.size()), app->log.end());
    EXPECT_EQ(handoff_lines, c.log);
    // Each of the three results logs a line and a failure line, 6 in all, before the hand-off's
    // lines.
    EXPECT_EQ(app->log.size(), 6 + c.log.size()) << "a line and a failure line per result, then the hand-off's own";
  }
  Russian ru;
  EXPECT_EQ(handoff_refused_line(2), "Права администратора не выданы; не передано путей: 2.");
}

TEST(Handoff, EachLineStartsOnlyOnceTheCopyBeforeItHasEnded) {
  gui::Toolkit toolkit;
  auto app = new_app();
  ScriptedStarts starts({});
  // Only the first of the three lines starts at once; the others wait for its copy.
  app->last_options = new_removal_options(false, RemovalMode::AtNextReboot);
  app->sender.send(RemovalDone{denied_report(0, 3)});
  process_worker_messages(*app, toolkit);
  ASSERT_EQ(starts.started.size(), 1u);
  // A later run's hand-off queues behind the lines of the first.
  app->state = state::Removing{};
  app->sender.send(RemovalDone{denied_report(3, 1)});

  for (std::size_t running = 0; running < 4; ++running) {
    SCOPED_TRACE(::testing::Message() << "copy " << running << " runs");
    // The window's logic keeps running while the copy runs, and starts nothing more.
    const auto before = std::chrono::steady_clock::now();
    // Pumping for 300 ms with the copy still running must start nothing more and keep
    // `copy_running` set.
    pump_until(*app, toolkit, [&] { return std::chrono::steady_clock::now() - before > std::chrono::milliseconds(300); });
    EXPECT_EQ(starts.started.size(), running + 1);
    EXPECT_TRUE(app->handoff.copy_running);
    starts.end_copy(running);
    if (running < 3) {
      // Ending copy `running` lets exactly one more line start; after the fourth copy nothing is
      // left to start.
      EXPECT_TRUE(pump_until(*app, toolkit, [&] { return starts.started.size() == running + 2; }));
    }
  }
  EXPECT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); }));
  EXPECT_EQ(count_lines(*app, handed_off_line), 4u);
  // The lines started in their order: the first run's three paths, then the later one's.
  for (std::size_t i = 0; i < starts.started.size(); ++i)
    EXPECT_NE(starts.started[i].find(L"C:\\denied\\" + std::to_wstring(i)), WideString::npos) << i;
}

namespace {

bool close_cancelled(gui::Toolkit& toolkit) {
  // `take_commands` drains the queue, so each call sees only the commands queued since the last
  // one.
  const auto commands = toolkit.take_commands();
  return std::any_of(commands.begin(), commands.end(),
                     [](const gui::WindowCommand& c) { return std::holds_alternative<gui::command::CancelClose>(c); });
}

// One pass of the window's logic in which the window was asked to close; whether the close was
// cancelled.
bool close_in_pass(MainApp& app, gui::Toolkit& toolkit) {
  toolkit.window_mut().close_requested = true;
  process_worker_messages(app, toolkit);
  toolkit.window_mut().close_requested = false;
  return close_cancelled(toolkit);
}

}  // namespace

TEST(Handoff, AClosesWhileLinesWaitIsRefusedOnceAndTheNextStartsThemAll) {
  gui::Toolkit toolkit;
  auto app = new_app();
  ScriptedStarts starts({});
  app->last_options = new_removal_options(false, RemovalMode::Permanent);
  app->sender.send(RemovalDone{denied_report(0, 3)});
  process_worker_messages(*app, toolkit);
  ASSERT_EQ(starts.started.size(), 1u);

  // A close while lines still wait is cancelled once, with an error notice counting the two
  // waiting lines.
  EXPECT_TRUE(close_in_pass(*app, toolkit)) << "the first close while two lines wait";
  EXPECT_EQ(app->notice, std::optional<Text>(handoff_close_notice(2)));
  EXPECT_TRUE(app->notice_is_error);
  EXPECT_EQ(starts.started.size(), 1u) << "nothing more started by the refused close";

  EXPECT_FALSE(close_in_pass(*app, toolkit)) << "the second close goes through";
  // The close that goes through starts both waiting lines in the same pass, without waiting for
  // the first copy to end.
  EXPECT_EQ(starts.started.size(), 3u) << "with the waiting lines started at once, the first copy still running";
  EXPECT_TRUE(app->handoff.lines.empty());
  EXPECT_EQ(count_lines(*app, handed_off_line), 3u);
  for (std::size_t i = 0; i < starts.started.size(); ++i)
    EXPECT_NE(starts.started[i].find(L"C:\\denied\\" + std::to_wstring(i)), WideString::npos) << i;
}

TEST(Handoff, ACloseRefusedDuringOneHandOffDoesNotLetTheFirstCloseOfTheNextThrough) {
  gui::Toolkit toolkit;
  auto app = new_app();
  ScriptedStarts starts({});
  app->last_options = new_removal_options(false, RemovalMode::Permanent);
  app->sender.send(RemovalDone{denied_report(0, 2)});
  process_worker_messages(*app, toolkit);
  ASSERT_EQ(starts.started.size(), 1u);
  EXPECT_TRUE(close_in_pass(*app, toolkit)) << "the first close of the first hand-off";
  // The user stays; the first hand-off runs to its end.
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(pump_until(*app, toolkit, [&] { return starts.started.size() > i; }));
    starts.end_copy(i);
  }
  ASSERT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); }));

  app->sender.send(RemovalDone{denied_report(2, 2)});
  process_worker_messages(*app, toolkit);
  // The second report's first line starts at once because the first hand-off has already ended.
  ASSERT_EQ(starts.started.size(), 3u);
  // The refusal given during the first hand-off does not count for the second: its first close is
  // cancelled again.
  EXPECT_TRUE(close_in_pass(*app, toolkit)) << "the first close of the second hand-off waits too";
  EXPECT_EQ(app->notice, std::optional<Text>(handoff_close_notice(1)));
  EXPECT_EQ(starts.started.size(), 3u);
  EXPECT_FALSE(close_in_pass(*app, toolkit));
  // The second close goes through and starts the one waiting line.
  EXPECT_EQ(starts.started.size(), 4u);
}

TEST(Handoff, ACloseWaitsOnlyWhileAHandOffIsUnderWay) {
  struct Case {
    const char* what;
    int lines;           // hand-off lines of the report, each started copy running
    bool copies_ended;   // every started copy has ended before the close
    bool cancelled;
  };
  const Case cases[] = {
      {"one copy running, nothing waiting", 1, false, true},
      {"every copy ended", 2, true, false},
      {"no hand-off at all", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::Toolkit toolkit;
    auto app = new_app();
    ScriptedStarts starts({});
    app->last_options = new_removal_options(false, RemovalMode::Permanent);
    if (c.lines > 0) app->sender.send(RemovalDone{denied_report(0, c.lines)});
    process_worker_messages(*app, toolkit);
    if (c.copies_ended) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.lines); ++i) {
        ASSERT_TRUE(pump_until(*app, toolkit, [&] { return starts.started.size() > i; }));
        starts.end_copy(i);
      }
      ASSERT_TRUE(pump_until(*app, toolkit, [&] { return handed_off(*app); }));
    }
    EXPECT_EQ(close_in_pass(*app, toolkit), c.cancelled);
  }
}
