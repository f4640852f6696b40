/*
 * Runs the removal of confirmed targets one by one and sends a single report. A target refused by
 * the scan or by a fresh safety check goes to the refused list. Any other target gets its method
 * and reason from start_report, and remove_by_method carries that method out into a TargetReport.
 * Only the recycle path can end the run early, which marks it cancelled. After the loop, the
 * failures decide whether elevation would help.
 */
#include "removal_job.h"

#include <utility>

#include "error.h"
#include "language.h"
#include "protect.h"
#include "reboot.h"
#include "recycle_bin.h"
#include "remove.h"

namespace vorn {

namespace {

TargetReport start_report(const TargetSummary& target, const RemovalOptions& options) {
  TargetReport report;
  report.path = target.path;
  report.display = target.pair->display_path;
  report.dry_run = options.dry_run;
  // The reboot option outranks the permanent one. With neither set, the method and reason the scan
  // chose for the target stand.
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
bool remove_by_method(TargetReport& report, const TargetSummary& target, const RemovalOptions& options) {
  // run_removal skips targets without a pair, so this dereference depends on that check.
  const PathPair& pair = *target.pair;
  switch (report.method) {
    case RemovalMethod::Permanent:
      merge_log(report, remove_target(pair, removal_policy(options, options.dry_run)));
      return false;
    case RemovalMethod::AtNextReboot:
      merge_log(report, schedule_for_reboot(pair, options.repair_access, options.dry_run));
      return false;
    case RemovalMethod::RecycleBin:
      // A preview only counts what the bin would take.
      if (options.dry_run) {
        merge_log(report, remove_target(pair, removal_policy(options, true)));
        return false;
      }
      return shape_recycle_report(report, target, recycle_target(pair.display_path), options);
  }
  // Reached only for a method value outside the three cases; the run then goes on.
  return false;
}

}  // namespace

Text reboot_reason() {
  return tr("removal at the next reboot was requested", "выбрано удаление при следующей перезагрузке");
}

Text permanent_reason() { return tr("permanent removal was requested", "выбрано безвозвратное удаление"); }

bool needs_elevation(const std::vector<TargetReport>& results) {
  // One access-denied or privilege-not-held failure in any report is enough; refused targets are
  // not looked at.
  for (const auto& report : results)
    for (const auto& failure : report.failures)
      if (failure.code == ERROR_ACCESS_DENIED || failure.code == ERROR_PRIVILEGE_NOT_HELD) return true;
  return false;
}

RemovalReport run_removal(const std::vector<TargetSummary>& targets, const RemovalOptions& options) {
  RemovalReport result;
  for (const auto& target : targets) {
    if (target.refusal) {
      result.refused.push_back(RefusedTarget{target.path, *target.refusal});
      continue;
    }
    // A target with neither a refusal nor a pair is skipped without any report.
    if (!target.pair) continue;
    // The target may have become protected since the scan, through a link or a new folder.
    if (const auto refusal = safety_check(*target.pair)) {
      result.refused.push_back(RefusedTarget{target.path, refusal_text(*refusal)});
      continue;
    }
    TargetReport report = start_report(target, options);
    const bool stop = remove_by_method(report, target, options);
    result.results.push_back(std::move(report));
    // The stopping target's report is kept; later targets get neither a report nor a refusal.
    if (stop) {
      result.cancelled = true;
      break;
    }
  }
  result.needs_elevation = needs_elevation(result.results);
  return result;
}

void removal_job(RemovalJob job) {
  RemovalReport report = run_removal(job.targets, job.options);
  // A GUI that is gone no longer wants the report; it is dropped.
  job.sender.send(RemovalDone{std::move(report)});
  job.context.request_repaint();
}

}  // namespace vorn
