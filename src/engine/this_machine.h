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

#include "text.h"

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
// stands for `:` and `s` starts a zone index (`0--1.ipv6-literal.net` is ::1). Absent for a name.
std::optional<IpAddress> server_address(std::wstring_view server);

struct MachineIdentity {
  std::vector<WideString> names;     // NetBIOS, DNS host and fully qualified DNS names
  std::vector<IpAddress> addresses;  // every unicast address of every adapter
};

// `localhost` or a loopback address (127.0.0.0/8, ::1): this machine whatever its names.
bool is_loopback_server(std::wstring_view server);
// A loopback server, one of the machine's addresses, or one of its names ignoring case.
bool names_this_machine(std::wstring_view server, const MachineIdentity& identity);

// The system's answers about this machine, replaceable by tests: Wine shares no folder, so
// its share lookup knows no share. Failures carry the Win32 or network status code.
struct LocalMachineApi {
  std::expected<MachineIdentity, std::uint32_t> (*identity)();
  // The local folder that a share of this machine holds (NetShareGetInfo).
  std::expected<OsPath, std::uint32_t> (*share_folder)(const WideString& share);
};
LocalMachineApi& local_machine_api();

// The local path that a UNC form on this machine stands for: `X$` is the root of drive X,
// `ADMIN$` the Windows folder, any other share the folder that the system shares under that
// name. Absent for every other path, remote servers included; a failure when this machine's
// identity or the share's folder cannot be found.
std::expected<std::optional<OsPath>, std::uint32_t> local_path_of(std::wstring_view path, const OsPath& windows);

}  // namespace vorn
