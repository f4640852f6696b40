// The three ways vorn.exe removes, each from the scan of its targets to its exit code: the
// hand-off from the window, the Explorer command's run with its dialogs, and the console.
#include "runs.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <chrono>
#include <thread>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/base/run_signals.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/elevation.h"
#include "engine/between_programs/report_text.h"
#include "engine/between_programs/saved_language.h"
#include "engine/runs/removal_job.h"
#include "engine/objects/locker.h"
#include "engine/runs/scan_job.h"
#include "joining.h"
#include "texts.h"

namespace vorn::cli {

namespace {

// Listed entries over all targets, as in the window.
constexpr std::uint64_t scan_entry_budget = 20'000;

bool display_is_russian() { return (GetUserDefaultUILanguage() & 0x3FF) == LANG_RUSSIAN; }

// The targets one at a time, so that a console can count them as they finish; each gets the
// budget the others left, exactly as one run over all of them gives it.
std::vector<TargetSummary> scan_all(const std::vector<OsPath>& paths, std::uint64_t budget, Console& console) {
  std::vector<TargetSummary> summaries;
  for (const auto& path : paths) {
    auto one = scan_targets({path}, budget);
    for (auto& s : one) {
      budget -= std::min<std::uint64_t>(budget, s.entries.size());
      summaries.push_back(std::move(s));
    }
    console.progress(format(tr("scanned {} of {}", "просканировано {} из {}"), summaries.size(), paths.size()));
  }
  console.end_progress();
  return summaries;
}

// The targets as the scan makes them, without their walks: for a run that asks nothing.
std::vector<TargetSummary> check_all(const std::vector<OsPath>& paths) {
  std::vector<TargetSummary> targets;
  for (const auto& path : paths) targets.push_back(checked_target(path));
  return targets;
}

void merge(RemovalReport& into, RemovalReport part) {
  for (auto& r : part.results) into.results.push_back(std::move(r));
  for (auto& t : part.refused) into.refused.push_back(std::move(t));
  into.needs_elevation = into.needs_elevation || part.needs_elevation;
  into.cancelled = into.cancelled || part.cancelled;
}

// The signals of the removal under way, which Ctrl+C and the console's closing stop; none
// while nothing is being removed, when the system's own ending changes nothing.
std::atomic<RunSignals*> removal_at_hand{nullptr};
// Set once the stopped run has printed what went and what did not.
std::atomic<HANDLE> run_reported{nullptr};

BOOL WINAPI on_console_event(DWORD event) { return console_event(event) ? TRUE : FALSE; }

// Stops the removal at hand between two objects while the owner lives, and tells a closing
// console when the report is out.
class StopOnConsoleEvents {
 public:
  explicit StopOnConsoleEvents(RunSignals& signals) : reported_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    run_reported.store(reported_.get());
    removal_at_hand.store(&signals);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
  }
  ~StopOnConsoleEvents() {
    removal_at_hand.store(nullptr);
    SetEvent(reported_.get());
    SetConsoleCtrlHandler(&on_console_event, FALSE);
  }
  StopOnConsoleEvents(const StopOnConsoleEvents&) = delete;
  StopOnConsoleEvents& operator=(const StopOnConsoleEvents&) = delete;

 private:
  KernelHandle reported_;
};

constexpr auto progress_delay = std::chrono::milliseconds(300);
constexpr auto progress_period = std::chrono::milliseconds(100);

// One target's removal; on a console, a target that takes a while shows its progress on one
// line, at most ten times a second, cleared when it ends.
RemovalReport remove_one_target(const TargetSummary& target, const RemovalOptions& options, RunSignals& signals,
                                Console& console) {
  TargetSummary copy = target;
  copy.entries.clear();
  if (!console.screen_is_console()) return run_removal({copy}, options, &signals);
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  const std::uint64_t before = signals.objects_handled.load(std::memory_order_relaxed);
  const std::uint64_t total = target.stats.files + target.stats.dirs + target.stats.links;
  std::atomic<bool> done{false};
  std::thread shower([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(progress_period);
      const auto elapsed = clock::now() - started;
      if (done.load() || elapsed < progress_delay) continue;
      const std::uint64_t handled = signals.objects_handled.load(std::memory_order_relaxed) - before;
      console.progress(progress_text(handled, total, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
    }
  });
  RemovalReport report = run_removal({copy}, options, &signals);
  done.store(true);
  shower.join();
  console.end_progress();
  return report;
}

// The removal run over the targets, one target at a time; a stop (Ctrl+C, the console's
// closing, a cancelled Recycle Bin operation) ends it as it ends the run.
RemovalReport remove_all(const std::vector<TargetSummary>& targets, const RemovalOptions& options, Console& console) {
  RemovalReport report;
  RunSignals signals;
  const StopOnConsoleEvents stop(signals);
  for (const auto& t : targets) {
    merge(report, remove_one_target(t, options, signals, console));
    if (report.cancelled) break;
  }
  return report;
}

// Every failure and refusal of the report, then the line that says what became of what the
// user chose.
void print_report(const RemovalReport& report, std::size_t chosen, Console& console) {
  for (const auto& line : report_log_lines(report)) console.line(line);
  console.line(closing_line(report, chosen));
}

// The code with which the system says the target is not there; absent while it is.
std::optional<std::uint32_t> missing_code(const TargetSummary& target) {
  if (target.refusal || !target.pair) return std::nullopt;
  if (GetFileAttributesW(target.pair->long_path.c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return std::nullopt;
  return static_cast<std::uint32_t>(error);
}

// The targets that are there, and a report of those that are not when the run starts: each a
// failure "not found", as rd and del answer, and never "Already gone", which tells of what went
// between the scan and the removal.
struct Present {
  std::vector<TargetSummary> targets;
  RemovalReport missing;
};

Present split_missing(std::vector<TargetSummary> targets, const RemovalOptions& options) {
  Present present;
  for (auto& t : targets) {
    const auto code = missing_code(t);
    if (!code) {
      present.targets.push_back(std::move(t));
      continue;
    }
    TargetReport r;
    r.path = t.path;
    r.display = t.pair->display_path;
    r.method = planned_method(t, options);
    r.dry_run = options.dry_run;
    r.failures.push_back(RemoveFailure{t.path, error_message(*code), {}, *code});
    present.missing.results.push_back(std::move(r));
  }
  return present;
}

std::vector<TargetSummary> removable(const std::vector<TargetSummary>& targets) {
  std::vector<TargetSummary> out;
  for (const auto& t : targets)
    if (!t.refusal) out.push_back(t);
  return out;
}

RemovalReport refusals_of(const std::vector<TargetSummary>& targets) {
  RemovalReport report;
  for (const auto& t : targets)
    if (t.refusal) report.refused.push_back({t.path, *t.refusal});
  return report;
}

int exit_code(const RemovalReport& report) { return report_has_problems(report) || report.cancelled ? 1 : 0; }

bool same_path(const OsPath& a, const OsPath& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool is_among(const OsPath& path, const std::vector<OsPath>& paths) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The report without the results of these paths, whose outcome is told elsewhere.
RemovalReport without(RemovalReport report, const std::vector<OsPath>& paths) {
  std::erase_if(report.results, [&](const TargetReport& r) { return is_among(r.display, paths); });
  return report;
}

std::vector<TargetSummary> targets_at(const std::vector<TargetSummary>& targets, const std::vector<OsPath>& paths) {
  std::vector<TargetSummary> out;
  for (const auto& t : targets)
    if (t.pair && is_among(t.pair->display_path, paths)) out.push_back(t);
  return out;
}

Answer ask_on_console(const std::vector<TargetSummary>& targets, const RemovalOptions& options, Console& console) {
  console.prompt(console_question(removable(targets).size(), options));
  const auto answer = console.read_line();
  if (!console.input_is_console()) console.say("");
  return answer && is_yes(*answer) ? Answer::Yes : Answer::No;
}

}  // namespace

SystemApi& system_api() {
  static SystemApi api{&run_dialog_program, &process_is_elevated, &start_as_administrator};
  return api;
}

Answer answer_of_exit_code(DWORD code) {
  if (code == 0) return Answer::Yes;
  if (code == 1) return Answer::No;
  return Answer::NoDialog;
}

Answer show_dialog(const DialogSpec& spec) {
  const auto app = path_beside_program(L"vorn-app.exe");
  if (!app) return Answer::NoDialog;
  return system_api().run_dialog(*app, dialog_command_line(*app, spec));
}

Answer run_dialog_program(const OsPath& program, WideString command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return Answer::NoDialog;
  const KernelHandle thread(info.hThread);
  const KernelHandle process(info.hProcess);
  // The right to take the foreground that Explorer gave this program passes to its dialog.
  AllowSetForegroundWindow(info.dwProcessId);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 2;
  if (!GetExitCodeProcess(process.get(), &code)) return Answer::NoDialog;
  return answer_of_exit_code(code);
}

void choose_language(std::optional<UiLanguage> asked) {
  if (asked) {
    set_language(*asked);
    return;
  }
  const auto saved = read_saved_language();
  if (saved && *saved) {
    set_language(**saved);
    return;
  }
  set_language(display_is_russian() ? UiLanguage::Russian : UiLanguage::English);
}

std::optional<int> hand_off_paths(const std::vector<OsPath>& paths, const RemovalOptions& options,
                                  std::vector<OsPath>& handed) {
  const auto self = path_beside_program(L"vorn.exe");
  if (paths.empty() || !self) return std::nullopt;
  int code = 0;
  std::size_t taken = 0;
  std::vector<OsPath> given;
  for (const auto& line : handoff_command_lines(*self, options, paths)) {
    auto started = system_api().start_as_administrator(*self, line.parameters);
    const auto first = paths.begin() + static_cast<std::ptrdiff_t>(taken);
    taken += line.path_count;
    if (!started) {
      // A refusal at the consent prompt leaves the rest where it is: those failures stay ours.
      if (is_consent_refusal(started.error())) break;
      code = 1;
      continue;
    }
    DWORD copy_code = 1;
    if (*started && WaitForSingleObject(started->get(), INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(started->get(), &copy_code) && copy_code != 0)
      code = 1;
    given.insert(given.end(), first, first + static_cast<std::ptrdiff_t>(line.path_count));
  }
  if (given.empty()) return std::nullopt;
  handed.insert(handed.end(), given.begin(), given.end());
  return code;
}

std::optional<int> hand_off_rights_failures(const RemovalReport& report, const RemovalOptions& options,
                                            std::vector<OsPath>& handed) {
  if (!report.needs_elevation || system_api().is_elevated()) return std::nullopt;
  return hand_off_paths(elevation_paths(report), options, handed);
}

int run_handoff(const Invocation& inv, Console& console) {
  choose_language(inv.language);
  // Confirmed already: nothing is scanned first, the removal's own walk makes the report.
  Present present = split_missing(check_all(inv.paths), inv.options);
  RemovalReport report = remove_all(removable(present.targets), inv.options, console);
  merge(report, std::move(present.missing));
  merge(report, refusals_of(present.targets));
  print_report(report, inv.paths.size(), console);
  // Started through the consent prompt, in a console that closes when it ends: the problems
  // are shown where the user can read them.
  if (report_has_problems(report)) show_dialog(problems_dialog(report));
  return exit_code(report);
}

bool console_event(DWORD event) {
  RunSignals* signals = removal_at_hand.load();
  if (!signals) return false;
  signals->request_stop();
  // The system ends a closing console's process as soon as this returns: first the report.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    if (const HANDLE reported = run_reported.load()) WaitForSingleObject(reported, 4'500);
  return true;
}

namespace {

// The Explorer command's run, step by step: each step takes what the one before returned.

// The paths of the whole choice: this copy's, then those of the copies that joined it, each
// item once however often it was chosen.
std::vector<OsPath> choice_paths(const std::vector<OsPath>& own, const std::vector<OsPath>& joined) {
  std::vector<OsPath> paths;
  for (const std::vector<OsPath>* list : {&own, &joined})
    for (const auto& path : *list)
      if (std::none_of(paths.begin(), paths.end(), [&](const OsPath& p) { return same_path(p, path); }))
        paths.push_back(path);
  return paths;
}

// The scan of the whole choice: this copy's paths while the copies that join are still
// coming, then theirs, with what the budget left.
std::vector<TargetSummary> scan_choice(const std::vector<OsPath>& own, Gathering* gathering, Console& console) {
  const std::vector<OsPath> paths = choice_paths(own, {});
  auto targets = scan_all(paths, scan_entry_budget, console);
  if (!gathering) return targets;
  const std::vector<OsPath> all = choice_paths(paths, gathering->close());
  if (all.size() == paths.size()) return targets;
  std::uint64_t used = 0;
  for (const auto& t : targets) used += t.entries.size();
  const std::vector<OsPath> joined(all.begin() + static_cast<std::ptrdiff_t>(paths.size()), all.end());
  for (auto& t : scan_all(joined, scan_entry_budget - std::min(used, scan_entry_budget), console))
    targets.push_back(std::move(t));
  return targets;
}

bool is_held_code(std::uint32_t code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE;
}

// The Restart Manager is asked about this many held objects of a question at most; the others
// are named as held without their programs.
constexpr std::size_t holder_lookups = 64;

// For each target, the listed objects that the scan could not open because a program holds
// them, with the programs that hold them.
std::vector<std::vector<HeldItem>> held_in_scan(const std::vector<TargetSummary>& targets) {
  std::vector<std::vector<HeldItem>> held(targets.size());
  std::size_t looked_up = 0;
  for (std::size_t i = 0; i < targets.size(); ++i)
    for (const auto& entry : targets[i].entries)
      for (const auto& issue : entry.issues)
        if (const auto* unread = std::get_if<issue::CannotRead>(&issue); unread && is_held_code(unread->code)) {
          HeldItem item{wide_to_text(entry.display), {}};
          if (looked_up++ < holder_lookups) item.holders = locking_processes(entry.pair.display_path);
          held[i].push_back(std::move(item));
          break;
        }
  return held;
}

// The user's answer to the message dialog, or on the console when no dialog can be shown: the
// options to remove with after a yes, nothing otherwise. No answer comes from a pipe or a
// file: only a person at a console, or the dialog, says yes.
std::optional<RemovalOptions> ask_to_remove(const std::vector<TargetSummary>& targets, bool part, Console& console) {
  const RemovalOptions options{};
  Answer answer = show_dialog(removal_question(targets, held_in_scan(targets), part));
  if (answer == Answer::NoDialog && console.input_is_console()) {
    for (const auto& t : targets) console.say(scan_line(t, options));
    answer = ask_on_console(targets, options, console);
  }
  if (answer != Answer::Yes) return std::nullopt;
  return options;
}

// One removal's report and the options it ran with, which its hand-off passes on.
struct Removal {
  RemovalReport report;
  RemovalOptions options;
};

// The removals of one choice, in the order they ran, and whether the user chose to leave
// some of the items as they are.
struct Removals {
  std::vector<Removal> done;
  bool left_as_chosen = false;
};

// The chosen targets removed as the user agreed; the report tells the refused ones too.
Removal remove_chosen(const std::vector<TargetSummary>& targets, const std::vector<TargetSummary>& chosen,
                      const RemovalOptions& options, Console& console) {
  Removal removal{remove_all(chosen, options, console), options};
  merge(removal.report, refusals_of(targets));
  return removal;
}

// What the Recycle Bin refused goes permanently only when the user says so.
Removals offer_permanent_removal(Removal first, const std::vector<TargetSummary>& chosen, Console& console) {
  Removals removals;
  const auto bin_refused = bin_refused_paths(first.report);
  if (!bin_refused.empty()) first.report = without(std::move(first.report), bin_refused);
  const RemovalOptions first_options = first.options;
  removals.done.push_back(std::move(first));
  if (bin_refused.empty()) return removals;
  RemovalOptions permanent = first_options;
  permanent.permanent = true;
  if (show_dialog(permanent_offer(bin_refused)) == Answer::Yes)
    removals.done.push_back({remove_all(targets_at(chosen, bin_refused), permanent, console), permanent});
  else
    removals.left_as_chosen = true;
  return removals;
}

// The targets whose latest removal left objects held open by programs, with those objects.
struct Held {
  std::vector<OsPath> targets;
  std::vector<HeldItem> objects;
  bool closable = false;  // some holder has a window or a console that may be asked to close
};

Held held_in(const std::vector<Removal>& removals) {
  Held held;
  for (const auto& removal : removals)
    for (const auto& r : removal.report.results) {
      bool target_held = false;
      for (const auto& f : r.failures) {
        if (!is_held_code(f.code)) continue;
        target_held = true;
        held.objects.push_back({f.path, f.holders});
        held.closable = held.closable || std::any_of(f.holders.begin(), f.holders.end(),
                                                     [](const LockingProcess& p) { return p.closable; });
      }
      if (target_held && !is_among(r.display, held.targets)) held.targets.push_back(r.display);
    }
  return held;
}

// The earlier failures of these targets are settled by a later removal, whose report tells
// what became of them.
void settle(std::vector<Removal>& removals, const std::vector<OsPath>& targets) {
  for (auto& removal : removals) {
    for (auto& r : removal.report.results)
      if (is_among(r.display, targets)) r.failures.clear();
    removal.report.needs_elevation = needs_elevation(removal.report.results);
  }
}

// The paths that elevated copies took over, and the exit code of those copies (0 when none ran).
struct HandOff {
  std::vector<OsPath> handed;
  int code = 0;
};

// For items that programs hold, what the window offers: the programs asked to close and the
// items tried again, then, for what is still held, removal at the next restart, in this
// process when it has the rights and otherwise through an elevated copy.
void offer_held_choices(Removals& removals, const std::vector<TargetSummary>& chosen, HandOff& taken,
                        Console& console) {
  Held held = held_in(removals.done);
  if (held.targets.empty()) return;
  RemovalOptions retry;
  retry.permanent = retry.close_locks = true;
  if (held.closable && show_dialog(close_and_retry_offer(held.objects, held.targets.size())) == Answer::Yes) {
    settle(removals.done, held.targets);
    removals.done.push_back({remove_all(targets_at(chosen, held.targets), retry, console), retry});
    held = held_in({removals.done.back()});
    if (held.targets.empty()) return;
  }
  const bool elevated = system_api().is_elevated();
  if (show_dialog(restart_offer(held.objects, held.targets.size(), !elevated)) != Answer::Yes) {
    for (auto& removal : removals.done) removal.report = without(std::move(removal.report), held.targets);
    removals.left_as_chosen = true;
    return;
  }
  RemovalOptions restart;
  restart.reboot = true;
  if (elevated) {
    settle(removals.done, held.targets);
    removals.done.push_back({remove_all(targets_at(chosen, held.targets), restart, console), restart});
  } else if (const auto copies = hand_off_paths(held.targets, restart, taken.handed)) {
    taken.code = std::max(taken.code, *copies);
  }
}

// Each removal's failures for lack of rights go to the elevated copy with the options it was
// removed with.
void hand_off(const Removals& removals, HandOff& taken) {
  for (const auto& removal : removals.done) {
    std::vector<OsPath> handed;
    if (const auto copies = hand_off_rights_failures(without(removal.report, taken.handed), removal.options, handed))
      taken.code = std::max(taken.code, *copies);
    taken.handed.insert(taken.handed.end(), handed.begin(), handed.end());
  }
}

// All removals in one report, less what the elevated copies took over, shown when it holds
// problems. What the user chose to leave is no problem to report, but the run did not remove it.
int report_run(Removals removals, const HandOff& taken) {
  RemovalReport report;
  for (auto& removal : removals.done) merge(report, std::move(removal.report));
  report = without(std::move(report), taken.handed);
  if (report_has_problems(report)) show_dialog(problems_dialog(report));
  return std::max({removals.left_as_chosen ? 1 : 0, taken.code, exit_code(report)});
}

// The choice from the question to the report: the exit code.
int carry_out_choice(std::vector<TargetSummary> scanned, bool part, Console& console) {
  Present present = split_missing(std::move(scanned), RemovalOptions{});
  const auto& targets = present.targets;
  const auto chosen = removable(targets);
  if (chosen.empty()) {
    RemovalReport problems = std::move(present.missing);
    merge(problems, refusals_of(targets));
    show_dialog(problems_dialog(problems));
    return 1;
  }
  const auto options = ask_to_remove(targets, part, console);
  if (!options) return 1;
  Removal first = remove_chosen(targets, chosen, *options, console);
  merge(first.report, std::move(present.missing));
  Removals removals = offer_permanent_removal(std::move(first), chosen, console);
  HandOff taken;
  offer_held_choices(removals, chosen, taken, console);
  hand_off(removals, taken);
  return report_run(std::move(removals), taken);
}

}  // namespace

int run_from_shell(const Invocation& inv, Console& console) {
  choose_language(std::nullopt);
  ShellGroup group = join_shell_group(inv.paths);
  if (const auto* joined = std::get_if<JoinedFirst>(&group)) return joined->exit_code;
  const auto* first = std::get_if<FirstCopy>(&group);
  const bool part = std::holds_alternative<OnItsOwn>(group) && std::get<OnItsOwn>(group).part;
  const int code = carry_out_choice(scan_choice(inv.paths, first ? first->gathering.get() : nullptr, console), part, console);
  if (first) first->gathering->tell(code);
  return code;
}

// A preview is one pass, and nothing is asked: the removal's own preview walks each target
// and makes every check of the run that only reads, so what it reports is what the run would
// meet, failures included.
int run_preview(const Invocation& inv, Console& console) {
  Present present = split_missing(check_all(inv.paths), inv.options);
  RemovalReport report = remove_all(removable(present.targets), inv.options, console);
  merge(report, std::move(present.missing));
  merge(report, refusals_of(present.targets));
  print_report(report, inv.paths.size(), console);
  return exit_code(report);
}

int run_console(const Invocation& inv, Console& console) {
  choose_language(inv.language);
  if (inv.options.dry_run) return run_preview(inv, console);
  // With --yes nothing is asked, so nothing is scanned first: the removal's walk makes the
  // report.
  const bool asks = !inv.yes;
  Present present = split_missing(asks ? scan_all(inv.paths, scan_entry_budget, console) : check_all(inv.paths),
                                  inv.options);
  if (asks) {
    for (const auto& t : present.targets) {
      console.say(scan_line(t, inv.options));
      if (!t.refusal && planned_method(t, inv.options) != RemovalMethod::AtNextReboot && !inv.options.permanent)
        console.say(recycle_line(t));
      for (const auto& line : issue_lines(t)) console.say(line);
    }
    for (const auto& r : present.missing.results)
      for (const auto& f : r.failures) console.say(failure_line(f));
  }
  const auto chosen = removable(present.targets);
  RemovalReport report;
  if (!chosen.empty()) {
    if (asks && ask_on_console(present.targets, inv.options, console) != Answer::Yes) {
      console.line(nothing_changed_line());
      return 1;
    }
    report = remove_all(chosen, inv.options, console);
  }
  merge(report, std::move(present.missing));
  merge(report, refusals_of(present.targets));
  print_report(report, inv.paths.size(), console);
  return exit_code(report);
}

}  // namespace vorn::cli
