// The per-frame logic of the main window: the results of the background runs become targets,
// log lines and the notice; failures for lack of rights go to the administrator CLI; the
// window does not close while a run is busy.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/records.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/elevation.h"
#include "engine/between_programs/report_text.h"
#include "main_window/main_app.h"

namespace vorn::app {

// Takes every waiting message in arrival order, then answers a close: one asked for while a run
// is busy is kept until the run ends (a second one also stops the run); a close while the
// hand-off has lines waiting or a copy running is refused once, and the next one starts every
// waiting line at once and lets the window close. Paths that waited for the window are added
// once it is idle.
void process_worker_messages(MainApp& app, gui::Toolkit& toolkit);

// What the hand-off asks of the system, replaceable by tests: a Wine process always counts as
// elevated, and Wine never asks for consent, so it can neither refuse nor keep a copy running.
struct HandoffApi {
  bool (*is_elevated)() = &process_is_elevated;
  std::expected<KernelHandle, DWORD> (*start)(const OsPath& program, const WideString& parameters) =
      &start_as_administrator;
};
HandoffApi& handoff_api();

// Hands the paths to `vorn.exe` beside this program, started with administrator rights.
void hand_off_to_cli(MainApp& app, gui::Toolkit& toolkit, const std::vector<OsPath>& paths);
// Queues one start of the program per command line of the paths and starts what it can now.
void start_elevated(MainApp& app, gui::Toolkit& toolkit, const OsPath& program, const std::vector<OsPath>& paths);
// Starts queued lines, while no elevated copy runs, until one has started a copy that must be
// waited for, the user refused, or none is left. Each start is logged; a refusal ends the
// hand-off with one line that counts the paths left over, while a start that failed otherwise
// leaves the next line to start.
void start_next_handoff_line(MainApp& app, gui::Toolkit& toolkit);

Text scan_result_line(std::size_t target_count);
// The line of a scan that was stopped, with the paths it left out.
Text scan_stopped_line(std::size_t target_count, std::uint64_t not_scanned);

// The lines a report adds to a log that holds `log_lines` already: its own lines, unless they
// would pass the log's limit; then the lines of targets that went without a problem are
// folded into one, so that the failures and refusals stay.
std::vector<Text> report_lines_for_log(const RemovalReport& report, std::size_t log_lines);

// The notices of a close asked for while a run is busy: the first, and the second that stops it.
Text close_after_run_notice();
Text close_stops_run_notice();

// The notice of a close refused while the hand-off still has lines to start or a copy runs.
Text handoff_close_notice(std::size_t paths_waiting);

// The line logged when the user refused the hand-off, with the paths it did not hand off.
Text handoff_refused_line(std::size_t paths_left);

}  // namespace vorn::app
