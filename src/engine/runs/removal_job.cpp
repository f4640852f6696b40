// The removal run: each confirmed target checked against the protected set again and removed by
// its method, its report named as the user wrote it, and one RemovalDone sent at the end.
#include "engine/runs/removal_job.h"

#include <algorithm>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/names/path.h"
#include "engine/names/protect.h"
#include "engine/objects/reboot.h"
#include "engine/objects/recycle_bin.h"
#include "engine/objects/remove.h"

namespace vorn {

namespace {

TargetReport start_report(const TargetSummary& target, const RemovalOptions& options) {
  TargetReport report;
  report.path = target.path;
  report.display = target.pair->display_path;
  report.dry_run = options.dry_run;
  if (options.reboot) {
    report.method = RemovalMethod::AtNextReboot;
    report.reason = reboot_reason();
  } else if (options.permanent) {
    report.method = RemovalMethod::Permanent;
    report.reason = permanent_reason();
  } else {
    report.method = target.method;
    report.reason = target.recycle.reason;
  }
  return report;
}

// Carries out the report's method; true when the run must stop after this target.
bool remove_by_method(TargetReport& report, const TargetSummary& target, const RemovalOptions& options,
                      RunSignals* signals) {
  const PathPair& pair = *target.pair;
  switch (report.method) {
    case RemovalMethod::Permanent:
      merge_log(report, remove_target(pair, removal_policy(options, options.dry_run, signals)));
      return false;
    case RemovalMethod::AtNextReboot:
      merge_log(report, schedule_for_reboot(pair, options.repair_access, options.dry_run, signals));
      return false;
    case RemovalMethod::RecycleBin:
      // A preview only counts what the bin would take.
      if (options.dry_run) {
        merge_log(report, remove_target(pair, removal_policy(options, true, signals)));
        return false;
      }
      return shape_recycle_report(report, target, recycle_target(pair.display_path), options, signals);
  }
  return false;
}

// A target reached through a share of this machine was worked on by its local path; its
// report names it, and everything below it, as the user wrote it.
void name_as_written(TargetReport& report, const PathPair& worked, const PathPair& written) {
  if (worked == written) return;
  // Compared without a separator that ends the target's path, as the paths below it join at one.
  const Text local = wide_to_text(display_form(worked.display_path));
  const Text as_written = wide_to_text(display_form(written.display_path));
  const auto respell = [&](Text& path) {
    if (path.starts_with(local) && (path.size() == local.size() || path[local.size()] == '\\'))
      path = as_written + path.substr(local.size());
  };
  for (auto& failure : report.failures) respell(failure.path);
  for (auto& note : report.notes)
    std::visit(
        [&](auto& n) {
          if constexpr (requires { n.path; }) respell(n.path);
        },
        note);
}

}  // namespace

Text reboot_reason() {
  return tr("removal at the next reboot was requested", "выбрано удаление при следующей перезагрузке");
}

Text permanent_reason() { return tr("permanent removal was requested", "выбрано безвозвратное удаление"); }

bool needs_elevation(const std::vector<TargetReport>& results) {
  for (const auto& report : results)
    for (const auto& failure : report.failures)
      if (failure.code == ERROR_ACCESS_DENIED || failure.code == ERROR_PRIVILEGE_NOT_HELD) return true;
  return false;
}

RemovalReport run_removal(const std::vector<TargetSummary>& targets, const RemovalOptions& options,
                          RunSignals* signals) {
  RemovalReport result;
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const TargetSummary& target = targets[index];
    if (stop_requested(signals)) {
      result.cancelled = true;
      break;
    }
    if (signals) signals->target.store(static_cast<std::uint32_t>(index), std::memory_order_relaxed);
    if (target.refusal) {
      result.refused.push_back(RefusedTarget{target.path, *target.refusal});
      continue;
    }
    if (!target.pair) continue;
    // The target may have become protected since the scan, through a link or a new folder.
    auto work = checked_work_pair(*target.pair);
    if (!work) {
      result.refused.push_back(RefusedTarget{target.path, refusal_text(work.error())});
      continue;
    }
    TargetSummary on_disk = target;
    on_disk.pair = std::move(*work);
    TargetReport report = start_report(target, options);
    const bool stop = remove_by_method(report, on_disk, options, signals);
    // A stop that cut the target short failed it with 1223; the last target too ends the run so.
    const bool cut_short = stop_requested(signals) &&
                           std::any_of(report.failures.begin(), report.failures.end(),
                                       [](const RemoveFailure& f) { return f.code == ERROR_CANCELLED; });
    name_as_written(report, *on_disk.pair, *target.pair);
    result.results.push_back(std::move(report));
    if (stop || cut_short) {
      result.cancelled = true;
      break;
    }
  }
  result.needs_elevation = needs_elevation(result.results);
  return result;
}

void removal_job(RemovalJob job) {
  RemovalReport report = run_removal(job.targets, job.options, job.signals.get());
  // A GUI that is gone no longer wants the report; it is dropped.
  job.sender.send(RemovalDone{std::move(report)});
  job.context.request_repaint();
}

}  // namespace vorn
