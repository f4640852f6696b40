/*
 * Scripts the local machine API for tests. MachineDouble saves the current local_machine_api table
 * and points its share_folder entry, and, given an identity, its identity entry, at file-scope
 * functions answering from one shared Answers record. It restores the table and clears the record
 * when destroyed. Share names match ordinally, ignoring case; each lookup is recorded for
 * share_lookups, and an unknown name fails with NERR_NetNameNotFound.
 */
#include "this_machine_double.h"

#include <windows.h>
#include <lmerr.h>

namespace vorn::test {

namespace {

struct Answers {
  std::optional<std::expected<MachineIdentity, std::uint32_t>> identity;
  std::map<std::wstring, OsPath> shares;
  std::vector<std::wstring> lookups;
};
Answers answers;

std::expected<MachineIdentity, std::uint32_t> scripted_identity() { return *answers.identity; }

std::expected<OsPath, std::uint32_t> scripted_share_folder(const WideString& share) {
  answers.lookups.push_back(share);
  for (const auto& [name, folder] : answers.shares)
    if (CompareStringOrdinal(name.c_str(), -1, share.c_str(), -1, TRUE) == CSTR_EQUAL) return folder;
  return std::unexpected(static_cast<std::uint32_t>(NERR_NetNameNotFound));
}

}  // namespace

MachineDouble::MachineDouble(std::map<std::wstring, OsPath> shares) : saved_(local_machine_api()) {
  answers = {std::nullopt, std::move(shares), {}};
  local_machine_api().share_folder = &scripted_share_folder;
}

MachineDouble::MachineDouble(std::expected<MachineIdentity, std::uint32_t> identity,
                             std::map<std::wstring, OsPath> shares)
    : MachineDouble(std::move(shares)) {
  answers.identity = std::move(identity);
  local_machine_api().identity = &scripted_identity;
}

MachineDouble::~MachineDouble() {
  local_machine_api() = saved_;
  answers = {};
}

const std::vector<std::wstring>& MachineDouble::share_lookups() const { return answers.lookups; }

}  // namespace vorn::test
