/*
 * Exercises the path-protection rules through GoogleTest: splitting paths into lowercased
 * components, containment at separator boundaries, the protected set built from known folders, and
 * the checks that refuse a target or map it to where its work is done. Most tests build a list of
 * cases, normalise each written path and compare the check's optional refusal by variant name and
 * location text. Machine identity, shares, host lookups, final path forms and case mapping are
 * replaced by doubles or import patches so that links, shares and failures can be reached. Several
 * tests rely on a prepared link fixture under C:\vorn-links and on ScratchDir folders.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "engine/names/handle.h"
#include "engine/names/path.h"
#include "engine/names/protect.h"
#include "engine/names/this_machine_double.h"
#include "support/import_patch.h"
#include "support/open_recording.h"
#include "support/scratch.h"

using namespace vorn;
using vorn::test::ImportPatch;
using vorn::test::MachineDouble;
using vorn::test::OpenRecording;
using vorn::test::through_share;
using vorn::test::ScratchDir;

namespace {

// What a check is expected to give: no refusal, or the variant's name and its text.
struct Expected {
  // Null means the check must give no refusal at all; any other value is compared with
  // refusal_name's text.
  const char* kind = nullptr;  // null: allowed
  Text location;
};

// Default-constructed, so kind is null and location empty: the form that expect_refusal reads as
// "no refusal".
Expected allowed() { return {}; }
Expected system_location(Text where) { return {"SystemLocation", std::move(where)}; }
Expected user_profile(Text where) { return {"UserProfile", std::move(where)}; }
// For variants whose location is not compared: location_of gives an empty Text for them, matching
// the empty one here.
Expected named(const char* kind) { return {kind, {}}; }

// Only the SystemLocation and UserProfile variants carry a location; every other variant yields an
// empty Text, so two refusals of those kinds compare equal on location.
Text location_of(const Refusal& r) {
  return std::visit(overloaded{[](const refusal::SystemLocation& s) { return s.location; },
                               [](const refusal::UserProfile& u) { return u.location; },
                               [](const auto&) { return Text{}; }},
                    r);
}

// Checks presence first, then the variant name, then the location, so a missing refusal stops
// before any dereference.
void expect_refusal(const std::optional<Refusal>& got, const Expected& want) {
  if (!want.kind) {
    // The streamed message is only evaluated when the expectation fails, that is when got holds a
    // value, so the dereferences here never touch an empty optional.
    EXPECT_FALSE(got) << refusal_name(*got) << " " << location_of(*got);
    return;
  }
  // ASSERT returns from this helper on failure, which keeps the following lines from dereferencing
  // an empty optional.
  ASSERT_TRUE(got) << "expected " << want.kind;
  EXPECT_STREQ(refusal_name(*got), want.kind);
  EXPECT_EQ(location_of(*got), want.location);
}

// Records a failure when the known folder cannot be found but still returns an empty Text, so the
// calling test continues and reports every mismatch.
Text folder_text(const KNOWNFOLDERID& id) {
  auto folder = known_folder(id);
  EXPECT_TRUE(folder);
  return folder ? wide_to_text(*folder) : Text{};
}

// Cuts at the last backslash: L"C:\\Users\\me" gives L"C:\\Users". With no backslash, find_last_of
// gives npos and the whole path comes back.
std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// A path that fails to normalise is reported and replaced by a default PathPair, so the test
// carries on with a value the checks must still handle.
PathPair pair_of(const std::wstring& path) {
  auto pair = normalise_path(path);
  EXPECT_TRUE(pair) << wide_to_text(path);
  return pair ? *pair : PathPair{};
}

// Has the one-argument shape that expect_refusals takes, so it can be passed directly as the
// check.
std::optional<Refusal> safety_check_of(const std::wstring& path) { return safety_check(pair_of(path)); }

// A path and what a check is expected to give for it.
struct Case {
  std::wstring path;
  Expected want;
};

// Check is any callable taking a wide path and giving an optional refusal; the trace names the
// path so a failure points at its case.
template <class Check>
void expect_refusals(std::span<const Case> cases, Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    expect_refusal(check(c.path), c.want);
  }
}

// The same refusal, text included, or none for both.
void expect_same_refusal(const std::optional<Refusal>& got, const std::optional<Refusal>& want) {
  // Turns the expected refusal into an Expected by reading its name and location, so both refusals
  // are compared the same way expect_refusal compares any case.
  expect_refusal(got, want ? Expected{refusal_name(*want), location_of(*want)} : allowed());
}

// Asks for the computer name in the given format into a 256-unit buffer; size goes in as the
// capacity and comes back as the length written without the terminator, which the resize keeps.
std::wstring computer_name(COMPUTER_NAME_FORMAT format) {
  std::wstring name(256, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  EXPECT_TRUE(GetComputerNameExW(format, name.data(), &size)) << GetLastError();
  name.resize(size);
  return name;
}

// One of this machine's IPv4 addresses that is not a loopback one, dotted; empty without one.
std::wstring own_ipv4_address() {
  // The first call only reports the table's size in bytes; its result is not checked.
  ULONG size = 0;
  GetIpAddrTable(nullptr, &size, FALSE);
  // Built from 64-bit elements so the table is suitably aligned; the count rounds up, so a
  // reported size of 100 bytes gives 13 elements, 104 bytes.
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return {};
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    // dwAddr holds the address in network byte order, so its bytes in memory are already in dotted
    // order, first octet first.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&table->table[i].dwAddr);
    // Skips loopback addresses and any whose first octet is zero, returning the first remaining
    // entry.
    if (b[0] != 127 && b[0] != 0)
      return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
             std::to_wstring(b[3]);
  }
  return {};
}

// Case mapping that fails for every text holding the fragment, as the system's may for a text
// that it cannot map.
std::wstring unmappable_fragment;
// Holds the real LCMapStringEx taken from the import patch, so mappings of texts without the
// fragment still give the system's answer.
decltype(&LCMapStringEx) system_lcmap = nullptr;

// Same signature as LCMapStringEx so it can stand in for it; it fails with ERROR_INVALID_PARAMETER
// and a zero result whenever the source holds the fragment.
int WINAPI failing_lcmap(LPCWSTR locale, DWORD flags, LPCWSTR source, int length, LPWSTR destination,
                         int destination_length, LPNLSVERSIONINFO version, LPVOID reserved, LPARAM sort) {
  if (std::wstring_view(source, static_cast<size_t>(length)).find(unmappable_fragment) != std::wstring_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return system_lcmap(locale, flags, source, length, destination, destination_length, version, reserved, sort);
}

}  // namespace

// The first component is the drive or share prefix and an empty component stands for the separator
// after a root; repeated separators and "." are dropped and non-ASCII letters are lowercased.
TEST(LowerComponents, SplitsLikeWindowsPaths) {
  const struct {
    std::wstring path;
    std::vector<Text> components;
  } cases[] = {
      {L"C:\\Windows", {"c:", "", "windows"}},
      {L"C:\\Windows\\", {"c:", "", "windows"}},
      {L"c:/a//b/./c", {"c:", "", "a", "b", "c"}},
      {L"C:", {"c:"}},
      {L"C:rel", {"c:", "rel"}},
      {L"\\\\Srv\\Share", {"\\\\srv\\share", ""}},
      {L"\\\\srv\\share\\Dir", {"\\\\srv\\share", "", "dir"}},
      {L"\\\\?\\C:\\A\\b", {"\\\\?\\c:", "", "a", "b"}},
      {L"\\\\?\\UNC\\srv\\share\\x", {"\\\\?\\unc\\srv\\share", "", "x"}},
      {L"C:\\ПАПКА\\ÄÖÜ\\ΣΟΦΙΑ", {"c:", "", "папка", "äöü", "σοφια"}},
  };
  // Comparing with an optional holding the list also checks that splitting succeeded.
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    EXPECT_EQ(lower_components(c.path), std::optional{c.components});
  }
}

// A root contains itself and paths below it only at a separator: "a" holds "a\\b" but not "ab".
// Comparison is by case too, since the "A" case is not within, and a deeper root never holds its
// parent.
TEST(PathWithin, BoundaryIsASeparator) {
  const struct {
    std::wstring root, path;
    bool within;
  } cases[] = {
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a", true},   {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a\\b", true},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\ab", false}, {L"\\\\?\\C:\\a", L"\\\\?\\C:\\A\\b", false},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\x", true},    {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:\\a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    EXPECT_EQ(path_within(c.root, c.path), c.within);
  }
}

// The rules against the prefix's real known folders.
TEST(CheckProtected, RulesAgainstTheSystemsFolders) {
  // Uses the real known folders, so the expected locations are read from the built set rather than
  // written out.
  auto set = build_protected_set();
  ASSERT_TRUE(set);
  // Nine entries, ordered as FillsTheDenyListInOrder checks below.
  ASSERT_EQ(set->deny.size(), 9u);
  const Text windows = wide_to_text(set->windows);
  const Text profile = folder_text(FOLDERID_Profile);
  const Text program_files = wide_to_text(set->program_files);
  const Text program_files_x86 = wide_to_text(set->program_files_x86);
  const std::wstring profile_w = text_to_wide(profile);

  // The user profile refuses itself and its ancestors but not its contents; the Windows folder
  // refuses its contents except the listed working folders, and the drive root is refused because
  // it holds the Windows folder. Named subfolders of Program Files are reported by their
  // lowercased path; the own folder refuses itself and its parent but allows what is inside it.
  const Case cases[] = {
      {parent_of(profile_w), user_profile(profile)},
      {profile_w, user_profile(profile)},
      {profile_w + L"\\Documents\\old", allowed()},
      {L"C:\\ProgramData", system_location(folder_text(FOLDERID_ProgramData))},
      {L"C:\\Windows\\Temp\\x", allowed()},
      {L"C:\\Windows\\Logs", allowed()},
      {L"C:\\Windows\\System32\\spool\\PRINTERS\\job", allowed()},
      {L"C:\\Windows\\System32\\LogFiles", allowed()},
      {L"C:\\Windows\\SoftwareDistribution\\Download", allowed()},
      {L"C:\\Windows\\System32\\drivers", system_location(windows)},
      {L"C:\\WINDOWS\\system32", system_location(windows)},
      {L"C:\\Windows\\System32\\spool", system_location(windows)},
      {L"C:\\Windows", system_location(windows)},
      {L"C:\\", system_location(windows)},
      {L"C:\\Program Files\\WindowsApps\\pkg", system_location(program_files + "\\windowsapps")},
      {L"C:\\Program Files\\Windows Defender", system_location(program_files + "\\windows defender")},
      {L"C:\\Program Files\\ModifiableWindowsApps", system_location(program_files + "\\modifiablewindowsapps")},
      {L"C:\\Program Files (x86)\\Common Files", system_location(program_files_x86 + "\\common files")},
      {L"C:\\Program Files\\SomeApp", allowed()},
      {L"C:\\Program Files", system_location(program_files)},
      {L"C:\\Recovery", system_location("C:\\recovery")},
      {L"C:\\EFI\\Boot", system_location("C:\\efi")},
      {L"C:\\System Volume Information", system_location("C:\\system volume information")},
      {L"D:\\Boot", allowed()},
      {L"C:\\vorn-tests\\anything", allowed()},
      {set->own_folder, named("OwnFolder")},
      {parent_of(set->own_folder), named("OwnFolder")},
      {set->own_folder + L"\\some-file.txt", allowed()},
  };
  // The set is captured by reference and is built once for all cases.
  expect_refusals(cases, [&](const std::wstring& path) { return check_protected(path, *set); });
}

// A hand-made set shows the order of the rules and the case-insensitive comparison of
// non-ASCII names without depending on where the system keeps its folders.
TEST(CheckProtected, RuleOrderAndUnicodeCase) {
  // Paths on a drive X: and Cyrillic names: matches here can come only from the rules and from
  // case folding beyond ASCII.
  ProtectedSet set;
  set.own_folder = L"X:\\Продукт\\Bin";
  set.windows = L"X:\\Win";
  set.program_files = L"X:\\Progs";
  set.program_files_x86 = L"X:\\Progs86";
  // Four system entries followed by five user-profile ones, in the same order as the built set;
  // the last keeps a trailing separator, which the X:\\tmp case shows still matches.
  set.deny = {{L"X:\\Win", true},       {L"X:\\Progs", true},        {L"X:\\Progs86", true},
              {L"X:\\Data", true},      {L"X:\\Люди\\Ёж", false},     {L"X:\\Люди\\Ёж\\Local\\Temp", false},
              {L"X:\\Люди\\Ёж\\Local", false}, {L"X:\\Люди\\Ёж\\Roaming", false}, {L"X:\\Tmp\\", false}};
  const Case cases[] = {
      {L"x:\\продукт", named("OwnFolder")},
      {L"X:\\", named("OwnFolder")},
      {L"x:\\ПРОДУКТ\\BIN\\file", allowed()},
      {L"X:\\ЛЮДИ", user_profile("X:\\Люди\\Ёж")},
      // A folder that contains two deny entries is named after the earlier one.
      {L"x:\\люди\\ёж\\local", user_profile("X:\\Люди\\Ёж\\Local\\Temp")},
      {L"x:\\люди\\ёж\\roaming", user_profile("X:\\Люди\\Ёж\\Roaming")},
      {L"x:\\люди\\ёж\\Documents", allowed()},
      {L"X:\\tmp", user_profile("X:\\Tmp\\")},
      {L"X:\\Tmp\\job", allowed()},
      {L"X:\\WIN\\temp", allowed()},
      {L"X:\\win\\tempest", system_location("X:\\Win")},
      {L"X:\\Progs\\windowsfoo", system_location("X:\\Progs\\windowsfoo")},
      {L"X:\\Progs86\\Common Files\\x", system_location("X:\\Progs86\\common files")},
      {L"X:\\Progs\\common", allowed()},
      {L"X:\\BOOT\\x", system_location("X:\\boot")},
      {L"X:\\boots", allowed()},
  };
  expect_refusals(cases, [&](const std::wstring& path) { return check_protected(path, set); });
}

// Entries 0 to 3 are the system folders and carry system_location; entry 4, the profile, and later
// entries are user-profile ones.
TEST(BuildProtectedSet, FillsTheDenyListInOrder) {
  auto set = build_protected_set();
  ASSERT_TRUE(set);
  const KNOWNFOLDERID* ids[] = {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                &FOLDERID_ProgramData, &FOLDERID_Profile};
  // The five known-folder entries are compared one by one; index 4 is the profile, so i < 4 marks
  // exactly the first four as system locations.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(wide_to_text(set->deny[i].path), folder_text(*ids[i]));
    EXPECT_EQ(set->deny[i].system_location, i < 4);
  }
  const Text local = folder_text(FOLDERID_LocalAppData);
  // Temp under the local application data comes before that folder itself, which decides the name
  // given when a folder holds both.
  EXPECT_EQ(wide_to_text(set->deny[5].path), local + "\\Temp");
  EXPECT_EQ(wide_to_text(set->deny[6].path), local);
  EXPECT_EQ(wide_to_text(set->deny[7].path), folder_text(FOLDERID_RoamingAppData));
  EXPECT_TRUE(set->deny[8].path.ends_with(L'\\'));
  EXPECT_FALSE(set->deny[8].system_location);
  EXPECT_EQ(set->own_folder, vorn::test::program_folder());
}

TEST(SafetyCheck, VolumeRootsAndLinksToProtectedFolders) {
  // A real folder gives a case whose final form exists; the missing path shows that a target that
  // does not exist yet is allowed.
  ScratchDir scratch(L"safety-check");
  scratch.make_dir(L"inner");
  // Volume roots are refused as such whether written with a drive, as a share or in the long form.
  // The link cases judge by the real location: system32 through the link lands inside the Windows
  // folder while Temp there stays allowed.
  const Case cases[] = {
      {L"C:\\", named("VolumeRoot")},
      {L"\\\\srv\\share", named("VolumeRoot")},
      {L"\\\\?\\C:\\", named("VolumeRoot")},
      {L"C:\\windows", system_location("C:\\windows")},
      {scratch.path(L"inner"), allowed()},
      {scratch.path(L"does-not-exist"), allowed()},
      // The written path is harmless; its real location lies inside the Windows folder.
      {L"C:\\vorn-links\\to-windows\\system32", system_location("C:\\windows")},
      {L"C:\\vorn-links\\to-windows\\Temp", allowed()},
      {L"C:\\vorn-links\\to-users\\Public", allowed()},
      // Written below the drive's root, it is the root itself.
      {L"C:\\vorn-links\\to-drive-root", named("VolumeRoot")},
  };
  expect_refusals(cases, safety_check_of);
}

// Protected locations written otherwise than where they are: through a link, or through a
// share of this machine.
TEST(CheckProtected, ALocationIsJudgedByItsRealPathToo) {
  // The final display paths of linked folders are fetched first: cases are written in that real
  // form while the set names the links, so a match can only come from resolving the set's entries
  // too.
  const auto system32 = final_display_path(L"\\\\?\\C:\\vorn-links\\to-windows\\System32");
  const auto public_folder = final_display_path(L"\\\\?\\C:\\vorn-links\\to-users\\Public");
  ASSERT_TRUE(system32 && public_folder) << "the links fixture is missing";
  ProtectedSet set;
  set.own_folder = L"X:\\Own";
  set.windows = L"C:\\vorn-links\\to-windows\\System32";
  set.program_files = L"C:\\vorn-links\\to-users\\Public";
  set.program_files_x86 = L"X:\\Progs86";
  // The last entry names a folder through this machine's administrative share, so a local path
  // must be matched against it through the share's local form.
  set.deny = {{L"X:\\Win", true},        {L"X:\\Progs", true},           {L"X:\\Progs86", true},
              {L"X:\\Data", true},       {L"C:\\vorn-links\\to-users\\Public", false},
              {L"X:\\Temp", false},      {L"X:\\Local", false},          {L"X:\\Roaming", false},
              {L"\\\\localhost\\C$\\vorn-tests\\guarded", false}};
  // C:\\vorn-tests is refused as an ancestor of the share-written entry and named by the entry as
  // it was written, while a path inside that entry is allowed.
  const Case cases[] = {
      {*system32 + L"\\drivers", system_location(wide_to_text(*system32))},
      {*public_folder + L"\\WindowsApps", system_location(wide_to_text(*public_folder) + "\\windowsapps")},
      {parent_of(*public_folder), user_profile("C:\\vorn-links\\to-users\\Public")},
      {*public_folder + L"\\Documents", allowed()},
      {L"C:\\vorn-tests", user_profile("\\\\localhost\\C$\\vorn-tests\\guarded")},
      {L"C:\\vorn-tests\\guarded\\inside", allowed()},
  };
  expect_refusals(cases, [&](const std::wstring& path) { return check_protected(path, set); });
}

// Each spelling reaches a protected folder of this machine through one of its shares, and is
// refused as that folder is.
TEST(SafetyCheck, ThisMachinesFoldersReachedThroughItsShares) {
  // Each spelling is paired with the local path it stands for; the local path's own refusal is the
  // expected answer.
  const auto set = build_protected_set();
  ASSERT_TRUE(set);
  const std::wstring windows = set->windows;
  const std::wstring profile = text_to_wide(folder_text(FOLDERID_Profile));
  const std::wstring program_files = set->program_files;
  const std::wstring netbios = computer_name(ComputerNameNetBIOS);
  const std::wstring dns_host = computer_name(ComputerNameDnsHostname);
  const std::wstring dns_full = computer_name(ComputerNameDnsFullyQualified);
  struct Spelling {
    std::wstring unc, local;
  };
  // Covers loopback names with a trailing dot and any case, numeric and shortened loopback
  // addresses, the admin share, the long UNC form, this machine's NetBIOS and DNS names, and IPv6
  // literal host names, some with an embedded IPv4 loopback.
  std::vector<Spelling> spellings = {
      {L"\\\\localhost\\C$\\Windows\\System32", L"C:\\Windows\\System32"},
      {L"\\\\LOCALHOST.\\c$\\WINDOWS\\system32\\drivers", L"C:\\Windows\\System32\\drivers"},
      {L"\\\\127.0.0.1\\ADMIN$\\System32", windows + L"\\System32"},
      {L"\\\\127.1\\admin$\\SysWOW64", windows + L"\\SysWOW64"},
      {L"\\\\?\\UNC" + through_share(L"localhost", profile).substr(1), profile},
      {through_share(netbios, L"C:\\ProgramData"), L"C:\\ProgramData"},
      {through_share(dns_host, program_files + L"\\WindowsApps\\pkg"), program_files + L"\\WindowsApps\\pkg"},
      {through_share(dns_full, L"C:\\EFI\\Boot"), L"C:\\EFI\\Boot"},
      {through_share(L"0--1.ipv6-literal.net", L"C:\\Users"), L"C:\\Users"},
      {through_share(L"0-0-0-0-0-0-0-1.IPV6-LITERAL.NET", L"C:\\Recovery"), L"C:\\Recovery"},
      {through_share(L"--ffff-127.0.0.1.ipv6-literal.net", L"C:\\windows\\system32"), L"C:\\windows\\system32"},
      {through_share(L"0-0-0-0-0-ffff-127.0.0.1.ipv6-literal.net", L"C:\\windows\\system32"),
       L"C:\\windows\\system32"},
      {through_share(L"localhost", set->own_folder), set->own_folder},
      // The serving machine follows the link itself; only the local path's final form shows it.
      {through_share(L"localhost", L"C:\\vorn-links\\to-windows\\system32"), L"C:\\vorn-links\\to-windows\\system32"},
      {through_share(L"localhost", L"C:\\vorn-links\\to-drive-root"), L"C:\\vorn-links\\to-drive-root"},
  };
  // Only added when the machine has a non-loopback IPv4 address, so the test still runs without a
  // network.
  if (const std::wstring address = own_ipv4_address(); !address.empty())
    spellings.push_back({through_share(address, L"C:\\ProgramData"), L"C:\\ProgramData"});
  for (const auto& s : spellings) {
    SCOPED_TRACE(wide_to_text(s.unc));
    const auto local = safety_check_of(s.local);
    // A local path that is not refused would make the comparison meaningless, so the case stops
    // here.
    ASSERT_TRUE(local) << "the local folder itself is not protected";
    expect_same_refusal(safety_check_of(s.unc), local);
    // check_protected gets the normalised display form of the share spelling, so it too must
    // resolve the share to the local folder.
    expect_same_refusal(check_protected(pair_of(s.unc).display_path, *set), local);
  }
}

TEST(SafetyCheck, SharesOfThisMachineAndOtherServers) {
  ScratchDir scratch(L"through-share");
  scratch.make_dir(L"plain");
  const std::wstring netbios = computer_name(ComputerNameNetBIOS);
  // A scratch folder reached through a share of this machine stays allowed; a share root is a
  // volume root; an unknown share or a server whose name does not resolve cannot be judged and is
  // refused as unresolved.
  const Case cases[] = {
      {through_share(L"localhost", scratch.path(L"plain")), allowed()},
      {through_share(netbios, scratch.path(L"plain\\file.txt")), allowed()},
      {L"\\\\localhost\\C$", named("VolumeRoot")},
      {L"\\\\127.0.0.1\\ADMIN$\\", named("VolumeRoot")},
      {L"\\\\localhost\\vorn-no-such-share\\x", named("SafetyLocationsUnresolved")},
      {L"\\\\" + netbios + L"\\vorn-no-such-share\\x", named("SafetyLocationsUnresolved")},
      // A server whose name resolves to nothing may be this machine by a name that answers
      // only later: its folders cannot be judged.
      {L"\\\\srv.invalid\\C$\\Windows\\System32", named("SafetyLocationsUnresolved")},
  };
  expect_refusals(cases, safety_check_of);
}

TEST(SafetyCheck, SharesThatOnlyTheSystemResolves) {
  const auto set = build_protected_set();
  ASSERT_TRUE(set);
  ScratchDir scratch(L"shared-folder");
  // The double serves two shares by name, one inside System32 and one at the scratch folder; any
  // other share name is unknown to it.
  MachineDouble machine({{L"system", set->windows + L"\\System32"}, {L"scratch", scratch.path()}});
  const Case cases[] = {
      {L"\\\\localhost\\system\\drivers", system_location(wide_to_text(set->windows))},
      {L"\\\\localhost\\scratch\\anything", allowed()},
      {L"\\\\localhost\\other\\anything", named("SafetyLocationsUnresolved")},
  };
  expect_refusals(cases, safety_check_of);
}

// Servers that reach this machine without being written as one of its names or addresses.
TEST(SafetyCheck, ServersThatResolveToThisMachine) {
  // The double gives this machine one name and one address and answers host lookups from its own
  // table.
  const IpAddress own_address = ipv4_mapped(0xC000'0207);
  const IpAddress elsewhere = ipv4_mapped(0xCB00'7109);
  // vorn-hosts-alias and vorn-dns-alias.example resolve to addresses counted as this machine's;
  // vorn-public.example lists the elsewhere address alongside another and is still judged as this
  // machine; vorn-remote.example lists only the elsewhere address.
  MachineDouble machine(MachineIdentity{{L"WERK"}, {own_address}}, {},
                        {{L"vorn-hosts-alias", {ipv4_mapped(0x7F00'0001)}},
                         {L"vorn-dns-alias.example", {own_address}},
                         {L"vorn-public.example", {elsewhere, ipv4_mapped(0x7F00'0101)}},
                         {L"vorn-remote.example", {elsewhere}}});
  const struct {
    std::wstring unc, local;
  } reaching[] = {
      {L"\\\\vorn-hosts-alias\\C$\\windows\\system32", L"C:\\windows\\system32"},
      {L"\\\\vorn-hosts-alias.\\C$\\windows\\system32", L"C:\\windows\\system32"},
      {L"\\\\VORN-DNS-ALIAS.example\\C$\\ProgramData", L"C:\\ProgramData"},
      {L"\\\\vorn-public.example\\C$\\windows\\system32", L"C:\\windows\\system32"},
  };
  // Each server spelling must be refused exactly as its local path is.
  for (const auto& r : reaching) {
    SCOPED_TRACE(wide_to_text(r.unc));
    const auto local = safety_check_of(r.local);
    ASSERT_TRUE(local) << "the local folder itself is not protected";
    expect_same_refusal(safety_check_of(r.unc), local);
  }
  // A server that resolves only elsewhere is allowed, even with a trailing dot; an unknown name is
  // unresolved; a literal address of another machine is allowed. WebDAV forms and redirector
  // prefixes are refused as unresolved except when the server resolves only elsewhere, as the
  // vorn-remote WebDAV case shows.
  const Case others[] = {
      {L"\\\\vorn-remote.example\\C$\\windows\\system32", allowed()},
      {L"\\\\vorn-remote.example.\\C$\\windows\\system32", allowed()},
      {L"\\\\vorn-unknown.example\\C$\\windows\\system32", named("SafetyLocationsUnresolved")},
      {L"\\\\203.0.113.9\\C$\\windows\\system32", allowed()},
      // WebDAV on this machine serves what its web server chooses: no local folder to judge.
      {L"\\\\localhost@SSL\\DavWWWRoot\\windows\\system32", named("SafetyLocationsUnresolved")},
      {L"\\\\localhost@8080\\DavWWWRoot\\windows\\system32", named("SafetyLocationsUnresolved")},
      {L"\\\\vorn-hosts-alias@SSL@443\\DavWWWRoot\\x", named("SafetyLocationsUnresolved")},
      {L"\\\\vorn-remote.example@SSL\\DavWWWRoot\\windows\\system32", allowed()},
      // A redirector's name stands where the server would: the server behind it is not judged.
      {L"\\\\;LanmanRedirector\\localhost\\C$\\windows\\system32", named("SafetyLocationsUnresolved")},
      {L"\\\\;LanmanRedirector\\vorn-remote.example\\C$\\x", named("SafetyLocationsUnresolved")},
  };
  expect_refusals(others, safety_check_of);
  // The double records each host name it was asked about, so the test can show what was resolved.
  const auto lookups = machine.host_lookups();
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), L"203.0.113.9"), 0) << "an address is never looked up";
}

// Where a target's work is done: a share of this machine by its local path, anything else as
// written.
TEST(CheckedWorkPair, TheLocalPathOfThisMachinesShares) {
  // The double shares the scratch "shared" folder as docs and gives the machine the name WERK.
  ScratchDir scratch(L"work-pair");
  scratch.make_dir(L"shared\\t");
  MachineDouble machine(MachineIdentity{{L"WERK"}, {ipv4_mapped(0xC000'0207)}}, {{L"docs", scratch.path(L"shared")}},
                        {{L"vorn-hosts-alias", {ipv4_mapped(0x7F00'0001)}}, {L"vorn-remote.example", {ipv4_mapped(0xCB00'7109)}}});
  const std::wstring local = scratch.path(L"shared\\t");
  const struct {
    std::wstring written, work;
  } cases[] = {
      {through_share(L"localhost", local), local},
      {L"\\\\?\\UNC" + through_share(L"127.0.0.1", local).substr(1), local},
      {through_share(L"werk", local), local},
      {through_share(L"vorn-hosts-alias", local), local},
      {L"\\\\localhost\\docs\\t", local},
      {through_share(L"vorn-remote.example", local), through_share(L"vorn-remote.example", local)},
      {local, local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.written));
    const auto work = checked_work_pair(pair_of(c.written));
    // error() is only streamed when the assertion fails, that is when work holds a refusal.
    ASSERT_TRUE(work) << refusal_name(work.error());
    EXPECT_EQ(*work, pair_of(c.work));
  }
  const struct {
    std::wstring written;
    const char* refusal;
  } refused[] = {
      {L"\\\\localhost\\C$\\windows\\system32", "SystemLocation"},
      {through_share(L"vorn-unknown.example", local), "SafetyLocationsUnresolved"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(wide_to_text(r.written));
    const auto work = checked_work_pair(pair_of(r.written));
    ASSERT_FALSE(work);
    EXPECT_STREQ(refusal_name(work.error()), r.refusal);
  }
}

namespace {

// Final forms that lead through a share, as Windows gives them for a path through a mapped
// drive or a linked component; every other path's final form is the system's.
std::map<std::wstring, OsPath> scripted_final_forms;

// Keyed by the long path that the check asks about; a path missing from the map falls through to
// the real final form.
std::optional<OsPath> scripted_final_form(const WideString& long_path) {
  const auto found = scripted_final_forms.find(long_path);
  if (found != scripted_final_forms.end()) return found->second;
  return final_display_path(long_path);
}

}  // namespace

// A path whose final form reaches this machine through a share is worked on, as the share form
// itself is, through the local path behind the share.
TEST(CheckedWorkPair, AFinalFormThroughAShareIsWorkedOnLocally) {
  ScratchDir scratch(L"work-pair-final");
  scratch.make_dir(L"shared\\t");
  scratch.make_dir(L"mapped");
  MachineDouble machine(MachineIdentity{{L"WERK"}, {ipv4_mapped(0xC000'0207)}}, {},
                        {{L"vorn-remote.example", {ipv4_mapped(0xCB00'7109)}}});
  const std::wstring local = scratch.path(L"shared\\t");
  const std::wstring to_local = scratch.path(L"mapped\\t");
  const std::wstring to_remote = scratch.path(L"mapped\\remote");
  const std::wstring to_system = scratch.path(L"mapped\\system");
  // Three scratch paths are given final forms that lead through a share: one to the local shared
  // folder, one to a remote server, one to the Windows folder through WERK's administrative share.
  scripted_final_forms = {{pair_of(to_local).long_path, through_share(L"localhost", local)},
                          {pair_of(to_remote).long_path, through_share(L"vorn-remote.example", local)},
                          {pair_of(to_system).long_path, L"\\\\WERK\\C$\\windows\\system32"}};
  // The hook table is copied before the final-form hook is swapped, and restored before any
  // assertion below so an early return cannot leave the scripted hook in place.
  const auto saved = protect_system_api();
  protect_system_api().final_display_path = &scripted_final_form;
  const auto work = checked_work_pair(pair_of(to_local));
  const auto remote = checked_work_pair(pair_of(to_remote));
  const auto system = checked_work_pair(pair_of(to_system));
  protect_system_api() = saved;
  ASSERT_TRUE(work) << refusal_name(work.error());
  // The final form through localhost leads to the local folder, which becomes the work pair; the
  // remote one keeps the written path, and the system one is refused.
  EXPECT_EQ(*work, pair_of(local));
  ASSERT_TRUE(remote) << refusal_name(remote.error());
  EXPECT_EQ(*remote, pair_of(to_remote));
  ASSERT_FALSE(system);
  EXPECT_STREQ(refusal_name(system.error()), "SystemLocation");
}

TEST(SafetyCheck, UnknownIdentityRefusesEveryServerButTheLoopback) {
  // The identity lookup fails with a Win32 code, so no name or address can be matched to this
  // machine.
  MachineDouble machine(std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY)), {});
  // An unknown server might be this machine, so it is refused as unresolved; localhost is still
  // known to be this machine and its ordinary folder is allowed.
  expect_refusal(safety_check_of(L"\\\\srv.invalid\\share\\x"), named("SafetyLocationsUnresolved"));
  expect_refusal(safety_check_of(L"\\\\localhost\\C$\\vorn-tests\\x"), allowed());
}

TEST(SafetyCheck, ALinkItselfIsJudgedByItsOwnLocation) {
  // Skipped under Wine, which resolves the link when it is opened; on Windows the link's own final
  // form is the link itself.
  if (vorn::test::running_under_wine())
    GTEST_SKIP() << "Wine resolves a link even when it is opened as the link itself; on Windows the link "
                    "C:\\vorn-links\\to-windows resolves to itself";
  auto pair = normalise_path(L"C:\\vorn-links\\to-windows");
  ASSERT_TRUE(pair);
  // The link sits in C:\\vorn-links, an unprotected folder, so opening it as itself gives no
  // refusal.
  EXPECT_FALSE(safety_check(*pair));
}

TEST(VerifyRealLocation, RootOrCode) {
  ScratchDir scratch(L"verify-real-location");
  scratch.make_dir(L"tree");
  // A real folder outside every protected location comes back as its own long path.
  auto root = verify_real_location(scratch.long_path(L"tree"));
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, scratch.long_path(L"tree"));

  const struct {
    std::wstring long_path;
    std::uint32_t code;
  } refused[] = {
      {scratch.long_path(L"missing"), ERROR_FILE_NOT_FOUND},
      {scratch.long_path(L"missing\\below"), ERROR_PATH_NOT_FOUND},
      {L"\\\\?\\C:\\", code_outside_allowed_tree},
      {L"\\\\?\\C:\\windows\\system32", code_outside_allowed_tree},
      {L"\\\\?\\C:\\vorn-links\\to-windows\\system32", code_outside_allowed_tree},
      {L"\\\\?\\" + vorn::test::program_folder(), code_outside_allowed_tree},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(wide_to_text(c.long_path));
    auto got = verify_real_location(c.long_path);
    // The message dereferences got only when the assertion fails, that is when it holds a root.
    ASSERT_FALSE(got) << wide_to_text(*got);
    EXPECT_EQ(got.error(), c.code);
  }
}

TEST(HandleNamesWithin, RealHandlesAgainstARoot) {
  ScratchDir scratch(L"handle-within");
  scratch.make_dir(L"a\\b");
  scratch.make_dir(L"ab");
  // The root is the verified long path of "a", and each handle is opened on a path below the
  // scratch folder.
  auto root = verify_real_location(scratch.long_path(L"a"));
  ASSERT_TRUE(root);
  const struct {
    std::wstring relative;
    bool within;
  } cases[] = {{L"a", true}, {L"a\\b", true}, {L"ab", false}, {L"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    auto handle = open_path(scratch.long_path(c.relative), FILE_READ_ATTRIBUTES);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle_names_within(*root, scratch.long_path(c.relative), handle->get()), c.within);
  }
}

TEST(FinalPath, RawAndDisplayForms) {
  ScratchDir scratch(L"final-path");
  auto handle = open_path(scratch.long_path(), FILE_READ_ATTRIBUTES);
  ASSERT_TRUE(handle);
  // final_path gives the long form with its prefix, while final_display_path gives the plain form
  // and an empty optional for a path that does not exist.
  EXPECT_EQ(final_path(handle->get()), scratch.long_path());
  EXPECT_EQ(final_display_path(scratch.long_path()), scratch.path());
  EXPECT_FALSE(final_display_path(scratch.long_path(L"missing")));
}

// Windows asks for a larger buffer; Wine gives up, and the object manager's name answers.
TEST(FinalPath, LongerThanTheFirstBufferComesWhole) {
  ScratchDir scratch(L"final-path-long");
  // Deep enough that the final path needs more than the first 1,024 units.
  std::wstring relative;
  // Twelve components of 100 letters each, joined by eleven separators: 1,211 units below the
  // scratch folder, so the long path exceeds 1,024.
  for (int i = 0; i < 12; ++i) relative += (i ? L"\\" : L"") + std::wstring(100, static_cast<wchar_t>(L'a' + i));
  scratch.make_dir(relative);
  const std::wstring deep = scratch.long_path(relative);
  ASSERT_GT(deep.size(), 1024u);
  auto handle = open_path(deep, FILE_READ_ATTRIBUTES);
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(final_path(handle->get()), deep);
}

TEST(FinalPath, FromTheObjectManagersName) {
  const struct {
    const wchar_t* name;
    std::optional<std::wstring> final;
  } cases[] = {
      {L"\\??\\C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {L"\\??\\z:\\", L"\\\\?\\z:\\"},
      {L"\\??\\UNC\\srv\\share\\x", std::nullopt},
      {L"\\Device\\HarddiskVolume3\\a", std::nullopt},
      {L"\\??\\C:", std::nullopt},
      // A drive without the separator after it is a path relative to that drive's current folder.
      {L"\\??\\C:a\\b", std::nullopt},
      {L"\\??\\C:ab", std::nullopt},
      {L"\\??\\Volume{0}\\a", std::nullopt},
      {L"\\\\?\\C:\\a", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.name));
    EXPECT_EQ(final_path_from_object_name(c.name), c.final);
  }
}

TEST(OpenPath, FailsWithTheWin32Code) {
  // The intermediate folder does not exist, so Windows reports a missing path rather than a
  // missing file.
  auto missing = open_path(L"\\\\?\\C:\\vorn-tests\\no-such-folder\\x", FILE_READ_ATTRIBUTES);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
}

TEST(SafetyCheck, CaseMappingThatFailsRefuses) {
  ScratchDir scratch(L"case-mapping-fails");
  scratch.make_dir(L"target");
  // The target is checked once without the patch, so any refusal below comes from failing case
  // mapping.
  const PathPair target = pair_of(scratch.path(L"target"));
  const auto set = build_protected_set();
  ASSERT_TRUE(set);
  ASSERT_FALSE(safety_check(target));
  const wchar_t* fragments[] = {
      L"",                    // every text
      L"case-mapping-fails",  // the target's own
      L"windows",             // the Windows folder's, a protected location
  };
  for (const wchar_t* fragment : fragments) {
    SCOPED_TRACE(wide_to_text(fragment));
    unmappable_fragment = fragment;
    ImportPatch patch("LCMapStringEx", reinterpret_cast<void*>(&failing_lcmap));
    system_lcmap = patch.original<decltype(&LCMapStringEx)>();
    // Whether mapping fails on every text, on the target's own or on a protected location's, both
    // checks refuse as unresolved and the real-location check reports the target as outside the
    // allowed tree.
    expect_refusal(safety_check(target), named("SafetyLocationsUnresolved"));
    expect_refusal(check_protected(target.display_path, *set), named("SafetyLocationsUnresolved"));
    const auto root = verify_real_location(target.long_path);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), code_outside_allowed_tree);
  }
}

TEST(SafetyCheck, OpensEachProtectedLocationOncePerCheck) {
  // The final form differs from the written one, so the target is judged in both forms.
  const PathPair target = pair_of(L"C:\\vorn-links\\to-users\\Public");
  // Four fields plus nine deny entries give thirteen locations to compare opens against.
  const auto set = build_protected_set();
  ASSERT_TRUE(set);
  std::vector<std::wstring> locations = {set->own_folder, set->windows, set->program_files, set->program_files_x86};
  for (const auto& entry : set->deny) locations.push_back(entry.path);
  ASSERT_EQ(locations.size(), 13u);

  // The recording collects the long paths opened during each check and is cleared before each one
  // runs.
  OpenRecording recording;
  const struct {
    const char* check;
    std::function<void()> run;
  } checks[] = {
      {"safety_check", [&] { EXPECT_FALSE(safety_check(target)); }},
      {"verify_real_location", [&] { EXPECT_TRUE(verify_real_location(target.long_path)); }},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.check);
    recording.clear();
    c.run();
    const auto opened_paths = recording.paths();
    // One open per listed location plus one for the target, although the target is judged in both
    // its written and its final form.
    EXPECT_EQ(opened_paths.size(), locations.size() + 1);
    EXPECT_EQ(std::count(opened_paths.begin(), opened_paths.end(), target.long_path), 1);
    for (const auto& location : locations)
      EXPECT_EQ(std::count(opened_paths.begin(), opened_paths.end(), pair_of(location).long_path),
                std::count(locations.begin(), locations.end(), location))
          << wide_to_text(location);
  }
}
