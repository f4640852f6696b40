// What the removal tests share: pairs of scratch paths, the Linux-made fixture trees, and
// scoped replacements of the system calls that Wine cannot answer as Windows does.
#pragma once

#include <windows.h>
#include <restartmanager.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/records.h"
#include "engine/names/path.h"
#include "engine/objects/locker.h"
#include "engine/objects/privilege.h"
#include "engine/objects/reboot.h"
#include "engine/objects/remove.h"

namespace vorn::test {

inline PathPair pair_of(const std::wstring& path) {
  auto pair = normalise_path(path);
  EXPECT_TRUE(pair.has_value()) << "cannot normalise the test path";
  return pair.value_or(PathPair{});
}

// A target as the scan leaves it: eligible for the bin or not.
inline TargetSummary scanned(const std::wstring& path, bool bin_ok, ScanStats stats = {}) {
  TargetSummary s;
  s.path = wide_to_text(path);
  s.pair = pair_of(path);
  s.recycle.ok = bin_ok;
  s.recycle.reason = bin_ok ? "" : "network paths have no Recycle Bin";
  s.method = bin_ok ? RemovalMethod::RecycleBin : RemovalMethod::Permanent;
  s.stats = stats;
  return s;
}

// A tree that tests/support/make-remove-fixtures.sh made on the Linux side.
inline std::wstring fixture_path(std::wstring_view relative) {
  return L"C:\\vorn-remove-fixtures\\" + std::wstring(relative);
}

template <class Note>
std::size_t count_notes(const std::vector<RemoveNote>& notes) {
  std::size_t n = 0;
  for (const auto& note : notes) n += std::holds_alternative<Note>(note) ? 1 : 0;
  return n;
}

inline std::vector<std::uint32_t> failure_codes(const RemoveLog& log) {
  std::vector<std::uint32_t> codes;
  for (const auto& f : log.failures) codes.push_back(f.code);
  return codes;
}

// Puts the real calls of a replaceable table back when the test ends, whatever it replaced.
template <class Api, Api& (*table)()>
class ScopedApi {
 public:
  ScopedApi() : saved_(table()) {}
  ~ScopedApi() { table() = saved_; }
  ScopedApi(const ScopedApi&) = delete;
  ScopedApi& operator=(const ScopedApi&) = delete;
  Api* operator->() { return &table(); }

 private:
  Api saved_;
};
using ScopedRemoveApi = ScopedApi<RemoveSystemApi, remove_system_api>;
using ScopedSecurityApi = ScopedApi<SecurityApi, security_api>;

// The Restart Manager reports the given holders for as long as `still_held` says so (Wine's
// lists nobody); the real calls come back when the owner ends.
class ScriptedHolders {
 public:
  ScriptedHolders(std::vector<LockingProcess> holders, std::function<bool()> still_held);
  ~ScriptedHolders();

 private:
  RestartManagerApi saved_;
};

// The machine's pending rename list, set aside while the owner lives (so a test starts from
// an empty list) and put back when it ends.
class PendingRenamesSetAside {
 public:
  PendingRenamesSetAside();
  ~PendingRenamesSetAside();
  PendingRenamesSetAside(const PendingRenamesSetAside&) = delete;
  PendingRenamesSetAside& operator=(const PendingRenamesSetAside&) = delete;

  // The list as stored now; absent when there is none.
  std::optional<RegistryValue> stored() const;
  // Stores a value of the given type in the list's place; false when the registry refuses.
  bool store(DWORD type, const std::vector<std::uint8_t>& bytes) const;

 private:
  RegKey key_;
  std::optional<RegistryValue> saved_;
};

// Carries out the pending rename list as Windows does at its next start: `wineboot -r` under
// Wine, whose prefix and wineserver keep running. False when it did not end in two minutes.
bool restart_as_at_next_start();

}  // namespace vorn::test
