// The scan run: every added path becomes one TargetSummary, bounded in entries, levels and
// rows, sent to the GUI as one ScanDone.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "engine/base/channel.h"
#include "engine/base/records.h"
#include "engine/objects/scan.h"

namespace vorn {

struct ScanJob {
  WorkerSender sender;
  std::vector<OsPath> paths;  // unchanged, in the order the user added them
  RepaintHandle context;
  std::uint64_t entry_budget = 0;  // rows all targets of this run may still add together
  std::shared_ptr<RunSignals> signals;  // how far the run is, and the starter's stop request
};

struct ScanLimits {
  std::uint64_t entry_limit = 200'000;  // entries inspected per target, the target not counted
  std::uint64_t level_limit = 256;      // deepest folder level listed; the target is level 0
  std::uint64_t row_cap = 5'000;        // upper bound of a target's row allowance
};

// Runs to completion on the calling thread: one ScanDone, then one repaint request.
void scan_job(ScanJob job);

// How a folder is listed; tests wrap list_dir to make folders fail or vanish on cue.
using ListFolder = std::expected<Listing, std::uint32_t> (*)(const WideString& folder, std::uint64_t limit);

// The message that scan_job sends, with the limits and the lister a test may replace. A stop
// asked through the signals ends the run between two entries: the targets scanned whole are
// in it, and the one at hand and those after it are counted as not scanned.
ScanDone scan_run(const std::vector<OsPath>& paths, std::uint64_t entry_budget, RunSignals* signals,
                  const ScanLimits& limits = {}, ListFolder list_folder = &list_dir);

// A target as the scan makes it, without its walk: refused with its reason, or its pair with
// the Recycle Bin's verdict on all but its size. For a run that asks nothing first, whose
// removal walks the target anyway.
TargetSummary checked_target(const OsPath& path);

// The summaries of a run that nobody stops.
std::vector<TargetSummary> scan_targets(const std::vector<OsPath>& paths, std::uint64_t entry_budget,
                                        const ScanLimits& limits = {}, ListFolder list_folder = &list_dir);

}  // namespace vorn
