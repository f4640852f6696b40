/*
 * Tests the checks made before a target is sent to the Recycle Bin: the capacity verdict, which
 * file systems have a bin, the bin settings read from the registry, a path's volume, and
 * recycle_eligibility, which combines them and reports only its first reason to refuse.
 * ScopedRegistryValue sets one registry value per case and removes it when it goes out of scope.
 * ImportPatch swaps GetVolumePathNameW for functions that feed an over-long answer or record the
 * paths asked about. Tests that switch the UI language set it back to English before they end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/language.h"
#include "engine/names/path.h"
#include "engine/objects/recycle_check.h"
#include "support/import_patch.h"
#include "support/registry_value.h"
#include "support/scratch.h"

using namespace vorn;
using vorn::test::dword_bytes;
using vorn::test::ScopedRegistryValue;

namespace {

constexpr const wchar_t* policy_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
// read_recycle_settings given test_guid reads its per-volume values under this key.
constexpr const wchar_t* volume_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\{vorn-test-volume}";
constexpr const char* test_guid = "{vorn-test-volume}";

// Reverses dword_bytes' byte order, giving the form used for REG_DWORD_BIG_ENDIAN values.
std::vector<std::uint8_t> big(std::uint32_t v) {
  auto b = dword_bytes(v);
  std::reverse(b.begin(), b.end());
  return b;
}

// A failed normalisation fails the test but returns an empty PathPair, so the remaining cases
// still run.
PathPair pair_of(const std::wstring& path) {
  auto pair = normalise_path(path);
  EXPECT_TRUE(pair) << wide_to_text(path);
  return pair ? *pair : PathPair{};
}

// A volume path longer than the path asked about, returned only into a buffer that holds it;
// and the paths that the lookups were asked about.
const std::wstring deep_volume = L"\\\\?\\C:\\" + std::wstring(400, L'm') + L"\\";
// Set from the patch, so the recording wrapper can forward to the real function.
decltype(&GetVolumePathNameW) system_volume_path = nullptr;

// deep_volume is 408 characters, so any buffer of 408 or fewer is refused. That forces
// volume_path_of to grow its buffer well past the 8-character path it asked about.
BOOL WINAPI answering_deeper(LPCWSTR, LPWSTR volume, DWORD length) {
  if (length <= deep_volume.size()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::copy(deep_volume.begin(), deep_volume.end(), volume);
  volume[deep_volume.size()] = L'\0';
  return TRUE;
}

std::vector<std::wstring> volume_lookups_by;

// Cleared before each case, so each case sees only its own lookups.
BOOL WINAPI recording_volume_path(LPCWSTR path, LPWSTR volume, DWORD length) {
  volume_lookups_by.emplace_back(path);
  return system_volume_path(path, volume, length);
}

}  // namespace

// The limit is in MB and compared in 64-bit bytes. A 1 MB limit admits exactly 1,048,576 bytes,
// and one more is over. 0xFFFFFFFF MB times 1,048,576 does not fit in 32 bits yet is still within
// the limit. With no limit even ~0 bytes passes. Delete-immediately gives its own text even at 0
// bytes.
TEST(CapacityVerdict, LimitsInSixtyFourBits) {
  const struct {
    RecycleSettings settings;
    std::uint64_t bytes;
    std::optional<Text> text;
  } cases[] = {
      {{false, 0, false}, ~0ull, std::nullopt},
      {{true, 1, false}, 1'048'576, std::nullopt},
      {{true, 1, false}, 1'048'577, "1.0 MB is over the Recycle Bin limit of 1 MB for this drive"},
      {{true, 0xFFFFFFFFu, false}, 0xFFFFFFFFull * 1'048'576, std::nullopt},
      {{true, 4096, false}, 5ull << 30, "5.0 GB is over the Recycle Bin limit of 4096 MB for this drive"},
      {{true, 1, true}, 0, "the Recycle Bin is set to delete immediately on this drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(capacity_verdict(c.settings, c.bytes), c.text);
  }
  set_language(UiLanguage::Russian);
  EXPECT_EQ(capacity_verdict({true, 1, false}, 1'048'577), Text("1.0 MB больше предела Корзины этого диска (1 МБ)"));
  EXPECT_EQ(capacity_verdict({false, 0, true}, 0), Text("для этого диска Корзина настроена на немедленное удаление"));
  set_language(UiLanguage::English);
}

// Names must match exactly apart from ASCII case: a trailing space, the prefix FAT3 and the empty
// name all fail.
TEST(FileSystemHasRecycleBin, ListedNamesIgnoringAsciiCase) {
  const struct {
    const wchar_t* name;
    bool has;
  } cases[] = {{L"NTFS", true},  {L"ntfs", true},  {L"ReFS", true}, {L"FAT", true},   {L"FAT32", true},
               {L"exFAT", true}, {L"UDF", false},  {L"CDFS", false}, {L"NTFS ", false}, {L"FAT3", false},
               {L"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.name));
    EXPECT_EQ(file_system_has_recycle_bin(c.name), c.has);
  }
}

// NoRecycleFiles under either hive counts only as a 4-byte non-zero DWORD, little- or big-endian.
// Text, 8-byte binary, QWORD or a short DWORD are ignored. NukeOnDelete and MaxCapacity are read
// only under the current user, and a MaxCapacity of 0 means no limit.
TEST(RecycleSettings, PolicyAndPerVolumeValues) {
  const struct {
    const char* what;
    HKEY hive;
    const wchar_t* key;
    const wchar_t* name;
    DWORD type;
    std::vector<std::uint8_t> bytes;
    RecycleSettings want;
  } cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, 0, {}, {false, 0, false}},
      {"user policy", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_DWORD, dword_bytes(1), {false, 0, true}},
      {"machine policy alone", HKEY_LOCAL_MACHINE, policy_key, L"NoRecycleFiles", REG_DWORD, dword_bytes(1), {false, 0, true}},
      {"policy 0", HKEY_LOCAL_MACHINE, policy_key, L"NoRecycleFiles", REG_DWORD, dword_bytes(0), {false, 0, false}},
      {"policy big-endian", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_DWORD_BIG_ENDIAN, big(1), {false, 0, true}},
      {"policy as text", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_SZ, {'1', 0, 0, 0}, {false, 0, false}},
      {"policy as 8 bytes", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0},
       {false, 0, false}},
      {"policy as QWORD", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0},
       {false, 0, false}},
      {"policy DWORD of 2 bytes", HKEY_CURRENT_USER, policy_key, L"NoRecycleFiles", REG_DWORD, {1, 0}, {false, 0, false}},
      {"nuke on delete", HKEY_CURRENT_USER, volume_key, L"NukeOnDelete", REG_DWORD, dword_bytes(1), {false, 0, true}},
      {"max capacity", HKEY_CURRENT_USER, volume_key, L"MaxCapacity", REG_DWORD, dword_bytes(512), {true, 512, false}},
      {"max capacity big-endian", HKEY_CURRENT_USER, volume_key, L"MaxCapacity", REG_DWORD_BIG_ENDIAN, big(0x01020304),
       {true, 0x01020304, false}},
      {"max capacity 0 is no limit", HKEY_CURRENT_USER, volume_key, L"MaxCapacity", REG_DWORD, dword_bytes(0), {false, 0, false}},
      {"per-volume values only under the user", HKEY_LOCAL_MACHINE, volume_key, L"NukeOnDelete", REG_DWORD, dword_bytes(1),
       {false, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScopedRegistryValue> value;
    // Left empty for "nothing set"; otherwise the value is removed when the optional is destroyed
    // at the end of the iteration.
    if (c.hive) value.emplace(c.hive, c.key, c.name, c.type, c.bytes);
    const RecycleSettings got = read_recycle_settings(test_guid);
    EXPECT_EQ(got.delete_immediately, c.want.delete_immediately);
    EXPECT_EQ(got.has_max_capacity, c.want.has_max_capacity);
    // The MB figure matters only when a limit is present, so it is compared as 0 otherwise.
    EXPECT_EQ(got.has_max_capacity ? got.max_capacity_mb : 0u, c.want.max_capacity_mb);
  }
}

TEST(RecycleSettings, VolumeOfARealPath) {
  // Wine names no volume GUID, so the key ends in "Volume\", which Wine opens as the Volume key.
  const Text guid = volume_guid_of(L"\\\\?\\C:\\vorn-tests");
  if (!guid.empty()) {
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
  }
  // Any non-zero value counts, and it applies whatever GUID, even an empty one, was found.
  ScopedRegistryValue policy(HKEY_LOCAL_MACHINE, policy_key, L"NoRecycleFiles", REG_DWORD, dword_bytes(7));
  EXPECT_TRUE(read_recycle_settings(guid).delete_immediately);
}

TEST(VolumePathOf, MountPointWithItsNul) {
  // The path need not exist. The mount point comes back with its terminating NUL in place, and a
  // missing drive fails with a non-zero code.
  auto volume = volume_path_of(L"\\\\?\\C:\\vorn-tests\\not\\there");
  ASSERT_TRUE(volume) << volume.error();
  EXPECT_EQ(*volume, L"\\\\?\\C:\\");
  EXPECT_EQ(volume->c_str()[volume->size()], L'\0');
  auto missing_drive = volume_path_of(L"\\\\?\\Q:\\x");
  ASSERT_FALSE(missing_drive);
  EXPECT_NE(missing_drive.error(), 0u);
}

TEST(VolumePathOf, AnAnswerLongerThanThePathComesWhole) {
  vorn::test::ImportPatch patch("GetVolumePathNameW", reinterpret_cast<void*>(&answering_deeper));
  const auto volume = volume_path_of(L"\\\\?\\C:\\x");
  ASSERT_TRUE(volume) << volume.error();
  EXPECT_EQ(*volume, deep_volume);
}

// Once per check, and by the final path of the object when it opens: Wine's lookup faults when
// the path it is given is a link that goes away during the call.
TEST(RecycleEligibility, LooksTheVolumeUpOnceByTheObjectsFinalPath) {
  vorn::test::ScratchDir scratch(L"recycle-volume-once");
  scratch.make_file(L"file.txt", 1);
  const struct {
    std::wstring path;
    std::wstring looked_up;
  } cases[] = {
      {scratch.path(L"file.txt"), scratch.long_path(L"file.txt")},
      {L"C:\\vorn-links\\to-folder\\file.txt", L"\\\\?\\C:\\vorn-links\\target\\file.txt"},
      {scratch.path(L"missing.txt"), scratch.long_path(L"missing.txt")},
  };
  vorn::test::ImportPatch patch("GetVolumePathNameW", reinterpret_cast<void*>(&recording_volume_path));
  // Taken after the patch is in place, so it is the real function and not the wrapper.
  system_volume_path = patch.original<decltype(&GetVolumePathNameW)>();
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    volume_lookups_by.clear();
    recycle_eligibility(pair_of(c.path));
    EXPECT_EQ(volume_lookups_by, std::vector<std::wstring>{c.looked_up});
  }
}

// at259 and at260 are padded to exactly 259 and 260 characters, and 260 is already refused. The
// share prefix is 12 characters, so 300 more make 312, and the length reason wins over the network
// reason. A reserved name wins over a trailing dot. A parent folder ending in a dot refuses what
// is inside it. A missing path is eligible.
TEST(RecycleEligibility, FirstReasonWins) {
  vorn::test::ScratchDir scratch(L"recycle-eligibility");
  scratch.make_dir(L"folder");
  scratch.make_file(L"folder\\file.txt", 10);
  scratch.make_dir(L"dotted.");
  scratch.make_file(L"dotted.\\inside");
  scratch.make_dir(L"spaced ");
  const std::wstring base = scratch.path() + L"\\";
  const std::wstring at259 = base + std::wstring(259 - base.size(), L'x');
  const std::wstring at260 = base + std::wstring(260 - base.size(), L'x');
  const std::wstring share = L"\\\\srv\\share\\";

  const struct {
    std::wstring path;
    Text reason;  // empty: eligible
  } cases[] = {
      {scratch.path(L"folder"), ""},
      {scratch.path(L"folder\\file.txt"), ""},
      {scratch.path(L"does-not-exist"), ""},
      {at259, ""},
      {scratch.path(L"CON\\x"), "reserved name CON: the Recycle Bin cannot address it"},
      {L"\\\\?\\" + scratch.path(L"nul.txt."), "reserved name nul.txt.: the Recycle Bin cannot address it"},
      {L"\\\\?\\" + scratch.path(L"dotted."), "names ending in a dot or space cannot be safely sent to the Recycle Bin"},
      {L"\\\\?\\" + scratch.path(L"dotted.\\inside"),
       "names ending in a dot or space cannot be safely sent to the Recycle Bin"},
      {L"\\\\?\\" + scratch.path(L"spaced \\x"), "names ending in a dot or space cannot be safely sent to the Recycle Bin"},
      {at260, "path is 260 chars, the shell limit is 260"},
      {share + L"x", "network paths have no Recycle Bin"},
      {share + std::wstring(300, L'y'), "path is 312 chars, the shell limit is 260"},
      {L"Q:\\x", "volume type is unknown (" + std::to_string(volume_path_of(L"\\\\?\\Q:\\x").error()) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    const RecycleCheck got = recycle_eligibility(pair_of(c.path));
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.ok, c.reason.empty());
  }
}

TEST(RecycleEligibility, DeleteImmediatelyAndLanguage) {
  vorn::test::ScratchDir scratch(L"recycle-settings");
  // The machine policy alone makes an otherwise eligible folder fail with the delete-immediately
  // reason.
  ScopedRegistryValue policy(HKEY_LOCAL_MACHINE, policy_key, L"NoRecycleFiles", REG_DWORD, dword_bytes(1));
  const RecycleCheck got = recycle_eligibility(pair_of(scratch.path()));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.reason, "the Recycle Bin is set to delete immediately on this drive");
  set_language(UiLanguage::Russian);
  EXPECT_EQ(recycle_eligibility(pair_of(L"\\\\srv\\share\\x")).reason, "для сетевых путей Корзины нет");
  set_language(UiLanguage::English);
}

// Windows shows the link itself; Wine opens what it leads to, which is not the object named.
TEST(RecycleEligibility, LinksGoAsLinks) {
  // A link to a folder and a link to a file are refused with the same reason.
  for (const wchar_t* link : {L"C:\\vorn-links\\to-folder", L"C:\\vorn-links\\to-file"}) {
    SCOPED_TRACE(wide_to_text(link));
    const RecycleCheck got = recycle_eligibility(pair_of(link));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.reason, "links are removed as links, not through the Recycle Bin");
  }
}
