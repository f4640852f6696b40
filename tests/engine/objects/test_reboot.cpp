/*
 * Tests scheduling objects for deletion at the next start through the machine's pending rename
 * list. It covers parsing and writing back the REG_MULTI_SZ pair list, NT-form sources, post-order
 * collection of a tree within an allowed root, and schedule_for_reboot from end to end.
 * PendingRenames sets the real list aside for each test, so each test starts without it and the
 * list is restored afterwards. Later tests exercise the named mutex that serialises reads and
 * writes of the list across processes: they swap its table through ScopedPendingListLock, hold it
 * from other threads and race two writer processes against it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/base/error.h"
#include "engine/base/owned.h"
#include "engine/names/protect.h"
#include "engine/objects/reboot.h"
#include "engine/objects/removal_support.h"
#include "engine/objects/scan.h"
#include "support/scratch.h"
#include "support/tree.h"
#include "support/window_helper_process.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Lays each UTF-16 unit out low byte first, as the registry stores it: L"a" becomes the bytes
// 0x61, 0x00.
std::vector<std::uint8_t> units_to_bytes(std::wstring_view units) {
  std::vector<std::uint8_t> bytes;
  for (wchar_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

using Strings = std::vector<std::wstring>;

}  // namespace

// A valid list holds an even number of strings, each pair a source and its destination (empty for
// a deletion), and may end with the empty string that terminates the list. An odd count is
// refused: a lone source followed by the terminator reads as one string, and a trailing string
// without its NUL is refused too.
TEST(PendingList, ParsesPairsAndRefusesWhatIsNotAList) {
  using namespace std::string_view_literals;
  const struct {
    const char* what;
    std::wstring_view units;
    std::optional<Strings> strings;  // absent: refused with 13
  } cases[] = {
      {"empty value", L""sv, Strings{}},
      {"only the list terminator", L"\0"sv, Strings{}},
      {"one deletion", L"\\??\\C:\\a\0\0\0"sv, Strings{L"\\??\\C:\\a", L""}},
      {"a rename then a deletion", L"\\??\\C:\\a\0\\??\\C:\\b\0\\??\\C:\\c\0\0\0"sv,
       Strings{L"\\??\\C:\\a", L"\\??\\C:\\b", L"\\??\\C:\\c", L""}},
      {"units beyond ASCII", L"\\??\\C:\\\u0436\u4e2d\0\0\0"sv, Strings{L"\\??\\C:\\\u0436\u4e2d", L""}},
      {"a pair without the list terminator", L"\\??\\C:\\a\0\\??\\C:\\b\0"sv, Strings{L"\\??\\C:\\a", L"\\??\\C:\\b"}},
      {"three strings without the list terminator", L"a\0b\0c\0"sv, std::nullopt},
      {"an empty list with an extra terminator", L"\0\0"sv, std::nullopt},
      {"a source whose destination is the terminator", L"\\??\\C:\\a\0\0"sv, std::nullopt},
      {"a last string without its NUL", L"\\??\\C:\\a\0\0b"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_multi_sz(units_to_bytes(c.units));
    if (c.strings) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, *c.strings);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), 13u);
    }
  }
  // Three bytes cannot be whole units, so an odd byte count is refused as well.
  const std::uint8_t odd[] = {'a', 0, 0};
  EXPECT_EQ(parse_multi_sz(odd).error(), 13u);
}

TEST(PendingList, WrittenBackWholeWithItsTerminator) {
  using namespace std::string_view_literals;
  const auto stored = units_to_bytes(L"\\??\\C:\\a\0\0\\??\\C:\\b\0\\??\\C:\\c\0\0"sv);
  // A parsed list serialises back to the identical bytes.
  EXPECT_EQ(serialise_multi_sz(*parse_multi_sz(stored)), stored);
  // A list that had lost its terminator keeps every entry and gets the terminator back.
  EXPECT_EQ(serialise_multi_sz(*parse_multi_sz(units_to_bytes(L"x\0y\0"sv))), units_to_bytes(L"x\0y\0\0"sv));
  EXPECT_EQ(serialise_multi_sz({}), units_to_bytes(L"\0"sv));
}

TEST(PendingList, SourcesInTheNtForm) {
  const struct {
    const wchar_t* long_path;
    const wchar_t* source;  // null: refused with 87
  } cases[] = {
      {L"\\\\?\\C:\\dir\\file", L"\\??\\C:\\dir\\file"},
      {L"\\\\?\\UNC\\srv\\share\\dir", L"\\??\\UNC\\srv\\share\\dir"},
      {L"\\\\?\\", L"\\??\\"},
      {L"C:\\dir\\file", nullptr},
      {L"\\\\.\\C:\\x", nullptr},
      {L"\\\\?", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.long_path));
    const auto source = nt_source(c.long_path);
    if (c.source)
      EXPECT_EQ(source, std::wstring(c.source));
    else
      EXPECT_EQ(source.error(), 87u);
  }
}

TEST(PendingList, ErrorCodesAndTallies) {
  // A registry error that carries no code maps to 13.
  EXPECT_EQ(io_error_code(RegistryError{5}), 5u);
  EXPECT_EQ(io_error_code(RegistryError{}), 13u);

  RemoveLog log;
  tally_items(log, {{{}, 100, true, ObjectKind::File},
                    {{}, 7, true, ObjectKind::Link},        // a link's size is never added
                    {{}, 9, true, ObjectKind::Directory},   // nor a folder's
                    {{}, 1000, false, ObjectKind::File},    // an uncounted item adds nothing
                    {{}, 0, false, ObjectKind::Directory}}); // the target's own folder
  // One file, one link and one folder are counted, but only the file's 100 bytes are added.
  EXPECT_EQ(log.tally, (Tally{1, 1, 1, 100}));
}

TEST(PendingList, ReadBackWithoutTheLastNewSourceIsAWriteFault) {
  // A key of the test's own: the machine's list takes no part.
  constexpr const wchar_t* scratch_key = L"Software\\vorn-tests-pending-read-back";
  // A scratch key under HKCU lets the read-back check run without touching the machine's list.
  RegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  using namespace std::string_literals;
  const struct {
    const char* what;
    Strings sources;
    std::uint32_t code;
  } cases[] = {
      {"every source comes back", {L"\\??\\C:\\a", L"\\??\\C:\\b"}, 0},
      // A NUL inside a source splits it in two when the value is read back, so the list that
      // comes back lacks the last source although the write went through.
      {"the last source does not come back", {L"\\??\\C:\\a\0b"s, L"\\??\\C:\\c\0d"s}, ERROR_WRITE_FAULT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the value.
    RegDeleteValueW(key.get(), pending_renames_value);
    EXPECT_EQ(append_pending_deletions(key.get(), c.sources), c.code);
    // Each source paired with an empty destination, serialised as written, embedded NULs included,
    // is what the registry must hold even when the call reports a fault.
    Strings written;
    for (const auto& source : c.sources) {
      written.push_back(source);
      written.emplace_back();
    }
    const auto value = read_registry_value(key.get(), pending_renames_value);
    ASSERT_TRUE(value.has_value() && value->has_value());
    EXPECT_EQ((*value)->bytes, serialise_multi_sz(written));
  }
  // The handle is closed before the key is deleted.
  key.reset();
  RegDeleteKeyW(HKEY_CURRENT_USER, scratch_key);
}

TEST(CollectForReboot, PostOrderWithTheTargetLast) {
  ScratchDir dir(L"reboot-collect");
  dir.make_dir(L"t\\a\\b");
  dir.make_file(L"t\\one.txt", 11);
  dir.make_file(L"t\\a\\two.txt", 22);
  dir.make_file(L"t\\a\\b\\three.txt", 33);
  const PathPair target = pair_of(dir.path(L"t"));
  const auto root = verify_real_location(target.long_path);
  ASSERT_TRUE(root.has_value());
  RemoveLog log;
  // The tree holds six objects: t, a, b and three files.
  const auto items = collect_for_reboot(target, true, false, AllowedRoot(*root), log);
  EXPECT_TRUE(log.failures.empty());
  ASSERT_EQ(items.size(), 6u);
  // Every object comes before the folder that holds it.
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = i + 1; j < items.size(); ++j)
      EXPECT_FALSE(items[j].pair.display_path.starts_with(items[i].pair.display_path + L"\\"))
          << wide_to_text(items[i].pair.display_path) << " before its content";
  EXPECT_EQ(items.back().pair, target);
  EXPECT_FALSE(items.back().counted);
  tally_items(log, items);
  // Three files of 11+22+33 = 66 bytes and the two inner folders; t itself is not counted.
  EXPECT_EQ(log.tally, (Tally{3, 2, 0, 66}));
}

TEST(CollectForReboot, FolderOutsideTheRootIsLeftOutWithItsAncestors) {
  ScratchDir dir(L"reboot-outside");
  dir.make_dir(L"allowed");
  dir.make_dir(L"elsewhere");
  dir.make_file(L"elsewhere\\f.txt", 1);
  const auto root = verify_real_location(pair_of(dir.path(L"allowed")).long_path);
  ASSERT_TRUE(root.has_value());
  RemoveLog log;
  // Collection refuses a folder outside the allowed root with code_outside_allowed_tree instead of
  // descending into it.
  const auto frame = open_collect_frame(pair_of(dir.path(L"elsewhere")), true, false, AllowedRoot(*root), log);
  EXPECT_TRUE(std::holds_alternative<frame::Failed>(frame));
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{code_outside_allowed_tree});
  // Without a root (a preview) nothing is checked.
  RemoveLog preview;
  EXPECT_TRUE(std::holds_alternative<DirFrame>(
      open_collect_frame(pair_of(dir.path(L"elsewhere")), true, true, std::nullopt, preview)));
  // A missing object yields Gone plus one AlreadyGone note, not a failure.
  EXPECT_TRUE(std::holds_alternative<frame::Gone>(
      open_collect_frame(pair_of(dir.path(L"missing")), true, false, AllowedRoot(*root), preview)));
  EXPECT_EQ(count_notes<note::AlreadyGone>(preview.notes), 1u);
}

namespace {

// The machine's pending list, set aside for each test and put back after it.
class PendingRenames : public ::testing::Test {
 protected:
  // The ASSERT ends only this helper, so callers carry on after a refused store unless they check
  // for failures themselves.
  void store(DWORD type, const std::vector<std::uint8_t>& bytes) { ASSERT_TRUE(pending_.store(type, bytes)); }
  std::optional<RegistryValue> stored() const { return pending_.stored(); }

  // Built before each test body and destroyed after it, so the machine's list is restored even
  // when an assertion ends the test early.
  PendingRenamesSetAside pending_;
};

std::wstring source_of(const ScratchDir& dir, std::wstring_view relative) {
  return L"\\??\\" + dir.path(relative);
}

}  // namespace

TEST_F(PendingRenames, FolderPairsAppendedAfterTheExistingOnes) {
  ScratchDir dir(L"reboot-append");
  dir.make_dir(L"t");
  dir.make_file(L"t\\first.txt", 5);
  dir.make_file(L"t\\second.txt", 6);
  const Strings existing{L"\\??\\C:\\old\\rename-me", L"\\??\\C:\\old\\new-name", L"\\??\\C:\\old\\gone", L""};
  const auto old_bytes = serialise_multi_sz(existing);
  store(REG_MULTI_SZ, old_bytes);

  // Expect one pair per file, in listing order, then one for the folder, each with an empty
  // destination; the tally is two files of 5+6 = 11 bytes.
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"t")), true, false);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(log.tally, (Tally{2, 0, 0, 11}));
  const auto value = stored();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<std::uint32_t>(REG_MULTI_SZ));
  // The old pairs stay byte for byte in front; only their list terminator moved to the end.
  ASSERT_GT(value->bytes.size(), old_bytes.size());
  // Everything but the old final NUL unit must still lead the new value.
  EXPECT_TRUE(std::equal(old_bytes.begin(), old_bytes.end() - 2, value->bytes.begin()));
  const auto listing = list_dir(dir.long_path(L"t"), no_listing_limit);
  ASSERT_TRUE(listing.has_value());
  Strings expected = existing;
  for (const auto& item : listing->items) {
    expected.push_back(source_of(dir, L"t\\" + item.name));
    expected.emplace_back();
  }
  expected.push_back(source_of(dir, L"t"));
  expected.emplace_back();
  EXPECT_EQ(value->bytes, serialise_multi_sz(expected));
  // Nothing is deleted now.
  EXPECT_TRUE(path_exists(dir.long_path(L"t\\first.txt")));
}

TEST_F(PendingRenames, MissingValueIsCreatedAndPreviewsLeaveItAlone) {
  ScratchDir dir(L"reboot-create");
  dir.make_file(L"f.bin", 42);
  // A preview counts what it would schedule, 42 bytes, but writes nothing.
  const RemoveLog preview = schedule_for_reboot(pair_of(dir.path(L"f.bin")), true, true);
  EXPECT_TRUE(preview.dry_run);
  EXPECT_EQ(preview.tally, (Tally{1, 0, 0, 42}));
  EXPECT_FALSE(stored().has_value());

  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.bin")), true, false);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(log.tally, (Tally{1, 0, 0, 42}));
  const auto value = stored();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->bytes, serialise_multi_sz({source_of(dir, L"f.bin"), L""}));

  // A missing target is noted as already gone and leaves the stored value unchanged.
  const RemoveLog gone = schedule_for_reboot(pair_of(dir.path(L"missing")), true, false);
  EXPECT_EQ(count_notes<note::AlreadyGone>(gone.notes), 1u);
  EXPECT_EQ(stored()->bytes, value->bytes);
}

// Any value that is not a list of pairs makes scheduling fail with ERROR_INVALID_DATA against the
// target, count nothing, and keep the value's type and bytes.
TEST_F(PendingRenames, ValuesThatAreNoPairListStayUntouched) {
  ScratchDir dir(L"reboot-refuse");
  dir.make_file(L"f.txt", 1);
  const struct {
    const char* what;
    DWORD type;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"a single string", REG_SZ, units_to_bytes(std::wstring_view(L"\\??\\C:\\x\0", 10))},
      {"an odd length", REG_MULTI_SZ, {'a', 0, 0, 0, 0}},
      {"an empty list with an extra terminator", REG_MULTI_SZ, {0, 0, 0, 0}},
      {"three strings", REG_MULTI_SZ, serialise_multi_sz({L"a", L"b", L"c"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the value left by the one before.
    store(c.type, c.bytes);
    const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
    ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_INVALID_DATA});
    EXPECT_EQ(log.failures[0].path, wide_to_text(dir.path(L"f.txt")));
    EXPECT_EQ(log.tally, Tally{});
    const auto value = stored();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->bytes, c.bytes);
  }
}

TEST_F(PendingRenames, SizeLimitIsExactly524288Bytes) {
  ScratchDir dir(L"reboot-limit");
  dir.make_file(L"f.txt", 1);
  const std::wstring source = source_of(dir, L"f.txt");
  // Existing: one deletion pair whose source is padded so that the new value has `total` bytes.
  const auto existing_for = [&](std::size_t total) {
    // The new value is the old list less its 2-byte terminator, plus the source and its NUL, the
    // empty destination and a terminator. For a 40-unit source, added = 41*2+2 = 84. For total
    // 524288, filler_units = (524288-84-2)/2-2 = 262099, so the old list is 262100*2+2+2 = 524204
    // bytes and the new one 524204-2+84+2 = 524288. The next even size, 524290, is refused.
    const std::size_t added = (source.size() + 1) * 2 + 2;
    const std::size_t filler_units = (total - added - 2) / 2 - 2;  // less its NUL and the empty string's
    std::wstring filler = L"\\??\\C:\\vorn-tests\\reboot-limit\\";
    filler.resize(filler_units, L'x');
    return Strings{filler, L""};
  };
  const struct {
    std::size_t total;
    std::uint32_t failure;  // 0: written
  } cases[] = {{524'288, 0}, {524'290, ERROR_FILE_TOO_LARGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const auto old_bytes = serialise_multi_sz(existing_for(c.total));
    store(REG_MULTI_SZ, old_bytes);
    const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
    const auto value = stored();
    ASSERT_TRUE(value);
    if (c.failure == 0) {
      EXPECT_TRUE(log.failures.empty());
      EXPECT_EQ(value->bytes.size(), c.total);
      EXPECT_EQ(log.tally.files, 1u);
    } else {
      EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{c.failure});
      EXPECT_EQ(log.failures[0].message, error_message(ERROR_FILE_TOO_LARGE));
      // A refused write leaves the old bytes exactly.
      EXPECT_EQ(value->bytes, old_bytes);
      EXPECT_EQ(log.tally, Tally{});
    }
  }
}

TEST_F(PendingRenames, TooDeepFolderIsLeftOutAndTheRestScheduled) {
  ScratchDir dir(L"reboot-deep");
  std::wstring chain = L"t";
  dir.make_dir(chain);
  dir.make_file(L"t\\beside.txt", 3);
  // 513 nested folders below t, more than collection descends into.
  for (int level = 1; level <= 513; ++level) {
    chain += L"\\d";
    ASSERT_TRUE(CreateDirectoryW(dir.long_path(chain).c_str(), nullptr));
  }
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"t")), true, false);
  ASSERT_EQ(log.failures.size(), 1u);
  EXPECT_EQ(log.failures[0].code, static_cast<std::uint32_t>(ERROR_FILENAME_EXCED_RANGE));
  // The deepest folder is the one reported. Neither it nor any folder holding it, t included, is
  // scheduled, but beside.txt is.
  EXPECT_EQ(log.failures[0].path, wide_to_text(dir.path(chain)));
  const auto value = stored();
  ASSERT_TRUE(value);
  // Only the file beside the chain: the chain's folders and the target itself stay.
  EXPECT_EQ(value->bytes, serialise_multi_sz({source_of(dir, L"t\\beside.txt"), L""}));
  EXPECT_EQ(log.tally, (Tally{1, 0, 0, 3}));
}

TEST_F(PendingRenames, NextStartRemovesTheFolderAndKeepsItsSiblings) {
  // Only under Wine can the next start be run inside a test.
  if (!running_under_wine()) GTEST_SKIP() << "restarting Windows is not part of a test run";
  ScratchDir dir(L"reboot-restart");
  dir.make_dir(L"t\\sub");
  dir.make_file(L"t\\a.txt", 1, FILE_ATTRIBUTE_HIDDEN);
  dir.make_file(L"t\\sub\\b.txt", 2);
  dir.make_dir(L"sibling");
  dir.make_file(L"sibling.txt", 3);
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"t")), true, false);
  ASSERT_TRUE(log.failures.empty());

  // The hidden file goes with the rest, the siblings stay, and the value is cleared once carried
  // out.
  ASSERT_TRUE(restart_as_at_next_start());
  EXPECT_FALSE(path_exists(dir.long_path(L"t")));
  EXPECT_TRUE(path_exists(dir.long_path(L"sibling")));
  EXPECT_TRUE(path_exists(dir.long_path(L"sibling.txt")));
  EXPECT_FALSE(stored().has_value()) << "the list was carried out and cleared";
}

namespace {

// Another VORN process that schedules every file of a folder once the start event is set.
class WriterProcess {
 public:
  // The executable path and the folder are quoted; the event name is passed bare.
  WriterProcess(const std::wstring& folder, const std::wstring& start_event) {
    process_ = start_quiet_process(L"\"" + program_folder() + L"\\vorn-pending-writer.exe\" \"" + folder + L"\" " +
                                   start_event);
    if (!process_) ADD_FAILURE() << "cannot start the writer, error " << GetLastError();
  }
  ~WriterProcess() {
    // A writer still running when the test ends is killed rather than left behind.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
  }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // The number of targets that failed; absent when the writer did not end within the wait.
  std::optional<DWORD> failures(DWORD wait_ms) const {
    DWORD code = 0;
    // Waits once; the exit code, read only from a process that ended, is its count of failed
    // targets.
    if (!process_ || WaitForSingleObject(process_.get(), wait_ms) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.get(), &code))
      return std::nullopt;
    return code;
  }

 private:
  KernelHandle process_;
};

}  // namespace

// Two VORN processes schedule at once, one target at a time, so their reads and writes of the
// list interleave: every entry of both is there afterwards, round after round.
TEST_F(PendingRenames, TwoProcessesSchedulingAtOnceLoseNothing) {
  // Each round starts both writers on a new manual-reset event named after this process's id and
  // the round, then sets it once both exist, so their appends overlap. Every round schedules every
  // file again, so after round r each source should appear r times and the list should hold
  // r*2*2*150 strings: 1200 after round 2.
  ScratchDir dir(L"reboot-two-writers");
  constexpr int files_each = 150;
  constexpr int rounds = 3;
  const std::wstring writers[] = {L"first", L"second"};
  std::vector<std::wstring> sources;
  for (const auto& writer : writers)
    for (int i = 0; i < files_each; ++i) {
      const std::wstring file = writer + L"\\f" + std::to_wstring(i) + L".txt";
      dir.make_file(file, 1);
      sources.push_back(source_of(dir, file));
    }
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    const std::wstring start_name =
        L"vorn-pending-writers-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(round);
    const KernelHandle start(CreateEventW(nullptr, TRUE, FALSE, start_name.c_str()));
    ASSERT_TRUE(start);
    const WriterProcess first(dir.path(writers[0]), start_name);
    const WriterProcess second(dir.path(writers[1]), start_name);
    SetEvent(start.get());
    EXPECT_EQ(first.failures(120'000), DWORD{0});
    EXPECT_EQ(second.failures(120'000), DWORD{0});

    const auto value = stored();
    ASSERT_TRUE(value);
    const auto strings = parse_multi_sz(value->bytes);
    ASSERT_TRUE(strings.has_value());
    std::map<std::wstring, int> scheduled;
    // Sources sit at even positions; each destination follows its source.
    for (std::size_t i = 0; i < strings->size(); i += 2) ++scheduled[(*strings)[i]];
    int lost = 0;
    // Adds how far each source falls short of appearing once per round so far.
    for (const auto& source : sources) lost += std::max(0, round - scheduled[source]);
    EXPECT_EQ(lost, 0) << "entries lost of " << round * 2 * files_each;
    EXPECT_EQ(strings->size(), static_cast<std::size_t>(round * 2 * 2 * files_each));
  }
}

namespace {

using ScopedPendingListLock = ScopedApi<PendingListLock, pending_list_lock>;

enum class LockEnd { Released, Abandoned };

// A lock (the pending list's, as the engine opens it, unless another is given), held by a
// thread of its own (a mutex is its owner thread's to release) until the holder ends, or given
// up by that thread ending without releasing it. The holder keeps a handle open, so an
// abandoned mutex stays what the next wait meets.
class HeldPendingListLock {
 public:
  // The default argument opens the lock through pending_list_lock() when the holder is built, so
  // it follows any table a ScopedPendingListLock installed. opened_, held_ and release_ are
  // declared before thread_, so they are ready before the thread starts. The constructor returns
  // once the thread holds the mutex or 10 s pass; for Abandoned it also joins the thread that
  // ended still owning it.
  explicit HeldPendingListLock(LockEnd end,
                               std::expected<PendingListMutex, std::uint32_t> opened = pending_list_lock().open())
      : opened_(std::move(opened)),
        held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, end] {
          // If opening failed the thread holds nothing and only signals.
          if (opened_) WaitForSingleObject(opened_->mutex.get(), INFINITE);
          SetEvent(held_.get());
          if (end == LockEnd::Abandoned) return;
          WaitForSingleObject(release_.get(), INFINITE);
          if (opened_) ReleaseMutex(opened_->mutex.get());
        }) {
    EXPECT_TRUE(opened_) << "the lock cannot be opened";
    EXPECT_EQ(WaitForSingleObject(held_.get(), 10'000), WAIT_OBJECT_0);
    if (end == LockEnd::Abandoned) thread_.join();
  }
  ~HeldPendingListLock() {
    // Signals release before joining; otherwise the thread of a Released holder would wait
    // forever.
    SetEvent(release_.get());
    if (thread_.joinable()) thread_.join();
  }
  HeldPendingListLock(const HeldPendingListLock&) = delete;
  HeldPendingListLock& operator=(const HeldPendingListLock&) = delete;

 private:
  std::expected<PendingListMutex, std::uint32_t> opened_;
  KernelHandle held_, release_;
  std::thread thread_;
};

}  // namespace

// With the wait cut to 300 ms and another thread holding the mutex, scheduling waits at least that
// long. It then fails with ERROR_WRITE_FAULT against the file, counts nothing and leaves the list
// as it was.
TEST_F(PendingRenames, ALockHeldElsewhereBeyondTheWaitIsAWriteFault) {
  ScratchDir dir(L"reboot-lock-held");
  dir.make_file(L"f.txt", 1);
  const auto old_bytes = serialise_multi_sz({L"\\??\\C:\\old", L""});
  store(REG_MULTI_SZ, old_bytes);
  ScopedPendingListLock lock;
  lock->wait_ms = 300;
  {
    const HeldPendingListLock held(LockEnd::Released);
    const auto begun = std::chrono::steady_clock::now();
    const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(300));
    ASSERT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_WRITE_FAULT});
    EXPECT_EQ(log.failures[0].message, error_message(ERROR_WRITE_FAULT));
    EXPECT_EQ(log.failures[0].path, wide_to_text(dir.path(L"f.txt")));
    EXPECT_EQ(log.tally, Tally{});
    EXPECT_EQ(stored()->bytes, old_bytes);
  }
  // Released, it is had again.
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(stored()->bytes, serialise_multi_sz({L"\\??\\C:\\old", L"", source_of(dir, L"f.txt"), L""}));
}

TEST_F(PendingRenames, ALockWhoseHolderEndedWithoutReleasingItIsTaken) {
  ScratchDir dir(L"reboot-lock-abandoned");
  dir.make_file(L"f.txt", 1);
  ScopedPendingListLock lock;
  lock->wait_ms = 300;
  // A wait on an abandoned mutex still acquires it, so scheduling goes ahead and creates the list.
  const HeldPendingListLock abandoned(LockEnd::Abandoned);
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
  EXPECT_TRUE(log.failures.empty());
  EXPECT_EQ(stored()->bytes, serialise_multi_sz({source_of(dir, L"f.txt"), L""}));
}

// Any user may create a mutex of a global name before an elevated VORN does and keep it: the
// lock lives where only Administrators can create or open it. Wine has no private namespaces,
// so there it is never had, and scheduling fails as with a lock held too long.
TEST_F(PendingRenames, TheLockIsOnlyHadWhereAdministratorsAlone) {
  ScratchDir dir(L"reboot-lock-namespace");
  dir.make_file(L"f.txt", 1);
  ScopedPendingListLock lock;
  // Uses the real opener, in place of any test opener, for the list's mutex.
  lock->open = &open_pending_list_mutex;
  KernelHandle global(CreateMutexW(nullptr, FALSE, L"Global\\VORN-PendingFileRenameOperations"));
  // The squatter thread holds the mutex of the global name, wrapped with an empty
  // PrivateNamespace, for the whole test.
  const HeldPendingListLock squatter(LockEnd::Released, PendingListMutex{PrivateNamespace{}, std::move(global)});
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"f.txt")), true, false);
  if (running_under_wine()) {
    EXPECT_FALSE(open_pending_list_mutex().has_value());
    EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{ERROR_WRITE_FAULT});
    EXPECT_FALSE(stored().has_value()) << "the list was written without its lock";
  } else {
    EXPECT_TRUE(log.failures.empty());
    EXPECT_EQ(stored()->bytes, serialise_multi_sz({source_of(dir, L"f.txt"), L""}));
  }
}

// A lock that is given another lock's place lets its own mutex go at once and holds the other.
TEST(NamedMutexLock, TakingAnotherLocksPlaceReleasesItsOwnMutex) {
  // Local names carrying this process's id keep concurrent runs apart.
  const std::wstring base = L"Local\\vorn-test-moved-lock-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring first_name = base + L"-first", second_name = base + L"-second";
  const KernelHandle first_mutex(CreateMutexW(nullptr, FALSE, first_name.c_str()));
  const KernelHandle second_mutex(CreateMutexW(nullptr, FALSE, second_name.c_str()));
  // A wait of 0 makes each acquire succeed at once or fail.
  auto lock = NamedMutexLock::acquire(first_name.c_str(), 0);
  auto other = NamedMutexLock::acquire(second_name.c_str(), 0);
  ASSERT_TRUE(lock && other);
  *lock = std::move(*other);
  other.reset();  // a moved-from lock holds nothing, so its end releases nothing
  DWORD first = WAIT_FAILED, second = WAIT_FAILED;
  // Checked from another thread, because a mutex owned by this thread would be granted again to a
  // wait here. Whatever the thread acquires it releases, so neither mutex is left abandoned.
  std::thread([&] {
    first = WaitForSingleObject(first_mutex.get(), 0);
    if (first == WAIT_OBJECT_0) ReleaseMutex(first_mutex.get());
    second = WaitForSingleObject(second_mutex.get(), 0);
    if (second == WAIT_OBJECT_0 || second == WAIT_ABANDONED) ReleaseMutex(second_mutex.get());
  }).join();
  EXPECT_EQ(first, WAIT_OBJECT_0) << "the replaced lock still holds its mutex";
  EXPECT_EQ(second, WAIT_TIMEOUT) << "the lock does not hold the mutex it took over";
}

// A stop requested before the run fails it with 1223, counts and stores nothing, and handles no
// object.
TEST_F(PendingRenames, AStopWhileCollectingSchedulesNothingAndAWholeTargetCountsItsObjects) {
  ScratchDir dir(L"reboot-stop");
  dir.make_file(L"t\\first.txt", 5);
  dir.make_file(L"t\\second.txt", 6);
  RunSignals stopped;
  stopped.request_stop();
  const RemoveLog log = schedule_for_reboot(pair_of(dir.path(L"t")), true, false, &stopped);
  EXPECT_EQ(failure_codes(log), std::vector<std::uint32_t>{1223});
  EXPECT_EQ(log.tally, Tally{});
  EXPECT_FALSE(stored().has_value());
  EXPECT_EQ(stopped.objects_handled, 0u);

  RunSignals signals;
  // An uninterrupted run handles the two files but not the target folder.
  const RemoveLog whole = schedule_for_reboot(pair_of(dir.path(L"t")), true, false, &signals);
  EXPECT_TRUE(whole.failures.empty());
  EXPECT_EQ(signals.objects_handled, 2u) << "the target folder is not one of them";
}
