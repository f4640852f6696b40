// Whether the Recycle Bin can take a target at all, and if not, why, in one sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "engine/base/records.h"

namespace vorn {

struct RecycleSettings {
  bool has_max_capacity = false;  // MaxCapacity was read and is not 0
  std::uint32_t max_capacity_mb = 0;
  bool delete_immediately = false;  // NoRecycleFiles (either hive) or NukeOnDelete is set
};

// The ten tests in order, cheapest first; never fails, every failure is a reason. The last one
// weighs what the target holds (`bytes`) against the limit of its volume's bin.
RecycleCheck recycle_eligibility(const PathPair& pair, std::uint64_t bytes = 0);

// Why a target of that many bytes cannot go to this volume's Recycle Bin, if it cannot.
std::optional<Text> capacity_verdict(const RecycleSettings& settings, std::uint64_t bytes);

// GetVolumePathNameW: the volume's mount point, or the Win32 code.
std::expected<WideString, std::uint32_t> volume_path_of(const WideString& long_path);

// Building blocks, called by the tests directly.
// The volume's GUID in braces, as the per-volume key names it; empty when it cannot be found.
// Looked up by the object's final path when it opens.
Text volume_guid_of(const WideString& long_path);
// The policy values of both hives and the values of the per-volume key named by the GUID.
RecycleSettings read_recycle_settings(const Text& volume_guid);
// The file systems that keep a Recycle Bin, compared ignoring ASCII case.
bool file_system_has_recycle_bin(std::wstring_view name);

}  // namespace vorn
