/*
 * Tests the listing and probing of folder entries. list_dir reads a folder's children up to a
 * limit, inspect_entry turns one listed child into an entry with its kind, size and issues, and
 * small handle helpers read attributes, reparse tags and standard information. Files are created
 * in scratch folders, while the link test relies on a path prepared outside it. inspect_entry is
 * given what the listing said about a child, and the tests check which fields come from the
 * listing, which from opening the entry itself, and in what order issues are reported.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/owned.h"
#include "engine/names/path.h"
#include "engine/objects/scan.h"
#include "support/scratch.h"

using namespace vorn;
using vorn::test::ScratchDir;

namespace {

std::vector<std::wstring> sorted_names(const Listing& listing) {
  std::vector<std::wstring> names;
  for (const auto& item : listing.items) names.push_back(item.name);
  // The order of a listing isn't relied on, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  return names;
}

PathPair pair_of(const std::wstring& path) {
  // EXPECT rather than ASSERT because the function returns a value; an empty pair is returned on
  // failure so the test goes on and fails on its own checks.
  auto pair = normalise_path(path);
  EXPECT_TRUE(pair);
  return pair ? *pair : PathPair{};
}

// Issue kinds with their payloads, as the driver prints them, for compact expectations.
std::vector<std::string> described(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    std::string d = issue_name(i);
    // Each issue is its name followed, for the four kinds that have a payload, by that payload: a
    // reserved component reads as "ReservedName aux.txt", a long path as "LongPath 240".
    std::visit(overloaded{[&](const issue::ReservedName& r) { d = format("{} {}", d, r.component); },
                          [&](const issue::LongPath& l) { d = format("{} {}", d, l.length); },
                          [&](const issue::Link& l) { d = format("{} {}", d, l.tag); },
                          [&](const issue::CannotRead& c) { d = format("{} {}", d, c.code); },
                          [](const auto&) {}},
               i);
    out.push_back(d);
  }
  return out;
}

}  // namespace

TEST(ListDir, LimitIsTestedBeforeTheAppend) {
  ScratchDir scratch(L"list-dir-limit");
  scratch.make_dir(L"three");
  for (const wchar_t* name : {L"a", L"b", L"c"}) scratch.make_file(std::wstring(L"three\\") + name);
  scratch.make_dir(L"empty");
  // The limit is checked before each item is added. With three files, limit 3 gives 3 items and no
  // truncation, limit 2 gives 2 and truncated, and limit 0 gives none and truncated. An empty
  // folder is not truncated even at limit 0, since no item had to be refused.
  const struct {
    const wchar_t* folder;
    std::uint64_t limit;
    size_t items;
    bool truncated;
  } cases[] = {
      {L"three", 3, 3, false}, {L"three", 2, 2, true},  {L"three", 0, 0, true},
      {L"three", no_listing_limit, 3, false}, {L"empty", 0, 0, false}, {L"empty", no_listing_limit, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.folder) + " limit " + std::to_string(c.limit));
    auto listing = list_dir(scratch.long_path(c.folder), c.limit);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->items.size(), c.items);
    EXPECT_EQ(listing->truncated, c.truncated);
  }
}

TEST(ListDir, NamesSizesAndAttributesComeFromTheListing) {
  ScratchDir scratch(L"list-dir-items");
  // This size needs more than 32 bits, so the listing must combine both halves of the file size.
  scratch.make_file(L"big.bin", 5'000'000'123ull);
  scratch.make_file(L"hidden.txt", 3, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  scratch.make_dir(L"sub");
  scratch.make_file(L"Ünïcødé имя", 1);
  // A folder path given with its trailing backslash lists the same children.
  auto listing = list_dir(scratch.long_path() + L"\\", no_listing_limit);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(sorted_names(*listing), (std::vector<std::wstring>{L"big.bin", L"hidden.txt", L"sub", L"Ünïcødé имя"}));
  for (const auto& item : listing->items) {
    SCOPED_TRACE(wide_to_text(item.name));
    if (item.name == L"big.bin") {
      EXPECT_EQ(item.size, 5'000'000'123ull);
    }
    if (item.name == L"hidden.txt") {
      EXPECT_EQ(item.size, 3u);
      // 0x3 is the read-only and hidden bits together, and both must come through from the
      // listing.
      EXPECT_EQ(item.attributes & 0x3, 0x3u);
    }
    if (item.name == L"sub") {
      EXPECT_TRUE(item.attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
}

TEST(ListDir, FailsWithTheCodeOfTheFirstCall) {
  ScratchDir scratch(L"list-dir-fail");
  scratch.make_file(L"file.txt");
  const struct {
    std::wstring folder;
    std::vector<std::uint32_t> codes;  // for a file Windows answers ERROR_DIRECTORY, Wine ERROR_INVALID_NAME
  } cases[] = {
      {scratch.long_path(L"missing"), {ERROR_PATH_NOT_FOUND}},
      {scratch.long_path(L"missing\\deeper"), {ERROR_PATH_NOT_FOUND}},
      {scratch.long_path(L"file.txt"), {ERROR_DIRECTORY, ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.folder));
    auto listing = list_dir(c.folder, no_listing_limit);
    ASSERT_FALSE(listing);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), listing.error()), c.codes.end()) << listing.error();
  }
}

TEST(InspectEntry, IssuesInTheirFixedOrder) {
  ScratchDir scratch(L"inspect-entry");
  // Reserved names and trailing dots exist only through the long form.
  scratch.make_dir(L"aux.txt\\inner");
  scratch.make_file(L"aux.txt\\inner\\f");
  scratch.make_file(L"all-attributes", 7, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  scratch.make_file(L"plain", 11);
  scratch.make_dir(L"folder");
  // Display paths of exactly 239 and 240 units.
  const std::wstring base = scratch.path() + L"\\";
  // The names are sized from the scratch path so that each whole display path is exactly 239 or
  // 240 units; only the longer one is reported as a long path.
  const std::wstring name239(239 - base.size(), L'n');
  const std::wstring name240(240 - base.size(), L'm');
  scratch.make_file(name239);
  scratch.make_file(name240);

  // Attribute issues come in a fixed order, ReadOnly, System, Hidden, so listed attributes of 0x7
  // give all three. A directory's size is 0 even when the listing gave 4096. A path under a
  // reserved component reports that component, not its own name.
  const struct {
    std::wstring relative;
    std::uint32_t listed_attributes;
    std::uint64_t listed_size;
    std::vector<std::string> issues;
    ObjectKind kind;
    std::uint64_t size;
  } cases[] = {
      {L"plain", FILE_ATTRIBUTE_ARCHIVE, 11, {}, ObjectKind::File, 11},
      {L"all-attributes", 0x7, 7, {"ReadOnly", "System", "Hidden"}, ObjectKind::File, 7},
      {L"aux.txt", FILE_ATTRIBUTE_DIRECTORY, 0, {"ReservedName aux.txt"}, ObjectKind::Directory, 0},
      {L"aux.txt\\inner\\f", 0, 0, {"ReservedName aux.txt"}, ObjectKind::File, 0},
      {L"folder", FILE_ATTRIBUTE_DIRECTORY, 4096, {}, ObjectKind::Directory, 0},
      {name239, 0, 0, {}, ObjectKind::File, 0},
      {name240, 0, 0, {"LongPath 240"}, ObjectKind::File, 0},
      // Vanished between listing and probe: only what the listing said.
      {L"gone", FILE_ATTRIBUTE_HIDDEN, 5, {"Hidden"}, ObjectKind::File, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    // Depth and name are passed through unchanged; the display path comes from the pair.
    auto entry = inspect_entry(pair_of(scratch.path(c.relative)), "name", 3, c.listed_attributes, c.listed_size);
    EXPECT_EQ(described(entry.issues), c.issues);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.depth, 3u);
    EXPECT_EQ(entry.name, "name");
    EXPECT_EQ(entry.display, scratch.path(c.relative));
    // No case here is a link, so no reparse tag is set.
    EXPECT_EQ(entry.reparse_tag, 0u);
  }
}

TEST(InspectEntry, ALinkKnownOnlyFromTheListingCarriesTagZero) {
  // Vanished before the probe: the listed attributes are all there is.
  auto entry = inspect_entry(pair_of(L"C:\\vorn-tests\\no-such-link"), "no-such-link", 0,
                             FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN, 0);
  // Hidden comes before the link issue; with no handle, the tag is the listing's, which is zero.
  EXPECT_EQ(described(entry.issues), (std::vector<std::string>{"Hidden", "Link 0"}));
  EXPECT_EQ(entry.kind, ObjectKind::Link);
  EXPECT_EQ(entry.reparse_tag, 0u);
  // In this case, neither the hidden attribute nor the link counts as a non-attribute issue.
  EXPECT_FALSE(has_non_attribute_issue(entry.issues));
}

TEST(InspectEntry, LinkTagFromTheOpenedHandleReplacesTheListedOne) {
  if (vorn::test::running_under_wine())
    GTEST_SKIP() << "Wine reports the target's attributes, without a reparse tag, for a handle opened as the link";
  // This link must already exist on the test machine; nothing here creates it.
  auto entry = inspect_entry(pair_of(L"C:\\vorn-links\\to-folder"), "to-folder", 0,
                             FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0);
  EXPECT_EQ(entry.kind, ObjectKind::Link);
  ASSERT_NE(entry.reparse_tag, 0u);
  // The only issue is the link with the tag read from the handle, since the listed attributes
  // carry no hidden bit.
  EXPECT_EQ(described(entry.issues), (std::vector<std::string>{"Link " + std::to_string(entry.reparse_tag)}));
  EXPECT_TRUE(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(InspectEntry, AFileHeldWithoutShareDeleteCannotBeRead) {
  ScratchDir scratch(L"inspect-held");
  scratch.make_file(L"held.txt", 4);
  // The file is opened without FILE_SHARE_DELETE and held until the test ends, so inspect_entry's
  // own open of it fails.
  const FileHandle held(CreateFileW(scratch.long_path(L"held.txt").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  auto entry = inspect_entry(pair_of(scratch.path(L"held.txt")), "held.txt", 0, FILE_ATTRIBUTE_ARCHIVE, 4);
  // The failure code of that open becomes the CannotRead payload, and this issue does count as a
  // non-attribute one.
  EXPECT_EQ(described(entry.issues), (std::vector<std::string>{"CannotRead 32"}));
  EXPECT_TRUE(has_non_attribute_issue(entry.issues));
}

TEST(HandleProbes, AttributesTagsAndStandardInformation) {
  ScratchDir scratch(L"handle-probes");
  scratch.make_file(L"f", 1234, FILE_ATTRIBUTE_READONLY);
  auto handle = open_for_attributes(scratch.long_path(L"f"));
  ASSERT_TRUE(handle) << handle.error();
  auto tag = attribute_tag_info(handle->get());
  ASSERT_TRUE(tag);
  EXPECT_TRUE(tag->attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(tag->reparse_tag, 0u);
  FILE_STANDARD_INFO info{};
  // file_info_by_handle returns 0 on success and the Win32 error otherwise; a one-byte buffer is
  // too small for the structure and gives ERROR_BAD_LENGTH.
  EXPECT_EQ(file_info_by_handle(handle->get(), FileStandardInfo, &info, sizeof info), 0u);
  EXPECT_EQ(info.EndOfFile.QuadPart, 1234);
  EXPECT_EQ(file_info_by_handle(handle->get(), FileStandardInfo, &info, 1), static_cast<std::uint32_t>(ERROR_BAD_LENGTH));

  // The opener returns the Win32 error as its failure value.
  auto missing = open_for_delete(scratch.long_path(L"missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}
