#include "main_window/worker_results.h"

#include <shellapi.h>

#include <algorithm>

#include "engine/error.h"
#include "engine/language.h"
#include "engine/owned.h"
#include "engine/privilege.h"
#include "engine/protect.h"
#include "main_window/run_control.h"

namespace vorn::app {

namespace {

bool is_rights_failure(const RemoveFailure& f) { return f.code == 5 || f.code == 1314; }

Text notice_heading(bool preview, bool reboot) {
  if (preview) return reboot ? tr("Would schedule for reboot", "Будет запланировано к перезагрузке")
                             : tr("Would remove", "Будет удалено");
  return reboot ? tr("Scheduled for reboot", "Запланировано к перезагрузке") : tr("Removed", "Удалено");
}

void append_quoted(WideString& out, std::wstring_view arg) {
  const bool plain = !arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos;
  if (plain) {
    out += arg;
    return;
  }
  out += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
}

}  // namespace

Text scan_result_line(std::size_t target_count) {
  return format(tr("Scan complete. Targets: {}.", "Сканирование закончено. Целей: {}."), target_count);
}

Text method_word(RemovalMethod method) {
  switch (method) {
    case RemovalMethod::RecycleBin: return tr("Recycle Bin", "Корзина");
    case RemovalMethod::Permanent: return tr("permanent", "безвозвратно");
    case RemovalMethod::AtNextReboot: return tr("at the next reboot", "при следующей перезагрузке");
  }
  return {};
}

Text note_text(const RemoveNote& n) {
  return std::visit(
      overloaded{
          [](const note::ReadOnlyCleared& v) { return format(tr("Read-only cleared: {}", "Снят атрибут чтения: {}"), v.path); },
          [](const note::OwnershipTaken& v) { return format(tr("Ownership taken: {}", "Сменён владелец: {}"), v.path); },
          [](const note::AccessGranted& v) { return format(tr("Access granted: {}", "Выданы права: {}"), v.path); },
          [](const note::CloseRequested& v) {
            return format(tr("Close requested: {} ({})", "Запрошено закрытие: {} ({})"), v.app_name, v.pid);
          },
          [](const note::AlreadyGone& v) { return format(tr("Already gone: {}", "Уже отсутствует: {}"), v.path); },
          [](const note::DeletePending& v) { return format(tr("Delete pending: {}", "Ожидает удаления: {}"), v.path); },
          [](const note::RecycleBinRefused& v) {
            return format(tr("Recycle Bin refused: {}", "Корзина отказала: {}"), v.message);
          },
          [](const note::ParentAllowedDeletion& v) {
            return format(tr("Deletion allowed via the parent folder: {}", "Удаление разрешено через папку: {}"), v.path);
          },
      },
      n);
}

std::vector<Text> report_log_lines(const RemovalReport& report) {
  std::vector<Text> lines;
  for (const auto& r : report.results) {
    lines.push_back(format(tr("{} — {}: {} files, {} folders, {}", "{} — {}: файлов: {}, папок: {}, {}"), r.path,
                           method_word(r.method), r.tally.files, r.tally.dirs, format_size(r.tally.bytes)));
    for (const auto& f : r.failures) lines.push_back(format("  {} [{}]: {}", f.path, f.code, f.message));
    for (const auto& n : r.notes) lines.push_back(format("  {}", note_text(n)));
  }
  for (const auto& t : report.refused)
    lines.push_back(format(tr("{} — refused: {}", "{} — отказано: {}"), t.path, t.reason));
  return lines;
}

Text report_notice(const RemovalReport& report) {
  if (report.cancelled) return tr("Cancelled", "Отменено");
  const bool preview = !report.results.empty() && report.results.front().dry_run;
  const bool reboot = std::any_of(report.results.begin(), report.results.end(),
                                  [](const TargetReport& r) { return r.method == RemovalMethod::AtNextReboot; });
  const Text heading = notice_heading(preview, reboot);
  const std::uint64_t handled = count_handled_objects(report.results);
  const std::uint64_t failed = count_failures(report.results) + report.refused.size();
  if (failed > 0) return format(tr("{}: {}, failed: {}", "{}: {}, с ошибкой: {}"), heading, handled, failed);
  return format("{}: {}", heading, handled);
}

std::vector<OsPath> elevation_paths(const RemovalReport& report) {
  std::vector<OsPath> paths;
  for (const auto& r : report.results)
    if (std::any_of(r.failures.begin(), r.failures.end(), is_rights_failure)) paths.push_back(r.display);
  return paths;
}

std::vector<OsPath> bin_refused_paths(const RemovalReport& report) {
  std::vector<OsPath> paths;
  for (const auto& r : report.results)
    if (r.bin_error) paths.push_back(r.display);
  return paths;
}

std::vector<OsPath> handoff_arguments(const RemovalOptions& options, const std::vector<OsPath>& paths) {
  std::vector<OsPath> args{L"--elevated", L"--yes"};
  if (options.permanent) args.push_back(L"--permanent");
  if (options.reboot) args.push_back(L"--reboot");
  if (options.permanent_on_bin_failure) args.push_back(L"--permanent-on-bin-failure");
  if (options.close_locks) args.push_back(L"--close-locks");
  if (!options.repair_access) args.push_back(L"--keep-owners");
  args.push_back(L"--lang");
  args.push_back(current_language() == UiLanguage::Russian ? L"ru" : L"en");
  args.push_back(L"--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

WideString join_command_line(const std::vector<OsPath>& arguments) {
  WideString line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += L' ';
    append_quoted(line, arguments[i]);
  }
  return line;
}

std::vector<HandoffLine> handoff_command_lines(std::wstring_view program, const RemovalOptions& options,
                                               const std::vector<OsPath>& paths) {
  const WideString leading = join_command_line(handoff_arguments(options, {}));
  // The quotes around the program's path, the space after it and the NUL at the end.
  const std::size_t base = program.size() + 2 + 1 + leading.size() + 1;
  std::vector<HandoffLine> lines;
  std::size_t length = 0;
  for (const auto& path : paths) {
    WideString piece(1, L' ');
    append_quoted(piece, path);
    // Every line holds at least one path, so a path too long to share one goes alone.
    if (lines.empty() || length + piece.size() > command_line_limit) {
      lines.push_back({leading, 0});
      length = base;
    }
    lines.back().parameters += piece;
    ++lines.back().path_count;
    length += piece.size();
  }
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

std::expected<KernelHandle, DWORD> start_as_administrator(const OsPath& program, const WideString& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected(GetLastError());
  return KernelHandle(info.hProcess);
}

bool process_is_elevated() {
  auto token = open_process_token();
  if (!token) return false;
  TOKEN_ELEVATION elevation{};
  std::uint32_t returned = 0;
  const bool ok = get_token_information(token->get(), TokenElevation, &elevation, sizeof elevation, returned) == 0;
  close_handle(token->release());
  return ok && elevation.TokenIsElevated != 0;
}

namespace {

std::optional<OsPath> cli_path_beside_program() {
  const auto program = executable_path();
  if (!program) return std::nullopt;
  const size_t cut = program->find_last_of(L"\\/");
  return (cut == OsPath::npos ? OsPath() : program->substr(0, cut + 1)) + L"vorn.exe";
}

void merge_scan(MainApp& app, ScanDone done) {
  for (auto& summary : done.targets) {
    app.target_flags.push_back(TargetFlags{!summary.refusal.has_value(), false});
    push_target_summary(app.targets, std::move(summary));
  }
  app.state = state::Idle{};
  push_log(app, scan_result_line(app.targets.size()));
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
  for (auto& line : report_log_lines(report)) push_log(app, std::move(line));
  app.state = state::Idle{};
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
  if (const auto program = cli_path_beside_program()) start_elevated(app, toolkit, *program, paths);
}

void start_elevated(MainApp& app, gui::Toolkit& toolkit, const OsPath& program, const std::vector<OsPath>& paths) {
  app.handoff.program = program;
  app.handoff.close_refused = false;
  for (auto& line : handoff_command_lines(program, app.last_options, paths)) app.handoff.lines.push_back(std::move(line));
  start_next_handoff_line(app, toolkit);
}

namespace {

bool is_refusal(DWORD error) { return error == ERROR_CANCELLED || error == ERROR_ACCESS_DENIED; }

std::size_t queued_paths(const HandoffQueue& queue) {
  std::size_t paths = 0;
  for (const auto& line : queue.lines) paths += line.path_count;
  return paths;
}

// The copy is waited for on a thread of its own, so that the window keeps painting and
// answering; the window hears of its end through the queue's channel and a repaint.
void wait_for_copy(HandoffQueue& queue, gui::Toolkit& toolkit, KernelHandle copy) {
  queue.copy_running = true;
  start_detached([copy = std::move(copy), ended = queue.ended_sender, repaint = toolkit.repaint_handle()] {
    WaitForSingleObject(copy.get(), INFINITE);
    ended.send(ElevatedCopyEnded{});
    repaint.request_repaint();
  });
}

void take_ended_copies(MainApp& app, gui::Toolkit& toolkit) {
  bool ended = false;
  while (app.handoff.ended.try_receive()) ended = true;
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
  if (!started && is_refusal(started.error())) {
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
  if (!toolkit.window().close_requested) return;
  if (is_busy(app.state))
    toolkit.send(gui::command::CancelClose{});
  else if (handoff_under_way(app.handoff))
    answer_close_during_handoff(app, toolkit);
}

void MainApp::step_frame(gui::Toolkit& toolkit, gui::Frame&) { process_worker_messages(*this, toolkit); }

}  // namespace vorn::app
