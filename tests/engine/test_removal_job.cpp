/*
 * Tests the removal job from start to finish. run_job drives removal_job through a channel and a
 * repaint callback, as the GUI does, and each test checks the one RemovalReport that comes back.
 * The cases cover an empty run, targets refused at scan time or by the current safety check, the
 * method and reason chosen from the options and from whether the bin is available, a cancellation
 * in the bin, the fallback to permanent removal, and when the report asks for elevation. The last
 * test replaces the remove API's open and disposition calls with scripted failures, driven by
 * file-scope counters that each case resets before its run.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <expected>
#include <memory>

#include "engine/error.h"
#include "engine/language.h"
#include "engine/owned.h"
#include "engine/protect.h"
#include "engine/removal_job.h"
#include "file_operation_double.h"
#include "removal_support.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Runs the job as the GUI does and returns what arrived, checking the one message and that it
// was waiting when the repaint was requested.
RemovalReport run_job(std::vector<TargetSummary> targets, RemovalOptions options) {
  // The sender goes to the job, and the receiver is shared with the repaint callback so the
  // message can be read at the moment of the repaint.
  auto [sender, receiver] = make_channel<WorkerMessage>();
  auto shared_receiver = std::make_shared<WorkerReceiver>(std::move(receiver));
  auto repaints = std::make_shared<int>(0);
  auto waiting_at_repaint = std::make_shared<bool>(false);
  auto received = std::make_shared<std::optional<WorkerMessage>>();
  // The callback takes the message during the repaint itself, so a report sent only after the
  // repaint request would leave waiting_at_repaint false and received empty.
  RepaintHandle context([=] {
    ++*repaints;
    *received = shared_receiver->try_receive();
    *waiting_at_repaint = received->has_value();
  });
  // The job has finished by the time this returns, since the checks below read the counters and
  // flags that the callback set during it.
  removal_job(RemovalJob{std::move(sender), std::move(targets), options, context});
  EXPECT_EQ(*repaints, 1);
  EXPECT_TRUE(*waiting_at_repaint) << "the report is sent before the repaint is requested";
  WorkerMessage after;
  // The job owned the sender, so once it ends a further receive must report Disconnected; a second
  // message or a still-open channel gives any other status.
  EXPECT_EQ(shared_receiver->try_receive(after), ReceiveStatus::Disconnected) << "exactly one message";
  // A missing or wrong message adds a failure and yields an empty report, so the calling test goes
  // on and fails its own checks too.
  if (!received->has_value() || !std::holds_alternative<RemovalDone>(**received)) {
    ADD_FAILURE() << "no RemovalDone arrived";
    return {};
  }
  return std::get<RemovalDone>(std::move(**received)).report;
}

}  // namespace

// Even with no targets, the job must send its one report and request one repaint, with every list
// empty and both flags false.
TEST(RemovalJob, EmptyRunStillReportsAndRepaints) {
  const RemovalReport report = run_job({}, RemovalOptions{});
  EXPECT_TRUE(report.results.empty());
  EXPECT_TRUE(report.refused.empty());
  EXPECT_FALSE(report.needs_elevation);
  EXPECT_FALSE(report.cancelled);
}

TEST(RemovalJob, RefusedTargetsAreNeverTouched) {
  ScratchDir dir(L"job-refused");
  dir.make_file(L"kept-by-scan.txt", 1);
  dir.make_file(L"removed.txt", 2);
  // The probe folder lives under the Windows folder, and its snapshot must be unchanged after the
  // run.
  const std::wstring probe = L"\\\\?\\C:\\windows\\vorn-guard-probe";
  const auto probe_before = snapshot_tree(probe);
  ASSERT_FALSE(probe_before.empty()) << "the fixture's probe folder is not in place";

  TargetSummary refused_by_scan = scanned(dir.path(L"kept-by-scan.txt"), false);
  refused_by_scan.refusal = "refused when scanned";
  // Since the scan, this path has come to resolve into the Windows folder.
  TargetSummary now_protected = scanned(fixture_path(L"to-windir\\vorn-guard-probe"), false);
  TargetSummary unparsed = failed_target_summary("bad|path", "path contains characters");
  unparsed.refusal.reset();  // neither a pair nor a refusal: skipped without an entry
  // Refused entries come out in input order and the unparsed target leaves no entry at all, so
  // only the last target reaches results.
  const RemovalReport report = run_job({refused_by_scan, now_protected, unparsed, scanned(dir.path(L"removed.txt"), false)},
                                       RemovalOptions{});

  ASSERT_EQ(report.refused.size(), 2u);
  EXPECT_EQ(report.refused[0].path, refused_by_scan.path);
  EXPECT_EQ(report.refused[0].reason, "refused when scanned");
  EXPECT_EQ(report.refused[1].path, now_protected.path);
  // A target refused now has its reason from safety_check run on its pair, so the expected text is
  // derived the same way.
  const auto refusal = safety_check(*now_protected.pair);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(report.refused[1].reason, refusal_text(*refusal));
  ASSERT_EQ(report.results.size(), 1u);
  EXPECT_EQ(report.results[0].path, wide_to_text(dir.path(L"removed.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"kept-by-scan.txt")));
  EXPECT_FALSE(path_exists(dir.long_path(L"removed.txt")));
  // The target that now resolves into the Windows folder was refused before anything under the
  // probe was touched.
  EXPECT_EQ(snapshot_tree(probe), probe_before);
}

TEST(RemovalJob, MethodAndReasonOfEachTarget) {
  ScratchDir dir(L"job-methods");
  dir.make_dir(L"t\\sub");
  dir.make_file(L"t\\a.txt", 3);
  dir.make_file(L"t\\sub\\b.txt", 4);
  const auto before = snapshot_tree(dir.long_path());
  // Each case pairs the reboot and permanent options and the scanned bin availability with the
  // method chosen and its reason in both languages. Reboot wins over permanent, a bin removal
  // gives an empty reason, and the network-path reason is the same text in both columns.
  const struct {
    const char* what;
    bool reboot, permanent, bin_ok;
    RemovalMethod method;
    const char* english;
    const char* russian;
  } cases[] = {
      {"reboot first", true, true, true, RemovalMethod::AtNextReboot, "removal at the next reboot was requested",
       "выбрано удаление при следующей перезагрузке"},
      {"permanent", false, true, true, RemovalMethod::Permanent, "permanent removal was requested",
       "выбрано безвозвратное удаление"},
      {"the bin, as scanned", false, false, true, RemovalMethod::RecycleBin, "", ""},
      {"permanent, as scanned", false, false, false, RemovalMethod::Permanent, "network paths have no Recycle Bin",
       "network paths have no Recycle Bin"},
  };
  // set_language is global, so English is set back after the loop for the tests that follow.
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
    set_language(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      RemovalOptions options;
      options.reboot = c.reboot;
      options.permanent = c.permanent;
      // A dry run leaves the tree alone, so the same target serves all eight runs (two languages
      // by four cases).
      options.dry_run = true;
      const RemovalReport report = run_job({scanned(dir.path(L"t"), c.bin_ok, {2, 1, 0, 7, 0, 0, false})}, options);
      ASSERT_EQ(report.results.size(), 1u);
      const TargetReport& r = report.results[0];
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.reason, language == UiLanguage::English ? c.english : c.russian);
      EXPECT_EQ(r.display, dir.path(L"t"));
      EXPECT_TRUE(r.dry_run);
      // A preview counts what would go, whatever the method, and changes nothing.
      EXPECT_EQ(r.tally, (Tally{2, 1, 0, 7}));
      EXPECT_TRUE(r.failures.empty());
    }
  }
  set_language(UiLanguage::English);
  EXPECT_EQ(snapshot_tree(dir.long_path()), before);
}

TEST(RemovalJob, CancelledBinStopsTheRun) {
  ScratchDir dir(L"job-cancel");
  for (const wchar_t* name : {L"first.txt", L"second.txt", L"third.txt"}) dir.make_file(name, 1);
  ScriptedShell shell;
  shell.script().delete_flags = 0;  // the shell would delete it without the bin
  RemovalOptions options;
  options.permanent_on_bin_failure = true;  // a cancellation is never turned into a permanent removal
  // The first target has no bin and goes permanently. The second reaches the scripted shell, whose
  // cancellation ends the run, so the third never shows up in results.
  const RemovalReport report =
      run_job({scanned(dir.path(L"first.txt"), false, {1, 0, 0, 1, 0, 0, false}),
               scanned(dir.path(L"second.txt"), true, {1, 0, 0, 1, 0, 0, false}),
               scanned(dir.path(L"third.txt"), true, {1, 0, 0, 1, 0, 0, false})},
              options);
  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_TRUE(report.results[0].failures.empty());
  ASSERT_EQ(report.results[1].failures.size(), 1u);
  // The failure carries 1223, ERROR_CANCELLED, with the message the error table gives for it.
  EXPECT_EQ(report.results[1].failures[0].code, 1223u);
  EXPECT_EQ(report.results[1].failures[0].message, error_message(ERROR_CANCELLED));
  EXPECT_TRUE(report.refused.empty());
  EXPECT_FALSE(path_exists(dir.long_path(L"first.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"second.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"third.txt")));
  // Only one delete request reached the shell: the run neither retried the second target nor went
  // on to the third.
  EXPECT_EQ(shell.script().deletes_requested, 1);
}

TEST(RemovalJob, RecycledTargetsCountTheScanAndTheBinsRefusalFallsBack) {
  ScratchDir dir(L"job-recycled");
  dir.make_file(L"recycled.txt", 5);
  ScriptedShell shell;
  // With the default script the bin removal succeeds. The tally copies the scan's values except
  // the fourth, which drops from 5 to 0, while the permanent fallback below keeps its 6.
  const RemovalReport recycled = run_job({scanned(dir.path(L"recycled.txt"), true, {1, 0, 0, 5, 0, 0, false})}, {});
  ASSERT_EQ(recycled.results.size(), 1u);
  EXPECT_EQ(recycled.results[0].method, RemovalMethod::RecycleBin);
  EXPECT_EQ(recycled.results[0].tally, (Tally{1, 0, 0, 0}));
  EXPECT_FALSE(path_exists(dir.long_path(L"recycled.txt")));

  dir.make_file(L"refused.txt", 6);
  // The shell now reports nothing and fails the operation with a disk-full result. Because
  // permanent_on_bin_failure is set, the file is removed permanently and a RecycleBinRefused note
  // comes last.
  shell.script() = ShellScript{.report = false, .perform = HRESULT_FROM_WIN32(ERROR_DISK_FULL)};
  RemovalOptions options;
  options.permanent_on_bin_failure = true;
  const RemovalReport fallback = run_job({scanned(dir.path(L"refused.txt"), true, {1, 0, 0, 6, 0, 0, false})}, options);
  ASSERT_EQ(fallback.results.size(), 1u);
  const TargetReport& r = fallback.results[0];
  EXPECT_EQ(r.method, RemovalMethod::Permanent);
  EXPECT_EQ(r.tally, (Tally{1, 0, 0, 6}));
  ASSERT_FALSE(r.notes.empty());
  EXPECT_TRUE(std::holds_alternative<note::RecycleBinRefused>(r.notes.back()));
  EXPECT_FALSE(path_exists(dir.long_path(L"refused.txt")));
  // A refusal by the bin that falls back is not a cancellation, unlike the cancelled run above.
  EXPECT_FALSE(fallback.cancelled);
}

TEST(RemovalJob, ElevationIsWantedOnlyForMissingRights) {
  const auto report_with = [](std::vector<std::uint32_t> codes) {
    TargetReport r;
    for (auto code : codes) r.failures.push_back(RemoveFailure{"C:\\x", error_message(code), {}, code});
    return r;
  };
  // Only access-denied or privilege-not-held failures ask for elevation. No reports, a report
  // without failures, the outside-tree code, or a sharing violation alone do not, and one
  // qualifying failure among several reports is enough.
  const struct {
    std::vector<std::vector<std::uint32_t>> reports;
    bool elevation;
  } cases[] = {
      {{}, false},
      {{{}}, false},
      {{{code_outside_allowed_tree}}, false},
      {{{ERROR_SHARING_VIOLATION}, {ERROR_ACCESS_DENIED}}, true},
      {{{ERROR_PRIVILEGE_NOT_HELD}}, true},
  };
  for (const auto& c : cases) {
    std::vector<TargetReport> results;
    for (const auto& codes : c.reports) results.push_back(report_with(codes));
    EXPECT_EQ(needs_elevation(results), c.elevation);
  }

  // A real run whose only failure is a link leading out of the target.
  const RemovalReport report = run_job({scanned(fixture_path(L"escape-job"), false)}, RemovalOptions{});
  ASSERT_EQ(report.results.size(), 1u);
  EXPECT_FALSE(report.needs_elevation);
  if (running_under_wine()) {
    ASSERT_EQ(report.results[0].failures.size(), 1u);
    EXPECT_EQ(report.results[0].failures[0].code, code_outside_allowed_tree);
  }
}

namespace {

// Opens for delete answer `denial` from the `denied_from`-th on, on a volume that has only the
// classic disposition (as FAT32, exFAT and many shares).
int opens = 0;
int denied_from = 0;
std::uint32_t denial = 0;

// Counts every open, starting at 1. From the denied_from-th open on it fails with denial; for
// example, with denied_from 2 the first open is real and the second is refused.
std::expected<FileHandle, std::uint32_t> refusing_open_for_delete(const WideString& path) {
  if (++opens >= denied_from) return std::unexpected(denial);
  return open_for_delete(path);
}

// Every extended disposition call fails with ERROR_INVALID_PARAMETER, so only the classic
// disposition is left.
std::uint32_t no_extended_disposition(HANDLE, std::uint32_t) { return ERROR_INVALID_PARAMETER; }

}  // namespace

TEST(RemovalJob, RunAsksForElevationOnlyWhenRightsAreMissing) {
  ScratchDir dir(L"job-elevation");
  ScopedRemoveApi api;
  api->open_for_delete = refusing_open_for_delete;
  api->set_disposition_ex = no_extended_disposition;
  // opens is how many times the scripted open ran. Access denied reaches 2 and ends with ownership
  // taken and access granted, privilege not held stops after 1, and a pending deletion reaches 3.
  const struct {
    const char* what;
    std::uint32_t denial;
    int denied_from;
    bool shared_holder;  // another program holds the file open, sharing its deletion
    std::uint32_t failure;
    int opens;
    std::size_t pending_notes;
    bool repaired;
    bool elevation;
  } cases[] = {
      {"access denied", ERROR_ACCESS_DENIED, 1, false, ERROR_ACCESS_DENIED, 2, 0, true, true},
      {"privilege not held", ERROR_PRIVILEGE_NOT_HELD, 1, false, ERROR_PRIVILEGE_NOT_HELD, 1, 0, false, true},
      {"deletion pending", ERROR_DELETE_PENDING, 1, false, ERROR_DELETE_PENDING, 3, 0, false, false},
      // Windows refuses every open of an object whose deletion waits for its holders with 5
      // (Wine lets it open, so the double answers for it).
      {"access denied once the deletion is pending", ERROR_ACCESS_DENIED, 2, true, ERROR_DELETE_PENDING, 3, 1, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.make_file(L"f.txt", 1);
    FileHandle holder;
    // The holder shares delete access, so the job can mark the file for deletion while it stays
    // open, and the deletion waits for the holder.
    if (c.shared_holder)
      holder = FileHandle(CreateFileW(dir.long_path(L"f.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    ASSERT_EQ(static_cast<bool>(holder), c.shared_holder);
    // The counters live at file scope and carry over between cases, so each case resets them
    // before its run.
    opens = 0;
    denial = c.denial;
    denied_from = c.denied_from;
    const RemovalReport report = run_removal({scanned(dir.path(L"f.txt"), false)}, RemovalOptions{});
    // Closing the holder lets any pending deletion complete before the cleanup below.
    holder.reset();
    ASSERT_EQ(report.results.size(), 1u);
    const TargetReport& r = report.results[0];
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].code, c.failure);
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(count_notes<note::DeletePending>(r.notes), c.pending_notes);
    EXPECT_EQ(count_notes<note::OwnershipTaken>(r.notes), c.repaired ? 1u : 0u);
    EXPECT_EQ(count_notes<note::AccessGranted>(r.notes), c.repaired ? 1u : 0u);
    EXPECT_EQ(report.needs_elevation, c.elevation);
    // Deletes the file if the case left it, before the next case makes it again.
    DeleteFileW(dir.long_path(L"f.txt").c_str());
  }
}
