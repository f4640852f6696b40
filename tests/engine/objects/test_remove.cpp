#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <map>

#include "engine/base/error.h"
#include "engine/base/owned.h"
#include "engine/names/protect.h"
#include "engine/objects/reboot.h"
#include "engine/objects/removal_support.h"
#include "engine/objects/remove.h"
#include "engine/runs/scan_job.h"
#include "support/import_patch.h"
#include "support/scratch.h"
#include "support/tree.h"
#include "support/window_helper_process.h"

using namespace vorn;
using namespace vorn::test;
using Clock = std::chrono::steady_clock;

namespace {

// Fields in order, as the lock test below spells them out: lock wait of {5, 0}, three attempts, a
// flag always true here, whether lock holders may be asked to close, and a last flag kept false so
// objects are really removed and dry_run stays false.
RemovePolicy permanent_policy(bool close_locks = false) { return RemovePolicy{{5, 0}, 3, true, close_locks, false}; }
// Same lock wait and attempts, closing never asked; the last flag set true is what makes the log
// report dry_run and leaves the tree untouched.
RemovePolicy preview_policy() { return RemovePolicy{{5, 0}, 3, true, false, true}; }

// Milliseconds on the steady clock, truncated toward zero, so each minimum-wait check is, if
// anything, slightly stricter than the pauses it sums.
long long elapsed_ms(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A tree with something of every kind that resists an ordinary delete.
void make_stubborn_tree(const ScratchDir& dir) {
  // Under t this makes five folders (sub, sub\deeper, empty, sub\CON, the long one) and eight
  // files of 10 to 80 bytes, so a full walk counts 8 files, 5 folders and 360 bytes.
  dir.make_dir(L"t\\sub\\deeper");
  dir.make_dir(L"t\\empty");
  dir.make_file(L"t\\plain.txt", 10);
  dir.make_file(L"t\\readonly.txt", 20, FILE_ATTRIBUTE_READONLY);
  dir.make_file(L"t\\hidden.txt", 30, FILE_ATTRIBUTE_HIDDEN);
  dir.make_file(L"t\\sub\\system.txt", 40, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // CON is a reserved device name, so the folder and the file inside it are reachable only through
  // the long path form.
  dir.make_dir(L"t\\sub\\CON");
  dir.make_file(L"t\\sub\\CON\\aux.txt", 50);
  // Win32 path parsing strips trailing dots and spaces, so these two names exist only because they
  // are made through the long path form.
  dir.make_file(L"t\\sub\\deeper\\trailing dot.", 60);
  dir.make_file(L"t\\sub\\deeper\\trailing space ", 70);
  // A display path of 250 units: long enough to be reported as such, short enough for Wine.
  const std::wstring long_dir = L"t\\sub\\deeper\\" + std::wstring(120, L'n');
  dir.make_dir(long_dir);
  // Chosen so the display path of the file comes to exactly 250 units: the folder's path, one
  // backslash and rest name characters; a folder path of 180 units gives rest = 69.
  const std::size_t rest = 250 - dir.path(long_dir).size() - 1;
  dir.make_file(long_dir + L"\\" + std::wstring(rest, L'f'), 80);
}

// How often the engine started a folder listing while the counter stood in for FindFirstFileExW.
int listings_started = 0;
// Holds the engine's real FindFirstFileExW, read from the import patch before any counting run;
// counting_find_first forwards every call through it.
decltype(&FindFirstFileExW) system_find_first = nullptr;

// Must match the FindFirstFileExW signature exactly, since the patched import is called through
// it; it only counts and passes every argument and the result through unchanged.
HANDLE WINAPI counting_find_first(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                  LPVOID filter, DWORD flags) {
  ++listings_started;
  return system_find_first(pattern, level, data, search, filter, flags);
}

}  // namespace

// Preview walks the whole stubborn tree and must report it as a real removal would, yet leave
// every entry the snapshot sees as it was.
TEST(RemoveTarget, PreviewCountsAndChangesNothing) {
  ScratchDir dir(L"remove-preview");
  make_stubborn_tree(dir);
  // The snapshot is taken over the whole scratch directory, so a change anywhere, not only under
  // t, would fail the comparison.
  const auto before = snapshot_tree(dir.long_path());
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), preview_policy());
  EXPECT_EQ(snapshot_tree(dir.long_path()), before);
  EXPECT_TRUE(log.dry_run);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_TRUE(log.notes.empty());
  // The target folder itself is not counted; its five sub-folders are.
  EXPECT_EQ(log.tally, (Tally{8, 5, 0, 10 + 20 + 30 + 40 + 50 + 60 + 70 + 80}));

  // A file as the target counts itself, unlike a folder target: one file, ten bytes, and still
  // nothing changes.
  const RemoveLog file = remove_target(pair_of(dir.path(L"t\\plain.txt")), preview_policy());
  EXPECT_EQ(file.tally, (Tally{1, 0, 0, 10}));
  EXPECT_EQ(snapshot_tree(dir.long_path()), before);
}

// beside.txt lies next to the target and must survive, showing the removal stays inside t.
TEST(RemoveTarget, RemovesEveryStubbornObject) {
  ScratchDir dir(L"remove-stubborn");
  make_stubborn_tree(dir);
  dir.make_file(L"beside.txt", 1);
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  for (const auto& f : log.failures) ADD_FAILURE() << f.path << ": " << f.message;
  EXPECT_FALSE(path_exists(dir.long_path(L"t")));
  EXPECT_TRUE(path_exists(dir.long_path(L"beside.txt")));
  // The same 8 files, 5 folders and 360 bytes the preview reports, now actually removed.
  EXPECT_EQ(log.tally, (Tally{8, 5, 0, 360}));
  // Wine has no extended disposition, so the two read-only files go the classic way.
  if (running_under_wine()) {
    // The two read-only files are readonly.txt and sub\system.txt, which carries the read-only bit
    // among its others.
    EXPECT_EQ(count_notes<note::ReadOnlyCleared>(log.notes), 2u);
  }
  EXPECT_FALSE(log.dry_run);
}

// Wine's GetFinalPathNameByHandleW gives up beyond about 262 units; the object manager's name
// of the handle still shows that each object lies inside the target.
TEST(RemoveTarget, PathsLongerThanTheFinalPathCallReturnsGoWhole) {
  // Five nested folders of 60-unit names, each holding a 7-byte file.txt: 5 files, 5 folders and
  // 35 bytes in all.
  ScratchDir dir(L"remove-very-long");
  std::wstring folder = L"t";
  for (wchar_t level = L'a'; level < L'a' + 5; ++level) {
    folder += L"\\" + std::wstring(60, level);
    dir.make_file(folder + L"\\file.txt", 7);
  }
  // Checks the deepest folder is past the 262-unit limit described above, so the test does reach
  // the case it names.
  ASSERT_GT(dir.path(folder).size(), 300u);
  const auto scanned = scan_targets({dir.path(L"t")}, 20'000);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].stats.files, 5u);
  EXPECT_EQ(scanned[0].stats.dirs, 5u);
  EXPECT_FALSE(scanned[0].stats.incomplete);
  // Ten entries: the five files and five folders below the target, which is not itself an entry.
  ASSERT_EQ(scanned[0].entries.size(), 10u);
  // Any issue the scan raises for these entries must be LongPath only; anything else means a deep
  // object could not be read or opened.
  for (const auto& entry : scanned[0].entries)
    for (const auto& issue : entry.issues)
      EXPECT_TRUE(std::holds_alternative<issue::LongPath>(issue)) << entry.name << " can be read and opened";
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  for (const auto& f : log.failures) ADD_FAILURE() << f.path << ": " << f.message;
  EXPECT_EQ(log.tally, (Tally{5, 5, 0, 35}));
  EXPECT_FALSE(path_exists(dir.long_path(L"t")));
}

// Wine's final path of such a folder drops the space while those of its children keep it.
TEST(RemoveTarget, AFolderWhoseNameEndsInASpaceGoesWhole) {
  // The target folder is named "spname " with its trailing space; it holds two files (2 and 3
  // bytes) and one sub-folder.
  ScratchDir dir(L"remove-space-name");
  dir.make_file(L"spname \\a.txt", 2);
  dir.make_file(L"spname \\sub\\b.txt", 3);
  dir.make_file(L"beside.txt", 1);
  // Taken in long path form, since the ordinary form would lose the trailing space and name
  // another folder.
  const std::wstring target = dir.long_path(L"spname ");
  const auto scanned = scan_targets({target}, 20'000);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].stats.files, 2u);
  EXPECT_EQ(scanned[0].stats.dirs, 1u);
  EXPECT_EQ(scanned[0].stats.links, 0u);
  const RemoveLog log = remove_target(pair_of(target), permanent_policy());
  for (const auto& f : log.failures) ADD_FAILURE() << f.path << ": " << f.message;
  EXPECT_EQ(log.tally, (Tally{2, 1, 0, 5}));
  // Afterwards only the neighbour is left in the scratch directory.
  EXPECT_EQ(child_names(dir.long_path()), std::vector<std::wstring>{L"beside.txt"});
}

// Wine's final path of an object drops the trailing dots and spaces of its name, while the final
// paths of its children keep them. Each object is judged under the folder path where the walk
// found it and by the walk's own listing, which tells it from a neighbour that shortens to the
// same name: such names, in a folder whose own name ends in a dot and a space, are scanned,
// collected for the next start and removed whole, and each folder is listed once, not once
// more for every object in it.
TEST(RemoveTarget, AFolderOfNamesEndingInDotsIsListedOnce) {
  // 40 one-byte files named with a trailing dot and, in the folder "sub. ", 10 two-byte files
  // named with a trailing space: 50 files, 1 folder, 40 + 20 = 60 bytes.
  ScratchDir dir(L"remove-dotted-names");
  for (int i = 0; i < 40; ++i) dir.make_file(L"t\\f" + std::to_wstring(i) + L".", 1);
  for (int i = 0; i < 10; ++i) dir.make_file(L"t\\sub. \\g" + std::to_wstring(i) + L" ", 2);
  const PathPair target = pair_of(dir.path(L"t"));
  // The patch stays in place until the end of the test; original() yields the function the import
  // pointed to before, which the counter must call.
  ImportPatch patch("FindFirstFileExW", reinterpret_cast<void*>(&counting_find_first));
  system_find_first = patch.original<decltype(&FindFirstFileExW)>();

  // Two listings means exactly one for t and one for "sub. ", however many objects each holds; the
  // counter is reset before each of the three phases.
  listings_started = 0;
  const auto scanned = scan_targets({dir.path(L"t")}, 20'000);
  EXPECT_EQ(listings_started, 2);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].stats.files, 50u);
  EXPECT_EQ(scanned[0].stats.dirs, 1u);
  EXPECT_EQ(scanned[0].stats.links, 0u);

  listings_started = 0;
  RemoveLog collected;
  // collect_for_reboot needs the checked target from verify_target; failures of both calls land in
  // the same log, checked after collection.
  const auto checked = verify_target(target, collected);
  ASSERT_TRUE(checked);
  const auto items = collect_for_reboot(*checked, false, false, AllowedRoot(checked->long_path), collected);
  EXPECT_EQ(listings_started, 2);
  for (const auto& f : collected.failures) ADD_FAILURE() << f.path << ": " << f.message;
  // 52 items: the 51 objects below the target counted by the scan, and one more.
  EXPECT_EQ(items.size(), 52u);

  listings_started = 0;
  const RemoveLog log = remove_target(target, permanent_policy());
  EXPECT_EQ(listings_started, 2);
  for (const auto& f : log.failures) ADD_FAILURE() << f.path << ": " << f.message;
  EXPECT_EQ(log.tally, (Tally{50, 1, 0, 60}));
  EXPECT_FALSE(path_exists(dir.long_path(L"t")));
}

// A read-only file, an empty folder and two paths that never existed, one of them under a missing
// folder.
TEST(RemoveTarget, SingleObjectsAndVanishedTargets) {
  ScratchDir dir(L"remove-single");
  dir.make_file(L"file.bin", 1234, FILE_ATTRIBUTE_READONLY);
  dir.make_dir(L"empty");
  const struct {
    const wchar_t* name;
    Tally tally;
    std::size_t gone_notes;
  } cases[] = {
      {L"file.bin", {1, 0, 0, 1234}, 0},
      {L"empty", {0, 0, 0, 0}, 0},  // a folder target is never counted itself
      {L"missing.txt", {}, 1},
      {L"missing-folder\\below", {}, 1},
  };
  // Each case must end without failures and with nothing at the path; a missing target leaves
  // exactly one AlreadyGone note instead of a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.name));
    const RemoveLog log = remove_target(pair_of(dir.path(c.name)), permanent_policy());
    EXPECT_TRUE(log.failures.empty());
    EXPECT_EQ(log.tally, c.tally);
    EXPECT_EQ(count_notes<note::AlreadyGone>(log.notes), c.gone_notes);
    EXPECT_FALSE(path_exists(dir.long_path(c.name)));
  }
}

// shared.txt is read-only and has a second link outside t; linked-writable.txt has its second link
// inside t; single.txt has one link.
TEST(RemoveTarget, ReadOnlyFileWithSeveralLinksKeepsItsAttributes) {
  ScratchDir dir(L"remove-hardlinks");
  dir.make_dir(L"t");
  dir.make_file(L"t\\shared.txt", 5, FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateHardLinkW(dir.long_path(L"other-link.txt").c_str(), dir.long_path(L"t\\shared.txt").c_str(), nullptr));
  dir.make_file(L"t\\single.txt", 6);
  dir.make_file(L"t\\linked-writable.txt", 7);
  ASSERT_TRUE(CreateHardLinkW(dir.long_path(L"t\\second-name.txt").c_str(),
                              dir.long_path(L"t\\linked-writable.txt").c_str(), nullptr));

  // The removal runs before the platform check, so on Windows it still happens and only the checks
  // below are skipped.
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  if (!running_under_wine()) GTEST_SKIP() << "Windows deletes read-only files with the extended disposition";
  // Exactly one failure, for shared.txt, because its read-only bit could be cleared only through a
  // name that also serves the outside link.
  ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_multiple_hard_links});
  EXPECT_EQ(log.failures[0].path, wide_to_text(dir.path(L"t\\shared.txt")));
  EXPECT_EQ(log.failures[0].message, error_message(code_multiple_hard_links));
  // Attributes belong to the file, not the name, so reading them through the outside link shows
  // the read-only bit was never cleared.
  EXPECT_EQ(GetFileAttributesW(dir.long_path(L"other-link.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // Writable links go; the folder of the one that stayed stays.
  EXPECT_FALSE(path_exists(dir.long_path(L"t\\single.txt")));
  EXPECT_FALSE(path_exists(dir.long_path(L"t\\linked-writable.txt")));
  EXPECT_FALSE(path_exists(dir.long_path(L"t\\second-name.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"t\\shared.txt")));
  // Three names removed and each counted with its file's size: single.txt 6, and both links of the
  // 7-byte file at 7 each; t stays, so no folder is counted.
  EXPECT_EQ(log.tally, (Tally{3, 0, 0, 6 + 7 + 7}));
}

// A chain of 514 nested folders named d, with top.txt under t, a side\branch pair at level 100 and
// bottom.txt at the bottom.
TEST(RemoveTarget, ChainDeeperThanTheFrameLimitKeepsItsAncestors) {
  ScratchDir dir(L"remove-deep");
  std::wstring chain = L"t";
  dir.make_dir(chain);
  dir.make_file(L"t\\top.txt", 1);
  for (int level = 1; level <= 514; ++level) {
    chain += L"\\d";
    // The path grows by two units per level and passes a thousand units, so it must be made
    // through the long path form.
    ASSERT_TRUE(CreateDirectoryW(dir.long_path(chain).c_str(), nullptr));
    if (level == 100) dir.make_dir(chain + L"\\side\\branch");
  }
  dir.make_file(chain + L"\\bottom.txt", 2);

  // The single failure names level 513; bottom.txt and every folder on the chain stay, while
  // top.txt and the side branch go: 1 file of 1 byte and 2 folders.
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  std::wstring level_513 = L"t";
  for (int level = 1; level <= 513; ++level) level_513 += L"\\d";
  ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_FILENAME_EXCED_RANGE});
  EXPECT_EQ(log.failures[0].path, wide_to_text(dir.path(level_513)));
  EXPECT_TRUE(path_exists(dir.long_path(chain + L"\\bottom.txt")));
  EXPECT_FALSE(path_exists(dir.long_path(L"t\\top.txt")));
  std::wstring level_100 = L"t";
  for (int level = 1; level <= 100; ++level) level_100 += L"\\d";
  EXPECT_FALSE(path_exists(dir.long_path(level_100 + L"\\side")));
  EXPECT_EQ(log.tally, (Tally{1, 2, 0, 1}));
}

TEST(RemoveTarget, ObjectsThatVanishDuringTheWalkAreNotedAsGone) {
  // Three files in t plus one file in a sub-folder, each of one byte.
  ScratchDir dir(L"remove-vanish");
  dir.make_dir(L"t\\folder");
  dir.make_file(L"t\\folder\\inside.txt", 1);
  for (const wchar_t* name : {L"t\\a.txt", L"t\\b.txt", L"t\\c.txt"}) dir.make_file(name, 1);
  // Another program empties the target right after the walk first opens something in it.
  static ScratchDir* scratch = &dir;
  static int opens = 0;
  opens = 0;
  ScopedRemoveApi api;
  // On the first open only, every other listed object is deleted; DeleteFileW succeeds only for
  // files and RemoveDirectoryW only for folders, so both are called for each name, and inside.txt
  // goes before its folder so the folder is empty by then.
  api->open_for_delete = [](const WideString& path) {
    if (opens++ == 0)
      for (const wchar_t* name : {L"t\\a.txt", L"t\\b.txt", L"t\\c.txt", L"t\\folder\\inside.txt", L"t\\folder"})
        if (scratch->long_path(name) != path) {
          DeleteFileW(scratch->long_path(name).c_str());
          RemoveDirectoryW(scratch->long_path(name).c_str());
        }
    // The real open then proceeds, so the engine does remove the object it asked for.
    return open_for_delete(path);
  };
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  EXPECT_TRUE(log.failures.empty());
  EXPECT_FALSE(path_exists(dir.long_path(L"t")));
  // Which object is opened first depends on the listing order; every other one is gone by then.
  EXPECT_GE(count_notes<note::AlreadyGone>(log.notes), 3u);
  // Only the object opened first is removed by the engine, and the test expects that object to be
  // a file.
  EXPECT_EQ(log.tally.files, 1u);
}

// The guard: nothing outside the target's real location is ever changed.
TEST(RemoveGuard, LinkLeadingOutOfTheTargetIsNeverFollowed) {
  // A fixture tree outside the scratch directory whose snapshot must hold four entries before the
  // test means anything.
  const std::wstring outside = L"\\\\?\\" + fixture_path(L"outside");
  const auto before = snapshot_tree(outside);
  ASSERT_EQ(before.size(), 4u) << "the fixture's outside folder is not in place";
  // escape-remove holds a.txt, inner\b.txt and inner\link, which leads to the outside folder;
  // whatever else happens, the outside snapshot must not change.
  const RemoveLog log = remove_target(pair_of(fixture_path(L"escape-remove")), permanent_policy());
  EXPECT_EQ(snapshot_tree(outside), before);
  EXPECT_FALSE(path_exists(L"\\\\?\\" + fixture_path(L"escape-remove\\a.txt")));
  EXPECT_FALSE(path_exists(L"\\\\?\\" + fixture_path(L"escape-remove\\inner\\b.txt")));
  // The two platforms differ only in how the link's handle is named, and so in whether the link is
  // refused or removed as a link.
  if (running_under_wine()) {
    // Wine gives the link's handle the final path of what it points to: outside the root.
    ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
    EXPECT_EQ(log.failures[0].path, wide_to_text(fixture_path(L"escape-remove\\inner\\link")));
    EXPECT_TRUE(path_exists(L"\\\\?\\" + fixture_path(L"escape-remove\\inner")));
  } else {
    // Windows gives the link itself, which goes as a link.
    EXPECT_TRUE(log.failures.empty());
    EXPECT_EQ(log.tally.links, 1u);
  }
}

TEST(RemoveGuard, HandleOutsideTheRootChangesNothing) {
  // The allowed root is the empty folder allowed; every object tried lies in its sibling other,
  // which is outside it.
  ScratchDir dir(L"remove-guard");
  dir.make_dir(L"allowed");
  dir.make_dir(L"other\\folder");
  dir.make_file(L"other\\file.txt", 3, FILE_ATTRIBUTE_READONLY);
  // verify_real_location gives the real location that AllowedRoot is built from; it must succeed
  // or no case below tests anything.
  const auto root = verify_real_location(pair_of(dir.path(L"allowed")).long_path);
  ASSERT_TRUE(root.has_value());
  const auto before = snapshot_tree(dir.long_path(L"other"));
  // Static so the captureless stub can count; it is reset before each case.
  static int opens = 0;
  ScopedRemoveApi api;
  api->open_for_delete = [](const WideString& path) {
    ++opens;
    return open_for_delete(path);
  };
  const struct {
    const wchar_t* name;
    ObjectKind kind;
  } cases[] = {{L"other\\file.txt", ObjectKind::File}, {L"other\\folder", ObjectKind::Directory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.name));
    RemoveLog log;
    opens = 0;
    // The arguments after the kind are the size to count, the policy, the allowed root, the log
    // and whether to count the object; the folder case reuses the size 3.
    remove_one(pair_of(dir.path(c.name)), c.kind, 3, permanent_policy(), AllowedRoot(*root), log, true);
    EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
    EXPECT_EQ(log.tally, Tally{});
    // Three attempts are allowed, yet only one open happens: an object found outside the root is
    // refused at once, not retried.
    EXPECT_EQ(opens, 1) << "an object outside the root is not tried again";
  }
  EXPECT_EQ(snapshot_tree(dir.long_path(L"other")), before);
}

// The open hands back an object inside the target that is not the one the path names (as a
// platform that follows a link would): nothing is changed, neither the object the handle holds
// nor the one the path names.
TEST(RemoveGuard, HandleOfAnotherObjectThanThePathNamesChangesNothing) {
  ScratchDir dir(L"remove-guard-classic");
  // Two read-only files with the same name, one under allowed and one under other, the latter
  // being the object the path names.
  dir.make_file(L"allowed\\f.txt", 3, FILE_ATTRIBUTE_READONLY);
  dir.make_file(L"other\\f.txt", 3, FILE_ATTRIBUTE_READONLY);
  const auto root = verify_real_location(pair_of(dir.path(L"allowed")).long_path);
  ASSERT_TRUE(root.has_value());
  const auto before = snapshot_tree(dir.long_path());
  // The stub ignores the path it is given and always opens the file inside the root, which a
  // captureless lambda can reach only through this static.
  static std::wstring inside;
  static int opens = 0;
  inside = dir.long_path(L"allowed\\f.txt");
  ScopedRemoveApi api;
  api->open_for_delete = [](const WideString&) {
    ++opens;
    return open_for_delete(inside);
  };
  // Answering ERROR_NOT_SUPPORTED drives the engine onto the classic way, whose clearing of the
  // read-only bit is what must not happen here.
  api->set_disposition_ex = [](HANDLE, std::uint32_t) { return std::uint32_t{ERROR_NOT_SUPPORTED}; };
  RemoveLog log;
  remove_one(pair_of(dir.path(L"other\\f.txt")), ObjectKind::File, 3, permanent_policy(), AllowedRoot(*root), log,
             true);
  // The handle holds an object inside the root, but not the one the path names, and that alone is
  // refused as outside the allowed tree.
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
  EXPECT_EQ(count_notes<note::ReadOnlyCleared>(log.notes), 0u);
  EXPECT_EQ(opens, 1) << "an object outside the root is not tried again";
  EXPECT_EQ(snapshot_tree(dir.long_path()), before);
}

// Clearing a read-only attribute needs a second handle. Between the two opens the object's
// folder is swapped for one whose entry of the same name is a link leading outside the target,
// so only the check of the second handle stands between the removal and the outside file.
TEST(RemoveGuard, SecondHandleThatLeadsOutsideChangesNothing) {
  // Wine only, since the swap renames a folder that holds an open file.
  if (!running_under_wine())
    GTEST_SKIP() << "the swap renames a folder that holds an open file, which Windows refuses";
  static std::wstring base;
  // Static so the disposition stub, which takes no captures, can build the swap paths from it.
  base = fixture_path(L"swap-classic");
  const auto root = verify_real_location(pair_of(base + L"\\allowed").long_path);
  ASSERT_TRUE(root.has_value()) << "the fixture's swap folders are not in place";
  const std::wstring outside = pair_of(base + L"\\other\\f.txt").long_path;
  const auto before = snapshot_tree(pair_of(base + L"\\other").long_path);
  ScopedRemoveApi api;
  // Called after the first handle was checked and before the second is opened.
  api->set_disposition_ex = [](HANDLE, std::uint32_t) {
    MoveFileW((base + L"\\allowed\\sub").c_str(), (base + L"\\allowed\\sub-old").c_str());
    MoveFileW((base + L"\\staging\\sub").c_str(), (base + L"\\allowed\\sub").c_str());
    return std::uint32_t{ERROR_NOT_SUPPORTED};
  };
  RemoveLog log;
  // The size passed is 6, for the fixture file the path names.
  remove_one(pair_of(base + L"\\allowed\\sub\\f.txt"), ObjectKind::File, 6, permanent_policy(),
             AllowedRoot(*root), log, true);
  // Fails the test if the swap did not happen, since without it the later checks would pass
  // trivially.
  ASSERT_TRUE(path_exists(pair_of(base + L"\\allowed\\sub-old\\f.txt").long_path)) << "the folders were not swapped";
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
  EXPECT_EQ(count_notes<note::ReadOnlyCleared>(log.notes), 0u);
  EXPECT_EQ(snapshot_tree(pair_of(base + L"\\other").long_path), before);
  // The outside file keeps its read-only bit, so the second handle was refused before any
  // attribute was written.
  EXPECT_TRUE(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY);
}

namespace {

// What another process does between the open that judged a read-only file and the open by
// path that would clear its attribute.
enum class SecondOpenSwap { OutsideLinkRenamedOver, SecondLinkMade };
// File-scope so that swap_before_the_second_open, called from a captureless lambda, can reach the
// scratch directory and the chosen case.
ScratchDir* swap_dir = nullptr;
SecondOpenSwap swap_kind{};

// SecondLinkMade keeps the judged file under its name but gives it a second link, g.txt; the other
// kind replaces the name with a link of victim.txt, which lies outside t.
void swap_before_the_second_open() {
  if (swap_kind == SecondOpenSwap::SecondLinkMade) {
    CreateHardLinkW(swap_dir->long_path(L"t\\g.txt").c_str(), swap_dir->long_path(L"t\\f.txt").c_str(), nullptr);
    return;
  }
  // The judged file moves aside and a hard link of the outside file takes its name, as a
  // rename of such a link over the name would leave it.
  MoveFileW(swap_dir->long_path(L"t\\f.txt").c_str(), swap_dir->long_path(L"t\\f-judged.txt").c_str());
  CreateHardLinkW(swap_dir->long_path(L"t\\f.txt").c_str(), swap_dir->long_path(L"victim.txt").c_str(), nullptr);
}

}  // namespace

// The read-only attribute is cleared through a second handle opened by path: the handle that
// would change it must hold the very object that was judged, with its single link.
TEST(RemoveGuard, SecondHandleOfAnotherObjectClearsNothing) {
  // Each case rebuilds t\f.txt and victim.txt, both read-only, so the two swap kinds do not see
  // each other's leftovers.
  ScratchDir dir(L"remove-second-open");
  swap_dir = &dir;
  ScopedRemoveApi api;
  // Called after the first handle was judged and before the second is opened.
  api->set_disposition_ex = [](HANDLE, std::uint32_t) {
    swap_before_the_second_open();
    return std::uint32_t{ERROR_NOT_SUPPORTED};
  };
  const struct {
    const char* what;
    SecondOpenSwap swap;
    std::uint32_t code;
  } cases[] = {
      {"a hard link of a file outside renamed over the name", SecondOpenSwap::OutsideLinkRenamedOver,
       code_outside_allowed_tree},
      {"a second link made to the judged file", SecondOpenSwap::SecondLinkMade, code_multiple_hard_links},
  };
  // The outside link is refused as outside the tree; the added link is refused as a file with
  // several links; neither clears a read-only bit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.make_file(L"t\\f.txt", 4, FILE_ATTRIBUTE_READONLY);
    dir.make_file(L"victim.txt", 5, FILE_ATTRIBUTE_READONLY);
    swap_kind = c.swap;
    // The root is taken again each case, because t is removed and made again.
    const auto root = verify_real_location(dir.long_path(L"t"));
    ASSERT_TRUE(root.has_value());
    RemoveLog log;
    remove_one(pair_of(dir.path(L"t\\f.txt")), ObjectKind::File, 4, permanent_policy(), AllowedRoot(*root), log, true);
    EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{c.code});
    EXPECT_EQ(count_notes<note::ReadOnlyCleared>(log.notes), 0u);
    for (const wchar_t* name : {L"t\\f.txt", L"victim.txt"})
      EXPECT_TRUE(GetFileAttributesW(dir.long_path(name).c_str()) & FILE_ATTRIBUTE_READONLY) << wide_to_text(name);
    // Removing t and victim.txt also clears f-judged.txt or g.txt left by the swap before the next
    // case.
    remove_scratch_tree(dir.long_path(L"t"));
    remove_scratch_tree(dir.long_path(L"victim.txt"));
  }
}

TEST(RemoveGuard, ProtectedRealLocationIsRefusedUntouched) {
  // A probe folder in the Windows folder, holding two entries when in place, reached below through
  // a link in the fixture tree.
  const std::wstring probe = L"\\\\?\\C:\\windows\\vorn-guard-probe";
  const auto before = snapshot_tree(probe);
  ASSERT_EQ(before.size(), 2u) << "the fixture's probe folder is not in place";
  // The path goes through a link into the Windows folder.
  const RemoveLog log = remove_target(pair_of(fixture_path(L"to-windir\\vorn-guard-probe")), permanent_policy());
  // The target's real location is judged, not the path's text, so the link into the Windows folder
  // gets the refusal and the probe is untouched.
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
  EXPECT_EQ(snapshot_tree(probe), before);
}

TEST(RemoveGuard, JunctionInsideTheTargetGoesAsALink) {
  // Windows only, since the junction is made with mklink.
  if (running_under_wine()) GTEST_SKIP() << "Wine cannot make junctions";
  ScratchDir dir(L"remove-junction");
  dir.make_dir(L"t");
  dir.make_dir(L"pointed\\sub");
  dir.make_file(L"pointed\\sub\\keep.txt", 4);
  // Both paths are quoted so that names with spaces still form one argument each; _wsystem must
  // return zero for the junction to exist.
  const std::wstring command = L"cmd /c mklink /j \"" + dir.path(L"t\\junction") + L"\" \"" + dir.path(L"pointed") + L"\"";
  ASSERT_EQ(_wsystem(command.c_str()), 0);
  const RemoveLog log = remove_target(pair_of(dir.path(L"t")), permanent_policy());
  // The junction counts as one link, and the folder it points to keeps its contents.
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(log.tally.links, 1u);
  EXPECT_TRUE(path_exists(dir.long_path(L"pointed\\sub\\keep.txt")));
}

namespace {

// The extended disposition as a volume that has it would answer: a scripted code, and for
// success the deletion itself (read-only files included, as the flag asks).
std::uint32_t scripted_disposition = 0;
// disposition_flags and disposition_calls record the last flags passed and how many calls came,
// reset before each case.
std::uint32_t disposition_flags = 0;
int disposition_calls = 0;

// A nonzero scripted answer is returned as the error; zero instead performs a real deletion of the
// object behind the handle.
std::uint32_t scripted_disposition_ex(HANDLE handle, std::uint32_t flags) {
  ++disposition_calls;
  disposition_flags = flags;
  if (scripted_disposition != 0) return scripted_disposition;
  // Attributes are reset to FILE_ATTRIBUTE_NORMAL through a second handle so that the plain
  // disposition below also succeeds on a read-only file.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  wchar_t path[1024];
  // Zero means the call failed and 1024 or more means the buffer was too small, since then the
  // size needed is returned; either way ERROR_INVALID_HANDLE is answered.
  const DWORD n = GetFinalPathNameByHandleW(handle, path, 1024, 0);
  if (n == 0 || n >= 1024) return ERROR_INVALID_HANDLE;
  // Share mode 7 admits read, write and delete sharing, so this open coexists with the engine's
  // own handle; backup semantics lets folders open, and the reparse flag opens a link itself.
  const FileHandle writable(CreateFileW(path, FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (writable) SetFileInformationByHandle(writable.get(), FileBasicInfo, &basic, sizeof basic);
  FILE_DISPOSITION_INFO info{TRUE};
  // Success is 0; otherwise the error of the plain disposition call is returned to the engine.
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) ? 0 : GetLastError();
}

}  // namespace

// Every case starts from a fresh 9-byte read-only file and checks calls, failures, removal, tally,
// ReadOnlyCleared notes and a minimum elapsed time.
TEST(RemoveOne, DispositionAnswersDecideTheWay) {
  ScratchDir dir(L"remove-disposition");
  ScopedRemoveApi api;
  api->set_disposition_ex = scripted_disposition_ex;
  const struct {
    std::uint32_t answer;
    bool removed;
    std::vector<std::uint32_t> failures;
    int calls;
    std::size_t readonly_cleared;
    long long min_ms;
  } cases[] = {
      {0, true, {}, 1, 0, 0},                                    // POSIX delete, read-only flag ignored
      {ERROR_INVALID_FUNCTION, true, {}, 1, 1, 0},               // no extended disposition: classic
      {ERROR_NOT_SUPPORTED, true, {}, 1, 1, 0},
      {ERROR_INVALID_PARAMETER, true, {}, 1, 1, 0},
      {ERROR_ACCESS_DENIED, false, {ERROR_ACCESS_DENIED}, 1, 0, 0},  // no retry, no classic
      {ERROR_BUSY, false, {ERROR_BUSY}, 3, 0, 120},
      {ERROR_IO_PENDING, false, {ERROR_IO_PENDING}, 3, 0, 120},
      {ERROR_SHARING_VIOLATION, false, {ERROR_SHARING_VIOLATION}, 3, 0, 240},  // 80 ms, then 160 ms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    dir.make_file(L"f.txt", 9, FILE_ATTRIBUTE_READONLY);
    // The zero answer removes via the stub itself; the three unsupported answers fall to the
    // classic way with one ReadOnlyCleared note; access denied fails after one call; busy, pending
    // and sharing answers are tried three times.
    scripted_disposition = c.answer;
    disposition_calls = 0;
    RemoveLog log;
    const auto start = Clock::now();
    remove_one(pair_of(dir.path(L"f.txt")), ObjectKind::File, 9, permanent_policy(), std::nullopt, log, true);
    EXPECT_GE(elapsed_ms(start), c.min_ms);
    // The same flags value is expected on every call, whichever answer follows.
    EXPECT_EQ(disposition_flags, 0x13u);
    EXPECT_EQ(disposition_calls, c.calls);
    EXPECT_EQ(failure_codes(log), c.failures);
    EXPECT_EQ(path_exists(dir.long_path(L"f.txt")), !c.removed);
    // Removal counts one file of nine bytes; any failure leaves the tally empty.
    EXPECT_EQ(log.tally, c.removed ? (Tally{1, 0, 0, 9}) : Tally{});
    EXPECT_EQ(count_notes<note::ReadOnlyCleared>(log.notes), c.readonly_cleared);
    // A failed case leaves the read-only file behind, so it is cleared and deleted before the next
    // case makes it again.
    if (!c.removed) {
      SetFileAttributesW(dir.long_path(L"f.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(dir.long_path(L"f.txt").c_str());
    }
  }
}

TEST(RemoveOne, ObjectStillVisibleAfterItsDeletionIsPending) {
  // A single one-byte file, opened below by a second handle before the engine runs.
  ScratchDir dir(L"remove-pending");
  dir.make_file(L"f.txt", 1);
  // Another handle that shares deletion keeps the object alive after its disposition.
  FileHandle other(CreateFileW(dir.long_path(L"f.txt").c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  RemoveLog log;
  const auto start = Clock::now();
  remove_one(pair_of(dir.path(L"f.txt")), ObjectKind::File, 1, permanent_policy(), std::nullopt, log, true);
  const auto ms = elapsed_ms(start);
  // Closed only after timing, so every attempt meets the pending deletion.
  other.reset();
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_DELETE_PENDING});
  // One DeletePending note per attempt, three in all, with at least 120 ms of pauses between them
  // and nothing counted.
  EXPECT_EQ(count_notes<note::DeletePending>(log.notes), 3u);
  EXPECT_GE(ms, 120);
  EXPECT_EQ(log.tally, Tally{});
}

namespace {

// Wine never denies a deletion for lack of rights: the first `denials` opens for delete of
// each object are refused as Windows would refuse them.
int denials = 0;
// Counts opens per path; operator[] starts a new path at zero, so the first denials opens of each
// path are refused.
std::map<std::wstring, int> denied;

// Refusals are counted per path, so a folder and a file each get their own denials.
std::expected<FileHandle, std::uint32_t> denying_open_for_delete(const WideString& path) {
  if (denied[path]++ < denials) return std::unexpected(std::uint32_t{ERROR_ACCESS_DENIED});
  return open_for_delete(path);
}

}  // namespace

// A one-link file gets its owner and access changed; a second link sends the repair to the folder,
// noted with the folder's path.
TEST(RemoveOne, AccessDeniedIsRepairedOnTheObjectOrItsFolder) {
  ScratchDir dir(L"remove-repair");
  ScopedRemoveApi api;
  api->open_for_delete = denying_open_for_delete;
  const struct {
    const char* what;
    int denials;
    bool repair_access;
    bool second_link;
    bool removed;
    std::size_t owner_notes, access_notes, parent_notes;
  } cases[] = {
      {"one link: the object is repaired", 1, true, false, true, 1, 1, 0},
      {"two links: its folder is repaired", 1, true, true, true, 0, 0, 1},
      {"repairs not allowed", 1, false, false, false, 0, 0, 0},
      {"still denied after the repair", 99, true, false, false, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // t and its one-link f.txt are rebuilt for each case; the second link g.txt is added only
    // where the case asks.
    dir.make_dir(L"t");
    dir.make_file(L"t\\f.txt", 2);
    if (c.second_link) CreateHardLinkW(dir.long_path(L"t\\g.txt").c_str(), dir.long_path(L"t\\f.txt").c_str(), nullptr);
    denials = c.denials;
    denied.clear();
    const auto root = verify_real_location(pair_of(dir.path(L"t")).long_path);
    ASSERT_TRUE(root.has_value());
    RemovePolicy policy = permanent_policy();
    // The repairs are made only where this policy flag allows them.
    policy.repair_access = c.repair_access;
    RemoveLog log;
    remove_one(pair_of(dir.path(L"t\\f.txt")), ObjectKind::File, 2, policy, AllowedRoot(*root), log, true);
    EXPECT_EQ(path_exists(dir.long_path(L"t\\f.txt")), !c.removed);
    // 5 is ERROR_ACCESS_DENIED, the code left when the object stays.
    EXPECT_EQ(failure_codes(log), c.removed ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{5});
    EXPECT_EQ(count_notes<note::OwnershipTaken>(log.notes), c.owner_notes);
    EXPECT_EQ(count_notes<note::AccessGranted>(log.notes), c.access_notes);
    ASSERT_EQ(count_notes<note::ParentAllowedDeletion>(log.notes), c.parent_notes);
    for (const auto& n : log.notes) {
      // A ParentAllowedDeletion note must name the folder t in display form, not the file.
      if (auto* p = std::get_if<note::ParentAllowedDeletion>(&n)) {
        EXPECT_EQ(p->path, wide_to_text(dir.path(L"t")));
      }
    }
    // Removes t with any second link and leftover file before the next case.
    remove_scratch_tree(dir.long_path(L"t"));
  }
}

namespace {

// What SetSecurityInfo is asked and what it answers, since Wine keeps no access list that is
// set; the object may be opened for delete only once its folder allows deleting children.
struct FolderRepairScript {
  // An access-list write beyond the scripted answers is refused with ERROR_ACCESS_DENIED.
  std::vector<DWORD> dacl_answers;  // one per access-list write, in order; later ones refused
  DWORD owner_answer = ERROR_SUCCESS;
  // Counts access-list writes only, as the index into dacl_answers.
  std::size_t dacl_writes = 0;
  std::vector<std::wstring> writes;  // "dacl " or "owner ", then the object's final path
  // Set by the first successful access-list write; the open stub refuses until then.
  bool delete_child_granted = false;
};
// File-scope, since both stubs are plain functions; each case points it at its own script and
// clears it afterwards.
FolderRepairScript* folder_repair = nullptr;

// Any call without the access-list bit is taken for an owner write; the object's final path is
// recorded, or "?" when it cannot be read.
DWORD WINAPI scripted_set_security(HANDLE object, SE_OBJECT_TYPE, SECURITY_INFORMATION info, PSID, PSID, PACL, PACL) {
  const bool dacl = (info & DACL_SECURITY_INFORMATION) != 0;
  folder_repair->writes.push_back((dacl ? L"dacl " : L"owner ") + final_path(object).value_or(L"?"));
  if (!dacl) return folder_repair->owner_answer;
  const std::size_t n = folder_repair->dacl_writes++;
  const DWORD answer = n < folder_repair->dacl_answers.size() ? folder_repair->dacl_answers[n] : ERROR_ACCESS_DENIED;
  if (answer == ERROR_SUCCESS) folder_repair->delete_child_granted = true;
  return answer;
}

// Opens for delete are refused until an access-list write succeeded.
std::expected<FileHandle, std::uint32_t> open_once_the_folder_allows(const WideString& path) {
  if (!folder_repair->delete_child_granted) return std::unexpected(std::uint32_t{ERROR_ACCESS_DENIED});
  return open_for_delete(path);
}

}  // namespace

// Each case runs on a two-link file, so any repair goes to folder t, and compares the writes made
// against the expected list.
TEST(RemoveOne, FolderRepairTakesOwnershipWhenTheGrantIsRefused) {
  ScratchDir dir(L"remove-folder-repair");
  ScopedRemoveApi api;
  api->open_for_delete = open_once_the_folder_allows;
  ScopedSecurityApi security;
  security->set_security_info = scripted_set_security;
  const struct {
    const char* what;
    bool file_target;  // the allowed root is the file itself, so its folder lies outside
    std::vector<DWORD> dacl_answers;
    DWORD owner_answer;
    std::vector<const wchar_t*> writes;
    bool removed;
  } cases[] = {
      {"granted at once", false, {ERROR_SUCCESS}, ERROR_SUCCESS, {L"dacl "}, true},
      {"refused, then granted once the folder is owned", false, {ERROR_ACCESS_DENIED, ERROR_SUCCESS}, ERROR_SUCCESS,
       {L"dacl ", L"owner ", L"dacl "}, true},
      {"no second grant without ownership", false, {ERROR_ACCESS_DENIED, ERROR_SUCCESS}, ERROR_ACCESS_DENIED,
       {L"dacl ", L"owner "}, false},
      {"a folder outside the target is left alone", true, {ERROR_SUCCESS}, ERROR_SUCCESS, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.make_dir(L"t");
    dir.make_file(L"t\\f.txt", 2);
    // A second link sends the repair to the folder.
    ASSERT_TRUE(CreateHardLinkW(dir.long_path(L"t\\g.txt").c_str(), dir.long_path(L"t\\f.txt").c_str(), nullptr));
    const auto folder = verify_real_location(dir.long_path(L"t"));
    // With the file as root its folder lies outside it, and the folder must then get no write at
    // all.
    const auto root = verify_real_location(dir.long_path(c.file_target ? L"t\\f.txt" : L"t"));
    ASSERT_TRUE(folder.has_value() && root.has_value());
    FolderRepairScript script;
    script.dacl_answers = c.dacl_answers;
    script.owner_answer = c.owner_answer;
    folder_repair = &script;
    RemoveLog log;
    remove_one(pair_of(dir.path(L"t\\f.txt")), ObjectKind::File, 2, permanent_policy(), AllowedRoot(*root), log, true);
    std::vector<std::wstring> expected;
    // Each expected entry is the prefix joined with the folder's verified real location, which
    // must match the final path the stub reads from the handle.
    for (const wchar_t* write : c.writes) expected.push_back(write + *folder);
    EXPECT_EQ(script.writes, expected);
    EXPECT_EQ(path_exists(dir.long_path(L"t\\f.txt")), !c.removed);
    EXPECT_EQ(failure_codes(log), c.removed ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{5});
    EXPECT_EQ(count_notes<note::ParentAllowedDeletion>(log.notes), c.removed ? 1u : 0u);
    // The folder's new owner is taken without an OwnershipTaken note; only the successful folder
    // grant is noted.
    EXPECT_EQ(count_notes<note::OwnershipTaken>(log.notes), 0u) << "the folder's new owner is not noted";
    folder_repair = nullptr;
    remove_scratch_tree(dir.long_path(L"t"));
  }
}

namespace {

// Every security write as "owner " or "dacl " and the final path of the object written. The
// owner is written to the judged file; right after it, the file's name is given to a hard link
// of a file outside, before the access list's own open.
ScratchDir* repair_swap_dir = nullptr;
// Records every security write made during the test; cleared before it starts.
std::vector<std::wstring> repair_writes;

// The owner write succeeds and then moves the judged file aside and gives its name to a link of
// victim.txt; every call answers success.
DWORD WINAPI owner_then_swap(HANDLE object, SE_OBJECT_TYPE, SECURITY_INFORMATION info, PSID, PSID, PACL, PACL) {
  const bool dacl = (info & DACL_SECURITY_INFORMATION) != 0;
  repair_writes.push_back((dacl ? L"dacl " : L"owner ") + final_path(object).value_or(L"?"));
  if (!dacl) {
    MoveFileW(repair_swap_dir->long_path(L"t\\f.txt").c_str(), repair_swap_dir->long_path(L"t\\f-judged.txt").c_str());
    CreateHardLinkW(repair_swap_dir->long_path(L"t\\f.txt").c_str(), repair_swap_dir->long_path(L"victim.txt").c_str(),
                    nullptr);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// One denial starts the repair of the one-link file t\f.txt; victim.txt lies outside the root t.
TEST(RemoveOne, RepairWhoseSecondOpenMeetsAnotherObjectChangesNothingOfIt) {
  ScratchDir dir(L"remove-repair-swap");
  dir.make_file(L"t\\f.txt", 2);
  dir.make_file(L"victim.txt", 3);
  repair_swap_dir = &dir;
  repair_writes.clear();
  // The judged file's real location, taken before the swap, is what the single owner write must
  // name.
  const auto judged = verify_real_location(dir.long_path(L"t\\f.txt"));
  const auto root = verify_real_location(dir.long_path(L"t"));
  ASSERT_TRUE(judged && root);
  ScopedRemoveApi api;
  api->open_for_delete = denying_open_for_delete;
  denials = 1;
  denied.clear();
  ScopedSecurityApi security;
  security->set_security_info = owner_then_swap;
  RemoveLog log;
  remove_one(pair_of(dir.path(L"t\\f.txt")), ObjectKind::File, 2, permanent_policy(), AllowedRoot(*root), log, true);
  // The access list's own open meets the link of victim.txt and refuses it as outside, so no
  // access-list write follows.
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
  EXPECT_EQ(repair_writes, std::vector<std::wstring>{L"owner " + *judged})
      << "the outside file's access list was written";
  EXPECT_EQ(count_notes<note::AccessGranted>(log.notes), 0u);
  // The name now leading to victim.txt is still there, and victim.txt too: neither the outside
  // file nor its new name was removed.
  EXPECT_TRUE(path_exists(dir.long_path(L"t\\f.txt"))) << "the name that now leads outside was deleted";
  EXPECT_TRUE(path_exists(dir.long_path(L"victim.txt")));
}

// A parent is given only for a long path form whose parent lies below the volume root, a drive
// letter or a UNC share; a file directly under the root, the root itself and a path without the
// long path prefix get none.
TEST(RemoveOne, ParentRepairOnlyBeyondTheVolumeRoot) {
  const struct {
    const wchar_t* path;
    const wchar_t* parent;  // null: no parent repair
  } cases[] = {
      {L"\\\\?\\C:\\dir\\file", L"\\\\?\\C:\\dir"},
      {L"\\\\?\\C:\\a\\b\\c", L"\\\\?\\C:\\a\\b"},
      {L"\\\\?\\C:\\file", nullptr},
      {L"\\\\?\\C:\\", nullptr},
      {L"\\\\?\\UNC\\srv\\share\\dir\\file", L"\\\\?\\UNC\\srv\\share\\dir"},
      {L"\\\\?\\unc\\srv\\share\\file", nullptr},
      {L"\\\\?\\UNC\\srv\\share", nullptr},
      {L"C:\\dir\\file", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    const auto parent = parent_for_repair(c.path);
    if (c.parent)
      EXPECT_EQ(parent, std::optional<WideString>(c.parent));
    else
      EXPECT_FALSE(parent.has_value());
  }
}

namespace {

std::optional<bool> never_critical(HANDLE) { return false; }
std::optional<bool> always_critical(HANDLE) { return true; }

}  // namespace

// Closing is allowed, yet Wine reports no holders, so nobody is asked: all three attempts fail
// with a sharing violation after at least 80 + 160 ms.
TEST(RemoveOne, FileHeldOpenFailsWithSharingViolationAfterTheRetries) {
  ScratchDir dir(L"remove-held");
  dir.make_file(L"held.txt", 1);
  // The helper process holds held.txt open; its first argument is passed through as given.
  WindowHelper helper(0, dir.path(L"held.txt"));
  ASSERT_TRUE(helper.running());
  RemoveLog log;
  const auto start = Clock::now();
  remove_one(pair_of(dir.path(L"held.txt")), ObjectKind::File, 1, permanent_policy(true), std::nullopt, log, true);
  EXPECT_GE(elapsed_ms(start), 80 + 160);
  ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(log.failures[0].message, error_message(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(log.failures[0].holders.empty()) << "Wine's Restart Manager lists nobody";
  EXPECT_TRUE(path_exists(dir.long_path(L"held.txt")));
}

// The helper keeps the file open and closes it when asked; ScriptedHolders supplies it as the
// holder and reports it alive while its process runs.
TEST(RemoveOne, HolderWithAWindowIsAskedToCloseAndTheNextAttemptRemoves) {
  ScratchDir dir(L"remove-close");
  dir.make_file(L"held.txt", 1);
  WindowHelper helper(1, dir.path(L"held.txt"));
  ASSERT_TRUE(helper.running());
  ScopedRemoveApi api;
  api->is_process_critical = never_critical;
  ScriptedHolders holders({{"helper app", helper.pid(), false, true}}, [&] { return helper.running(); });
  RemoveLog log;
  // The request to close lets a later attempt succeed, counted as one file of one byte.
  remove_one(pair_of(dir.path(L"held.txt")), ObjectKind::File, 1, permanent_policy(true), std::nullopt, log, true);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_FALSE(path_exists(dir.long_path(L"held.txt")));
  EXPECT_EQ(log.tally, (Tally{1, 0, 0, 1}));
  // A slow helper may be asked again in a later attempt.
  ASSERT_GE(count_notes<note::CloseRequested>(log.notes), 1u);
  // The first note must be the close request naming the scripted holder and its pid.
  const auto& requested = std::get<note::CloseRequested>(log.notes[0]);
  EXPECT_EQ(requested.app_name, "helper app");
  EXPECT_EQ(requested.pid, helper.pid());
}

// The holders here are refused the request to close; the test runs one case each and checks that
// nobody is asked and both helpers keep running.
TEST(RemoveOne, HoldersThatMustNotBeAskedToClose) {
  ScratchDir dir(L"remove-not-asked");
  dir.make_file(L"held.txt", 1);
  dir.make_file(L"held-by-explorer.txt", 1);
  WindowHelper helper(1, dir.path(L"held.txt"));
  // Explorer is judged by its image's file name, in any letter case.
  ASSERT_TRUE(CopyFileW((program_folder() + L"\\vorn-window-helper.exe").c_str(), dir.long_path(L"ExPlOrEr.EXE").c_str(), TRUE));
  WindowHelper explorer(1, dir.path(L"held-by-explorer.txt"), dir.path(L"ExPlOrEr.EXE"));
  ASSERT_TRUE(helper.running());
  ASSERT_TRUE(explorer.running());
  // With closing allowed, the pauses are 400 ms then 800 ms on top of the 80 and 160 ms back-offs,
  // 1440 ms even when nobody is asked; without it only 240 ms.
  const struct {
    const char* what;
    const wchar_t* file;
    LockingProcess holder;
    bool critical;
    bool close_locks;
    long long min_ms;
  } cases[] = {
      {"Explorer", L"held-by-explorer.txt", {"Windows Explorer", explorer.pid(), false, true}, false, true,
       400 + 80 + 800 + 160},
      {"a critical process", L"held.txt", {"helper", helper.pid(), false, true}, true, true, 1440},
      {"a service", L"held.txt", {"service", helper.pid(), true, false}, false, true, 1440},
      {"this process", L"held.txt", {"tests", GetCurrentProcessId(), false, true}, false, true, 1440},
      {"the system", L"held.txt", {"System", 4, false, true}, false, true, 1440},
      {"closing not allowed", L"held.txt", {"helper", helper.pid(), false, true}, false, false, 80 + 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRemoveApi api;
    api->is_process_critical = c.critical ? always_critical : never_critical;
    // The holder is always reported alive, so no case can succeed by the holder leaving.
    ScriptedHolders holders({c.holder}, [] { return true; });
    RemoveLog log;
    const auto start = Clock::now();
    remove_one(pair_of(dir.path(c.file)), ObjectKind::File, 1, permanent_policy(c.close_locks), std::nullopt, log,
               true);
    EXPECT_GE(elapsed_ms(start), c.min_ms);
    EXPECT_EQ(count_notes<note::CloseRequested>(log.notes), 0u);
    ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_SHARING_VIOLATION});
    // Each failure names exactly the scripted holder, even though it was not asked to close.
    EXPECT_EQ(log.failures[0].holders, std::vector<LockingProcess>{c.holder});
    EXPECT_TRUE(helper.running());
    EXPECT_TRUE(explorer.running());
  }
}

// A holder that ignores requests to close, so every attempt meets the lock, is asked again and
// fails.
TEST(RemoveOne, LockWaitsAreBoundedAndEveryAttemptAsksAgain) {
  ScratchDir dir(L"remove-lock-bounds");
  dir.make_file(L"held.txt", 1);
  // A holder whose window stays open, so every attempt meets the lock and asks again.
  WindowHelper helper(1, dir.path(L"held.txt"), {}, CloseRequests::Ignored);
  ASSERT_TRUE(helper.running());
  // Static so the captureless open stub can count; reset before each case, it must equal the
  // attempts made.
  static int opens = 0;
  ScopedRemoveApi api;
  api->is_process_critical = never_critical;
  api->open_for_delete = [](const WideString& path) {
    ++opens;
    return open_for_delete(path);
  };
  const LockingProcess holder{"stubborn helper", helper.pid(), false, true};
  ScriptedHolders holders({holder}, [] { return true; });
  // pauses_ms follows the pattern the cases show: after attempt k, a back-off of 80·k ms, plus,
  // with closing allowed, a lock wait of 400 ms then 800 ms capped by the policy's lock wait.
  const struct {
    const char* what;
    std::uint32_t attempts;
    Duration lock_wait;
    bool close_locks;
    long long pauses_ms;  // what the attempts wait in all
  } cases[] = {
      {"three attempts asking to close", 3, {5, 0}, true, 400 + 80 + 800 + 160},
      {"three attempts without asking", 3, {5, 0}, false, 80 + 160},
      {"the lock wait caps each wait", 6, {0, 100'000'000}, true, 5 * 100 + 80 * (1 + 2 + 3 + 4 + 5)},
      {"a single attempt fails at once", 1, {5, 0}, true, 0},
      {"five attempts", 5, {5, 0}, false, 80 * (1 + 2 + 3 + 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opens = 0;
    RemoveLog log;
    const auto start = Clock::now();
    remove_one(pair_of(dir.path(L"held.txt")), ObjectKind::File, 1,
               RemovePolicy{c.lock_wait, c.attempts, true, c.close_locks, false}, std::nullopt, log, true);
    const auto ms = elapsed_ms(start);
    EXPECT_GE(ms, c.pauses_ms);
    // The upper bound allows two seconds beyond the expected pauses, so a wait that ignores its
    // cap fails the case.
    EXPECT_LE(ms, c.pauses_ms + 2'000);
    EXPECT_EQ(opens, static_cast<int>(c.attempts));
    // One CloseRequested note per attempt when closing is allowed, none otherwise.
    EXPECT_EQ(count_notes<note::CloseRequested>(log.notes), c.close_locks ? c.attempts : 0u);
    ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(log.failures[0].holders, std::vector<LockingProcess>{holder});
  }
  EXPECT_TRUE(helper.running());
  EXPECT_TRUE(path_exists(dir.long_path(L"held.txt")));
}

// In preview a read-only file stays and gets no notes; the last argument alone decides whether it
// is counted.
TEST(RemoveOne, PreviewTouchesNothing) {
  ScratchDir dir(L"remove-one-preview");
  dir.make_file(L"f.txt", 5, FILE_ATTRIBUTE_READONLY);
  const struct {
    bool count;
    Tally tally;
  } cases[] = {{true, {1, 0, 0, 5}}, {false, {}}};
  for (const auto& c : cases) {
    RemoveLog log;
    remove_one(pair_of(dir.path(L"f.txt")), ObjectKind::File, 5, preview_policy(), std::nullopt, log, c.count);
    EXPECT_EQ(log.tally, c.tally);
    EXPECT_TRUE(log.notes.empty());
    EXPECT_TRUE(path_exists(dir.long_path(L"f.txt")));
  }
}

// kind_of gives the object's kind and size, size 0 for a folder, and no kind with size 0 when
// nothing exists.
TEST(RemoveParts, KindOfReadsTheObjectItself) {
  ScratchDir dir(L"remove-kind");
  dir.make_file(L"f.bin", 4096);
  dir.make_dir(L"d");
  const struct {
    const wchar_t* name;
    std::optional<ObjectKind> kind;
    std::uint64_t size;
  } cases[] = {{L"f.bin", ObjectKind::File, 4096}, {L"d", ObjectKind::Directory, 0}, {L"none", std::nullopt, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.name));
    const KindAndSize k = kind_of(dir.long_path(c.name));
    EXPECT_EQ(k.kind, c.kind);
    EXPECT_EQ(k.size, c.size);
  }
}

// Folders and links are counted by number only, so their 99-byte sizes stay out of the byte total
// of 10 + 5 = 15.
TEST(RemoveParts, CountsAndFailures) {
  RemoveLog log;
  count_object(log, ObjectKind::File, 10);
  count_object(log, ObjectKind::Directory, 99);
  count_object(log, ObjectKind::Link, 99);
  count_object(log, ObjectKind::File, 5);
  EXPECT_EQ(log.tally, (Tally{2, 1, 1, 15}));

  // push_failure stores the path as text, the message for the code and the holders; 32 is
  // ERROR_SHARING_VIOLATION.
  push_failure(log, L"C:\\x\\y", ERROR_SHARING_VIOLATION, {{"app", 42, false, true}});
  ASSERT_EQ(log.failures.size(), 1u);
  EXPECT_EQ(log.failures[0].path, "C:\\x\\y");
  EXPECT_EQ(log.failures[0].message, "file is open in another program");
  EXPECT_EQ(log.failures[0].holders.size(), 1u);
  EXPECT_EQ(log.failures[0].code, 32u);
}

// A holder whose pid equals the second argument is refused, as is pid 4 and one whose last flag is
// false; pid 5 is allowed.
TEST(RemoveParts, WhoMayBeAskedToClose) {
  EXPECT_TRUE(may_request_close({"a", 100, false, true}, 50));
  EXPECT_FALSE(may_request_close({"a", 100, false, false}, 50));
  EXPECT_FALSE(may_request_close({"a", 50, false, true}, 50));
  EXPECT_FALSE(may_request_close({"a", 4, false, true}, 50));
  EXPECT_TRUE(may_request_close({"a", 5, false, true}, 50));
  // Only the last path component counts, compared whole and in any letter case: a longer name or
  // explorer.exe as a folder does not match.
  EXPECT_TRUE(is_explorer_image(L"C:\\Windows\\EXPLORER.EXE"));
  EXPECT_TRUE(is_explorer_image(L"explorer.exe"));
  EXPECT_FALSE(is_explorer_image(L"C:\\Windows\\explorer.exe.bak"));
  EXPECT_FALSE(is_explorer_image(L"C:\\explorer.exe\\other.exe"));
}
