// How the GUI starts work on background threads: new paths become a scan run, a confirmed
// selection a removal run; at most one run exists at a time. Also the totals and selections
// over the targets that the views and the result handling use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "main_window/main_app.h"
#include "startup.h"

namespace vorn::app {

inline constexpr std::size_t TARGET_LIMIT = 512;
// Listed entries over all targets, so the GUI never holds more than 20,000 rows.
inline constexpr std::uint64_t SCAN_ENTRY_BUDGET = 20'000;

// Totals over the selected targets that have no refusal.
struct SelectionStats {
  std::uint64_t count = 0;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t links = 0;
  std::uint64_t bytes = 0;  // saturates instead of overflowing
  std::uint64_t issues = 0;
  std::uint64_t not_recyclable = 0;
};

// Removal of the selected targets with these options.
void start_run(MainApp& app, gui::Toolkit& toolkit, RemovalOptions options);
// Ignored while a run is busy; an empty list only returns the window to Idle.
void spawn_removal_worker(MainApp& app, gui::Toolkit& toolkit, std::vector<TargetSummary> targets,
                          RemovalOptions options);
// Paths typed, picked or dropped: duplicates of listed targets and of each other are dropped,
// the list stops at TARGET_LIMIT, and the rest are scanned. While the window is not idle they
// wait, and the notice says so.
void add_paths(MainApp& app, gui::Toolkit& toolkit, std::vector<OsPath> paths);
// The paths that waited, once the window is idle again: scanned as if just added, the notice
// of the run before them kept.
void add_waiting_paths(MainApp& app, gui::Toolkit& toolkit);
void dismiss_bin_refused(MainApp& app);
// Asks the run in flight to stop: a removal between two objects, a scan between two entries.
void request_stop(MainApp& app);
bool stop_requested(const MainApp& app);

// The notices of paths that wait for the window and of paths the target limit kept out.
Text waiting_paths_notice(std::size_t waiting);
Text target_limit_notice(std::size_t not_added);

SelectionStats selection_stats(const MainApp& app);

// Runs the body on a new detached thread; a thread that cannot be made is an internal failure.
template <class Body>
void start_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal(format("a background thread could not be started: {}", e.what()));
  }
}

// Every field but the listed entries, which a run never needs.
TargetSummary copy_without_entries(const TargetSummary& summary);
// Paths that hold a path when one of them is equal to it as a path: component by component,
// `\` and `/` alike, a trailing separator ignored, letter case significant. A lookup costs the
// same however many paths the set holds, so one list can be matched against another on every
// frame.
class PathSet {
 public:
  PathSet() = default;
  explicit PathSet(const std::vector<OsPath>& paths);
  void insert(std::wstring_view path);
  bool contains(std::wstring_view path) const;

 private:
  std::unordered_set<WideString> keys_;
};

// The positions, in list order, of the targets with a pair whose display path is one of the
// paths the Recycle Bin refused.
std::vector<std::size_t> bin_refused_positions(const MainApp& app);

// Copies for a run of the selected targets without a refusal.
std::vector<TargetSummary> selected_run_targets(const MainApp& app);
// Copies for a run of the targets the Recycle Bin refused, selected or not.
std::vector<TargetSummary> bin_refused_targets(const MainApp& app);
// The de-duplication keys of the listed targets; refused targets have none.
std::vector<WideString> existing_target_keys(const MainApp& app);

}  // namespace vorn::app
