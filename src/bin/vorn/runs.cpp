// The three ways vorn.exe removes, each from the scan of its targets to its exit code: the
// hand-off from the window, the Explorer command's run with its dialogs, and the console.
#include "runs.h"

#include <algorithm>

#include "engine/base/language.h"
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

void merge(RemovalReport& into, RemovalReport part) {
  for (auto& r : part.results) into.results.push_back(std::move(r));
  for (auto& t : part.refused) into.refused.push_back(std::move(t));
  into.needs_elevation = into.needs_elevation || part.needs_elevation;
  into.cancelled = into.cancelled || part.cancelled;
}

// The removal run over the targets, one target at a time for the console's count; a
// cancelled Recycle Bin operation ends it as it ends the run.
RemovalReport remove_all(const std::vector<TargetSummary>& targets, const RemovalOptions& options, Console& console) {
  RemovalReport report;
  std::size_t done = 0;
  for (const auto& t : targets) {
    TargetSummary copy = t;
    copy.entries.clear();
    merge(report, run_removal({copy}, options));
    ++done;
    console.progress(format(tr("done {} of {}", "готово {} из {}"), done, targets.size()));
    if (report.cancelled) break;
  }
  console.end_progress();
  return report;
}

void print_report(const RemovalReport& report, Console& console) {
  for (const auto& line : report_log_lines(report)) console.line(line);
  console.line(report_notice(report));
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

int exit_code(const RemovalReport& report) { return report_has_problems(report) ? 1 : 0; }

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
  if (!console.input_is_console()) console.line("");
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
  const auto targets = scan_all(inv.paths, 0, console);
  const RemovalReport report = remove_all(targets, inv.options, console);
  print_report(report, console);
  // Started through the consent prompt, in a console that closes when it ends: the problems
  // are shown where the user can read them.
  if (report_has_problems(report)) show_dialog(problems_dialog(report));
  return exit_code(report);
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
    for (const auto& t : targets) console.line(scan_line(t, options));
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
int carry_out_choice(const std::vector<TargetSummary>& targets, bool part, Console& console) {
  const auto chosen = removable(targets);
  if (chosen.empty()) {
    show_dialog(problems_dialog(refusals_of(targets)));
    return 1;
  }
  const auto options = ask_to_remove(targets, part, console);
  if (!options) return 1;
  Removals removals = offer_permanent_removal(remove_chosen(targets, chosen, *options, console), chosen, console);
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
  const auto targets = scan_choice(inv.paths, first ? first->gathering.get() : nullptr, console);
  const int code = carry_out_choice(targets, part, console);
  if (first) first->gathering->tell(code);
  return code;
}

int run_console(const Invocation& inv, Console& console) {
  choose_language(inv.language);
  const auto targets = scan_all(inv.paths, scan_entry_budget, console);
  for (const auto& t : targets) {
    console.line(scan_line(t, inv.options));
    if (!t.refusal && planned_method(t, inv.options) != RemovalMethod::AtNextReboot && !inv.options.permanent)
      console.line(recycle_line(t));
    for (const auto& line : issue_lines(t)) console.line(line);
  }
  const auto chosen = removable(targets);
  RemovalReport report;
  if (!chosen.empty()) {
    if (!inv.options.dry_run && !inv.yes && ask_on_console(targets, inv.options, console) != Answer::Yes) {
      console.line(nothing_changed_line());
      return 1;
    }
    report = remove_all(chosen, inv.options, console);
  }
  merge(report, refusals_of(targets));
  print_report(report, console);
  return exit_code(report);
}

}  // namespace vorn::cli
