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
#include "engine/runs/scan_job.h"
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

// The report without the results of these paths, whose outcome is told elsewhere.
RemovalReport without(RemovalReport report, const std::vector<OsPath>& paths) {
  std::erase_if(report.results, [&](const TargetReport& r) {
    return std::find(paths.begin(), paths.end(), r.display) != paths.end();
  });
  return report;
}

std::vector<TargetSummary> targets_at(const std::vector<TargetSummary>& targets, const std::vector<OsPath>& paths) {
  std::vector<TargetSummary> out;
  for (const auto& t : targets)
    if (t.pair && std::find(paths.begin(), paths.end(), t.pair->display_path) != paths.end()) out.push_back(t);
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
  static SystemApi api{&show_dialog_beside, &process_is_elevated, &start_as_administrator};
  return api;
}

Answer show_dialog_beside(const DialogSpec& spec) {
  const auto app = path_beside_program(L"vorn-app.exe");
  if (!app) return Answer::NoDialog;
  std::vector<OsPath> args{*app};
  for (auto& a : dialog_arguments(spec)) args.push_back(std::move(a));
  WideString line = join_command_line(args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(app->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return Answer::NoDialog;
  const KernelHandle thread(info.hThread);
  const KernelHandle process(info.hProcess);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 2;
  if (!GetExitCodeProcess(process.get(), &code)) return Answer::NoDialog;
  return code == 0 ? Answer::Yes : code == 1 ? Answer::No : Answer::NoDialog;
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

std::optional<int> hand_off_rights_failures(const RemovalReport& report, const RemovalOptions& options,
                                            std::vector<OsPath>& handed) {
  if (!report.needs_elevation || system_api().is_elevated()) return std::nullopt;
  const auto paths = elevation_paths(report);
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

int run_handoff(const Invocation& inv, Console& console) {
  choose_language(inv.language);
  const auto targets = scan_all(inv.paths, 0, console);
  const RemovalReport report = remove_all(targets, inv.options, console);
  print_report(report, console);
  // Started through the consent prompt, in a console that closes when it ends: the problems
  // are shown where the user can read them.
  if (report_has_problems(report)) system_api().show_dialog(problems_dialog(report));
  return exit_code(report);
}

namespace {

// The Explorer command's run, step by step: each step takes what the one before returned.

// The user's answer to the message dialog, or on the console when no dialog can be shown: the
// options to remove with after a yes, nothing otherwise.
std::optional<RemovalOptions> ask_to_remove(const std::vector<TargetSummary>& targets, Console& console) {
  const RemovalOptions options{};
  Answer answer = system_api().show_dialog(removal_question(targets));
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

// The chosen targets removed as the user agreed; the report tells the refused ones too.
Removal remove_chosen(const std::vector<TargetSummary>& targets, const std::vector<TargetSummary>& chosen,
                      const RemovalOptions& options, Console& console) {
  Removal removal{remove_all(chosen, options, console), options};
  merge(removal.report, refusals_of(targets));
  return removal;
}

// The first removal without what the Recycle Bin refused, the permanent removal of that, and
// whether the user chose to leave it as it is.
struct Removals {
  Removal first;
  Removal permanent;
  bool left_as_chosen = false;
};

// What the Recycle Bin refused goes permanently only when the user says so.
Removals offer_permanent_removal(Removal first, const std::vector<TargetSummary>& chosen, Console& console) {
  Removals removals{std::move(first), {}, false};
  removals.permanent.options = removals.first.options;
  removals.permanent.options.permanent = true;
  const auto bin_refused = bin_refused_paths(removals.first.report);
  if (bin_refused.empty()) return removals;
  removals.first.report = without(std::move(removals.first.report), bin_refused);
  if (system_api().show_dialog(permanent_offer(bin_refused)) == Answer::Yes)
    removals.permanent.report = remove_all(targets_at(chosen, bin_refused), removals.permanent.options, console);
  else
    removals.left_as_chosen = true;
  return removals;
}

// The paths that elevated copies took over, and the exit code of those copies (0 when none ran).
struct HandOff {
  std::vector<OsPath> handed;
  int code = 0;
};

// Each removal's failures for lack of rights go to the elevated copy with the options it was
// removed with.
HandOff hand_off(const Removals& removals) {
  HandOff taken;
  for (const Removal* removal : {&removals.first, &removals.permanent})
    if (const auto copies = hand_off_rights_failures(removal->report, removal->options, taken.handed))
      taken.code = std::max(taken.code, *copies);
  return taken;
}

// Both removals in one report, less what the elevated copies took over, shown when it holds
// problems. What the user chose to leave is no problem to report, but the run did not remove it.
int report_run(Removals removals, const HandOff& taken) {
  RemovalReport report = std::move(removals.first.report);
  merge(report, std::move(removals.permanent.report));
  report = without(std::move(report), taken.handed);
  if (report_has_problems(report)) system_api().show_dialog(problems_dialog(report));
  return std::max({removals.left_as_chosen ? 1 : 0, taken.code, exit_code(report)});
}

}  // namespace

int run_from_shell(const Invocation& inv, Console& console) {
  choose_language(std::nullopt);
  const auto targets = scan_all(inv.paths, scan_entry_budget, console);
  const auto chosen = removable(targets);
  if (chosen.empty()) {
    system_api().show_dialog(problems_dialog(refusals_of(targets)));
    return 1;
  }
  const auto options = ask_to_remove(targets, console);
  if (!options) return 1;
  Removals removals = offer_permanent_removal(remove_chosen(targets, chosen, *options, console), chosen, console);
  const HandOff handed = hand_off(removals);
  return report_run(std::move(removals), handed);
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
