// remove: the paths are scanned as the GUI scans them, then every scanned target (refused
// ones included) goes through a removal run on its own thread, as the GUI starts it.
#include <thread>

#include "driver.h"
#include "engine/base/channel.h"
#include "engine/between_programs/command_line.h"
#include "engine/runs/removal_job.h"

namespace vorn::driver {

namespace {

constexpr const char* remove_usage =
    "remove [--permanent|--reboot] [--dry-run] [--close-locks] [--keep-owners] [--permanent-on-bin-failure] PATH...";

// Close requests carry the app name and pid, Recycle Bin refusals a message, and every other note
// kind its path.
nlohmann::ordered_json note_json(const RemoveNote& note) {
  nlohmann::ordered_json out{{"kind", note_name(note)}};
  std::visit(overloaded{[&](const note::CloseRequested& n) {
                          out["app_name"] = n.app_name;
                          out["pid"] = n.pid;
                        },
                        [&](const note::RecycleBinRefused& n) { out["message"] = n.message; },
                        [&](const auto& n) { out["path"] = n.path; }},
             note);
  return out;
}

nlohmann::ordered_json failure_json(const RemoveFailure& failure) {
  auto holders = nlohmann::ordered_json::array();
  for (const auto& h : failure.holders)
    holders.push_back({{"app_name", h.app_name}, {"pid", h.pid}, {"is_service", h.is_service}, {"closable", h.closable}});
  return {{"path", failure.path}, {"message", failure.message}, {"holders", std::move(holders)}, {"code", failure.code}};
}

nlohmann::ordered_json target_report_json(const TargetReport& r) {
  auto notes = nlohmann::ordered_json::array();
  for (const auto& n : r.notes) notes.push_back(note_json(n));
  auto failures = nlohmann::ordered_json::array();
  for (const auto& f : r.failures) failures.push_back(failure_json(f));
  return {{"path", r.path},
          {"display", text(r.display)},
          {"reason", r.reason},
          {"notes", std::move(notes)},
          {"failures", std::move(failures)},
          {"bin_error", r.bin_error ? nlohmann::ordered_json(*r.bin_error) : nlohmann::ordered_json(nullptr)},
          {"tally", {{"files", r.tally.files}, {"dirs", r.tally.dirs}, {"links", r.tally.links}, {"bytes", r.tally.bytes}}},
          {"dry_run", r.dry_run},
          {"method", method_name(r.method)}};
}

// Serialises the whole report. Refused targets keep only their path and reason.
nlohmann::ordered_json report_json(const RemovalReport& report) {
  auto results = nlohmann::ordered_json::array();
  for (const auto& r : report.results) results.push_back(target_report_json(r));
  auto refused = nlohmann::ordered_json::array();
  for (const auto& r : report.refused) refused.push_back({{"path", r.path}, {"reason", r.reason}});
  return {{"results", std::move(results)},
          {"refused", std::move(refused)},
          {"needs_elevation", report.needs_elevation},
          {"cancelled", report.cancelled}};
}

// False for an option the command does not know.
bool apply_option(const OsPath& arg, RemovalOptions& options) {
  // --dry-run is the only option handled here. Every other one goes to the removal options shared
  // with the command line, which reject unknown ones.
  if (arg != L"--dry-run") return apply_removal_option(arg, options);
  options.dry_run = true;
  return true;
}

int remove(const Args& args) {
  RemovalOptions options;
  Args paths;
  for (const auto& arg : args) {
    // Options count only before the first path. After it, any argument starting with -- is taken
    // as a path: `remove --dry-run a --permanent` targets "a" and a path named "--permanent".
    if (paths.empty() && arg.starts_with(L"--")) {
      if (!apply_option(arg, options)) return usage_error(remove_usage);
    } else {
      paths.push_back(arg);
    }
  }
  // A call without paths is refused, as are --permanent and --reboot together.
  if (paths.empty() || (options.permanent && options.reboot)) return usage_error(remove_usage);

  // The scan runs on its own thread with the GUI's entry budget. Its results, rows included, are
  // printed at the end.
  const auto scanned = scan_on_thread(paths, gui_entry_budget);
  // The run gets copies without their rows, as the GUI gives it.
  std::vector<TargetSummary> targets = scanned;
  for (auto& t : targets) t.entries.clear();

  auto [sender, receiver] = make_channel<WorkerMessage>();
  // The job is joined at once, so its one message is already in the channel when it is read. No
  // repaint handle or callback is given.
  std::thread(removal_job, RemovalJob{sender, std::move(targets), options, RepaintHandle{}, nullptr}).join();
  WorkerMessage message;
  RemovalReport report;
  // An empty channel leaves the report at its default, with no results. A message other than
  // RemovalDone makes std::get throw.
  if (receiver.try_receive(message) == ReceiveStatus::Received) report = std::get<RemovalDone>(std::move(message)).report;
  // Prints the scan, with its rows, next to the report in one JSON object.
  print({{"scan", {{"targets", summaries_json(scanned)}}}, {"report", report_json(report)}});
  return 0;
}

}  // namespace

// The single command's usage text is the same one that usage errors print.
std::vector<Command> remove_commands() { return {{"remove", remove_usage, remove}}; }

}  // namespace vorn::driver
