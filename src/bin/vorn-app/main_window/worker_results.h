// The per-frame logic of the main window: the results of the background runs become targets,
// log lines and the notice; failures for lack of rights go to the administrator CLI; the
// window does not close while a run is busy.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "engine/owned.h"
#include "engine/records.h"
#include "main_window/main_app.h"

namespace vorn::app {

// Takes every waiting message in arrival order, then refuses a close asked for while busy; a
// close while the hand-off has lines waiting or a copy running is refused once, and the next
// one starts every waiting line at once and lets the window close.
void process_worker_messages(MainApp& app, gui::Toolkit& toolkit);

// The process token says the process runs elevated.
bool process_is_elevated();

// Starts the program with the verb "runas", so that the system asks for consent: the started
// process when the system gives one (it may not), or the system's error.
std::expected<KernelHandle, DWORD> start_as_administrator(const OsPath& program, const WideString& parameters);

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
Text method_word(RemovalMethod method);
Text note_text(const RemoveNote& note);

// Per result its line, one line per failure and one per note; then one line per refused target.
std::vector<Text> report_log_lines(const RemovalReport& report);

// "Cancelled", or the heading with the handled and failed counts.
Text report_notice(const RemovalReport& report);

// The display paths of results that failed with access denied or a missing privilege.
std::vector<OsPath> elevation_paths(const RemovalReport& report);
// The display paths of results that the Recycle Bin refused.
std::vector<OsPath> bin_refused_paths(const RemovalReport& report);

// The arguments for `vorn.exe`, in the language of this moment.
std::vector<OsPath> handoff_arguments(const RemovalOptions& options, const std::vector<OsPath>& paths);

// Joined so that the Microsoft C runtime splits them back unchanged: an argument is quoted
// when it is empty or holds a space, a tab or a double quote.
WideString join_command_line(const std::vector<OsPath>& arguments);

// A command line the system is given stays far enough below its limit of 32,767 UTF-16 units.
inline constexpr std::size_t command_line_limit = 30'000;

// The parameters of each start of the program: every one holds the leading arguments up to
// "--", then the paths follow in order, a start's line closed only before a path that would
// take it above command_line_limit. The line counted is the one the started program gets: its
// quoted path, a space, the parameters and the terminating NUL. A path too long to share a line
// goes alone.
std::vector<HandoffLine> handoff_command_lines(std::wstring_view program, const RemovalOptions& options,
                                               const std::vector<OsPath>& paths);

// The notice of a close refused while the hand-off still has lines to start or a copy runs.
Text handoff_close_notice(std::size_t paths_waiting);

// The line logged when the user refused the hand-off, with the paths it did not hand off.
Text handoff_refused_line(std::size_t paths_left);

}  // namespace vorn::app
