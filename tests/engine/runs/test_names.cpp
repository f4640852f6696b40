// Which object a name stands for, where the folders hold what Windows never would side by
// side: entries that differ only in letter case or share a short name, names that end in a dot
// or a space, and links among them (tests/support/make-name-fixtures.sh makes them on the Linux
// side; Wine opens what such a link leads to even when asked for the link itself).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

#include "engine/base/error.h"
#include "engine/names/handle.h"
#include "engine/names/listing.h"
#include "engine/objects/reboot.h"
#include "engine/objects/removal_support.h"
#include "engine/objects/scan.h"
#include "engine/runs/removal_job.h"
#include "engine/runs/scan_job.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// A path of one copy of the fixture: `C:\vorn-names\KIND-MODE\RELATIVE`.
std::wstring fixture(std::wstring_view kind, std::wstring_view mode, std::wstring_view relative = {}) {
  std::wstring path = L"C:\\vorn-names\\" + std::wstring(kind) + L"-" + std::wstring(mode);
  if (!relative.empty()) path += L"\\" + std::wstring(relative);
  return path;
}

std::wstring long_form(const std::wstring& display) { return L"\\\\?\\" + display; }

// The path and code of each failure, in path order.
using Failures = std::vector<std::pair<Text, std::uint32_t>>;
Failures failures_of(const TargetReport& report) {
  Failures out;
  for (const auto& f : report.failures) out.emplace_back(f.path, f.code);
  std::ranges::sort(out);
  return out;
}

Failures outside_tree(std::initializer_list<std::wstring> paths) {
  Failures out;
  for (const auto& path : paths) out.emplace_back(wide_to_text(path), code_outside_allowed_tree);
  std::ranges::sort(out);
  return out;
}

struct Mode {
  const wchar_t* name;  // the fixture copy it works on
  RemovalOptions options;
};

std::vector<Mode> removal_modes() {
  RemovalOptions permanent;
  permanent.permanent = true;
  RemovalOptions bin_failure;
  bin_failure.permanent_on_bin_failure = true;
  RemovalOptions reboot;
  reboot.reboot = true;
  return {{L"permanent", permanent}, {L"bin-failure", bin_failure}, {L"reboot", reboot}};
}

// One target through the scan and the removal run, as the GUI and the driver take it.
TargetReport run_one(const std::wstring& path, const RemovalOptions& options) {
  const RemovalReport report = run_removal(scan_targets({path}, 20'000), options);
  EXPECT_EQ(report.results.size(), 1u) << wide_to_text(path);
  return report.results.empty() ? TargetReport{} : report.results[0];
}

std::vector<std::wstring> sorted_names(const std::wstring& display) {
  auto names = child_names(long_form(display));
  std::ranges::sort(names);
  return names;
}

// The short name that the listing gives an entry of the folder.
std::wstring short_name_of(const std::wstring& folder, std::wstring_view name) {
  const auto entries = list_names(long_form(folder));
  if (!entries) return {};
  const auto entry = std::ranges::find(*entries, name, &EntryNames::name);
  return entry == entries->end() ? std::wstring{} : entry->short_name;
}

// The scheduled deletions in the pending rename list, as display paths.
std::vector<std::wstring> scheduled(const PendingRenamesSetAside& pending) {
  std::vector<std::wstring> paths;
  const auto value = pending.stored();
  if (!value) return paths;
  const auto strings = parse_multi_sz(value->bytes);
  if (!strings) return paths;
  for (std::size_t i = 0; i < strings->size(); i += 2) paths.push_back((*strings)[i].substr(4));
  std::ranges::sort(paths);
  return paths;
}

}  // namespace

// `DD` could stand for the folder `Dd` or for the link `dD` beside it, and Wine's lookup takes
// whichever it lists first: a target below such a component is refused, at any depth and by a
// short name that two entries share, and nothing on either side is touched.
TEST(AmbiguousMiddle, ATargetBelowAComponentTwoEntriesCouldMeanFailsClosed) {
  if (!running_under_wine()) GTEST_SKIP() << "the twins are made on the Linux side";
  for (const Mode& mode : removal_modes()) {
    SCOPED_TRACE(wide_to_text(mode.name));
    PendingRenamesSetAside pending;
    const std::wstring base = fixture(L"ambiguous", mode.name);
    const auto before = snapshot_tree(long_form(base));
    const std::wstring shared_short = short_name_of(base, L"longfolder");
    ASSERT_FALSE(shared_short.empty());
    ASSERT_EQ(shared_short, short_name_of(base, L"LongFolder")) << "the twins share one short name";
    for (const std::wstring& target : {base + L"\\DD\\sub", base + L"\\DD\\sub\\f1.txt", base + L"\\dd\\sub",
                                       base + L"\\" + shared_short + L"\\sub"}) {
      SCOPED_TRACE(wide_to_text(target));
      const TargetReport report = run_one(target, mode.options);
      EXPECT_EQ(failures_of(report), outside_tree({target}));
      EXPECT_EQ(report.tally, Tally{});
    }
    EXPECT_EQ(snapshot_tree(long_form(base)), before);
    EXPECT_TRUE(scheduled(pending).empty());
  }
}

// The scan shows such a target as one item that it never enters, while a middle component that
// only one entry stands for, the link written exactly among them, is followed.
TEST(AmbiguousMiddle, TheScanEntersOnlyWhatOneEntryStandsFor) {
  if (!running_under_wine()) GTEST_SKIP() << "the twins are made on the Linux side";
  const std::wstring base = fixture(L"ambiguous", L"scan");
  const struct {
    const wchar_t* relative;
    std::uint64_t files, links;
  } cases[] = {
      {L"DD\\sub", 0, 1},
      {L"Dd\\sub", 3, 0},
      {L"dD\\sub", 3, 0},
      {L"DD\\sub\\f1.txt", 0, 1},
      {L"LONGFOLDER\\sub", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    const auto targets = scan_targets({base + L"\\" + c.relative}, 20'000);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].stats.files, c.files);
    EXPECT_EQ(targets[0].stats.links, c.links);
    EXPECT_EQ(targets[0].stats.dirs, 0u);
  }
}

// A folder whose name ends in a dot or a space, and one inside it, go whole in every mode: Wine
// drops the dot from the final paths of both and of everything in them. The link `x.` beside
// its destination `x` is still refused, and `D` goes while its twin `d` stays whole.
TEST(NameEnds, FoldersEndingInADotOrASpaceGoWholeWhileTheirTwinsStay) {
  if (!running_under_wine()) GTEST_SKIP() << "the names are made on the Linux side";
  for (const Mode& mode : removal_modes()) {
    SCOPED_TRACE(wide_to_text(mode.name));
    PendingRenamesSetAside pending;
    const std::wstring dots = L"\\\\?\\" + fixture(L"dots", mode.name);
    const std::wstring exact = fixture(L"exact", mode.name);
    const struct {
      std::wstring target;
      Tally tally;
      Failures failures;
    } cases[] = {
        {dots + L"\\dotname.", Tally{4, 1, 0, 23}, {}},
        {dots + L"\\spacename ", Tally{4, 1, 0, 23}, {}},
        {dots + L"\\x.", Tally{}, outside_tree({fixture(L"dots", mode.name, L"x.")})},
        {exact + L"\\D", Tally{1, 0, 0, 5}, {}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(wide_to_text(c.target));
      const TargetReport report = run_one(c.target, mode.options);
      EXPECT_EQ(failures_of(report), c.failures);
      EXPECT_EQ(report.tally, c.tally);
    }
    if (mode.options.reboot) {
      std::vector<std::wstring> expected = {exact + L"\\D", exact + L"\\D\\f1.txt"};
      for (const std::wstring folder : {L"dotname.", L"spacename "}) {
        const std::wstring at = dots.substr(4) + L"\\" + folder;
        const std::wstring inner = folder == L"dotname." ? L"\\inner." : L"\\inner ";
        for (const wchar_t* item : {L"", L"\\f1.txt", L"\\f2.txt", L"\\f3.txt"}) expected.push_back(at + item);
        expected.push_back(at + inner);
        expected.push_back(at + inner + L"\\f4.txt");
      }
      std::ranges::sort(expected);
      EXPECT_EQ(scheduled(pending), expected);
      ASSERT_TRUE(restart_as_at_next_start());
    } else {
      // Wine's restart carries the list out by names that lose a trailing dot or space, so
      // there the list above is what shows that the folders would go.
      EXPECT_EQ(sorted_names(dots.substr(4)), (std::vector<std::wstring>{L"x", L"x."}));
    }
    EXPECT_EQ(child_names(dots + L"\\x"), std::vector<std::wstring>{L"keep.txt"});
    EXPECT_EQ(sorted_names(exact), std::vector<std::wstring>{L"d"});
    EXPECT_EQ(child_names(long_form(exact + L"\\d")), std::vector<std::wstring>{L"f2.txt"});
  }
}

TEST(NameEnds, TheScanCountsWhatTheFoldersHold) {
  if (!running_under_wine()) GTEST_SKIP() << "the names are made on the Linux side";
  const std::wstring dots = L"\\\\?\\" + fixture(L"dots", L"scan");
  const auto targets = scan_targets({dots + L"\\dotname.", dots + L"\\spacename ", dots + L"\\x."}, 20'000);
  ASSERT_EQ(targets.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(targets[i].path);
    EXPECT_EQ(targets[i].stats.files, 4u);
    EXPECT_EQ(targets[i].stats.dirs, 1u);
    EXPECT_EQ(targets[i].stats.links, 0u);
    EXPECT_EQ(targets[i].stats.bytes, 23u);
  }
  EXPECT_EQ(targets[2].stats.links, 1u);
  EXPECT_EQ(targets[2].stats.files + targets[2].stats.dirs + targets[2].stats.bytes, 0u);
}

// A preview makes every check of the run that only reads, so for each tree with links inside
// it reports what the run then does: the same failures and the same counts, side by side, in
// every mode. The twin folder holds `x` and `y.txt` beside the links `X` and `Y.txt` that lead
// outside: after `x` and `y.txt` have gone, opening their names reaches the links' destinations,
// which shows that they have gone, not that they stayed.
TEST(PreviewAndRun, AgreeOnEveryTreeWithLinksInside) {
  if (!running_under_wine()) GTEST_SKIP() << "the links are made on the Linux side";
  for (const Mode& mode : removal_modes()) {
    SCOPED_TRACE(wide_to_text(mode.name));
    PendingRenamesSetAside pending;
    const auto at = [&](std::wstring_view relative) { return fixture(L"agree", mode.name, relative); };
    const auto victim_before = snapshot_tree(long_form(at(L"victim")));
    const auto sib_before = snapshot_tree(long_form(at(L"loops\\sib")));
    const struct {
      const wchar_t* target;
      Tally tally;
      Failures failures;
    } cases[] = {
        {L"filelink", Tally{}, outside_tree({at(L"filelink")})},
        {L"dirlink", Tally{}, outside_tree({at(L"dirlink")})},
        {L"folder", Tally{1, 0, 0, 5}, outside_tree({at(L"folder\\inner")})},
        {L"within", Tally{1, 0, 0, 1}, outside_tree({at(L"within\\self")})},
        {L"loops\\target", Tally{3, 1, 0, 11},
         outside_tree({at(L"loops\\target\\l_self"), at(L"loops\\target\\l_parent"), at(L"loops\\target\\l_sib"),
                       at(L"loops\\target\\l_file")})},
        {L"twin\\T", Tally{1, 1, 0, 10}, outside_tree({at(L"twin\\T\\X"), at(L"twin\\T\\Y.txt")})},
    };
    RemovalOptions preview = mode.options;
    preview.dry_run = true;
    for (const auto& c : cases) {
      SCOPED_TRACE(wide_to_text(c.target));
      const TargetReport previewed = run_one(at(c.target), preview);
      const TargetReport removed = run_one(at(c.target), mode.options);
      EXPECT_EQ(failures_of(previewed), failures_of(removed));
      EXPECT_EQ(previewed.tally, removed.tally);
      EXPECT_EQ(failures_of(removed), c.failures);
      EXPECT_EQ(removed.tally, c.tally);
    }
    EXPECT_EQ(snapshot_tree(long_form(at(L"victim"))), victim_before);
    EXPECT_EQ(snapshot_tree(long_form(at(L"loops\\sib"))), sib_before);
    if (!mode.options.reboot) {
      EXPECT_EQ(sorted_names(at(L"twin\\T")), (std::vector<std::wstring>{L"X", L"Y.txt"}));
      EXPECT_EQ(sorted_names(at(L"folder")), std::vector<std::wstring>{L"inner"});
    }
  }
}

// An open that answers "not found" is believed only when the folder, listed afterwards, no
// longer holds the name; a lookup can miss an object that is there, while a link that differs
// from it in letter case comes and goes beside it.
TEST(AlreadyGone, OnlyWhatItsFolderNoLongerListsHasGone) {
  ScratchDir dir(L"gone-listing");
  dir.make_file(L"Folder\\A Long File Name.text", 1);
  wchar_t shortened[1024];
  const DWORD n = GetShortPathNameW(dir.long_path(L"Folder\\A Long File Name.text").c_str(), shortened, 1024);
  struct Case {
    std::wstring long_path;
    bool gone;
  };
  std::vector<Case> cases = {
      {dir.long_path(L"Folder\\A Long File Name.text"), false},
      {dir.long_path(L"FOLDER\\a long file name.TEXT"), false},
      {dir.long_path(L"Folder\\missing.txt"), true},
      {dir.long_path(L"Missing\\A Long File Name.text"), true},
  };
  if (n > 0 && n < 1024) cases.push_back({std::wstring(shortened, n), false});
  // Wine lists no link whose destination has gone, so there it has gone with it.
  if (running_under_wine()) cases.push_back({L"\\\\?\\C:\\vorn-names\\dangling", true});
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.long_path));
    EXPECT_EQ(is_gone_from_listing(c.long_path), c.gone);
  }
}

// Every open for deletion answers "not found" here, as it may while a twin link flickers: the
// objects that are still listed fail with that code and stay, and only a missing one is noted
// as gone.
TEST(AlreadyGone, AMissedObjectThatIsStillListedFailsAndStays) {
  ScratchDir dir(L"gone-missed");
  dir.make_file(L"T\\a.txt", 1);
  dir.make_file(L"T\\b.txt", 2);
  ScopedRemoveApi api;
  api->open_for_delete = [](const WideString&) -> std::expected<FileHandle, std::uint32_t> {
    return std::unexpected(std::uint32_t{ERROR_FILE_NOT_FOUND});
  };
  const RemoveLog tree = remove_target(pair_of(dir.path(L"T")), removal_policy(RemovalOptions{}, false));
  EXPECT_EQ(failure_codes(tree), (std::vector<std::uint32_t>{ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND}));
  EXPECT_EQ(count_notes<note::AlreadyGone>(tree.notes), 0u);
  EXPECT_EQ(tree.tally, Tally{});
  EXPECT_EQ(child_names(dir.long_path(L"T")).size(), 2u);

  const struct {
    const wchar_t* relative;
    std::size_t failures, gone;
  } cases[] = {
      {L"T\\a.txt", 1, 0},
      {L"t\\A.TXT", 1, 0},
      {L"T\\missing.txt", 0, 1},
      {L"missing\\a.txt", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    RemoveLog log;
    remove_one(pair_of(dir.path(c.relative)), ObjectKind::File, 1, removal_policy(RemovalOptions{}, false),
               AllowedRoot(dir.long_path()), log, true);
    EXPECT_EQ(log.failures.size(), c.failures);
    EXPECT_EQ(count_notes<note::AlreadyGone>(log.notes), c.gone);
  }
  EXPECT_TRUE(path_exists(dir.long_path(L"T\\a.txt")));
}

// Drive letters have no twins: a target written with a lower-case one is the object it names
// at once, without the listing of its folder that a name in other letter case needs.
TEST(DriveLetter, ALowerCaseLetterNamesTheObjectWithoutListingItsFolder) {
  if (!running_under_wine()) GTEST_SKIP() << "the folder is made on the Linux side";
  const std::wstring object = L"\\\\?\\c:\\vorn-names\\flat\\19999";
  const auto handle = open_for_attributes(object);
  ASSERT_TRUE(handle.has_value());
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(list_names(L"\\\\?\\C:\\vorn-names\\flat").has_value());
  const auto one_listing = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(named_final_path(object, handle->get()), std::optional<std::wstring>(L"\\\\?\\C:\\vorn-names\\flat\\19999"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, one_listing) << "20 checks took longer than one listing";
}
