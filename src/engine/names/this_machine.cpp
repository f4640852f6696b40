// Which UNC servers are this machine (its names, its addresses, loopback) and which local
// folder a share of it stands for, so that a path through a share is judged by where it leads.
#include "engine/names/this_machine.h"

// The socket address types come with winsock2.h, which must precede windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lm.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/base/owned.h"
#include "engine/names/path.h"

namespace vorn {

namespace {

constexpr std::wstring_view verbatim_unc = L"\\\\?\\UNC\\";
constexpr std::wstring_view ipv6_literal_suffix = L".ipv6-literal.net";

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Case-blind for every letter, as the system compares computer names.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A fully qualified name may end in the root's dot: `localhost.` is `localhost`.
std::wstring_view without_root_dot(std::wstring_view server) {
  if (server.size() > 1 && server.back() == L'.') server.remove_suffix(1);
  return server;
}

int digit_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::vector<std::wstring_view> split_at(std::wstring_view s, wchar_t separator) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
    if (end == std::wstring_view::npos) return parts;
    start = end + 1;
  }
}

// One part of a dotted IPv4 spelling: decimal, octal after a leading 0, hexadecimal after 0x.
std::optional<std::uint32_t> ipv4_part(std::wstring_view part) {
  int base = 10;
  if (part.size() > 2 && part[0] == L'0' && (part[1] == L'x' || part[1] == L'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() > 1 && part[0] == L'0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (wchar_t c : part) {
    const int digit = digit_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// One to four parts; the last one fills every byte that the earlier ones leave.
std::optional<IpAddress> parse_ipv4(std::wstring_view s) {
  const auto parts = split_at(s, L'.');
  if (parts.size() > 4) return std::nullopt;
  std::uint32_t address = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto value = ipv4_part(parts[i]);
    if (!value) return std::nullopt;
    const bool last = i + 1 == parts.size();
    const unsigned last_bits = 8 * static_cast<unsigned>(5 - parts.size());
    if (!last && *value > 0xFF) return std::nullopt;
    if (last && last_bits < 32 && *value >> last_bits != 0) return std::nullopt;
    address |= last ? *value : *value << (24 - 8 * i);
  }
  return ipv4_mapped(address);
}

// Groups of one to four hexadecimal digits between separators; an empty text has none.
bool ipv6_groups(std::wstring_view s, wchar_t separator, std::vector<std::uint16_t>& groups) {
  if (s.empty()) return true;
  for (std::wstring_view group : split_at(s, separator)) {
    if (group.empty() || group.size() > 4) return false;
    std::uint16_t value = 0;
    for (wchar_t c : group) {
      const int digit = digit_value(c);
      if (digit < 0) return false;
      value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    groups.push_back(value);
  }
  return true;
}

// Strict dotted decimal, as an IPv6 address may end in: four parts of one to three digits
// without leading zeros, each at most 255. Other spellings are left to the resolver.
std::optional<std::uint32_t> dotted_quad(std::wstring_view s) {
  const auto parts = split_at(s, L'.');
  if (parts.size() != 4) return std::nullopt;
  std::uint32_t address = 0;
  for (std::wstring_view part : parts) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == L'0')) return std::nullopt;
    std::uint32_t value = 0;
    for (wchar_t c : part) {
      if (c < L'0' || c > L'9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    if (value > 0xFF) return std::nullopt;
    address = address << 8 | value;
  }
  return address;
}

// IPv6 in the UNC spelling without its domain: `-` for `:`, the last two groups possibly as a
// dotted IPv4 address, an optional zone after `s`.
std::optional<IpAddress> parse_ipv6_literal(std::wstring_view s) {
  if (const size_t zone = s.find_first_of(L"sS"); zone != std::wstring_view::npos) {
    const std::wstring_view index = s.substr(zone + 1);
    if (index.empty() || !std::all_of(index.begin(), index.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      return std::nullopt;
    s = s.substr(0, zone);
  }
  std::vector<std::uint16_t> last_two;
  if (const size_t dot = s.find(L'.'); dot != std::wstring_view::npos) {
    const size_t separator = s.rfind(L'-', dot);
    if (separator == std::wstring_view::npos) return std::nullopt;
    const auto v4 = dotted_quad(s.substr(separator + 1));
    if (!v4) return std::nullopt;
    last_two = {static_cast<std::uint16_t>(*v4 >> 16), static_cast<std::uint16_t>(*v4)};
    // The separator before the tail belongs to the groups, unless it closes a `--` gap.
    s = s.substr(0, separator > 0 && s[separator - 1] == L'-' ? separator + 1 : separator);
  }
  std::vector<std::uint16_t> head, tail;
  const size_t gap = s.find(L"--");
  if (gap == std::wstring_view::npos) {
    if (!ipv6_groups(s, L'-', head)) return std::nullopt;
    head.insert(head.end(), last_two.begin(), last_two.end());
    if (head.size() != 8) return std::nullopt;
  } else {
    if (!ipv6_groups(s.substr(0, gap), L'-', head) || !ipv6_groups(s.substr(gap + 2), L'-', tail)) return std::nullopt;
    tail.insert(tail.end(), last_two.begin(), last_two.end());
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  IpAddress address{};
  auto put = [&](size_t index, std::uint16_t group) {
    address[2 * index] = static_cast<std::uint8_t>(group >> 8);
    address[2 * index + 1] = static_cast<std::uint8_t>(group);
  };
  for (size_t i = 0; i < head.size(); ++i) put(i, head[i]);
  for (size_t i = 0; i < tail.size(); ++i) put(8 - tail.size() + i, tail[i]);
  return address;
}

bool is_ipv4_mapped(const IpAddress& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) && a[10] == 0xFF &&
         a[11] == 0xFF;
}

bool is_loopback(const IpAddress& a) {
  if (is_ipv4_mapped(a)) return a[12] == 127;
  return std::all_of(a.begin(), a.end() - 1, [](std::uint8_t b) { return b == 0; }) && a.back() == 1;
}

// The local folder that a share stands for by its name alone: `X$` the root of drive X,
// `ADMIN$` the Windows folder. Every other share is known only to the system.
std::optional<OsPath> fixed_share_folder(std::wstring_view share, const OsPath& windows) {
  if (share.size() == 2 && is_ascii_letter(share[0]) && share[1] == L'$') return OsPath{share[0], L':', L'\\'};
  if (equals_ci(share, L"ADMIN$")) return windows;
  return std::nullopt;
}

// A share's folder followed by what the path names below the share.
OsPath below_share(const OsPath& folder, std::wstring_view rest) {
  while (!rest.empty() && is_path_separator(rest.front())) rest.remove_prefix(1);
  return rest.empty() ? folder : append_component(folder, rest);
}

// GetComputerNameExW into a buffer as large as the name asks for; an unset name is empty.
std::expected<WideString, std::uint32_t> computer_name(COMPUTER_NAME_FORMAT format) {
  WideString name(MAX_COMPUTERNAME_LENGTH + 1, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameExW(format, name.data(), &size)) {
    if (GetLastError() != ERROR_MORE_DATA) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    name.assign(size, L'\0');
    if (!GetComputerNameExW(format, name.data(), &size))
      return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  }
  name.resize(size);
  return name;
}

IpAddress socket_address(const SOCKADDR* address) {
  if (address->sa_family == AF_INET) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return ipv4_mapped(static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  IpAddress out{};
  std::copy(v6.s6_addr, v6.s6_addr + 16, out.begin());
  return out;
}

std::expected<std::vector<IpAddress>, std::uint32_t> adapter_addresses() {
  constexpr ULONG flags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 16 * 1024;
  // The adapters may change between the call that measures and the call that fills.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, first, &size);
    if (status == ERROR_BUFFER_OVERFLOW) continue;
    if (status == ERROR_NO_DATA) return std::vector<IpAddress>{};
    if (status != NO_ERROR) return std::unexpected(static_cast<std::uint32_t>(status));
    std::vector<IpAddress> addresses;
    for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter; adapter = adapter->Next)
      for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
        const SOCKADDR* address = unicast->Address.lpSockaddr;
        if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6))
          addresses.push_back(socket_address(address));
      }
    return addresses;
  }
  return std::unexpected(static_cast<std::uint32_t>(ERROR_BUFFER_OVERFLOW));
}

std::expected<MachineIdentity, std::uint32_t> read_machine_identity() {
  MachineIdentity identity;
  for (COMPUTER_NAME_FORMAT format : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
    auto name = computer_name(format);
    if (!name) return std::unexpected(name.error());
    if (!name->empty()) identity.names.push_back(std::move(*name));
  }
  auto addresses = adapter_addresses();
  if (!addresses) return std::unexpected(addresses.error());
  identity.addresses = std::move(*addresses);
  return identity;
}

std::expected<OsPath, std::uint32_t> read_share_folder(const WideString& share) {
  WideString name = share;  // the call takes a writable string
  NetApiMemory<SHARE_INFO_2> info;
  const NET_API_STATUS status = NetShareGetInfo(nullptr, name.data(), 2, reinterpret_cast<LPBYTE*>(info.put()));
  if (status != NERR_Success) return std::unexpected(static_cast<std::uint32_t>(status));
  if (!info || !info.get()->shi2_path) return std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NET_NAME));
  return OsPath(info.get()->shi2_path);
}

// Winsock for the owner's lifetime; the resolver needs it started on Windows.
class WinsockSession {
 public:
  WinsockSession() : result_(WSAStartup(MAKEWORD(2, 2), &data_)) {}
  ~WinsockSession() {
    if (result_ == 0) WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  int result() const { return result_; }

 private:
  WSADATA data_{};
  int result_;
};

// The resolver's answer list; its type comes with ws2tcpip.h, which the owners' header
// cannot include ahead of windows.h.
using AddressList = Owned<ADDRINFOW*, 0, FreeAddrInfoW>;

std::expected<std::vector<IpAddress>, std::uint32_t> read_host_addresses(const WideString& host) {
  const WinsockSession winsock;
  if (winsock.result() != 0) return std::unexpected(static_cast<std::uint32_t>(winsock.result()));
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one answer per address, not one per socket type
  AddressList list;
  if (const INT status = GetAddrInfoW(host.c_str(), nullptr, &hints, list.put()); status != 0)
    return std::unexpected(static_cast<std::uint32_t>(status));
  std::vector<IpAddress> addresses;
  for (const ADDRINFOW* entry = list.get(); entry; entry = entry->ai_next)
    if (entry->ai_addr && (entry->ai_family == AF_INET || entry->ai_family == AF_INET6))
      addresses.push_back(socket_address(entry->ai_addr));
  return addresses;
}

// One lookup that the waiting thread may give up on: the lookup's thread owns its share of
// this, so it can finish after the wait has ended.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::expected<std::vector<IpAddress>, std::uint32_t>> answer;
};

// What the system answers for a share of this machine, when that is a folder on a drive.
std::expected<OsPath, std::uint32_t> shared_folder(std::wstring_view share) {
  auto folder = local_machine_api().share_folder(WideString(share));
  if (!folder) return folder;
  if (folder->size() < 3 || !is_drive_start(*folder) || !is_path_separator((*folder)[2]))
    return std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NET_NAME));
  return folder;
}

}  // namespace

std::optional<UncParts> unc_parts(std::wstring_view path) {
  size_t start = 2;
  bool verbatim = false;
  if (path.size() >= verbatim_unc.size() && equals_ci(path.substr(0, verbatim_unc.size()), verbatim_unc)) {
    start = verbatim_unc.size();
    verbatim = true;
  } else if (path.size() < 3 || !is_path_separator(path[0]) || !is_path_separator(path[1])) {
    return std::nullopt;
  }
  const auto end_of = [&](size_t from) { return component_end(path, from, verbatim); };
  const size_t server_end = end_of(start);
  if (server_end == start || server_end == path.size()) return std::nullopt;
  const std::wstring_view server = path.substr(start, server_end - start);
  // `\\.\` and `\\?\` start device paths, not servers.
  if (!verbatim && (server == L"." || server == L"?")) return std::nullopt;
  const size_t share_end = end_of(server_end + 1);
  if (share_end == server_end + 1) return std::nullopt;
  return UncParts{server, path.substr(server_end + 1, share_end - server_end - 1), path.substr(share_end)};
}

IpAddress ipv4_mapped(std::uint32_t address) {
  IpAddress out{};
  out[10] = out[11] = 0xFF;
  for (int i = 0; i < 4; ++i) out[12 + static_cast<size_t>(i)] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
  return out;
}

std::optional<IpAddress> server_address(std::wstring_view server) {
  if (auto v4 = parse_ipv4(server)) return v4;
  const size_t n = ipv6_literal_suffix.size();
  if (server.size() > n && equals_ci(server.substr(server.size() - n), ipv6_literal_suffix))
    return parse_ipv6_literal(server.substr(0, server.size() - n));
  return std::nullopt;
}

bool is_loopback_server(std::wstring_view server) {
  server = without_root_dot(server);
  if (equals_ci(server, L"localhost")) return true;
  const auto address = server_address(server);
  return address && is_loopback(*address);
}

UncServer unc_server(std::wstring_view server) {
  if (server.starts_with(L';')) return {server, false, true};
  const size_t at = server.find(L'@');
  if (at == std::wstring_view::npos) return {server, false, false};
  return {server.substr(0, at), true, false};
}

bool names_this_machine(std::wstring_view server, const MachineIdentity& identity) {
  if (is_loopback_server(server)) return true;
  server = without_root_dot(server);
  if (const auto address = server_address(server))
    return std::find(identity.addresses.begin(), identity.addresses.end(), *address) != identity.addresses.end();
  return std::any_of(identity.names.begin(), identity.names.end(),
                     [&](const WideString& name) { return same_name(name, server); });
}

bool reaches_this_machine(const std::vector<IpAddress>& addresses, const MachineIdentity& identity) {
  return std::any_of(addresses.begin(), addresses.end(), [&](const IpAddress& address) {
    return is_loopback(address) ||
           std::find(identity.addresses.begin(), identity.addresses.end(), address) != identity.addresses.end();
  });
}

LocalMachineApi& local_machine_api() {
  static LocalMachineApi api{&read_machine_identity, &read_share_folder, &read_host_addresses};
  return api;
}

std::optional<std::vector<IpAddress>> resolve_within_wait(const WideString& host) {
  auto lookup = std::make_shared<PendingLookup>();
  // Taken now: the thread never reads the table, which may have changed by the time it runs.
  const auto resolve = local_machine_api().resolve;
  try {
    std::thread([lookup, host, resolve] {
      auto answer = resolve(host);
      const std::lock_guard lock(lookup->mutex);
      lookup->answer = std::move(answer);
      lookup->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(lookup->mutex);
  const bool answered = lookup->answered.wait_for(lock, std::chrono::milliseconds(host_lookup_wait_ms),
                                                  [&] { return lookup->answer.has_value(); });
  if (!answered || !*lookup->answer) return std::nullopt;
  return std::move(**lookup->answer);
}

std::expected<bool, std::uint32_t> server_is_this_machine(std::wstring_view host) {
  // Loopback spellings need no lookup; every other server may still be one of this machine's names.
  if (is_loopback_server(host)) return true;
  const auto identity = local_machine_api().identity();
  if (!identity) return std::unexpected(identity.error());
  if (names_this_machine(host, *identity)) return true;
  // An address stands for itself; only a name can lead to this machine's addresses.
  const std::wstring_view name = without_root_dot(host);
  if (name.empty() || server_address(name)) return false;
  // The resolver fails a name with its root dot where the name itself would answer.
  const auto addresses = resolve_within_wait(WideString(name));
  if (!addresses) return std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH));
  return reaches_this_machine(*addresses, *identity);
}

std::expected<std::optional<OsPath>, std::uint32_t> local_path_of(std::wstring_view path, const OsPath& windows) {
  const auto unc = unc_parts(path);
  if (!unc) return std::nullopt;
  const UncServer server = unc_server(unc->server);
  if (server.redirector) return std::unexpected(static_cast<std::uint32_t>(ERROR_BAD_NETPATH));
  const auto here = server_is_this_machine(server.host);
  if (!here) return std::unexpected(here.error());
  if (!*here) return std::nullopt;
  if (server.webdav) return std::unexpected(static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED));
  auto folder = fixed_share_folder(unc->share, windows);
  if (!folder) {
    auto shared = shared_folder(unc->share);
    if (!shared) return std::unexpected(shared.error());
    folder = std::move(*shared);
  }
  return below_share(*folder, unc->rest);
}

}  // namespace vorn
