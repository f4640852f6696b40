// A stand-in for the system's answers about this machine: Wine shares no folder, so a share
// that the system would resolve exists only here, and the names that resolve to this machine
// (hosts-file and DNS aliases) are those of the Linux side, which a test must not change.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/names/this_machine.h"

namespace vorn::test {

// `X:\rest` as this machine's administrative share of drive X on the server: `\\server\X$\rest`.
inline std::wstring through_share(const std::wstring& server, const std::wstring& local) {
  return L"\\\\" + server + L"\\" + local.substr(0, 1) + L"$" + local.substr(2);
}

// The addresses that each host name resolves to, compared ignoring case.
using HostTable = std::map<std::wstring, std::vector<IpAddress>>;

// Answers share lookups from the table (a share missing from it is unknown, 2310) until the
// owner ends, and this machine's identity as given, or as the system tells it when none is.
// With a given identity, host names resolve from the host table (a name missing from it is
// unknown, 11001) instead of through the system's resolver.
class MachineDouble {
 public:
  explicit MachineDouble(std::map<std::wstring, OsPath> shares);
  MachineDouble(std::expected<MachineIdentity, std::uint32_t> identity, std::map<std::wstring, OsPath> shares,
                HostTable hosts = {});
  ~MachineDouble();
  MachineDouble(const MachineDouble&) = delete;
  MachineDouble& operator=(const MachineDouble&) = delete;

  // Every share name that was looked up, in order.
  const std::vector<std::wstring>& share_lookups() const;
  // Every host name that was resolved, in order.
  std::vector<std::wstring> host_lookups() const;

 private:
  LocalMachineApi saved_;
};

}  // namespace vorn::test
