// The removal run: one confirmed removal (or its preview) of the targets the user selected,
// carried out on a background thread and answered with exactly one RemovalDone.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/channel.h"
#include "engine/base/records.h"

namespace vorn {

struct RemovalJob {
  WorkerSender sender;
  std::vector<TargetSummary> targets;  // copies without their entries, in the GUI's order
  RemovalOptions options;
  RepaintHandle context;
  std::shared_ptr<RunSignals> signals;  // how far the run is, and the starter's stop request
};

// Runs to its end on the calling thread: one RemovalDone, then one repaint request.
void removal_job(RemovalJob job);

// The report that removal_job sends. A stop asked through the signals ends the run between
// two objects: the target at hand reports what went and what stayed, with failure 1223 for
// itself; the targets after it get no report, and the report is cancelled.
RemovalReport run_removal(const std::vector<TargetSummary>& targets, const RemovalOptions& options,
                          RunSignals* signals = nullptr);

// Why a target goes the way it goes when the options choose for it.
Text reboot_reason();
Text permanent_reason();

// Some failure was access denied or a missing privilege: an elevated run may do better.
bool needs_elevation(const std::vector<TargetReport>& results);

}  // namespace vorn
