/*
 * Replaces the share, identity and resolver functions of local_machine_api with lookups in one
 * file-wide Answers record, logging each share and host name asked for. A constructor fills the
 * record and installs the functions; the destructor restores the table saved at construction and
 * empties the record, so only one double can be in effect at a time. Only the host part is guarded
 * by host_mutex, because resolution runs on other threads.
 */
#include "engine/names/this_machine_double.h"

#include <winsock2.h>
#include <windows.h>
#include <lmerr.h>

#include <mutex>

namespace vorn::test {

namespace {

struct Answers {
  std::optional<std::expected<MachineIdentity, std::uint32_t>> identity;
  std::map<std::wstring, OsPath> shares;
  std::vector<std::wstring> lookups;
  HostTable hosts;
  std::vector<std::wstring> host_lookups;
};
Answers answers;
// Host names are resolved on threads of their own.
std::mutex host_mutex;

// Ordinal comparison that ignores case, so a lookup of TOOLS finds the share tools.
bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::expected<MachineIdentity, std::uint32_t> scripted_identity() { return *answers.identity; }

std::expected<OsPath, std::uint32_t> scripted_share_folder(const WideString& share) {
  answers.lookups.push_back(share);
  for (const auto& [name, folder] : answers.shares)
    if (same_name(name, share)) return folder;
  return std::unexpected(static_cast<std::uint32_t>(NERR_NetNameNotFound));
}

std::expected<std::vector<IpAddress>, std::uint32_t> scripted_host_addresses(const WideString& host) {
  const std::lock_guard lock(host_mutex);
  answers.host_lookups.push_back(host);
  for (const auto& [name, addresses] : answers.hosts)
    if (same_name(name, host)) return addresses;
  return std::unexpected(static_cast<std::uint32_t>(WSAHOST_NOT_FOUND));
}

}  // namespace

// The lock covers the reset because a lookup abandoned by an earlier test may still be writing
// host_lookups.
MachineDouble::MachineDouble(std::map<std::wstring, OsPath> shares) : saved_(local_machine_api()) {
  const std::lock_guard lock(host_mutex);
  answers = {std::nullopt, std::move(shares), {}, {}, {}};
  local_machine_api().share_folder = &scripted_share_folder;
}

MachineDouble::MachineDouble(std::expected<MachineIdentity, std::uint32_t> identity,
                             std::map<std::wstring, OsPath> shares, HostTable hosts)
    : MachineDouble(std::move(shares)) {
  answers.identity = std::move(identity);
  const std::lock_guard lock(host_mutex);
  answers.hosts = std::move(hosts);
  local_machine_api().identity = &scripted_identity;
  local_machine_api().resolve = &scripted_host_addresses;
}

// The table goes back first, so no new call reaches the record; the record is then emptied under
// the lock that abandoned lookups also take.
MachineDouble::~MachineDouble() {
  local_machine_api() = saved_;
  const std::lock_guard lock(host_mutex);
  answers = {};
}

const std::vector<std::wstring>& MachineDouble::share_lookups() const { return answers.lookups; }

std::vector<std::wstring> MachineDouble::host_lookups() const {
  const std::lock_guard lock(host_mutex);
  return answers.host_lookups;
}

}  // namespace vorn::test
