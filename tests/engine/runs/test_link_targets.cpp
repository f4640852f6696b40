// Targets that are themselves links. Wine opens what a link leads to even when asked for the
// link itself, so the links that tests/support/make-link-targets.sh makes on the Linux side
// show every place where the engine must notice that it holds another object than the path
// names, and must then touch nothing behind the link.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

#include "engine/base/error.h"
#include "engine/names/handle.h"
#include "engine/names/protect.h"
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

// A path in one case folder of the fixture: filelink → victim\v.txt, dirlink → victim,
// folder\inner → victim\v.txt beside folder\plain.txt, and within\self → within beside
// within\a.txt.
std::wstring link_case(std::wstring_view name, std::wstring_view relative = {}) {
  std::wstring path = L"C:\\vorn-link-targets\\" + std::wstring(name);
  if (!relative.empty()) path += L"\\" + std::wstring(relative);
  return path;
}

std::wstring long_form(const std::wstring& display) { return L"\\\\?\\" + display; }

using Tree = std::map<std::wstring, TreeEntry>;

// Everything behind the links of a case, read before a run: the victim folder, and the twins
// folder, whose links stay beside what they lead to.
Tree victim_of(std::wstring_view name) {
  Tree tree;
  for (const wchar_t* folder : {L"victim", L"twins"})
    for (auto& [relative, entry] : snapshot_tree(long_form(link_case(name, folder))))
      tree.emplace(std::wstring(folder) + L"\\" + relative, std::move(entry));
  return tree;
}

Tree intact_victim_of(std::wstring_view name) {
  Tree tree = victim_of(name);
  EXPECT_EQ(tree[L"victim\\v.txt"].content, "behind the file link");
  EXPECT_EQ(tree[L"victim\\sub\\w.txt"].content, "behind the folder link");
  EXPECT_EQ(tree[L"twins\\d\\f1.txt"].content, "first twin file");
  EXPECT_EQ(tree[L"twins\\x"].content, "the lower-case file");
  EXPECT_EQ(tree[L"twins\\a\\x\\y.txt"].content, "inside the lower-case folder");
  return tree;
}

// The links of a case that lead to an object beside them whose name differs only in letter
// case or a trailing space.
constexpr const wchar_t* twin_links[] = {L"twins\\D", L"twins\\X", L"twins\\A\\x", L"twins\\x "};

// Whether the folder lists an entry of exactly that name: under Wine a lookup by name finds a
// twin that differs only in letter case.
bool listed(const std::wstring& display) {
  const std::size_t slash = display.rfind(L'\\');
  const auto names = child_names(long_form(display.substr(0, slash)));
  return std::ranges::find(names, display.substr(slash + 1)) != names.end();
}

// What a scan counted, the flag aside.
std::array<std::uint64_t, 4> counted(const ScanStats& stats) { return {stats.files, stats.dirs, stats.links, stats.bytes}; }

bool has_link_issue(const ScanEntry& entry) {
  return std::ranges::any_of(entry.issues, [](const Issue& i) { return std::holds_alternative<issue::Link>(i); });
}

// The path and code of each failure of a report or log.
using Failures = std::vector<std::pair<Text, std::uint32_t>>;
template <class WithFailures>
Failures failures_of(const WithFailures& result) {
  Failures out;
  for (const auto& f : result.failures) out.emplace_back(f.path, f.code);
  return out;
}

// The one failure of an object that the guard kept.
Failures outside_tree(const std::wstring& display) { return {{wide_to_text(display), code_outside_allowed_tree}}; }

// The short form of a path's last component, when the volume makes short names.
std::optional<std::wstring> short_form(const std::wstring& long_path) {
  wchar_t buffer[1024];
  const DWORD n = GetShortPathNameW(long_path.c_str(), buffer, 1024);
  if (n == 0 || n >= 1024) return std::nullopt;
  const std::wstring shortened(buffer, n);
  if (shortened == long_path) return std::nullopt;
  return shortened;
}

}  // namespace

TEST(NamedObject, TheObjectItselfPassesWhatALinkLeadsToDoesNot) {
  ScratchDir dir(L"named-object");
  dir.make_file(L"Folder\\A Long File Name.text", 3);
  dir.make_file(L"Folder\\trailing dots and spaces. .", 1);
  const bool links_followed = running_under_wine();
  struct Case {
    std::wstring long_path;
    bool named;
  };
  std::vector<Case> cases = {
      {dir.long_path(L"Folder"), true},
      {dir.long_path(L"Folder\\A Long File Name.text"), true},
      {dir.long_path(L"FOLDER\\a long file name.TEXT"), true},
      {dir.long_path(L"Folder\\trailing dots and spaces. ."), true},
      // A link on the way to the object is seen through, as the protection rules see through it.
      {long_form(link_case(L"names", L"dirlink\\v.txt")), true},
      {long_form(link_case(L"names", L"dirlink")), !links_followed},
      {long_form(link_case(L"names", L"filelink")), !links_followed},
      {long_form(link_case(L"names", L"folder\\inner")), !links_followed},
      // Its final path under Wine is that of the neighbour it leads to, the trailing dot dropped.
      {long_form(link_case(L"names", L"neighbour.")), !links_followed},
      // Beside what they lead to, in other letters or with a trailing space: the final path
      // differs from the written one only in letter case, or not at all once Wine dropped the space.
      {long_form(link_case(L"names", L"twins\\d")), true},
      {long_form(link_case(L"names", L"twins\\D")), !links_followed},
      {long_form(link_case(L"names", L"twins\\x")), true},
      {long_form(link_case(L"names", L"twins\\X")), !links_followed},
      {long_form(link_case(L"names", L"twins\\x ")), !links_followed},
      {long_form(link_case(L"names", L"twins\\a\\x")), true},
      {long_form(link_case(L"names", L"twins\\A")), true},
      {long_form(link_case(L"names", L"twins\\A\\x")), !links_followed},
      // Other letters where the folder holds no twin still name the object.
      {long_form(link_case(L"names", L"VICTIM\\V.TXT")), true},
      // `ab` and `AB` could both be meant: neither is.
      {long_form(link_case(L"names", L"twins\\Ab")), false},
  };
  // Windows volumes may make no short names; Wine always does.
  if (const auto shortened = short_form(dir.long_path(L"Folder\\A Long File Name.text")))
    cases.push_back({*shortened, true});
  else
    EXPECT_FALSE(running_under_wine()) << "no short name for the long one";
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.long_path));
    const auto handle = open_for_attributes(c.long_path);
    ASSERT_TRUE(handle.has_value()) << "cannot open, error " << handle.error();
    EXPECT_EQ(is_named_object(c.long_path, handle->get()), c.named);
  }
}

TEST(NamedObject, AFinalPathElsewhereIsAnotherObject) {
  ScratchDir dir(L"named-final");
  dir.make_file(L"a\\file.txt", 1);
  dir.make_file(L"sibling.txt", 1);
  const struct {
    const char* what;
    std::wstring long_path;
    std::wstring final;
    bool named;
  } cases[] = {
      {"written in other letters than its folder lists", dir.long_path(L"A\\FILE.TXT"), dir.long_path(L"a\\file.txt"),
       true},
      {"a final path in other letters than its folder lists", dir.long_path(L"a\\file.txt"),
       dir.long_path(L"A\\FILE.TXT"), false},
      {"a neighbour in the same folder", dir.long_path(L"sibling.txt"), dir.long_path(L"a"), false},
      {"the object's own folder", dir.long_path(L"a\\file.txt"), dir.long_path(L"a"), false},
      {"an object in another folder", dir.long_path(L"a\\file.txt"), dir.long_path(L"sibling.txt"), false},
      {"a name that its folder does not list", dir.long_path(L"a\\missing.txt"), dir.long_path(L"sibling.txt"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_named_object(c.long_path, c.final), c.named);
  }
}

// An object that a walk found lies where the walk's listing of its folder puts it, and that
// listing alone tells whether a final path without the name's trailing dots and spaces is the
// entry's own; nothing of the file system is read.
TEST(NamedObject, AnObjectAWalkFoundIsJudgedByTheWalksListing) {
  const std::wstring folder = L"\\\\?\\C:\\vorn-walked";
  const auto listing = [](std::initializer_list<const wchar_t*> names) {
    std::vector<ListedItem> items;
    for (const wchar_t* name : names) items.push_back({name, 0, 0});
    return items;
  };
  const struct {
    const char* what;
    std::vector<ListedItem> listed;
    std::wstring name, final;
    bool named;
  } cases[] = {
      {"where the walk found it", listing({L"x", L"x."}), L"x", folder + L"\\x", true},
      {"its trailing dot dropped", listing({L"x.", L"y"}), L"x.", folder + L"\\x", true},
      {"its trailing dots and spaces dropped", listing({L"x . "}), L"x . ", folder + L"\\x", true},
      {"a neighbour shortens to the same name", listing({L"x", L"x."}), L"x.", folder + L"\\x", false},
      {"one in other letters does", listing({L"X..", L"x."}), L"x.", folder + L"\\x", false},
      {"the shortened name in other letters", listing({L"x."}), L"x.", folder + L"\\X", false},
      {"the name in other letters", listing({L"x"}), L"x", folder + L"\\X", false},
      {"in another folder", listing({L"x."}), L"x.", L"\\\\?\\C:\\vorn-elsewhere\\x", false},
      {"a name of dots only", listing({L"..."}), L"...", folder, false},
      {"a listing without the name", listing({}), L"x.", folder + L"\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ListedFolder listed(c.listed);
    EXPECT_EQ(is_named_object(folder + L"\\" + c.name, c.final, &listed), c.named);
  }
}

// Inside a walk, each link beside what it leads to is a link, in the scan and in the collection
// for the next start alike.
TEST(LinkTarget, AWalkTellsTwinsApart) {
  if (!running_under_wine()) GTEST_SKIP() << "the twins are made on the Linux side";
  const std::wstring twins = link_case(L"scan", L"twins");
  const std::vector<std::string> links = {wide_to_text(twins + L"\\A\\x"), wide_to_text(twins + L"\\D"),
                                          wide_to_text(twins + L"\\X"), wide_to_text(twins + L"\\x ")};
  const auto targets = scan_targets({twins}, 20'000);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(counted(targets[0].stats), (std::array<std::uint64_t, 4>{4, 4, 4, 15 + 16 + 19 + 28}));
  std::vector<std::string> scanned_links;
  for (const auto& e : targets[0].entries)
    if (e.kind == ObjectKind::Link) scanned_links.push_back(wide_to_text(e.display));
  std::ranges::sort(scanned_links);
  EXPECT_EQ(scanned_links, links);

  RemoveLog log;
  const auto checked = verify_target(pair_of(twins), log);
  ASSERT_TRUE(checked);
  const auto items = collect_for_reboot(*checked, false, false, AllowedRoot(checked->long_path), log);
  std::vector<std::string> refused;
  for (const auto& f : log.failures) {
    EXPECT_EQ(f.code, code_outside_allowed_tree) << f.path;
    refused.push_back(f.path);
  }
  std::ranges::sort(refused);
  EXPECT_EQ(refused, links);
  std::vector<std::string> collected;
  for (const auto& item : items) collected.push_back(wide_to_text(item.pair.display_path.substr(twins.size())));
  std::ranges::sort(collected);
  EXPECT_EQ(collected, (std::vector<std::string>{"\\a", "\\a\\x", "\\a\\x\\y.txt", "\\d", "\\d\\f1.txt",
                                                 "\\d\\f2.txt", "\\x"}));
}

TEST(LinkTarget, ScanShowsOneLinkItemAndNeverEntersIt) {
  const Tree before = intact_victim_of(L"scan");
  std::vector<std::wstring> paths = {link_case(L"scan", L"dirlink"), link_case(L"scan", L"filelink")};
  if (running_under_wine())
    for (const wchar_t* link : twin_links) paths.push_back(link_case(L"scan", link));
  const auto targets = scan_targets(paths, 20'000);
  ASSERT_EQ(targets.size(), paths.size());
  for (const auto& t : targets) {
    SCOPED_TRACE(t.path);
    ASSERT_TRUE(t.pair.has_value());
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].pair, *t.pair);
    EXPECT_EQ(t.entries[0].kind, ObjectKind::Link);
    EXPECT_TRUE(t.entries[0].attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(has_link_issue(t.entries[0]));
    EXPECT_EQ(t.stats.links, 1u);
    EXPECT_EQ(t.stats.files + t.stats.dirs + t.stats.bytes, 0u);
    EXPECT_FALSE(t.stats.incomplete);
    EXPECT_EQ(t.method, RemovalMethod::Permanent) << "a link never goes to the Recycle Bin";
  }
  EXPECT_EQ(victim_of(L"scan"), before);
}

TEST(LinkTarget, TheFolderBesideItsTwinLinkScansAsItself) {
  if (!running_under_wine()) GTEST_SKIP() << "the twins are made on the Linux side";
  const auto targets = scan_targets({link_case(L"scan", L"twins\\d"), link_case(L"scan", L"twins\\a\\x")}, 20'000);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(counted(targets[0].stats), (std::array<std::uint64_t, 4>{2, 0, 0, 15 + 16}));
  EXPECT_EQ(counted(targets[1].stats), (std::array<std::uint64_t, 4>{1, 0, 0, 28}));
}

// Inside a target, an entry that leads elsewhere is one link: never walked, and nothing behind
// it counted, however often the links lead back into the tree.
TEST(LinkTarget, AScanNeverEntersALinkInsideTheTarget) {
  const auto start = std::chrono::steady_clock::now();
  const auto targets = scan_targets({L"C:\\vorn-link-targets\\loops\\target"}, 20'000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(targets.size(), 1u);
  const TargetSummary& t = targets[0];
  EXPECT_EQ(counted(t.stats), (std::array<std::uint64_t, 4>{3, 1, 4, 3 + 3 + 5}));
  EXPECT_FALSE(t.stats.incomplete);
  ASSERT_EQ(t.entries.size(), 8u);
  for (const auto& e : t.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.kind == ObjectKind::Link, e.name.starts_with("l_"));
    if (e.kind == ObjectKind::Link) {
      EXPECT_TRUE(has_link_issue(e));
      EXPECT_EQ(e.size, 0u);
    }
  }
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(LinkTarget, RemovalInEveryModeTouchesNothingBehindTheLink) {
  RemovalOptions permanent;
  permanent.permanent = true;
  RemovalOptions bin_then_permanent;
  bin_then_permanent.permanent_on_bin_failure = true;
  const struct {
    const wchar_t* fixture_case;
    RemovalOptions options;
  } modes[] = {{L"permanent", permanent}, {L"bin-failure", bin_then_permanent}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(wide_to_text(mode.fixture_case));
    const Tree before = intact_victim_of(mode.fixture_case);
    std::vector<std::wstring> links = {L"filelink", L"dirlink"};
    if (running_under_wine()) links.insert(links.end(), std::begin(twin_links), std::end(twin_links));
    for (const std::wstring& link : links) {
      SCOPED_TRACE(wide_to_text(link));
      const std::wstring path = link_case(mode.fixture_case, link);
      const RemovalReport report = run_removal(scan_targets({path}, 20'000), mode.options);
      ASSERT_EQ(report.results.size(), 1u);
      const TargetReport& result = report.results[0];
      if (running_under_wine()) {
        // Wine opened what the link leads to: the target fails, and the link stays with it.
        EXPECT_EQ(failures_of(result), outside_tree(path));
        EXPECT_EQ(result.tally, Tally{});
        EXPECT_TRUE(listed(path)) << "the link itself stays";
      } else {
        EXPECT_TRUE(result.failures.empty());
        EXPECT_FALSE(path_exists(long_form(path)));
      }
    }
    EXPECT_EQ(victim_of(mode.fixture_case), before);
  }
}

TEST(LinkTarget, NextStartRemovesNothingBehindALink) {
  if (!running_under_wine()) GTEST_SKIP() << "restarting Windows is not part of a test run";
  const Tree before = intact_victim_of(L"reboot");
  PendingRenamesSetAside pending;
  const std::wstring folder = link_case(L"reboot", L"folder");
  RemovalOptions reboot;
  reboot.reboot = true;
  std::vector<std::wstring> links = {link_case(L"reboot", L"filelink"), link_case(L"reboot", L"dirlink")};
  for (const wchar_t* link : twin_links) links.push_back(link_case(L"reboot", link));
  std::vector<std::wstring> paths = links;
  paths.push_back(folder);
  const RemovalReport report = run_removal(scan_targets(paths, 20'000), reboot);
  ASSERT_EQ(report.results.size(), paths.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(wide_to_text(links[i]));
    EXPECT_EQ(failures_of(report.results[i]), outside_tree(links[i]));
    EXPECT_EQ(report.results[i].tally, Tally{});
  }
  // In the folder only the plain file is scheduled: the link inside fails, so the folder stays.
  EXPECT_EQ(failures_of(report.results.back()), outside_tree(folder + L"\\inner"));
  EXPECT_EQ(report.results.back().tally, (Tally{1, 0, 0, 5}));
  const auto value = pending.stored();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->bytes, serialise_multi_sz({L"\\??\\" + folder + L"\\plain.txt", L""}));

  ASSERT_TRUE(restart_as_at_next_start());
  EXPECT_EQ(victim_of(L"reboot"), before);
  EXPECT_EQ(child_names(long_form(folder)), std::vector<std::wstring>{L"inner"});
  for (const auto& link : links) EXPECT_TRUE(listed(link)) << wide_to_text(link);
  EXPECT_FALSE(pending.stored().has_value()) << "the list was carried out and cleared";
}

// A preview makes the check of the real run, which only reads: a link target shows the failure
// that the run would meet, in every mode, and nothing behind it is counted.
TEST(LinkTarget, APreviewShowsTheFailureOfTheRun) {
  const Tree before = intact_victim_of(L"preview");
  RemovalOptions by_default;
  by_default.dry_run = true;
  RemovalOptions permanent = by_default;
  permanent.permanent = true;
  RemovalOptions reboot = by_default;
  reboot.reboot = true;
  std::vector<std::wstring> links = {link_case(L"preview", L"dirlink"), link_case(L"preview", L"filelink")};
  if (running_under_wine()) links.push_back(link_case(L"preview", L"twins\\D"));
  for (const RemovalOptions& options : {by_default, permanent, reboot}) {
    SCOPED_TRACE(options.reboot ? "at the next reboot" : options.permanent ? "permanent" : "default mode");
    // The folder beside the links is counted as before.
    std::vector<std::wstring> paths = links;
    paths.push_back(link_case(L"preview", L"victim"));
    const RemovalReport report = run_removal(scan_targets(paths, 20'000), options);
    ASSERT_EQ(report.results.size(), paths.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      SCOPED_TRACE(wide_to_text(links[i]));
      const TargetReport& result = report.results[i];
      EXPECT_TRUE(result.dry_run);
      if (running_under_wine()) {
        EXPECT_EQ(failures_of(result), outside_tree(links[i]));
        EXPECT_EQ(result.tally, Tally{});
      } else {
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(result.tally.links, 1u);
      }
    }
    EXPECT_TRUE(report.results.back().failures.empty());
    EXPECT_EQ(report.results.back().tally, (Tally{2, 1, 0, 20 + 22}));
  }
  EXPECT_EQ(victim_of(L"preview"), before);
}

// A folder whose path runs through a link is removed whole, with or without a trailing
// separator and through the short name of the link.
TEST(LinkTarget, AFolderBehindALinkedMiddleComponentGoesWhole) {
  const std::wstring middle = L"C:\\vorn-link-targets\\middle\\";
  const auto short_link = short_form(long_form(middle + L"middle-link"));
  ASSERT_TRUE(short_link.has_value() || !running_under_wine()) << "no short name for the link";
  std::vector<std::wstring> targets = {middle + L"middle-link\\inner\\"};
  if (short_link) targets.push_back(short_link->substr(4) + L"\\inner2\\");
  RemovalOptions permanent;
  permanent.permanent = true;
  for (const auto& target : targets) {
    SCOPED_TRACE(wide_to_text(target));
    const auto scanned = scan_targets({target}, 20'000);
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(counted(scanned[0].stats), (std::array<std::uint64_t, 4>{2, 1, 0, 3}));
    const RemovalReport report = run_removal(scanned, permanent);
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(failures_of(report.results[0]), Failures{});
    EXPECT_EQ(report.results[0].tally, (Tally{2, 1, 0, 3}));
  }
  EXPECT_EQ(child_names(long_form(middle + L"real-folder")),
            short_link ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"inner2"});
}

TEST(LinkTarget, ALinkInsideTheTargetFailsAlsoWhenItLeadsInsideIt) {
  const PathPair within = pair_of(link_case(L"within", L"within"));
  const std::wstring self = within.display_path + L"\\self";
  const auto root = verify_real_location(within.long_path);
  ASSERT_TRUE(root.has_value());
  RemoveLog collected;
  const auto items = collect_for_reboot(within, true, false, AllowedRoot(*root), collected);
  const RemoveLog removed = remove_target(within, removal_policy(RemovalOptions{}, false));
  EXPECT_FALSE(path_exists(within.long_path + L"\\a.txt"));
  if (running_under_wine()) {
    // Wine opened the folder itself for the link: the link fails and its folder stays.
    EXPECT_EQ(failures_of(collected), outside_tree(self));
    EXPECT_EQ(failures_of(removed), outside_tree(self));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].pair.display_path, within.display_path + L"\\a.txt");
    EXPECT_EQ(child_names(within.long_path), std::vector<std::wstring>{L"self"});
  } else {
    EXPECT_TRUE(collected.failures.empty());
    EXPECT_EQ(items.size(), 3u);
    EXPECT_TRUE(removed.failures.empty());
    EXPECT_FALSE(path_exists(within.long_path));
  }
}

TEST(CollectForReboot, EveryObjectIsCheckedAgainstTheRoot) {
  ScratchDir dir(L"reboot-admit");
  dir.make_file(L"allowed\\inside.txt", 1);
  dir.make_file(L"beside.txt", 2);
  const auto root = verify_real_location(dir.long_path(L"allowed"));
  ASSERT_TRUE(root.has_value());
  const struct {
    const wchar_t* target;
    std::size_t items;
    std::vector<std::uint32_t> failures;
  } cases[] = {
      {L"allowed\\inside.txt", 1, {}},
      {L"beside.txt", 0, {code_outside_allowed_tree}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.target));
    RemoveLog log;
    const auto items = collect_for_reboot(pair_of(dir.path(c.target)), true, false, AllowedRoot(*root), log);
    EXPECT_EQ(items.size(), c.items);
    EXPECT_EQ(failure_codes(log), c.failures);
  }
}

TEST(LinkTarget, OnWindowsALinkOpensAsItselfAndGoesAsALink) {
  if (running_under_wine()) GTEST_SKIP() << "Wine cannot make junctions and opens what a link leads to";
  ScratchDir dir(L"link-target-junction");
  dir.make_file(L"pointed\\sub\\keep.txt", 4);
  const std::wstring command = L"cmd /c mklink /j \"" + dir.path(L"junction") + L"\" \"" + dir.path(L"pointed") + L"\"";
  ASSERT_EQ(_wsystem(command.c_str()), 0);
  const PathPair junction = pair_of(dir.path(L"junction"));
  // The junction itself, and an object whose path goes through it.
  for (const auto& long_path : {junction.long_path, dir.long_path(L"junction\\sub\\keep.txt")}) {
    SCOPED_TRACE(wide_to_text(long_path));
    const auto handle = open_for_attributes(long_path);
    ASSERT_TRUE(handle.has_value());
    EXPECT_TRUE(is_named_object(long_path, handle->get()));
  }
  const auto targets = scan_targets({junction.display_path}, 20'000);
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(targets[0].entries.size(), 1u);
  EXPECT_EQ(targets[0].entries[0].kind, ObjectKind::Link);
  const RemoveLog log = remove_target(junction, removal_policy(RemovalOptions{}, false));
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(log.tally.links, 1u);
  EXPECT_FALSE(path_exists(junction.long_path));
  EXPECT_TRUE(path_exists(dir.long_path(L"pointed\\sub\\keep.txt")));
}
