/*
 * Turns paths and selections into runs on detached threads. add_paths parks paths in waiting_paths
 * while the window is not Idle; otherwise take_in filters them, dropping duplicates and enforcing
 * TARGET_LIMIT. scan_new_paths then starts a scan job with the remaining row budget.
 * spawn_removal_worker starts a removal job on entry-free copies of the targets. Both set
 * app.state and app.run before the thread starts, and the shared RunSignals is what request_stop
 * uses to reach the thread. PathSet, built on path_key, matches the paths the bin refused against
 * the targets' display paths.
 */
#include "main_window/run_control.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "engine/base/language.h"
#include "engine/names/path.h"
#include "engine/runs/removal_job.h"
#include "engine/runs/scan_job.h"
#include "startup.h"

namespace vorn::app {

namespace {

// The components of a path joined by single backslashes, a leading separator kept as the
// root: two paths are equal as paths exactly when their keys are equal, as no component holds
// a separator.
WideString path_key(std::wstring_view p) {
  // Empty and "." components are dropped and the separators unified: "C:/a/./b\" splits into "C:",
  // "a", ".", "b" and "", which gives "C:\a\b".
  WideString key;
  if (!p.empty() && (p[0] == L'\\' || p[0] == L'/')) key = L"\\";  // the root counts
  size_t start = 0;
  // The <= lets the part after the last separator be read; the next start then lands past the end
  // and stops the loop.
  while (start <= p.size()) {
    size_t end = p.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = p.size();
    const std::wstring_view part = p.substr(start, end - start);
    if (!part.empty() && part != L".") {
      if (!key.empty()) key += L'\\';
      key += part;
    }
    start = end + 1;
  }
  return key;
}

bool is_duplicate(const std::vector<WideString>& keys, const WideString& key) {
  return std::any_of(keys.begin(), keys.end(), [&](const WideString& k) {
    // Exact equality is tried first, then an ordinal case-insensitive comparison, so "C:\A" and
    // "c:\a" count as duplicates here, unlike in PathSet.
    return k == key || CompareStringOrdinal(k.c_str(), static_cast<int>(k.size()), key.c_str(),
                                            static_cast<int>(key.size()), TRUE) == CSTR_EQUAL;
  });
}

// Rows already listed across all targets, which the scan budget is reduced by.
std::uint64_t listed_rows(const MainApp& app) {
  std::uint64_t rows = 0;
  for (const auto& t : app.targets) rows += t.entries.size();
  return rows;
}

}  // namespace

void start_run(MainApp& app, gui::Toolkit& toolkit, RemovalOptions options) {
  spawn_removal_worker(app, toolkit, selected_run_targets(app), options);
}

void spawn_removal_worker(MainApp& app, gui::Toolkit& toolkit, std::vector<TargetSummary> targets,
                          RemovalOptions options) {
  // A second removal cannot start while a scan or removal is in flight.
  if (is_busy(app.state)) return;
  if (targets.empty()) {
    app.state = state::Idle{};
    return;
  }
  app.last_options = options;
  app.state = state::Removing{};
  app.notice.reset();
  push_log(app, format(tr("Working on targets: {}…", "Обрабатываю целей: {}…"), targets.size()));
  RunInFlight run;
  for (const auto& t : targets) {
    // The scans' object counts: a target with 10 files, 2 directories and no links adds 12 to the
    // total.
    run.total += t.stats.files + t.stats.dirs + t.stats.links;
    run.targets.push_back(t.path);
  }
  // The job takes its copy of run.signals before run is moved into app.run, since the move leaves
  // run's pointer empty.
  RemovalJob job{app.sender, std::move(targets), options, toolkit.repaint_handle(), run.signals};
  app.run = std::move(run);
  start_detached([job = std::move(job)]() mutable { removal_job(std::move(job)); });
}

Text waiting_paths_notice(std::size_t waiting) {
  return format(tr("Added when the current operation ends: {}", "Будут добавлены после текущей операции: {}"),
                waiting);
}

Text target_limit_notice(std::size_t not_added) {
  return format(tr("Target limit {}: {} not added", "Лимит {}: не добавлено {}"), TARGET_LIMIT, not_added);
}

namespace {

// Duplicates of the listed targets and of each other are dropped; past the target limit the
// rest are counted and the limit is logged once.
struct Intake {
  std::vector<OsPath> accepted;
  std::size_t over_limit = 0;
};

// Keys start from the listed targets, and each new key is added even when it is over the limit, so
// a later repeat within the same batch is dropped and not counted against the limit a second time.
Intake take_in(MainApp& app, std::vector<OsPath> paths) {
  Intake intake;
  std::vector<WideString> keys = existing_target_keys(app);
  for (auto& path : paths) {
    WideString key = display_form(path);
    if (is_duplicate(keys, key)) continue;
    keys.push_back(std::move(key));
    // Listed plus accepted is checked against the limit: with 510 listed and 5 new distinct paths,
    // two are accepted and three are counted over the limit, and the log line is written only for
    // the first of them.
    if (app.targets.size() + intake.accepted.size() >= TARGET_LIMIT) {
      if (intake.over_limit++ == 0)
        push_log(app, format(tr("Target limit: {}. Use the CLI for larger batches.",
                                "Лимит целей: {}. Для больших списков используйте CLI."),
                             TARGET_LIMIT));
      continue;
    }
    intake.accepted.push_back(std::move(path));
  }
  return intake;
}

void scan_new_paths(MainApp& app, gui::Toolkit& toolkit, std::vector<OsPath> paths, bool clear_notice) {
  Intake intake = take_in(app, std::move(paths));
  // The notice is cleared only when something will be scanned, and only for fresh additions;
  // waiting paths keep the earlier run's notice.
  if (clear_notice && !intake.accepted.empty()) app.notice.reset();
  if (intake.over_limit > 0) {
    app.notice = target_limit_notice(intake.over_limit);
    app.notice_is_error = true;
  }
  if (intake.accepted.empty()) return;

  push_log(app, format(tr("Scanning targets: {}…", "Сканирую целей: {}…"), intake.accepted.size()));
  app.state = state::Scanning{};
  const std::uint64_t rows = listed_rows(app);
  // With 18,000 rows listed the budget is 2,000; at 20,000 rows or more it is 0.
  const std::uint64_t budget = rows >= SCAN_ENTRY_BUDGET ? 0 : SCAN_ENTRY_BUDGET - rows;
  RunInFlight run;
  // The busy line's width: accepted paths times the default per-scan entry limit.
  run.total = intake.accepted.size() * ScanLimits{}.entry_limit;
  for (const auto& p : intake.accepted) run.targets.push_back(wide_to_text(p));
  ScanJob job{app.sender, std::move(intake.accepted), toolkit.repaint_handle(), budget, run.signals};
  app.run = std::move(run);
  start_detached([job = std::move(job)]() mutable { scan_job(std::move(job)); });
}

}  // namespace

void add_paths(MainApp& app, gui::Toolkit& toolkit, std::vector<OsPath> paths) {
  if (paths.empty()) return;
  // Confirm and BinRefused also make paths wait, not just the busy states.
  if (!std::holds_alternative<state::Idle>(app.state)) {
    app.waiting_paths.insert(app.waiting_paths.end(), std::make_move_iterator(paths.begin()),
                             std::make_move_iterator(paths.end()));
    app.notice = waiting_paths_notice(app.waiting_paths.size());
    app.notice_is_error = false;
    return;
  }
  scan_new_paths(app, toolkit, std::move(paths), true);
}

void add_waiting_paths(MainApp& app, gui::Toolkit& toolkit) {
  if (app.waiting_paths.empty() || !std::holds_alternative<state::Idle>(app.state)) return;
  // The exchange empties waiting_paths before the scan starts, so the same paths are never taken
  // twice.
  scan_new_paths(app, toolkit, std::exchange(app.waiting_paths, {}), false);
}

void request_stop(MainApp& app) {
  // A stop is signalled only when a run exists and the state is still busy.
  if (app.run && is_busy(app.state)) app.run->signals->request_stop();
}

bool stop_requested(const MainApp& app) { return app.run && vorn::stop_requested(app.run->signals.get()); }

void dismiss_bin_refused(MainApp& app) {
  app.bin_refused.clear();
  app.state = state::Idle{};
}

SelectionStats selection_stats(const MainApp& app) {
  SelectionStats s;
  // The shorter of the two vectors bounds the loop, so mismatched lengths never index past either
  // one.
  const size_t n = std::min(app.targets.size(), app.target_flags.size());
  for (size_t i = 0; i < n; ++i) {
    const TargetSummary& t = app.targets[i];
    if (!app.target_flags[i].selected || t.refusal) continue;
    ++s.count;
    s.files += t.stats.files;
    s.dirs += t.stats.dirs;
    s.links += t.stats.links;
    s.issues += t.stats.issues;
    // The bytes saturate: whatever fits below the maximum is added and the rest is dropped.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - s.bytes;
    s.bytes += std::min(room, t.stats.bytes);
    if (!t.recycle.ok) ++s.not_recyclable;
  }
  return s;
}

// The fields are copied one by one so that the entries stay empty.
TargetSummary copy_without_entries(const TargetSummary& summary) {
  TargetSummary copy;
  copy.path = summary.path;
  copy.recycle = summary.recycle;
  copy.pair = summary.pair;
  copy.refusal = summary.refusal;
  copy.stats = summary.stats;
  copy.method = summary.method;
  return copy;
}

PathSet::PathSet(const std::vector<OsPath>& paths) {
  for (const auto& p : paths) insert(p);
}

void PathSet::insert(std::wstring_view path) { keys_.insert(path_key(path)); }

bool PathSet::contains(std::wstring_view path) const { return keys_.contains(path_key(path)); }

std::vector<std::size_t> bin_refused_positions(const MainApp& app) {
  const PathSet refused(app.bin_refused);
  std::vector<std::size_t> positions;
  for (size_t i = 0; i < app.targets.size(); ++i)
    if (const auto& pair = app.targets[i].pair; pair && refused.contains(pair->display_path)) positions.push_back(i);
  return positions;
}

std::vector<TargetSummary> selected_run_targets(const MainApp& app) {
  std::vector<TargetSummary> out;
  const size_t n = std::min(app.targets.size(), app.target_flags.size());
  for (size_t i = 0; i < n; ++i)
    if (app.target_flags[i].selected && !app.targets[i].refusal) out.push_back(copy_without_entries(app.targets[i]));
  return out;
}

std::vector<TargetSummary> bin_refused_targets(const MainApp& app) {
  std::vector<TargetSummary> out;
  for (const size_t i : bin_refused_positions(app)) out.push_back(copy_without_entries(app.targets[i]));
  return out;
}

std::vector<WideString> existing_target_keys(const MainApp& app) {
  std::vector<WideString> keys;
  for (const auto& t : app.targets)
    if (t.pair) keys.push_back(display_form(t.pair->display_path));
  return keys;
}

}  // namespace vorn::app
