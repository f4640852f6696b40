// What vorn.exe says of its own: the scan of each target, its questions and its dialogs. The
// report's lines are the window's (engine/between_programs/report_text.h).
#pragma once

#include <vector>

#include "engine/base/records.h"
#include "engine/between_programs/dialog_args.h"

namespace vorn::cli {

// How a scanned target would go with these options.
RemovalMethod planned_method(const TargetSummary& target, const RemovalOptions& options);

// One line per target: what it holds and how it goes, or why it is refused.
Text scan_line(const TargetSummary& target, const RemovalOptions& options);
// One line per listed entry that has issues: its path and what stands in the way.
std::vector<Text> issue_lines(const TargetSummary& target);
// What the scan judged of the Recycle Bin for a target it may take or not.
Text recycle_line(const TargetSummary& target);

// The question of the Explorer command before anything changes.
DialogSpec removal_question(const std::vector<TargetSummary>& targets);
// The offer to delete permanently what the Recycle Bin refused.
DialogSpec permanent_offer(const std::vector<OsPath>& refused);
// The problems of a report: one line per failure and refusal, the totals at the foot.
DialogSpec problems_dialog(const RemovalReport& report);

// The console's question, for the number of targets and how they go.
Text console_question(std::size_t count, const RemovalOptions& options);
Text nothing_changed_line();

// The lines of every failure and refusal of the report.
std::vector<Text> problem_lines(const RemovalReport& report);

}  // namespace vorn::cli
