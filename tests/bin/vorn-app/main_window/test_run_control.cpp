/*
 * Checks the main window's run control: adding paths with duplicates dropped, holding paths while
 * a run or modal is active, the target limit, the shared scan budget, starting removals, selection
 * sums, bin-refused handling and path equality. Each test builds a MainApp whose channel ends it
 * holds itself, so a started scan or removal can be observed by polling app.receiver for its one
 * WorkerMessage. The helpers keep targets and target_flags the same length, index for index, which
 * the selection functions under test read together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "engine/base/language.h"
#include "engine/runs/scan_job.h"
#include "main_window/run_control.h"
#include "shell/toolkit.h"
#include "support/reports.h"
#include "support/scratch.h"

using namespace vorn;
using namespace vorn::app;
using vorn::test::Russian;

namespace {

// Both ends of the channel go into the app, so whatever a spawned worker sends can be read back
// from app.receiver.
std::unique_ptr<MainApp> new_app() {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  return std::make_unique<MainApp>(std::move(sender), std::move(receiver));
}

// Builds a target that looks already scanned and recyclable; rows default entries count against
// the shared row budget, e.g. 19,999 in the budget test.
TargetSummary listed(const wchar_t* display, std::size_t rows = 0) {
  TargetSummary t;
  t.path = wide_to_text(display);
  t.pair = PathPair{std::wstring(L"\\\\?\\") + display, display};
  t.recycle.ok = true;
  t.method = RemovalMethod::RecycleBin;
  t.entries.resize(rows);
  return t;
}

// Flags and target are pushed together so index i of target_flags describes targets[i]; the first
// flag is selection, the second starts false.
void add_target(MainApp& app, TargetSummary t, bool selected = true) {
  app.target_flags.push_back({selected, false});
  app.targets.push_back(std::move(t));
}

// Waits for the one message a run sends.
WorkerMessage wait_for_message(MainApp& app) {
  // Polls every 5 ms for up to 30 s; on timeout it records a failure and returns an empty ScanDone
  // so callers expecting a scan can still finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto m = app.receiver.try_receive()) return std::move(*m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "no message from the run";
  return ScanDone{};
}

}  // namespace

TEST(AddPaths, DropsDuplicatesOfTargetsAndOfEachOther) {
  gui::Toolkit toolkit;
  auto app = new_app();
  add_target(*app, listed(L"C:\\vorn-tests\\dup"));
  // A refused target has no key, so its path may be added again.
  add_target(*app, failed_target_summary("C:\\Windows", "refused"), false);

  // Both spellings match the listed target despite case and a trailing separator, so nothing is
  // scanned and nothing is logged.
  add_paths(*app, toolkit, {L"c:\\VORN-TESTS\\dup\\", L"C:\\vorn-tests\\dup"});
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  EXPECT_TRUE(app->log.empty());

  // The second missing-one differs only in case and a trailing separator and is dropped;
  // C:\Windows is kept because the refused target holds no key.
  add_paths(*app, toolkit, {L"C:\\vorn-tests\\missing-one", L"C:\\VORN-tests\\missing-one\\", L"C:\\Windows"});
  EXPECT_TRUE(std::holds_alternative<state::Scanning>(app->state));
  EXPECT_EQ(app->log.back(), "Scanning targets: 2…");
  // The busy line counts against the most two paths may list, and names them as added.
  ASSERT_TRUE(app->run);
  // The progress total is entry_limit per path: two paths give twice the limit.
  EXPECT_EQ(app->run->total, 2 * ScanLimits{}.entry_limit);
  EXPECT_EQ(app->run->targets, (std::vector<Text>{"C:\\vorn-tests\\missing-one", "C:\\Windows"}));
  auto done = std::get<ScanDone>(wait_for_message(*app));
  ASSERT_EQ(done.targets.size(), 2u);
  EXPECT_EQ(done.targets[0].path, "C:\\vorn-tests\\missing-one");
  EXPECT_TRUE(done.targets[1].refusal);
}

TEST(AddPaths, WhileTheWindowIsNotIdleTheyWaitAndAreScannedOnceItIs) {
  gui::Toolkit toolkit;
  auto app = new_app();
  // An empty drop sets no notice even while idle.
  add_paths(*app, toolkit, {});
  EXPECT_FALSE(app->notice);
  app->state = state::Removing{};
  add_paths(*app, toolkit, {L"C:\\vorn-tests\\wait-a"});
  EXPECT_EQ(app->notice, std::optional<Text>("Added when the current operation ends: 1"));
  EXPECT_FALSE(app->notice_is_error);
  app->state = state::Confirm{RemovalMode::Permanent};
  // The notice counts every waiting path, duplicates included: 1 earlier plus 2 now gives 3.
  add_paths(*app, toolkit, {L"C:\\vorn-tests\\wait-b", L"C:\\vorn-tests\\wait-a"});
  EXPECT_EQ(app->notice, std::optional<Text>("Added when the current operation ends: 3"));
  EXPECT_TRUE(app->log.empty());
  EXPECT_FALSE(app->receiver.try_receive());
  add_waiting_paths(*app, toolkit);
  EXPECT_TRUE(app->log.empty()) << "not while a modal is open";

  // Idle again, after a run whose notice stays: one scan of the waiting paths, duplicates dropped.
  app->state = state::Idle{};
  app->notice = "Removed: 4";
  // Duplicates are dropped only at scan time, so three waiting paths become two, in first-seen
  // order; the earlier notice is left alone.
  add_waiting_paths(*app, toolkit);
  EXPECT_TRUE(app->waiting_paths.empty());
  EXPECT_EQ(app->log, std::vector<Text>{"Scanning targets: 2…"});
  EXPECT_EQ(app->notice, std::optional<Text>("Removed: 4"));
  auto done = std::get<ScanDone>(wait_for_message(*app));
  ASSERT_EQ(done.targets.size(), 2u);
  EXPECT_EQ(done.targets[0].path, "C:\\vorn-tests\\wait-a");
  EXPECT_EQ(done.targets[1].path, "C:\\vorn-tests\\wait-b");
  Russian ru;
  EXPECT_EQ(waiting_paths_notice(2), "Будут добавлены после текущей операции: 2");
}

TEST(AddPaths, StopsAtTheTargetLimitAndTheNoticeCountsWhatItKeptOut) {
  gui::Toolkit toolkit;
  auto app = new_app();
  // 510 listed targets against a limit of 512 leave two free slots.
  for (int i = 0; i < 510; ++i) add_target(*app, listed((L"C:\\vorn-tests\\t" + std::to_wstring(i)).c_str()));
  app->notice = "old notice";
  // Past the limit, a duplicate of a path before it is no path the limit kept out.
  add_paths(*app, toolkit,
            {L"C:\\vorn-tests\\n1", L"C:\\vorn-tests\\n2", L"C:\\vorn-tests\\n3", L"C:\\vorn-tests\\n4",
             L"C:\\vorn-tests\\N3", L"C:\\vorn-tests\\t7", L"C:\\vorn-tests\\n5"});
  // Of seven paths, n1 and n2 fill the slots; of the five after them, N3 repeats n3 and t7 repeats
  // a listed target, so 3 are counted as kept out.
  ASSERT_EQ(app->log.size(), 2u);
  EXPECT_EQ(app->log[0], "Target limit: 512. Use the CLI for larger batches.");
  EXPECT_EQ(app->log[1], "Scanning targets: 2…");
  EXPECT_EQ(app->notice, std::optional<Text>("Target limit 512: 3 not added"));
  EXPECT_TRUE(app->notice_is_error);
  EXPECT_EQ(std::get<ScanDone>(wait_for_message(*app)).targets.size(), 2u);

  // A full list takes nothing and says so.
  app->state = state::Idle{};
  // Listing n1 and n2 brings the list to exactly 512.
  for (int i = 0; i < 2; ++i) add_target(*app, listed((L"C:\\vorn-tests\\n" + std::to_wstring(i + 1)).c_str()));
  app->notice.reset();
  // With no free slot the single path is refused and no scan starts, so the state stays Idle.
  add_paths(*app, toolkit, {L"C:\\vorn-tests\\late"});
  EXPECT_EQ(app->notice, std::optional<Text>("Target limit 512: 1 not added"));
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  Russian ru;
  EXPECT_EQ(target_limit_notice(8), "Лимит 512: не добавлено 8");
}

TEST(AddPaths, ScanBudgetIsWhatTheListedRowsLeave) {
  gui::Toolkit toolkit;
  auto app = new_app();
  test::ScratchDir scratch(L"run-control-budget");
  scratch.make_file(L"one.txt", 10);
  add_target(*app, listed(L"C:\\vorn-tests\\a", 19'999));
  // One row of budget is left, so a single-item target keeps no row (it needs two).
  add_paths(*app, toolkit, {scratch.path(L"one.txt")});
  auto done = std::get<ScanDone>(wait_for_message(*app));
  ASSERT_EQ(done.targets.size(), 1u);
  EXPECT_TRUE(done.targets[0].entries.empty());
  // The file that got no row is still counted in not_listed, so its stats are not lost.
  EXPECT_EQ(done.targets[0].stats.not_listed, 1u);
}

TEST(SpawnRemoval, StartsOnlyWhenIdleWithTargets) {
  gui::Toolkit toolkit;
  auto app = new_app();
  RemovalOptions options = new_removal_options(true, RemovalMode::Permanent);
  // dry_run is set here and checked further down to reach last_options intact.
  options.dry_run = true;

  app->state = state::Scanning{};
  // While scanning, the call is ignored and the state is untouched.
  spawn_removal_worker(*app, toolkit, {listed(L"C:\\vorn-tests\\gone")}, options);
  EXPECT_TRUE(std::holds_alternative<state::Scanning>(app->state));

  app->state = state::Confirm{RemovalMode::Permanent};
  // From Confirm with no targets, the modal closes back to Idle and nothing is logged.
  spawn_removal_worker(*app, toolkit, {}, options);
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  EXPECT_TRUE(app->log.empty());

  app->notice = "earlier";
  spawn_removal_worker(*app, toolkit, {listed(L"C:\\vorn-tests\\gone-a"), listed(L"C:\\vorn-tests\\gone-b")}, options);
  EXPECT_TRUE(std::holds_alternative<state::Removing>(app->state));
  EXPECT_EQ(app->log.back(), "Working on targets: 2…");
  EXPECT_FALSE(app->notice);
  // new_removal_options(true, Permanent) yields close_locks and permanent; dry_run comes from the
  // test.
  EXPECT_TRUE(app->last_options.dry_run && app->last_options.close_locks && app->last_options.permanent);
  auto done = std::get<RemovalDone>(wait_for_message(*app));
  EXPECT_EQ(done.report.results.size(), 2u);
}

TEST(StartRun, TakesSelectedUnrefusedTargetsOnly) {
  gui::Toolkit toolkit;
  auto app = new_app();
  add_target(*app, listed(L"C:\\vorn-tests\\unselected"), false);
  add_target(*app, failed_target_summary("C:\\Windows", "refused"), true);
  app->state = state::Confirm{RemovalMode::RecycleBin};
  start_run(*app, toolkit, new_removal_options(false, RemovalMode::RecycleBin));
  // One target is unselected and the other refused, so none qualify.
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));  // nothing eligible: the modal closes

  add_target(*app, listed(L"C:\\vorn-tests\\chosen", 3), true);
  // The chosen copy drops its 3 entries.
  const auto chosen = selected_run_targets(*app);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].path, "C:\\vorn-tests\\chosen");
  EXPECT_TRUE(chosen[0].entries.empty());
}

TEST(SelectionStats, SumsSelectedUnrefusedTargets) {
  auto app = new_app();
  auto a = listed(L"C:\\a");
  // Field order per the checks below: files, dirs, links, bytes, issues, then two fields left zero
  // and false.
  a.stats = {2, 1, 1, std::numeric_limits<std::uint64_t>::max() - 5, 3, 0, false};
  auto b = listed(L"C:\\b");
  b.stats = {1, 0, 0, 100, 1, 0, false};
  b.recycle.ok = false;
  auto unselected = listed(L"C:\\c");
  unselected.stats.files = 50;
  add_target(*app, a);
  add_target(*app, b);
  add_target(*app, unselected, false);
  // The unselected target's 50 files and the refused target add nothing.
  add_target(*app, failed_target_summary("C:\\Windows", "refused"), true);
  const SelectionStats s = selection_stats(*app);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.files, 3u);
  EXPECT_EQ(s.dirs, 1u);
  EXPECT_EQ(s.links, 1u);
  EXPECT_EQ(s.issues, 4u);
  // (max - 5) + 100 saturates at the maximum instead of wrapping.
  EXPECT_EQ(s.bytes, std::numeric_limits<std::uint64_t>::max());
  // Only b has recycle.ok false, giving one not recyclable.
  EXPECT_EQ(s.not_recyclable, 1u);
}

TEST(BinRefused, SelectionAndDismissal) {
  auto app = new_app();
  add_target(*app, listed(L"C:\\data\\old"), false);
  add_target(*app, listed(L"C:\\data\\kept"));
  add_target(*app, failed_target_summary("C:\\data\\old", "refused"), true);
  // The first entry uses forward slashes and a trailing separator yet still matches; C:\not-listed
  // matches no target and yields nothing.
  app->bin_refused = {L"C:/data/old/", L"C:\\not-listed"};
  app->state = state::BinRefused{};
  const auto refused = bin_refused_targets(*app);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].path, "C:\\data\\old");
  // Dismissal clears the list and returns to Idle but keeps all three targets.
  dismiss_bin_refused(*app);
  EXPECT_TRUE(app->bin_refused.empty());
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  EXPECT_EQ(app->targets.size(), 3u);
}

TEST(RunControl, CopyWithoutEntriesKeepsEverythingElse) {
  TargetSummary s = listed(L"C:\\t", 3);
  s.recycle = {"why", false};
  s.stats.files = 7;
  s.stats.incomplete = true;
  s.method = RemovalMethod::Permanent;
  const TargetSummary c = copy_without_entries(s);
  EXPECT_TRUE(c.entries.empty());
  EXPECT_EQ(c.path, s.path);
  EXPECT_EQ(c.pair, s.pair);
  EXPECT_EQ(c.recycle.reason, "why");
  EXPECT_EQ(c.stats.files, 7u);
  EXPECT_TRUE(c.stats.incomplete);
  EXPECT_EQ(c.method, RemovalMethod::Permanent);
}

TEST(RunControl, PathEquality) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {L"C:\\a\\b", L"C:\\a\\b", true},   {L"C:\\a\\b\\", L"C:\\a\\b", true}, {L"C:/a/b", L"C:\\a\\b", true},
      {L"C:\\a\\\\b", L"C:\\a\\b", true}, {L"C:\\A\\b", L"C:\\a\\b", false}, {L"C:\\a\\bc", L"C:\\a\\b", false},
      {L"C:\\a", L"C:\\a\\b", false},     {L"\\\\srv\\s\\x", L"\\\\srv\\s\\x\\", true},
      {L"C:\\a\\.\\b", L"C:\\a\\b", true}, {L"\\a", L"a", false},           {L"", L"\\", false},
  };
  // Each PathSet holds b and is asked for a: separators, doubled or trailing separators and "."
  // segments are ignored, while case, prefixes, rooted versus relative paths and empty versus root
  // still differ.
  for (const auto& c : cases)
    EXPECT_EQ(PathSet({c.b}).contains(c.a), c.equal) << wide_to_text(c.a) << " | " << wide_to_text(c.b);
  // Lookup against several stored paths uses the same rules as the single-path cases.
  const PathSet two({L"C:\\x", L"C:\\data\\old"});
  EXPECT_TRUE(two.contains(L"C:/data/old/"));
  EXPECT_TRUE(two.contains(L"C:\\x"));
  EXPECT_FALSE(two.contains(L"C:\\X"));
  EXPECT_FALSE(two.contains(L"C:\\data"));
}
