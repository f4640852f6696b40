#include "main_window/worker_results.h"

#include <algorithm>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "main_window/pickers.h"
#include "main_window/run_control.h"

namespace vorn::app {

Text scan_result_line(std::size_t target_count) {
  return format(tr("Scan complete. Targets: {}.", "Сканирование закончено. Целей: {}."), target_count);
}

Text scan_stopped_line(std::size_t target_count, std::uint64_t not_scanned) {
  return format(tr("Scan stopped. Targets: {}. Paths not scanned: {}.",
                   "Сканирование остановлено. Целей: {}. Не просканировано путей: {}."),
                target_count, not_scanned);
}

Text close_after_run_notice() {
  return tr("The window closes when the current operation ends. Close again to stop it now.",
            "Окно закроется, когда закончится текущая операция. Закройте ещё раз, чтобы остановить её.");
}

Text close_stops_run_notice() {
  return tr("Stopping; the window closes when the operation has stopped.",
            "Останавливаю; окно закроется, когда операция остановится.");
}

namespace {

bool went_without_problem(const TargetReport& r) { return r.failures.empty() && !r.bin_error; }

Text folded_line(std::size_t count, bool preview, bool reboot) {
  if (preview) return preview_mark() + format(tr("{} targets without problems", "целей без проблем: {}"), count);
  if (reboot)
    return format(tr("{} targets scheduled for reboot without problems",
                     "Без проблем запланировано к перезагрузке целей: {}"),
                  count);
  return format(tr("{} targets removed without problems", "Без проблем удалено целей: {}"), count);
}

}  // namespace

std::vector<Text> report_lines_for_log(const RemovalReport& report, std::size_t log_lines) {
  auto lines = report_log_lines(report);
  if (log_lines + lines.size() <= LOG_LIMIT) return lines;
  RemovalReport problems = report;
  std::erase_if(problems.results, went_without_problem);
  const std::size_t folded = report.results.size() - problems.results.size();
  if (folded == 0) return lines;
  const bool preview = report.results.front().dry_run;
  const bool reboot = std::any_of(report.results.begin(), report.results.end(),
                                  [](const TargetReport& r) { return r.method == RemovalMethod::AtNextReboot; });
  lines = report_log_lines(problems);
  lines.insert(lines.begin(), folded_line(folded, preview, reboot));
  return lines;
}

Text handoff_refused_line(std::size_t paths_left) {
  return format(tr("Administrator rights were not granted; paths not handed off: {}.",
                   "Права администратора не выданы; не передано путей: {}."),
                paths_left);
}

HandoffApi& handoff_api() {
  static HandoffApi api;
  return api;
}

namespace {

void merge_scan(MainApp& app, ScanDone done) {
  for (auto& summary : done.targets) {
    app.target_flags.push_back(TargetFlags{!summary.refusal.has_value(), false});
    push_target_summary(app.targets, std::move(summary));
  }
  app.state = state::Idle{};
  app.run.reset();
  if (done.not_scanned == 0) {
    push_log(app, scan_result_line(app.targets.size()));
    return;
  }
  push_log(app, scan_stopped_line(app.targets.size(), done.not_scanned));
  app.notice = tr("Cancelled", "Отменено");
  app.notice_is_error = true;
}

// Drops the selected targets that some result without any failure has removed.
void prune_done_targets(MainApp& app, const RemovalReport& report) {
  PathSet removed;
  for (const auto& r : report.results)
    if (r.failures.empty()) removed.insert(r.display);
  std::vector<TargetSummary> targets;
  std::vector<TargetFlags> flags;
  for (size_t i = 0; i < app.targets.size() && i < app.target_flags.size(); ++i) {
    const TargetSummary& t = app.targets[i];
    if (app.target_flags[i].selected && t.pair && removed.contains(t.pair->display_path)) continue;
    targets.push_back(std::move(app.targets[i]));
    flags.push_back(app.target_flags[i]);
  }
  app.targets = std::move(targets);
  app.target_flags = std::move(flags);
}

void apply_removal(MainApp& app, gui::Toolkit& toolkit, const RemovalReport& report) {
  for (auto& line : report_lines_for_log(report, app.log.size())) push_log(app, std::move(line));
  app.state = state::Idle{};
  app.run.reset();
  app.notice_is_error = app.log_expanded = report_has_problems(report);
  app.notice = report_notice(report);

  if (report.needs_elevation && !handoff_api().is_elevated() && !app.last_options.dry_run) {
    const auto paths = elevation_paths(report);
    if (!paths.empty()) hand_off_to_cli(app, toolkit, paths);
  }
  if (report.cancelled || app.last_options.dry_run) return;
  prune_done_targets(app, report);
  if (app.last_options.permanent_on_bin_failure) return;
  auto refused = bin_refused_paths(report);
  if (refused.empty()) return;
  app.bin_refused = std::move(refused);
  app.state = state::BinRefused{};
}

}  // namespace

void hand_off_to_cli(MainApp& app, gui::Toolkit& toolkit, const std::vector<OsPath>& paths) {
  if (const auto program = path_beside_program(L"vorn.exe")) start_elevated(app, toolkit, *program, paths);
}

void start_elevated(MainApp& app, gui::Toolkit& toolkit, const OsPath& program, const std::vector<OsPath>& paths) {
  app.handoff.program = program;
  app.handoff.close_refused = false;
  for (auto& line : handoff_command_lines(program, app.last_options, paths)) app.handoff.lines.push_back(std::move(line));
  start_next_handoff_line(app, toolkit);
}

namespace {

std::size_t queued_paths(const HandoffQueue& queue) {
  std::size_t paths = 0;
  for (const auto& line : queue.lines) paths += line.path_count;
  return paths;
}

// The copy is waited for on a thread of its own, so that the window keeps painting and
// answering; the window hears of its end through the queue's channel and a repaint.
void wait_for_copy(HandoffQueue& queue, gui::Toolkit& toolkit, KernelHandle copy) {
  queue.copy_running = true;
  start_detached([copy = std::move(copy), ended = queue.ended.sender, repaint = toolkit.repaint_handle()] {
    WaitForSingleObject(copy.get(), INFINITE);
    ended.send(ElevatedCopyEnded{});
    repaint.request_repaint();
  });
}

void take_ended_copies(MainApp& app, gui::Toolkit& toolkit) {
  bool ended = false;
  while (app.handoff.ended.receiver.try_receive()) ended = true;
  if (!ended) return;
  app.handoff.copy_running = false;
  start_next_handoff_line(app, toolkit);
}

// Starts the first waiting line and logs it: the started copy, when there is one to wait for.
// A refusal drops every line left, with one line that counts their paths.
KernelHandle start_front_line(MainApp& app) {
  HandoffQueue& queue = app.handoff;
  const HandoffLine line = std::move(queue.lines.front());
  queue.lines.pop_front();
  auto started = handoff_api().start(queue.program, line.parameters);
  if (!started && is_consent_refusal(started.error())) {
    push_log(app, handoff_refused_line(line.path_count + queued_paths(queue)));
    queue.lines.clear();
    return KernelHandle();
  }
  push_log(app, started ? tr("Handed off to the administrator CLI. Its report is separate.",
                             "Передано CLI с правами администратора. Его отчёт — отдельно.")
                        : tr("Administrator rights were not granted.", "Права администратора не выданы."));
  return started ? std::move(*started) : KernelHandle();
}

// Each line starts without waiting for the copy before it: the window is about to close, and
// nothing would be left to start the rest.
void start_waiting_lines_now(MainApp& app) {
  while (!app.handoff.lines.empty()) start_front_line(app);
}

bool handoff_under_way(const HandoffQueue& queue) { return queue.copy_running || !queue.lines.empty(); }

// A close while hand-off lines wait would drop them in silence: the first is refused with a
// notice that says so, the next one starts them all and closes.
void answer_close_during_handoff(MainApp& app, gui::Toolkit& toolkit) {
  if (app.handoff.close_refused) {
    start_waiting_lines_now(app);
    return;
  }
  app.handoff.close_refused = true;
  toolkit.send(gui::command::CancelClose{});
  app.notice = handoff_close_notice(queued_paths(app.handoff));
  app.notice_is_error = true;
}

// The first close while a run is busy waits for its end; the next one stops it as well.
void answer_close_during_run(MainApp& app, gui::Toolkit& toolkit) {
  toolkit.send(gui::command::CancelClose{});
  app.notice_is_error = false;
  if (!app.close_after_run) {
    app.close_after_run = true;
    app.notice = close_after_run_notice();
    return;
  }
  request_stop(app);
  app.notice = close_stops_run_notice();
}

}  // namespace

Text handoff_close_notice(std::size_t paths_waiting) {
  return format(tr("The administrator CLI is still being handed paths ({} waiting). Close again to start them all now "
                   "and close.",
                   "CLI с правами администратора ещё получает пути (ждут: {}). Закройте ещё раз, чтобы сразу "
                   "запустить все и закрыть окно."),
                paths_waiting);
}

void start_next_handoff_line(MainApp& app, gui::Toolkit& toolkit) {
  HandoffQueue& queue = app.handoff;
  while (!queue.copy_running && !queue.lines.empty())
    // A start that gives no process cannot be waited for; the next line then starts at once.
    if (auto copy = start_front_line(app)) wait_for_copy(queue, toolkit, std::move(copy));
}

void process_worker_messages(MainApp& app, gui::Toolkit& toolkit) {
  while (auto message = app.receiver.try_receive()) {
    if (auto* scan = std::get_if<ScanDone>(&*message))
      merge_scan(app, std::move(*scan));
    else
      apply_removal(app, toolkit, std::get<RemovalDone>(*message).report);
  }
  take_ended_copies(app, toolkit);
  take_picked(app, toolkit);
  if (toolkit.window().close_requested) {
    if (is_busy(app.state))
      answer_close_during_run(app, toolkit);
    else if (handoff_under_way(app.handoff))
      answer_close_during_handoff(app, toolkit);
  }
  if (app.close_after_run && !is_busy(app.state)) {
    // The close that waited for the run is asked for again, and meets the hand-off's rule.
    app.close_after_run = false;
    toolkit.send(gui::command::Close{});
    return;
  }
  add_waiting_paths(app, toolkit);
}

void MainApp::step_frame(gui::Toolkit& toolkit, gui::Frame&) { process_worker_messages(*this, toolkit); }

}  // namespace vorn::app
