// protect and scan: the protection check of paths, and a whole scan run on its own thread,
// as the GUI starts it.
#include <thread>

#include "driver.h"
#include "engine/base/channel.h"
#include "engine/base/error.h"
#include "engine/names/path.h"
#include "engine/names/protect.h"
#include "engine/runs/scan_job.h"

namespace vorn::driver {

namespace {

// Every issue gets its "kind"; the four listed variants also carry one "value" field, and any
// other variant falls to the catch-all lambda and gets no "value".
nlohmann::ordered_json issue_json(const Issue& issue) {
  nlohmann::ordered_json out{{"kind", issue_name(issue)}};
  std::visit(overloaded{[&](const issue::ReservedName& r) { out["value"] = r.component; },
                        [&](const issue::LongPath& l) { out["value"] = l.length; },
                        [&](const issue::Link& l) { out["value"] = l.tag; },
                        [&](const issue::CannotRead& c) { out["value"] = c.code; },
                        [](const auto&) {}},
             issue);
  return out;
}

nlohmann::ordered_json entry_json(const ScanEntry& entry) {
  auto issues = nlohmann::ordered_json::array();
  for (const auto& i : entry.issues) issues.push_back(issue_json(i));
  return {{"display", text(entry.display)}, {"name", entry.name},         {"issues", std::move(issues)},
          {"depth", entry.depth},           {"size", entry.size},         {"attributes", entry.attributes},
          {"reparse_tag", entry.reparse_tag}, {"kind", kind_name(entry.kind)}};
}

// Every input yields one printed object and the exit code is 0 even when paths fail. The safety
// check runs only on a path that normalised, and a null "refusal" means it passed.
int protect(const Args& args) {
  for (const auto& input : args) {
    nlohmann::ordered_json out{{"input", text(input)}};
    auto pair = normalise_path(input);
    if (!pair) {
      out["error"] = path_error_name(pair.error());
      out["text"] = path_error_text(pair.error());
    } else if (auto refusal = safety_check(*pair)) {
      out["refusal"] = {{"kind", refusal_name(*refusal)}, {"text", refusal_text(*refusal)}};
    } else {
      out["refusal"] = nullptr;
    }
    print(out);
  }
  return 0;
}

int scan(const Args& args) {
  // Without --budget the run gets the same entry budget as the GUI's scans.
  std::uint64_t budget = gui_entry_budget;
  size_t first = 0;
  // --budget is recognised only as the first argument; then both it and N are skipped, so paths
  // start at index 2.
  if (!args.empty() && args[0] == L"--budget") {
    // A missing or unparseable N, such as "--budget" alone or "--budget 12k", ends in the usage
    // error and exit code 2.
    auto n = args.size() > 1 ? parse_number(args[1]) : std::nullopt;
    if (!n) return usage_error("scan [--budget N] PATH...");
    budget = *n;
    first = 2;
  }
  // No path need remain; an empty list still goes to the scan run and prints whatever targets it
  // returns.
  print({{"targets", summaries_json(scan_on_thread(Args(args.begin() + static_cast<std::ptrdiff_t>(first), args.end()),
                                                   budget))}});
  return 0;
}

nlohmann::ordered_json summary_json(const TargetSummary& s) {
  auto entries = nlohmann::ordered_json::array();
  for (const auto& e : s.entries) entries.push_back(entry_json(e));
  const ScanStats& st = s.stats;
  return {
      {"path", s.path},
      {"entries", std::move(entries)},
      {"recycle", {{"reason", s.recycle.reason}, {"ok", s.recycle.ok}}},
      {"pair", s.pair ? pair_json(*s.pair) : nlohmann::ordered_json(nullptr)},
      {"refusal", s.refusal ? nlohmann::ordered_json(*s.refusal) : nlohmann::ordered_json(nullptr)},
      {"stats",
       {{"files", st.files},
        {"dirs", st.dirs},
        {"links", st.links},
        {"bytes", st.bytes},
        {"issues", st.issues},
        {"not_listed", st.not_listed},
        {"incomplete", st.incomplete}}},
      {"method", method_name(s.method)},
  };
}

}  // namespace

nlohmann::ordered_json summaries_json(const std::vector<TargetSummary>& summaries) {
  auto targets = nlohmann::ordered_json::array();
  for (const auto& s : summaries) targets.push_back(summary_json(s));
  return targets;
}

std::vector<TargetSummary> scan_on_thread(const Args& paths, std::uint64_t budget) {
  // The job gets the sending end and this function keeps the receiving end.
  auto [sender, receiver] = make_channel<WorkerMessage>();
  ScanJob job{sender, paths, RepaintHandle{}, budget, nullptr};
  // The join waits for the whole run, so everything the worker sent is already queued and the
  // non-blocking receive below suffices.
  std::thread(scan_job, std::move(job)).join();
  WorkerMessage message;
  // Only the first message is read; if none arrived, the result is an empty list. std::get throws
  // if that message is not ScanDone.
  if (receiver.try_receive(message) != ReceiveStatus::Received) return {};
  return std::get<ScanDone>(std::move(message)).targets;
}

std::vector<Command> scan_commands() {
  return {
      {"protect", "protect PATH...", protect},
      {"scan", "scan [--budget N] PATH...", scan},
  };
}

}  // namespace vorn::driver
