// UNC paths that lead back to this machine: which servers name it and which local folder a
// share of it stands for, so that `\\localhost\C$\Windows` is judged as the `C:\Windows` that
// it reaches.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/text.h"

namespace vorn {

// A UNC form split at its server and share: `\\srv\share\rest` or `\\?\UNC\srv\share\rest`.
struct UncParts {
  std::wstring_view server;
  std::wstring_view share;
  std::wstring_view rest;  // what follows the share, its leading separator included; may be empty
};
std::optional<UncParts> unc_parts(std::wstring_view path);

// IPv6 bytes in network order; an IPv4 address is held as its IPv4-mapped form ::ffff:a.b.c.d.
using IpAddress = std::array<std::uint8_t, 16>;
IpAddress ipv4_mapped(std::uint32_t address);

// The address that a server names when it is written as one: IPv4 in every spelling that the
// resolver takes (`127.1`, `0x7f.0.0.1`, `2130706433`), or IPv6 in its UNC spelling, where `-`
// stands for `:`, the last two groups may be written as a dotted IPv4 address and `s` starts a
// zone index (`0--1.ipv6-literal.net` is ::1, `--ffff-127.0.0.1.ipv6-literal.net` is
// ::ffff:127.0.0.1). Absent for a name.
std::optional<IpAddress> server_address(std::wstring_view server);

// The host that a UNC server field names. The WebDAV redirector takes `host@SSL`, `host@8080`
// and `host@SSL@443`; a field that begins with `;` names a redirector and is followed by the
// real server (`\\;LanmanRedirector\srv\share`), which the share form does not show.
struct UncServer {
  std::wstring_view host;  // without the WebDAV suffixes
  bool webdav = false;
  bool redirector = false;  // begins with `;`
};
UncServer unc_server(std::wstring_view server);

struct MachineIdentity {
  std::vector<WideString> names;     // NetBIOS, DNS host and fully qualified DNS names
  std::vector<IpAddress> addresses;  // every unicast address of every adapter
};

// `localhost` or a loopback address (127.0.0.0/8, ::1): this machine whatever its names.
bool is_loopback_server(std::wstring_view server);
// A loopback server, one of the machine's addresses, or one of its names ignoring case.
bool names_this_machine(std::wstring_view server, const MachineIdentity& identity);
// Some address is a loopback address or one of the machine's own.
bool reaches_this_machine(const std::vector<IpAddress>& addresses, const MachineIdentity& identity);

// The system's answers about this machine, replaceable by tests: Wine shares no folder, so
// its share lookup knows no share, and its resolver answers from the Linux side, whose names a
// test must not change. Failures carry the Win32 or network status code.
struct LocalMachineApi {
  std::expected<MachineIdentity, std::uint32_t> (*identity)();
  // The local folder that a share of this machine holds (NetShareGetInfo).
  std::expected<OsPath, std::uint32_t> (*share_folder)(const WideString& share);
  // The addresses that a host name resolves to (GetAddrInfoW). It may block for as long as the
  // name servers take; it runs on a thread of its own and is waited for a bounded time.
  std::expected<std::vector<IpAddress>, std::uint32_t> (*resolve)(const WideString& host);
};
LocalMachineApi& local_machine_api();

// How long a host name's lookup is waited for; a lookup that has not answered by then counts
// as failed.
inline constexpr std::uint32_t host_lookup_wait_ms = 2'000;

// The host's addresses, or absent when the lookup failed or did not answer in time.
std::optional<std::vector<IpAddress>> resolve_within_wait(const WideString& host);

// Whether a UNC server field names this machine: by its spelling (loopback names and
// addresses, the machine's names and addresses), or, for a name that it does not know, by what
// the name resolves to (asked without a root dot). A failure when this machine's identity
// cannot be found, and 53 when the name's lookup failed or did not answer in time: such a name
// may still lead here, so it is not taken for another machine.
std::expected<bool, std::uint32_t> server_is_this_machine(std::wstring_view host);

// The local path that a UNC form on this machine stands for: `X$` is the root of drive X,
// `ADMIN$` the Windows folder, any other share the folder that the system shares under that
// name. Absent for every other path, remote servers included; a failure when this machine's
// identity, the server's addresses or the share's folder cannot be found, for WebDAV on this
// machine (whose folders
// the web server chooses) and for every redirector form (`\\;…`), which hides its server.
std::expected<std::optional<OsPath>, std::uint32_t> local_path_of(std::wstring_view path, const OsPath& windows);

}  // namespace vorn
