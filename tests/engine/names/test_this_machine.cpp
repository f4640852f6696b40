/*
 * Checks how a UNC path is recognised as naming this machine and turned into a local folder.
 * unc_parts splits a path into server, share and rest. unc_server strips WebDAV suffixes and marks
 * redirector forms. server_address reads the IPv4 and IPv6-literal spellings of an address.
 * names_this_machine compares a server with the machine's names and addresses, and local_path_of
 * combines all of these with share lookups and host resolution. Scripted tests build a
 * MachineDouble first, which swaps local_machine_api's identity, share and resolver functions for
 * tables and logs each lookup until it goes out of scope; the LocalMachineApi tests ask the real
 * system.
 */
#include <windows.h>
#include <lmerr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "engine/base/owned.h"
#include "engine/names/this_machine.h"
#include "engine/names/this_machine_double.h"

using namespace vorn;
using vorn::test::MachineDouble;

namespace {

// Lays the eight groups out big-endian, two bytes each: group i puts its high byte at 2i and its
// low byte at 2i+1, so {0xfd00, 0, 0, 0, 0, 0, 0, 2} gives the bytes fd 00, twelve zeros, then 00
// 02.
IpAddress ipv6(std::array<std::uint16_t, 8> groups) {
  IpAddress out{};
  for (size_t i = 0; i < groups.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  return out;
}

const IpAddress loopback_v4 = ipv4_mapped(0x7F00'0001);
const IpAddress loopback_v6 = ipv6({0, 0, 0, 0, 0, 0, 0, 1});

// A machine called Werk-ПК, on 192.0.2.7 and fd00::2.
MachineIdentity werk() {
  // The tests below also expect mixed spellings such as Werk-Пк.CORP.example to match these names,
  // so matching is expected to ignore case outside ASCII as well.
  return {{L"WERK-ПК", L"werk-пк", L"werk-пк.corp.example"},
          {ipv4_mapped(0xC000'0207), ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 2})}};
}

}  // namespace

TEST(UncParts, ServerShareAndRest) {
  const struct {
    std::wstring path;
    std::wstring server, share, rest;
  } split[] = {
      {L"\\\\srv\\share\\a\\b", L"srv", L"share", L"\\a\\b"},
      {L"\\\\srv\\C$", L"srv", L"C$", L""},
      {L"\\\\?\\UNC\\srv\\share", L"srv", L"share", L""},
      {L"\\\\?\\unc\\127.0.0.1\\ADMIN$\\System32", L"127.0.0.1", L"ADMIN$", L"\\System32"},
      {L"//srv/share/x", L"srv", L"share", L"/x"},
      // A verbatim path knows only the backslash.
      {L"\\\\?\\UNC\\srv\\sh/are\\x", L"srv", L"sh/are", L"\\x"},
  };
  for (const auto& c : split) {
    SCOPED_TRACE(wide_to_text(c.path));
    const auto parts = unc_parts(c.path);
    // ASSERT ends the whole test, not just this row, so parts is never dereferenced when empty.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->server, c.server);
    EXPECT_EQ(parts->share, c.share);
    EXPECT_EQ(parts->rest, c.rest);
  }
  for (const wchar_t* path : {L"C:\\x", L"\\\\srv", L"\\\\srv\\", L"\\\\\\share\\x", L"\\\\?\\C:\\x", L"\\\\.\\pipe\\x",
                              L"\\\\?\\UNC\\srv", L"relative\\x"}) {
    SCOPED_TRACE(wide_to_text(path));
    EXPECT_FALSE(unc_parts(path));
  }
}

TEST(ServerAddress, EverySpellingOfAnAddress) {
  const struct {
    std::wstring server;
    std::optional<IpAddress> address;
  } cases[] = {
      {L"127.0.0.1", loopback_v4},
      {L"127.1", loopback_v4},
      {L"0x7f.0.0.1", loopback_v4},
      {L"0177.0.0.01", loopback_v4},
      {L"2130706433", loopback_v4},
      {L"1.2.3", ipv4_mapped(0x0102'0003)},
      {L"192.0.2.7", ipv4_mapped(0xC000'0207)},
      {L"127.0.0.256", std::nullopt},
      {L"1.2.3.4.5", std::nullopt},
      {L"1..2", std::nullopt},
      {L"08.0.0.1", std::nullopt},
      {L"4294967296", std::nullopt},
      {L"1.2.3.4.", std::nullopt},
      {L"0--1.ipv6-literal.net", loopback_v6},
      {L"--1.IPV6-LITERAL.NET", loopback_v6},
      {L"0-0-0-0-0-0-0-1.ipv6-literal.net", loopback_v6},
      {L"fe80--1s12.ipv6-literal.net", ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
      {L"FD00-0-0-0-0-0-ABC-2.ipv6-literal.net", ipv6({0xfd00, 0, 0, 0, 0, 0, 0xabc, 2})},
      {L"0--ffff-7f00-1.ipv6-literal.net", loopback_v4},
      // The last two groups written as a dotted IPv4 address.
      {L"--ffff-127.0.0.1.ipv6-literal.net", loopback_v4},
      {L"0-0-0-0-0-ffff-127.0.0.1.ipv6-literal.net", loopback_v4},
      {L"--ffff-192.0.2.7s4.ipv6-literal.net", ipv4_mapped(0xC000'0207)},
      {L"--127.0.0.1.ipv6-literal.net", ipv6({0, 0, 0, 0, 0, 0, 0x7f00, 1})},
      {L"1-2-3-4-5-6-7.8.9.10.ipv6-literal.net", ipv6({1, 2, 3, 4, 5, 6, 0x0708, 0x090a})},
      {L"1--127.0.0.1.ipv6-literal.net", ipv6({1, 0, 0, 0, 0, 0, 0x7f00, 1})},
      {L"0-0-0-0-0-0-ffff-127.0.0.1.ipv6-literal.net", std::nullopt},
      {L"0-0-0-0-ffff-127.0.0.1.ipv6-literal.net", std::nullopt},
      {L"--ffff-127.0.1.ipv6-literal.net", std::nullopt},
      {L"--ffff-127.0.0.01.ipv6-literal.net", std::nullopt},
      {L"--ffff-127.0.0.256.ipv6-literal.net", std::nullopt},
      {L"--ffff-127.0.0.1-1.ipv6-literal.net", std::nullopt},
      {L"127.0.0.1.ipv6-literal.net", std::nullopt},
      {L"1-2-3-4-5-6-7-8-9.ipv6-literal.net", std::nullopt},
      {L"1-2-3-4-5-6-7.ipv6-literal.net", std::nullopt},
      {L"1--2--3.ipv6-literal.net", std::nullopt},
      {L"12345--1.ipv6-literal.net", std::nullopt},
      {L"fe80--1s.ipv6-literal.net", std::nullopt},
      {L".ipv6-literal.net", std::nullopt},
      {L"localhost", std::nullopt},
      {L"srv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.server));
    EXPECT_EQ(server_address(c.server), c.address);
  }
}

// A host may carry @SSL, @port or both; either one marks WebDAV and is cut from the host. A server
// starting with ; is a redirector and is kept whole as its host.
TEST(UncServer, WebDavSuffixesAndRedirectors) {
  const struct {
    std::wstring server, host;
    bool webdav, redirector;
  } cases[] = {
      {L"srv", L"srv", false, false},
      {L"localhost@SSL", L"localhost", true, false},
      {L"localhost@8080", L"localhost", true, false},
      {L"srv.example@SSL@443", L"srv.example", true, false},
      {L";LanmanRedirector", L";LanmanRedirector", false, true},
      {L";Z:0000000000012345", L";Z:0000000000012345", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.server));
    const UncServer server = unc_server(c.server);
    EXPECT_EQ(server.host, c.host);
    EXPECT_EQ(server.webdav, c.webdav);
    EXPECT_EQ(server.redirector, c.redirector);
  }
}

TEST(NamesThisMachine, LoopbackNamesAndAddressesIgnoringCase) {
  const MachineIdentity identity = werk();
  const struct {
    std::wstring server;
    bool this_machine;
  } cases[] = {
      {L"localhost", true},
      {L"LocalHost.", true},
      {L"127.0.0.1", true},
      {L"127.200.1.1", true},
      {L"0--1.ipv6-literal.net", true},
      {L"werk-пк", true},
      {L"WERK-ПК", true},
      {L"Werk-Пк.CORP.example", true},
      {L"werk-пк.", true},
      {L"192.0.2.7", true},
      {L"0xc0.0.2.7", true},
      {L"fd00--2.ipv6-literal.net", true},
      {L"0--ffff-c000-207.ipv6-literal.net", true},
      {L"srv", false},
      {L"werk", false},
      {L"werk-пк.corp", false},
      {L"192.0.2.8", false},
      {L"128.0.0.1", false},
      {L"fd00--3.ipv6-literal.net", false},
      {L"localhost.corp.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.server));
    EXPECT_EQ(names_this_machine(c.server, identity), c.this_machine);
  }
  // is_loopback_server takes no identity, so it accepts loopback addresses but not this machine's
  // own name.
  EXPECT_TRUE(is_loopback_server(L"127.9.9.9"));
  EXPECT_FALSE(is_loopback_server(L"werk-пк"));
}

// The shares include one with an empty folder and one pointing at another UNC path; the host table
// holds names outside the identity, which are therefore the only ones sent to the resolver.
TEST(LocalPathOf, SharesStandForTheirFolders) {
  MachineDouble machine(werk(), {{L"tools", L"D:\\Tools"}, {L"ipc$", L""}, {L"nested", L"\\\\other\\share"}},
                        {{L"vorn-alias", {loopback_v4}},
                         {L"vorn-dns-alias.example", {ipv4_mapped(0xC000'0208), ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 2})}},
                         {L"elsewhere.example", {ipv4_mapped(0xC000'0208)}},
                         {L"srv", {ipv4_mapped(0xC000'0209)}}});
  const OsPath windows = L"X:\\Win";
  const struct {
    std::wstring path;
    std::expected<std::optional<OsPath>, std::uint32_t> local;
  } cases[] = {
      {L"\\\\localhost\\C$\\Windows", OsPath(L"C:\\Windows")},
      {L"\\\\localhost\\c$", OsPath(L"c:\\")},
      {L"\\\\?\\UNC\\127.0.0.1\\admin$\\System32\\drivers", OsPath(L"X:\\Win\\System32\\drivers")},
      {L"\\\\WERK-пк\\ADMIN$", windows},
      {L"\\\\werk-пк.corp.example\\tools\\bin", OsPath(L"D:\\Tools\\bin")},
      {L"\\\\192.0.2.7\\TOOLS", OsPath(L"D:\\Tools")},
      {L"\\\\localhost\\nosuch\\x", std::unexpected(static_cast<std::uint32_t>(NERR_NetNameNotFound))},
      {L"\\\\localhost\\ipc$", std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NET_NAME))},
      {L"\\\\localhost\\nested\\x", std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NET_NAME))},
      {L"\\\\srv\\C$\\Windows", std::nullopt},
      {L"\\\\192.0.2.8\\tools\\bin", std::nullopt},
      {L"C:\\Windows", std::nullopt},
      // Names that resolve to this machine stand for it, those that resolve elsewhere do not;
      // a name that cannot be resolved may still be this machine's, and is no path at all.
      {L"\\\\vorn-alias\\C$\\Windows", OsPath(L"C:\\Windows")},
      {L"\\\\vorn-dns-alias.example.\\tools", OsPath(L"D:\\Tools")},
      {L"\\\\elsewhere.example\\C$\\Windows", std::nullopt},
      {L"\\\\elsewhere.example.\\C$\\Windows", std::nullopt},
      {L"\\\\vorn-unknown.example\\C$\\Windows", std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH))},
      // WebDAV on this machine serves what its web server chooses; elsewhere it is remote.
      {L"\\\\localhost@SSL\\DavWWWRoot\\x", std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED))},
      {L"\\\\WERK-пк@8080\\DavWWWRoot", std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED))},
      {L"\\\\vorn-alias@SSL@443\\DavWWWRoot", std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED))},
      {L"\\\\srv@SSL\\DavWWWRoot\\x", std::nullopt},
      // A redirector form hides its server behind the redirector's name.
      {L"\\\\;LanmanRedirector\\localhost\\C$\\x", std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH))},
      {L"\\\\?\\UNC\\;LanmanRedirector\\srv\\share", std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.path));
    EXPECT_EQ(local_path_of(c.path, windows), c.local);
  }
  // Drive shares and admin$ are never looked up; other shares are asked for as spelled in the
  // path, and only once the server is known to be this machine. In the host log, elsewhere.example
  // appears twice because each call resolves again, while redirector forms and WERK-пк@8080 are
  // never resolved.
  EXPECT_EQ(machine.share_lookups(),
            (std::vector<std::wstring>{L"tools", L"TOOLS", L"nosuch", L"ipc$", L"nested", L"tools"}));
  // Only names that the machine's identity does not know are resolved, without their root
  // dot; addresses never are.
  EXPECT_EQ(machine.host_lookups(),
            (std::vector<std::wstring>{L"srv", L"vorn-alias", L"vorn-dns-alias.example", L"elsewhere.example",
                                       L"elsewhere.example", L"vorn-unknown.example", L"vorn-alias", L"srv"}));
}

// With the identity unknown, only a loopback server can still be judged: \\srv gets the identity's
// error code, while localhost maps as usual.
TEST(LocalPathOf, UnknownIdentityLeavesOnlyLoopbackServersKnown) {
  MachineDouble machine(std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY)), {});
  EXPECT_EQ(local_path_of(L"\\\\srv\\share\\x", L"C:\\windows"),
            std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY)));
  EXPECT_EQ(local_path_of(L"\\\\localhost\\C$\\x", L"C:\\windows"), OsPath(L"C:\\x"));
}

TEST(LocalMachineApi, TheSystemNamesThisMachine) {
  const auto identity = local_machine_api().identity();
  ASSERT_TRUE(identity) << identity.error();
  std::wstring netbios(MAX_COMPUTERNAME_LENGTH + 1, L'\0');
  DWORD size = static_cast<DWORD>(netbios.size());
  ASSERT_TRUE(GetComputerNameW(netbios.data(), &size));
  // On success, size holds the name's length without the terminating null, so the resize cuts the
  // buffer down to the name.
  netbios.resize(size);
  EXPECT_TRUE(names_this_machine(netbios, *identity));
  // Every machine has its loopback adapter.
  const auto& addresses = identity->addresses;
  EXPECT_TRUE(std::find(addresses.begin(), addresses.end(), loopback_v4) != addresses.end());
}

// A machine known only by its addresses is still found through what its own host name
// resolves to, by the system's resolver.
TEST(LocalMachineApi, TheSystemResolvesThisMachinesHostName) {
  const auto identity = local_machine_api().identity();
  ASSERT_TRUE(identity) << identity.error();
  std::wstring host(256, L'\0');
  DWORD size = static_cast<DWORD>(host.size());
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, host.data(), &size));
  host.resize(size);
  // The double puts its host table in place of the resolver, so the system resolver is saved first
  // and restored right after. The scripted identity has no names, so host can match only through
  // what the system resolves it to.
  const auto system_resolver = local_machine_api().resolve;
  MachineDouble machine(MachineIdentity{{}, identity->addresses}, {});
  local_machine_api().resolve = system_resolver;
  EXPECT_EQ(local_path_of(L"\\\\" + host + L"\\C$\\Windows", L"C:\\windows"), OsPath(L"C:\\Windows"));
  // A name the system cannot resolve gives ERROR_BAD_NETPATH rather than nullopt.
  EXPECT_EQ(local_path_of(L"\\\\vorn-no-such-host.invalid\\C$\\Windows", L"C:\\windows"),
            std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH)));
}

namespace {

// Set when a slow lookup may answer; it then answers with a loopback address.
HANDLE slow_lookup_may_answer = nullptr;

// Ignores the name and answers loopback once the event is set, or after 30 seconds even if it
// never is.
std::expected<std::vector<IpAddress>, std::uint32_t> slow_lookup(const WideString&) {
  WaitForSingleObject(slow_lookup_may_answer, 30'000);
  return std::vector<IpAddress>{loopback_v4};
}

}  // namespace

// A name that resolves to this machine only after the wait is no other machine: its path
// cannot be resolved.
TEST(ResolveWithinWait, ALookupThatDoesNotAnswerInTimeLeavesTheServerUnresolved) {
  // Manual reset and unset at first: once set it stays set, so the later lookup returns at once.
  const KernelHandle may_answer(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  slow_lookup_may_answer = may_answer.get();
  MachineDouble machine(werk(), {});
  // Installed after the double, which would otherwise have its host table answer; the double's
  // destructor puts the saved resolver back.
  local_machine_api().resolve = &slow_lookup;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(local_path_of(L"\\\\vorn-slow-alias\\C$\\Windows", L"C:\\windows"),
            std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH)));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // local_path_of gives up after host_lookup_wait_ms rather than the lookup's 30 seconds; the
  // bounds allow 50 ms early and one second late.
  EXPECT_GE(waited.count(), host_lookup_wait_ms - 50);
  EXPECT_LT(waited.count(), host_lookup_wait_ms + 1'000);
  // The lookup that was given up on ends on its own thread; one that answers in time counts.
  SetEvent(may_answer.get());
  // The name is resolved again on this call, and this time loopback arrives within the wait.
  EXPECT_EQ(local_path_of(L"\\\\vorn-slow-alias\\C$\\Windows", L"C:\\windows"), OsPath(L"C:\\Windows"));
}
