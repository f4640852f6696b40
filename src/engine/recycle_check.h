// Whether the Recycle Bin can take a target at all, and if not, why, in one sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "records.h"

namespace vorn {

struct RecycleSettings {
  bool has_max_capacity = false;  // MaxCapacity was read and is not 0
  std::uint32_t max_capacity_mb = 0;
  bool delete_immediately = false;  // NoRecycleFiles (either hive) or NukeOnDelete is set
};

// The ten tests in order, cheapest first; never fails, every failure is a reason.
RecycleCheck recycle_eligibility(const PathPair& pair);

// The policy and per-volume values of the path's volume; what cannot be read counts as unset.
RecycleSettings recycle_settings(const WideString& long_path);

// Why a target of that many bytes cannot go to this volume's Recycle Bin, if it cannot.
std::optional<Text> capacity_verdict(const RecycleSettings& settings, std::uint64_t bytes);

// GetVolumePathNameW: the volume's mount point, or the Win32 code.
std::expected<WideString, std::uint32_t> volume_path_of(const WideString& long_path);

}  // namespace vorn
