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

// An object that a program holds open, with the programs that Windows names as its holders.
struct HeldItem {
  Text path;
  std::vector<LockingProcess> holders;
};
// "  path — held by NAME (PID), …", or that a program Windows does not name holds it.
Text held_line(const HeldItem& item);

// The question of the Explorer command before anything changes: one line per target, under
// it one line per object that the scan found held open (`held` follows `targets`). A `part`
// asks for some of the chosen items only, while another copy asks for the others.
DialogSpec removal_question(const std::vector<TargetSummary>& targets, const std::vector<std::vector<HeldItem>>& held,
                            bool part);
// The offer to delete permanently what the Recycle Bin refused.
DialogSpec permanent_offer(const std::vector<OsPath>& refused);
// What the window offers for held items, as two questions: first to ask the programs that
// hold them to close and try again, then to remove them at the next restart of Windows (with
// administrator rights that Windows asks for when `needs_rights`). `targets` counts the chosen
// items that hold them.
DialogSpec close_and_retry_offer(const std::vector<HeldItem>& held, std::size_t targets);
DialogSpec restart_offer(const std::vector<HeldItem>& held, std::size_t targets, bool needs_rights);

// The problems of a report: one line per failure and refusal, the totals at the foot.
DialogSpec problems_dialog(const RemovalReport& report);

// The console's closing line: how many of the chosen items went (or would go), of how many,
// and the objects they held, e.g. "Removed 2 of 2 items (7,504 objects)".
Text closing_line(const RemovalReport& report, std::size_t chosen);
// The progress line of one target's removal: "1,204 of 7,504 objects, 0:12", without the
// total when nothing counted the target first.
Text progress_text(std::uint64_t handled, std::uint64_t total, std::int64_t seconds);
// A count with its thousands grouped as the language writes them: "7,504", "7 504".
Text grouped(std::uint64_t count);

// The console's question, for the number of targets and how they go.
Text console_question(std::size_t count, const RemovalOptions& options);
Text nothing_changed_line();

// The lines of every failure and refusal of the report.
std::vector<Text> problem_lines(const RemovalReport& report);

}  // namespace vorn::cli
