// Runs without the capabilities that let root read any folder, so that a folder without
// permission bits (made by tests/support/make-remove-fixtures.sh) really cannot be listed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/names/protect.h"
#include "engine/objects/reboot.h"
#include "engine/objects/removal_support.h"
#include "engine/objects/remove.h"
#include "engine/objects/scan.h"
#include "engine/runs/removal_job.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

namespace {

std::wstring long_fixture(std::wstring_view relative) { return L"\\\\?\\" + fixture_path(relative); }

// Only the access repair and the preview switch vary between these tests; the other policy fields
// stay the same for all of them.
RemovePolicy policy(bool repair_access, bool dry_run) { return RemovePolicy{{5, 0}, 3, repair_access, false, dry_run}; }

}  // namespace

TEST(LockedOut, FolderThatCannotBeListedStaysWithItsAncestors) {
  // The snapshot is taken before the preview, so the last check proves a preview leaves the tree
  // untouched even with repair enabled.
  const auto before = snapshot_tree(long_fixture(L"sealed-collect"));
  const RemoveLog preview = remove_target(pair_of(fixture_path(L"sealed-collect")), policy(true, true));
  // The sealed folder must be the one failure; any other code means the fixture lost its sealing
  // and the rest would prove nothing.
  ASSERT_EQ(failure_codes(preview), std::vector<std::uint32_t>{ERROR_ACCESS_DENIED}) << "the fixture is not sealed";
  EXPECT_TRUE(preview.notes.empty()) << "a preview repairs nothing";
  EXPECT_EQ(preview.tally, (Tally{2, 1, 0, 8}));
  EXPECT_EQ(snapshot_tree(long_fixture(L"sealed-collect")), before);

  // Without repair and without preview, the run deletes everything it can reach and leaves the
  // folder it cannot list.
  const RemoveLog log = remove_target(pair_of(fixture_path(L"sealed-remove")), policy(false, false));
  ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_ACCESS_DENIED});
  EXPECT_EQ(log.failures[0].path, wide_to_text(fixture_path(L"sealed-remove\\sealed")));
  EXPECT_FALSE(path_exists(long_fixture(L"sealed-remove\\free.txt")));
  EXPECT_FALSE(path_exists(long_fixture(L"sealed-remove\\open")));
  EXPECT_TRUE(path_exists(long_fixture(L"sealed-remove\\sealed")));
  // The preview above reports this same tally, so a preview counts what the real run then removes.
  EXPECT_EQ(log.tally, (Tally{2, 1, 0, 8}));
}

TEST(LockedOut, RepairedFolderIsListedAgainAndGoes) {
  // Wine turns the new owner and access entries into permission bits, so the repair works.
  const RemoveLog log = remove_target(pair_of(fixture_path(L"sealed-repair")), policy(true, false));
  EXPECT_TRUE(log.failures.empty());
  // One ownership note and one access note are expected, one each for the single sealed folder.
  EXPECT_EQ(count_notes<note::OwnershipTaken>(log.notes), 1u);
  EXPECT_EQ(count_notes<note::AccessGranted>(log.notes), 1u);
  EXPECT_FALSE(path_exists(long_fixture(L"sealed-repair")));
  EXPECT_EQ(log.tally, (Tally{4, 3, 0, 4 + 4 + 6 + 6}));
}

TEST(LockedOut, FolderThatCannotBeListedIsNotScheduled) {
  const PathPair target = pair_of(fixture_path(L"sealed-collect"));
  const auto root = verify_real_location(target.long_path);
  // The allowed root is built from this result, so the test stops here rather than dereferencing
  // an empty optional.
  ASSERT_TRUE(root.has_value());
  RemoveLog log;
  const auto items = collect_for_reboot(target, false, false, AllowedRoot(*root), log);
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_ACCESS_DENIED});
  std::vector<std::wstring> collected;
  for (const auto& item : items) collected.push_back(item.pair.display_path);
  // Sorting makes the check independent of the order in which collection yields items.
  std::sort(collected.begin(), collected.end());
  // Only the entries outside the sealed folder are scheduled; the sealed folder, which could not
  // be listed, is reported instead.
  EXPECT_EQ(collected, (std::vector<std::wstring>{fixture_path(L"sealed-collect\\free.txt"),
                                                  fixture_path(L"sealed-collect\\open"),
                                                  fixture_path(L"sealed-collect\\open\\file.txt")}));
}

TEST(LockedOut, AccessDeniedAsksForElevation) {
  TargetSummary target;
  target.path = wide_to_text(fixture_path(L"sealed-job"));
  target.pair = pair_of(fixture_path(L"sealed-job"));
  RemovalOptions options;
  // With repair off, the access denial remains a failure, and that failure is what sets
  // needs_elevation.
  options.repair_access = false;
  const RemovalReport report = run_removal({target}, options);
  ASSERT_EQ(report.results.size(), 1u);
  EXPECT_EQ(report.results[0].failures.size(), 1u);
  EXPECT_TRUE(report.needs_elevation);
}

TEST(LockedOut, EntryThatCannotBeOpenedForDeletionIsAccessDenied) {
  // Inside a folder that may not be searched, every open is refused with ERROR_ACCESS_DENIED.
  const struct {
    const wchar_t* relative;
    std::uint32_t attributes;
  } cases[] = {
      {L"sealed-probe\\sealed\\inside.txt", FILE_ATTRIBUTE_ARCHIVE},
      {L"sealed-probe\\sealed\\deeper", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    // A direct open confirms the fixture is sealed, so the issue found below comes from the
    // sealing and not from a broken fixture.
    const auto probe = open_for_delete(long_fixture(c.relative));
    ASSERT_FALSE(probe) << "the fixture is not sealed";
    ASSERT_EQ(probe.error(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    // The attributes come from the case rather than from the disk, so the file and the folder take
    // their own paths through inspection.
    const ScanEntry entry = inspect_entry(pair_of(fixture_path(c.relative)), "entry", 1, c.attributes, 0);
    ASSERT_EQ(entry.issues.size(), 1u);
    // On failure, the message names the issue that was actually found.
    EXPECT_TRUE(std::holds_alternative<issue::AccessDenied>(entry.issues[0])) << issue_name(entry.issues[0]);
  }
}
