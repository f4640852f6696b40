#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "engine/base/error.h"
#include "engine/names/path.h"
#include "engine/names/this_machine_double.h"
#include "engine/objects/recycle_check.h"
#include "engine/runs/scan_job.h"
#include "support/import_patch.h"
#include "support/registry_value.h"
#include "support/scratch.h"

using namespace vorn;
using vorn::test::ScratchDir;

namespace {

// Seven plain files at the top and six blocking ones (reserved names) in the folder `b`, so
// that every walk sees the plain entries first whatever order the file system lists in.
void make_mixed_tree(const ScratchDir& scratch, const std::wstring& at) {
  scratch.make_dir(at + L"\\b");
  for (int i = 0; i < 7; ++i) scratch.make_file(at + L"\\plain" + std::to_wstring(i), 100);
  for (int i = 0; i < 6; ++i) scratch.make_file(at + L"\\b\\con." + std::to_wstring(i), 10);
}

// Listing failures on cue: folders named here fail with their code, or are removed just
// before they are listed.
std::map<std::wstring, std::uint32_t> failing_folders;
std::set<std::wstring> vanishing_folders;

std::expected<Listing, std::uint32_t> scripted_list(const WideString& folder, std::uint64_t limit) {
  const std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
  if (auto f = failing_folders.find(name); f != failing_folders.end()) return std::unexpected(f->second);
  if (vanishing_folders.contains(name)) vorn::test::remove_scratch_tree(folder);
  return list_dir(folder, limit);
}

class ScanWithScriptedListing : public ::testing::Test {
 protected:
  void TearDown() override {
    failing_folders.clear();
    vanishing_folders.clear();
  }
};

struct Counts {
  std::uint64_t rows, files, dirs, links, bytes, issues, not_listed;
  bool incomplete;
};

void expect_counts(const TargetSummary& s, const Counts& c) {
  EXPECT_EQ(s.entries.size(), c.rows);
  EXPECT_EQ(s.stats.files, c.files);
  EXPECT_EQ(s.stats.dirs, c.dirs);
  EXPECT_EQ(s.stats.links, c.links);
  EXPECT_EQ(s.stats.bytes, c.bytes);
  EXPECT_EQ(s.stats.issues, c.issues);
  EXPECT_EQ(s.stats.not_listed, c.not_listed);
  EXPECT_EQ(s.stats.incomplete, c.incomplete);
}

const ScanEntry* row_named(const TargetSummary& s, const Text& name) {
  for (const auto& e : s.entries)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

TEST(ScanTargets, RefusedAndUnresolvableTargets) {
  ScratchDir scratch(L"scan-refused");
  const std::vector<OsPath> paths = {L"", L"C:\\vorn-tests\\a|b", L"C:\\windows\\system32", L"C:\\", L"\\\\srv"};
  const auto targets = scan_targets(paths, 20'000);
  ASSERT_EQ(targets.size(), paths.size());
  const struct {
    Text path, refusal;
  } want[] = {
      {"", path_error_text(PathError::Empty)},
      {"C:\\vorn-tests\\a|b", path_error_text(PathError::ForbiddenCharacters)},
      {"C:\\windows\\system32", refusal_text(refusal::SystemLocation{"C:\\windows"})},
      {"C:\\", refusal_text(refusal::VolumeRoot{})},
      {"\\\\srv", path_error_text(PathError::IncompleteUnc)},
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(targets[i].path, want[i].path);
    EXPECT_EQ(targets[i].refusal, want[i].refusal);
    EXPECT_EQ(targets[i].recycle.reason, want[i].refusal);
    EXPECT_FALSE(targets[i].pair);
    EXPECT_EQ(targets[i].method, RemovalMethod::Permanent);
    expect_counts(targets[i], {0, 0, 0, 0, 0, 0, 0, false});
  }
}

TEST(ScanTargets, SingleItems) {
  ScratchDir scratch(L"scan-single");
  scratch.make_file(L"file.bin", 4321, FILE_ATTRIBUTE_READONLY);
  scratch.make_file(L"aux", 3);
  const struct {
    std::wstring relative;
    std::uint64_t budget;
    Counts counts;
    std::vector<const char*> issues;
  } cases[] = {
      {L"file.bin", 20'000, {1, 1, 0, 0, 4321, 0, 0, false}, {"ReadOnly"}},
      {L"file.bin", 2, {1, 1, 0, 0, 4321, 0, 0, false}, {"ReadOnly"}},
      {L"file.bin", 1, {0, 1, 0, 0, 4321, 0, 1, false}, {}},
      {L"aux", 20'000, {1, 1, 0, 0, 3, 1, 0, false}, {"ReservedName"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative) + " budget " + std::to_string(c.budget));
    const auto targets = scan_targets({scratch.path(c.relative)}, c.budget);
    ASSERT_EQ(targets.size(), 1u);
    const TargetSummary& s = targets[0];
    expect_counts(s, c.counts);
    ASSERT_TRUE(s.pair);
    EXPECT_FALSE(s.refusal);
    if (s.entries.empty()) continue;
    const ScanEntry& e = s.entries[0];
    EXPECT_EQ(e.name, wide_to_text(c.relative));
    EXPECT_EQ(e.depth, 0u);
    EXPECT_EQ(e.kind, ObjectKind::File);
    std::vector<const char*> names;
    for (const auto& i : e.issues) names.push_back(issue_name(i));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              std::vector<std::string>(c.issues.begin(), c.issues.end()));
  }
}

TEST(ScanTargets, RowAllowanceLetsBlockingEntriesThrough) {
  ScratchDir scratch(L"scan-allowance");
  make_mixed_tree(scratch, L"t");
  const struct {
    std::uint64_t budget, row_cap;
    std::uint64_t rows, blocking_rows, not_listed;
  } cases[] = {
      {20'000, 5'000, 14, 6, 0},  // L = 5,000
      {20'000, 5, 10, 5, 4},      // L = 5: five plain rows, then five of the six blocking
      {9, 5'000, 8, 4, 6},        // L = 4
      {1, 5'000, 0, 0, 14},       // L = 0: no rows at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget) + " cap " + std::to_string(c.row_cap));
    ScanLimits limits;
    limits.row_cap = c.row_cap;
    const auto targets = scan_targets({scratch.path(L"t")}, c.budget, limits);
    ASSERT_EQ(targets.size(), 1u);
    expect_counts(targets[0], {c.rows, 13, 1, 0, 760, 6, c.not_listed, false});
    std::uint64_t blocking = 0;
    for (const auto& e : targets[0].entries) blocking += has_non_attribute_issue(e.issues);
    EXPECT_EQ(blocking, c.blocking_rows);
  }
}

TEST(ScanTargets, LaterTargetsGetHalfOfWhatIsLeft) {
  ScratchDir scratch(L"scan-budget");
  for (const wchar_t* t : {L"one", L"two", L"three"}) make_mixed_tree(scratch, t);
  ScanLimits limits;
  limits.row_cap = 5;
  // 20 rows in all: the first target L = 5 (10 rows), the second L = 5 (10 rows), the third L = 0.
  const auto targets = scan_targets({scratch.path(L"one"), scratch.path(L"two"), scratch.path(L"three")}, 20, limits);
  ASSERT_EQ(targets.size(), 3u);
  expect_counts(targets[0], {10, 13, 1, 0, 760, 6, 4, false});
  expect_counts(targets[1], {10, 13, 1, 0, 760, 6, 4, false});
  expect_counts(targets[2], {0, 13, 1, 0, 760, 6, 14, false});
}

TEST(ScanTargets, RowsAreInWalkOrderWithDepths) {
  ScratchDir scratch(L"scan-order");
  scratch.make_dir(L"t\\a\\b");
  scratch.make_file(L"t\\a\\b\\deep.txt", 5);
  scratch.make_file(L"t\\a\\mid.txt", 3);
  const auto targets = scan_targets({scratch.path(L"t")}, 20'000);
  ASSERT_EQ(targets.size(), 1u);
  const TargetSummary& s = targets[0];
  expect_counts(s, {4, 2, 2, 0, 8, 0, 0, false});
  const ScanEntry* a = row_named(s, "a");
  const ScanEntry* deep = row_named(s, "deep.txt");
  ASSERT_TRUE(a && deep && row_named(s, "b") && row_named(s, "mid.txt"));
  EXPECT_EQ(s.entries.front().name, "a");
  EXPECT_EQ(a->depth, 0u);
  EXPECT_EQ(row_named(s, "mid.txt")->depth, 1u);
  EXPECT_EQ(deep->depth, 2u);
  EXPECT_EQ(deep->display, scratch.path(L"t\\a\\b\\deep.txt"));
  EXPECT_EQ(deep->pair.long_path, scratch.long_path(L"t\\a\\b\\deep.txt"));
  EXPECT_EQ(deep->size, 5u);
  EXPECT_EQ(s.method, RemovalMethod::RecycleBin);
  EXPECT_TRUE(s.recycle.ok);
  EXPECT_EQ(s.recycle.reason, "");
}

TEST(ScanTargets, EntryLimitEndsTheWalk) {
  ScratchDir scratch(L"scan-entry-limit");
  for (int i = 0; i < 8; ++i) scratch.make_file(L"eight\\f" + std::to_wstring(i));
  for (int i = 0; i < 5; ++i) scratch.make_file(L"five\\f" + std::to_wstring(i));
  scratch.make_dir(L"nested\\x");
  scratch.make_dir(L"nested\\y");
  for (int i = 0; i < 3; ++i) {
    scratch.make_file(L"nested\\x\\f" + std::to_wstring(i));
    scratch.make_file(L"nested\\y\\f" + std::to_wstring(i));
  }
  ScanLimits limits;
  limits.entry_limit = 5;
  const struct {
    const wchar_t* target;
    Counts counts;
  } cases[] = {
      {L"eight", {5, 5, 0, 0, 0, 0, 0, true}},       // the one listing stops at the limit
      {L"five", {5, 5, 0, 0, 0, 0, 0, false}},       // exactly the limit, nothing pending
      {L"nested", {5, 3, 2, 0, 0, 0, 0, true}},      // limit reached with a folder still pending
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.target));
    scratch.make_dir(c.target);
    const auto targets = scan_targets({scratch.path(c.target)}, 20'000, limits);
    expect_counts(targets[0], c.counts);
  }
}

TEST(ScanTargets, LevelLimitListsDownTo256) {
  ScratchDir scratch(L"scan-levels");
  std::wstring chain = L"t";
  for (int i = 0; i < 300; ++i) chain += L"\\d";
  scratch.make_dir(chain);
  const auto targets = scan_targets({scratch.path(L"t")}, 20'000);
  const TargetSummary& s = targets[0];
  // Levels 0 to 256 are listed; the folder of level 257 is seen at depth 256 but not entered.
  // Display paths reach 240 units from depth 106 on: 151 entries are long paths.
  expect_counts(s, {257, 0, 257, 0, 0, 151, 0, true});
  EXPECT_EQ(s.entries.back().depth, 256u);
}

TEST(ScanTargets, TargetThatDoesNotExist) {
  ScratchDir scratch(L"scan-missing");
  const auto targets = scan_targets({scratch.path(L"missing")}, 20'000);
  const TargetSummary& s = targets[0];
  expect_counts(s, {0, 0, 0, 0, 0, 0, 0, true});
  EXPECT_TRUE(s.pair);
  EXPECT_FALSE(s.refusal);
  EXPECT_TRUE(s.recycle.ok);
}

TEST_F(ScanWithScriptedListing, FailedListingsBecomeCannotRead) {
  ScratchDir scratch(L"scan-failed-listing");
  scratch.make_dir(L"root-fails");
  scratch.make_file(L"t1\\a.txt", 1);
  scratch.make_dir(L"t1\\locked");
  scratch.make_dir(L"t2\\s\\locked");
  failing_folders = {{L"root-fails", ERROR_ACCESS_DENIED}, {L"locked", ERROR_ACCESS_DENIED}};
  ScanLimits limits;

  // The target itself: one Directory row at depth 0.
  auto t = scan_targets({scratch.path(L"root-fails")}, 20'000, limits, scripted_list);
  expect_counts(t[0], {1, 0, 0, 0, 0, 1, 0, true});
  ASSERT_EQ(t[0].entries.size(), 1u);
  EXPECT_EQ(t[0].entries[0].kind, ObjectKind::Directory);
  EXPECT_EQ(t[0].entries[0].name, wide_to_text(scratch.path(L"root-fails")));
  EXPECT_EQ(t[0].entries[0].depth, 0u);
  ASSERT_EQ(t[0].entries[0].issues.size(), 1u);
  EXPECT_EQ(std::get<issue::CannotRead>(t[0].entries[0].issues[0]).code, 5u);

  // Without rows the target itself counts as not listed.
  t = scan_targets({scratch.path(L"root-fails")}, 1, limits, scripted_list);
  expect_counts(t[0], {0, 0, 0, 0, 0, 1, 1, true});

  // A folder that has its row: the failure is added to that row.
  t = scan_targets({scratch.path(L"t1")}, 20'000, limits, scripted_list);
  expect_counts(t[0], {2, 1, 1, 0, 1, 1, 0, true});
  const ScanEntry* locked = row_named(t[0], "locked");
  ASSERT_TRUE(locked);
  ASSERT_EQ(locked->issues.size(), 1u);
  EXPECT_EQ(std::get<issue::CannotRead>(locked->issues[0]).code, 5u);

  // A folder without a row gets one of its own while blocking rows are below L.
  limits.row_cap = 1;
  t = scan_targets({scratch.path(L"t2")}, 20'000, limits, scripted_list);
  expect_counts(t[0], {2, 0, 2, 0, 0, 1, 0, true});
  EXPECT_EQ(t[0].entries[1].name, wide_to_text(scratch.path(L"t2\\s\\locked")));
  EXPECT_EQ(t[0].entries[1].depth, 2u);

  // And none when there is no allowance: it stays counted as not listed.
  t = scan_targets({scratch.path(L"t2")}, 1, limits, scripted_list);
  expect_counts(t[0], {0, 0, 2, 0, 0, 1, 2, true});
}

TEST_F(ScanWithScriptedListing, FolderThatVanishesMidWalk) {
  ScratchDir scratch(L"scan-vanish");
  scratch.make_file(L"t\\keep.txt", 2);
  scratch.make_file(L"t\\gone\\inner.txt", 9);
  vanishing_folders = {L"gone"};
  const auto t = scan_targets({scratch.path(L"t")}, 20'000, {}, scripted_list);
  expect_counts(t[0], {2, 1, 1, 0, 2, 0, 0, true});
}

TEST(ScanTargets, RealEntryLimitOnAHugeFolder) {
  // 200,001 empty files, made by the test fixture on the Linux side.
  const auto t = scan_targets({L"C:\\vorn-links\\huge"}, 20'000);
  expect_counts(t[0], {5'000, 200'000, 0, 0, 0, 0, 195'000, true});
}

TEST(ScanJob, SendsOnceThenAsksForARepaint) {
  ScratchDir scratch(L"scan-job");
  scratch.make_file(L"f", 1);
  const struct {
    std::vector<OsPath> paths;
    size_t targets;
  } cases[] = {{{}, 0}, {{scratch.path(L"f"), L""}, 2}};
  for (const auto& c : cases) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    int repaints = 0;
    bool message_waiting = false;
    RepaintHandle repaint([&] {
      ++repaints;
      WorkerMessage m;
      message_waiting = receiver.try_receive(m) == ReceiveStatus::Received;
      if (message_waiting) {
        ASSERT_TRUE(std::holds_alternative<ScanDone>(m));
        EXPECT_EQ(std::get<ScanDone>(m).targets.size(), c.targets);
      }
    });
    std::thread worker(scan_job, ScanJob{sender, c.paths, repaint, 20'000});
    worker.join();
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(message_waiting);
  }
}

TEST(ScanJob, AGoneReceiverDropsTheMessageQuietly) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  { auto drop = std::move(receiver); }
  int repaints = 0;
  scan_job(ScanJob{sender, {L"C:\\vorn-tests\\nothing-here"}, RepaintHandle([&] { ++repaints; }), 20'000});
  EXPECT_EQ(repaints, 1);
}

namespace {

// How often the volume of a path was looked up by name while the counter stood in.
int volume_lookups = 0;
decltype(&GetVolumePathNameW) system_volume_path = nullptr;

BOOL WINAPI counting_volume_path(LPCWSTR path, LPWSTR volume, DWORD length) {
  ++volume_lookups;
  return system_volume_path(path, volume, length);
}

}  // namespace

// The verdict weighs what each target holds against its volume's limit, which one lookup of the
// volume gives together with every other test of the bin.
TEST(ScanTargets, FolderOverTheRecycleBinLimitGoesPermanently) {
  ScratchDir scratch(L"scan-over-limit");
  scratch.make_file(L"big\\data.bin", 3 * 1'048'576);
  scratch.make_file(L"big\\sub\\tail.bin", 1);
  scratch.make_file(L"small\\data.bin", 1'048'576);
  // The limit of the scratch folder's volume. Wine names no volume GUID: there the key of the
  // empty name is the Volume key itself, which is the key the scan reads.
  const std::wstring volume_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\" +
                                  text_to_wide(volume_guid_of(scratch.long_path()));
  const vorn::test::ScopedRegistryValue limit(HKEY_CURRENT_USER, volume_key.c_str(), L"MaxCapacity", REG_DWORD,
                                              vorn::test::dword_bytes(2));
  vorn::test::ImportPatch patch("GetVolumePathNameW", reinterpret_cast<void*>(&counting_volume_path));
  system_volume_path = patch.original<decltype(&GetVolumePathNameW)>();
  volume_lookups = 0;
  const auto targets = scan_targets({scratch.path(L"big"), scratch.path(L"small")}, 20'000);
  EXPECT_EQ(volume_lookups, 2) << "one lookup per target";
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].stats.bytes, 3u * 1'048'576 + 1);
  EXPECT_FALSE(targets[0].recycle.ok);
  EXPECT_EQ(targets[0].recycle.reason, "3.0 MB is over the Recycle Bin limit of 2 MB for this drive");
  EXPECT_EQ(targets[0].method, RemovalMethod::Permanent);
  // Below the limit the same volume's bin takes the folder.
  EXPECT_TRUE(targets[1].recycle.ok);
  EXPECT_EQ(targets[1].method, RemovalMethod::RecycleBin);
}

// A target on a share of this machine is walked by the local path behind the share: its rows,
// counts and Recycle Bin verdict are those of the local path, its path and pair as written.
TEST(ScanTargets, AShareOfThisMachineIsWalkedByItsLocalPath) {
  ScratchDir scratch(L"scan-local-share");
  make_mixed_tree(scratch, L"t");
  const std::wstring local = scratch.path(L"t");
  const std::wstring written = vorn::test::through_share(L"localhost", local);
  const auto summaries = scan_targets({written, local}, 20'000);
  ASSERT_EQ(summaries.size(), 2u);
  const TargetSummary& shared = summaries[0];
  const TargetSummary& direct = summaries[1];
  ASSERT_FALSE(shared.refusal) << *shared.refusal;
  EXPECT_EQ(shared.path, wide_to_text(written));
  ASSERT_TRUE(shared.pair);
  EXPECT_EQ(*shared.pair, *normalise_path(written));
  expect_counts(shared, {direct.entries.size(), direct.stats.files, direct.stats.dirs, direct.stats.links,
                         direct.stats.bytes, direct.stats.issues, direct.stats.not_listed, direct.stats.incomplete});
  EXPECT_EQ(shared.stats.files, 13u);
  ASSERT_EQ(shared.entries.size(), direct.entries.size());
  for (std::size_t i = 0; i < shared.entries.size(); ++i) EXPECT_EQ(shared.entries[i].pair, direct.entries[i].pair);
  EXPECT_EQ(shared.recycle.ok, direct.recycle.ok);
  EXPECT_EQ(shared.recycle.reason, direct.recycle.reason);
  EXPECT_EQ(shared.method, direct.method);
}

// A folder larger than the runs in which its entries are probed, two at a time: every entry
// comes back once, in listing order, with what its own probe found (here, the sizes and the
// reserved names of the entries that a run boundary falls on).
TEST(ScanTargets, EntriesProbedInRunsKeepTheirOrderAndTheirFindings) {
  ScratchDir scratch(L"scan-runs");
  constexpr int files = 600;
  for (int i = 0; i < files; ++i) {
    const bool reserved = i % 255 == 0;
    scratch.make_file(L"t\\" + std::wstring(reserved ? L"con." : L"f") + std::to_wstring(i), i);
  }
  const auto listing = list_dir(scratch.long_path(L"t"), no_listing_limit);
  ASSERT_TRUE(listing);
  const auto summaries = scan_targets({scratch.path(L"t")}, 20'000);
  ASSERT_EQ(summaries.size(), 1u);
  const auto& entries = summaries[0].entries;
  ASSERT_EQ(entries.size(), listing->items.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& item = listing->items[i];
    EXPECT_EQ(entries[i].name, wide_to_text(item.name));
    EXPECT_EQ(entries[i].size, item.size);
    const bool reserved = item.name.starts_with(L"con.");
    EXPECT_EQ(std::any_of(entries[i].issues.begin(), entries[i].issues.end(),
                          [](const Issue& issue) { return std::holds_alternative<issue::ReservedName>(issue); }),
              reserved);
  }
  EXPECT_EQ(summaries[0].stats.files, static_cast<std::uint64_t>(files));
  EXPECT_EQ(summaries[0].stats.issues, 3u);
}

namespace {

RunSignals* signals_to_stop = nullptr;
int listings_after_stop = 0;

// Asks the run to stop when the first folder inside the one named "two" is listed, and counts
// the listings made after that.
std::expected<Listing, std::uint32_t> list_and_stop_inside_two(const WideString& folder, std::uint64_t limit) {
  if (signals_to_stop->stop) ++listings_after_stop;
  if (folder.find(L"\\two\\") != WideString::npos) signals_to_stop->request_stop();
  return list_dir(folder, limit);
}

}  // namespace

// The targets scanned whole are sent; the one at hand and those after it are counted as not
// scanned, and no folder is listed after the stop; what was listed is published as it goes.
TEST(ScanRun, AStopEndsTheRunBetweenTwoEntries) {
  ScratchDir scratch(L"scan-stop");
  for (int i = 0; i < 3; ++i) scratch.make_file(L"one\\f" + std::to_wstring(i), 1);
  for (int i = 0; i < 3; ++i) scratch.make_file(L"two\\sub" + std::to_wstring(i) + L"\\f", 1);
  scratch.make_file(L"three\\f", 1);
  RunSignals signals;
  signals_to_stop = &signals;
  const ScanDone done = scan_run({scratch.path(L"one"), scratch.path(L"two"), scratch.path(L"three")}, 20'000,
                                 &signals, {}, &list_and_stop_inside_two);
  ASSERT_EQ(done.targets.size(), 1u);
  EXPECT_EQ(done.targets[0].stats.files, 3u);
  EXPECT_EQ(done.not_scanned, 2u);
  EXPECT_EQ(listings_after_stop, 0) << "the two other folders of the second target are never listed";
  EXPECT_EQ(signals.target, 1u);
  // The three files of the first target and the three folders of the second; nothing below them.
  EXPECT_EQ(signals.entries_listed, 6u);

  RunSignals whole;
  const ScanDone all = scan_run({scratch.path(L"one"), scratch.path(L"three")}, 20'000, &whole);
  EXPECT_EQ(all.targets.size(), 2u);
  EXPECT_EQ(all.not_scanned, 0u);
  EXPECT_EQ(whole.entries_listed, 4u);
}
