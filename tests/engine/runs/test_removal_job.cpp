#include <windows.h>

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/names/protect.h"
#include "engine/names/this_machine_double.h"
#include "engine/objects/file_operation_double.h"
#include "engine/objects/removal_support.h"
#include "engine/runs/removal_job.h"
#include "support/open_recording.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Runs the job as the GUI does and returns what arrived, checking the one message and that it
// was waiting when the repaint was requested.
RemovalReport run_job(std::vector<TargetSummary> targets, RemovalOptions options,
                      std::shared_ptr<RunSignals> signals = nullptr) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  auto shared_receiver = std::make_shared<WorkerReceiver>(std::move(receiver));
  auto repaints = std::make_shared<int>(0);
  auto waiting_at_repaint = std::make_shared<bool>(false);
  auto received = std::make_shared<std::optional<WorkerMessage>>();
  RepaintHandle context([=] {
    ++*repaints;
    *received = shared_receiver->try_receive();
    *waiting_at_repaint = received->has_value();
  });
  removal_job(RemovalJob{std::move(sender), std::move(targets), options, context, std::move(signals)});
  EXPECT_EQ(*repaints, 1);
  EXPECT_TRUE(*waiting_at_repaint) << "the report is sent before the repaint is requested";
  WorkerMessage after;
  EXPECT_EQ(shared_receiver->try_receive(after), ReceiveStatus::Disconnected) << "exactly one message";
  if (!received->has_value() || !std::holds_alternative<RemovalDone>(**received)) {
    ADD_FAILURE() << "no RemovalDone arrived";
    return {};
  }
  return std::get<RemovalDone>(std::move(**received)).report;
}

}  // namespace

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
  const std::wstring probe = L"\\\\?\\C:\\windows\\vorn-guard-probe";
  const auto probe_before = snapshot_tree(probe);
  ASSERT_FALSE(probe_before.empty()) << "the fixture's probe folder is not in place";

  TargetSummary refused_by_scan = scanned(dir.path(L"kept-by-scan.txt"), false);
  refused_by_scan.refusal = "refused when scanned";
  // Since the scan, this path has come to resolve into the Windows folder.
  TargetSummary now_protected = scanned(fixture_path(L"to-windir\\vorn-guard-probe"), false);
  TargetSummary unparsed = failed_target_summary("bad|path", "path contains characters");
  unparsed.refusal.reset();  // neither a pair nor a refusal: skipped without an entry
  const RemovalReport report = run_job({refused_by_scan, now_protected, unparsed, scanned(dir.path(L"removed.txt"), false)},
                                       RemovalOptions{});

  ASSERT_EQ(report.refused.size(), 2u);
  EXPECT_EQ(report.refused[0].path, refused_by_scan.path);
  EXPECT_EQ(report.refused[0].reason, "refused when scanned");
  EXPECT_EQ(report.refused[1].path, now_protected.path);
  const auto refusal = safety_check(*now_protected.pair);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(report.refused[1].reason, refusal_text(*refusal));
  ASSERT_EQ(report.results.size(), 1u);
  EXPECT_EQ(report.results[0].path, wide_to_text(dir.path(L"removed.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"kept-by-scan.txt")));
  EXPECT_FALSE(path_exists(dir.long_path(L"removed.txt")));
  EXPECT_EQ(snapshot_tree(probe), probe_before);
}

TEST(RemovalJob, MethodAndReasonOfEachTarget) {
  ScratchDir dir(L"job-methods");
  dir.make_dir(L"t\\sub");
  dir.make_file(L"t\\a.txt", 3);
  dir.make_file(L"t\\sub\\b.txt", 4);
  const auto before = snapshot_tree(dir.long_path());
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
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
    set_language(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      RemovalOptions options;
      options.reboot = c.reboot;
      options.permanent = c.permanent;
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
  const RemovalReport report =
      run_job({scanned(dir.path(L"first.txt"), false, {1, 0, 0, 1, 0, 0, false}),
               scanned(dir.path(L"second.txt"), true, {1, 0, 0, 1, 0, 0, false}),
               scanned(dir.path(L"third.txt"), true, {1, 0, 0, 1, 0, 0, false})},
              options);
  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_TRUE(report.results[0].failures.empty());
  ASSERT_EQ(report.results[1].failures.size(), 1u);
  EXPECT_EQ(report.results[1].failures[0].code, 1223u);
  EXPECT_EQ(report.results[1].failures[0].message, error_message(ERROR_CANCELLED));
  EXPECT_TRUE(report.refused.empty());
  EXPECT_FALSE(path_exists(dir.long_path(L"first.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"second.txt")));
  EXPECT_TRUE(path_exists(dir.long_path(L"third.txt")));
  EXPECT_EQ(shell.script().deletes_requested, 1);
}

TEST(RemovalJob, RecycledTargetsCountTheScanAndTheBinsRefusalFallsBack) {
  ScratchDir dir(L"job-recycled");
  dir.make_file(L"recycled.txt", 5);
  ScriptedShell shell;
  auto signals = std::make_shared<RunSignals>();
  const RemovalReport recycled =
      run_job({scanned(dir.path(L"recycled.txt"), true, {1, 0, 0, 5, 0, 0, false})}, {}, signals);
  EXPECT_EQ(signals->objects_handled, 1u) << "what the bin took whole is handled";
  ASSERT_EQ(recycled.results.size(), 1u);
  EXPECT_EQ(recycled.results[0].method, RemovalMethod::RecycleBin);
  EXPECT_EQ(recycled.results[0].tally, (Tally{1, 0, 0, 0}));
  EXPECT_FALSE(path_exists(dir.long_path(L"recycled.txt")));

  dir.make_file(L"refused.txt", 6);
  shell.script() = ShellScript{.report = false, .perform = HRESULT_FROM_WIN32(ERROR_DISK_FULL)};
  RemovalOptions options;
  options.permanent_on_bin_failure = true;
  signals = std::make_shared<RunSignals>();
  const RemovalReport fallback =
      run_job({scanned(dir.path(L"refused.txt"), true, {1, 0, 0, 6, 0, 0, false})}, options, signals);
  EXPECT_EQ(signals->objects_handled, 1u) << "what went permanently after the refusal is handled once";
  ASSERT_EQ(fallback.results.size(), 1u);
  const TargetReport& r = fallback.results[0];
  EXPECT_EQ(r.method, RemovalMethod::Permanent);
  EXPECT_EQ(r.tally, (Tally{1, 0, 0, 6}));
  ASSERT_FALSE(r.notes.empty());
  EXPECT_TRUE(std::holds_alternative<note::RecycleBinRefused>(r.notes.back()));
  EXPECT_FALSE(path_exists(dir.long_path(L"refused.txt")));
  EXPECT_FALSE(fallback.cancelled);
}

TEST(RemovalJob, ElevationIsWantedOnlyForMissingRights) {
  const auto report_with = [](std::vector<std::uint32_t> codes) {
    TargetReport r;
    for (auto code : codes) r.failures.push_back(RemoveFailure{"C:\\x", error_message(code), {}, code});
    return r;
  };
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

std::expected<FileHandle, std::uint32_t> refusing_open_for_delete(const WideString& path) {
  if (++opens >= denied_from) return std::unexpected(denial);
  return open_for_delete(path);
}

std::uint32_t no_extended_disposition(HANDLE, std::uint32_t) { return ERROR_INVALID_PARAMETER; }

}  // namespace

TEST(RemovalJob, RunAsksForElevationOnlyWhenRightsAreMissing) {
  ScratchDir dir(L"job-elevation");
  ScopedRemoveApi api;
  api->open_for_delete = refusing_open_for_delete;
  api->set_disposition_ex = no_extended_disposition;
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
    if (c.shared_holder)
      holder = FileHandle(CreateFileW(dir.long_path(L"f.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    ASSERT_EQ(static_cast<bool>(holder), c.shared_holder);
    opens = 0;
    denial = c.denial;
    denied_from = c.denied_from;
    const RemovalReport report = run_removal({scanned(dir.path(L"f.txt"), false)}, RemovalOptions{});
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
    DeleteFileW(dir.long_path(L"f.txt").c_str());
  }
}

namespace {

bool is_unc(const std::wstring& long_path) { return long_path.starts_with(L"\\\\?\\UNC\\"); }

}  // namespace

// A target on a share of this machine is removed or scheduled through the local path behind the
// share, while its report names it as the user wrote it. (Wine serves no share at all, so a
// removal that worked through the share would fail here.)
TEST(RemovalJob, AShareOfThisMachineIsWorkedOnThroughItsLocalPath) {
  ScratchDir dir(L"job-local-share");
  MachineDouble machine({{L"vorn-scratch", dir.path()}});
  PendingRenamesSetAside pending;
  const struct {
    const char* what;
    std::wstring folder;
    std::wstring written;
    bool reboot;
  } cases[] = {
      {"an administrative share", L"admin", through_share(L"localhost", dir.path(L"admin")), false},
      {"a named share", L"named", L"\\\\127.0.0.1\\vorn-scratch\\named", false},
      {"at the next start", L"reboot", through_share(L"localhost", dir.path(L"reboot")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.make_file(c.folder + L"\\a.txt", 3);
    dir.make_file(c.folder + L"\\sub\\b.txt", 4);
    RemovalOptions options;
    options.reboot = c.reboot;
    OpenRecording recording;
    const RemovalReport report = run_job({scanned(c.written, false)}, options);
    ASSERT_EQ(report.results.size(), 1u);
    const TargetReport& r = report.results[0];
    for (const auto& f : r.failures) ADD_FAILURE() << f.path << ": " << f.message;
    EXPECT_EQ(r.path, wide_to_text(pair_of(c.written).display_path));
    EXPECT_EQ(r.display, pair_of(c.written).display_path);
    EXPECT_EQ(r.tally, (Tally{2, 1, 0, 7}));
    // The share form is at most looked at, never worked on.
    bool opened_local = false;
    for (const auto& open : recording.opens()) {
      EXPECT_FALSE(is_unc(open.path) && open.access != FILE_READ_ATTRIBUTES) << wide_to_text(open.path);
      opened_local = opened_local || open.path.starts_with(dir.long_path(c.folder));
    }
    EXPECT_TRUE(opened_local);
    if (!c.reboot) {
      EXPECT_FALSE(path_exists(dir.long_path(c.folder)));
      continue;
    }
    EXPECT_TRUE(path_exists(dir.long_path(c.folder)));
    const auto value = pending.stored();
    ASSERT_TRUE(value);
    const auto strings = parse_multi_sz(value->bytes);
    ASSERT_TRUE(strings.has_value());
    ASSERT_EQ(strings->size(), 8u);
    for (std::size_t i = 0; i < strings->size(); i += 2)
      EXPECT_TRUE((*strings)[i].starts_with(L"\\??\\" + dir.path(c.folder))) << wide_to_text((*strings)[i]);
  }
}

// Another user swaps a folder below the target for one whose entry of the same name is a link
// that leads beside the target, while the walk is under way. Through the share, the serving machine would follow the link unseen and every
// final path would still lie inside the target; by the local path, the handle's final path
// shows the link, and nothing outside is touched.
TEST(RemovalJob, ALinkSwappedInBelowAShareTargetReachesNothingOutside) {
  static std::wstring base;
  base = fixture_path(L"share-swap");
  const std::wstring outside = pair_of(base + L"\\outside").long_path;
  const auto before = snapshot_tree(outside);
  ASSERT_EQ(before.size(), 2u) << "the fixture's swap folders are not in place";
  ScopedRemoveApi api;
  // The first object that the walk is about to delete meets the swapped tree.
  api->open_for_delete = [](const WideString& path) {
    static bool swapped = false;
    if (!std::exchange(swapped, true)) {
      MoveFileW((base + L"\\junk\\mid").c_str(), (base + L"\\mid-old").c_str());
      MoveFileW((base + L"\\staging\\mid").c_str(), (base + L"\\junk\\mid").c_str());
    }
    return open_for_delete(path);
  };
  const std::wstring written = through_share(L"localhost", base + L"\\junk");
  RemovalOptions options;
  options.permanent = true;
  const RemovalReport report = run_job({scanned(written, false)}, options);
  ASSERT_TRUE(path_exists(pair_of(base + L"\\mid-old\\sub\\f.txt").long_path)) << "the folders were not swapped";
  ASSERT_EQ(report.results.size(), 1u);
  const TargetReport& r = report.results[0];
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].code, code_outside_allowed_tree);
  EXPECT_EQ(r.failures[0].path, wide_to_text(pair_of(written).display_path + L"\\mid\\sub\\f.txt"));
  EXPECT_EQ(snapshot_tree(outside), before);
  EXPECT_TRUE(path_exists(pair_of(base + L"\\junk").long_path));
}

// What goes wrong below a target on a share of this machine is named below the target as the
// user wrote it, trailing separator or not.
TEST(RemovalJob, FailuresBelowAShareTargetAreNamedAsWritten) {
  ScratchDir dir(L"job-share-names");
  for (const wchar_t* ending : {L"", L"\\"}) {
    const std::wstring written = through_share(L"localhost", dir.path(L"t")) + ending;
    SCOPED_TRACE(wide_to_text(written));
    dir.make_file(L"t\\held.txt", 1);
    dir.make_file(L"t\\sub\\free.txt", 2);
    // Held without sharing its deletion, so it cannot go while the run lasts.
    const FileHandle holder(CreateFileW(dir.long_path(L"t\\held.txt").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    RemovalOptions options;
    options.permanent = true;
    options.attempts = 1;
    const RemovalReport report = run_job({scanned(written, false)}, options);
    ASSERT_EQ(report.results.size(), 1u);
    const TargetReport& r = report.results[0];
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(r.failures[0].path, wide_to_text(through_share(L"localhost", dir.path(L"t\\held.txt"))));
    EXPECT_FALSE(path_exists(dir.long_path(L"t\\sub")));
  }
}

namespace {

// The signals of the run under test, and the deletion after which its starter asks it to stop.
RunSignals* stopping_signals = nullptr;
int opens_before_stop = 0;

std::expected<FileHandle, std::uint32_t> open_then_ask_to_stop(const WideString& path) {
  if (--opens_before_stop == 0) stopping_signals->request_stop();
  return open_for_delete(path);
}

std::size_t files_in(const ScratchDir& dir, const wchar_t* folder) { return child_names(dir.long_path(folder)).size(); }

}  // namespace

// A stop asked while an object is being deleted lets that object finish, ends the walk before
// the next one, and leaves a report that is what the disk holds.
TEST(RemovalJob, AStopEndsTheRunBetweenTwoObjectsAndTheReportIsWhatIsOnDisk) {
  ScratchDir dir(L"job-stop");
  for (int i = 0; i < 5; ++i) dir.make_file(L"first\\f" + std::to_wstring(i), 10);
  for (int i = 0; i < 20; ++i) dir.make_file(L"second\\f" + std::to_wstring(i), 10);
  for (int i = 0; i < 3; ++i) dir.make_file(L"third\\f" + std::to_wstring(i), 10);
  auto signals = std::make_shared<RunSignals>();
  stopping_signals = signals.get();
  opens_before_stop = 5 + 1 + 2;  // all of the first target with its folder, then two of the second
  ScopedRemoveApi api;
  api->open_for_delete = &open_then_ask_to_stop;
  RemovalOptions options;
  options.permanent = true;
  const RemovalReport report = run_job(
      {scanned(dir.path(L"first"), false), scanned(dir.path(L"second"), false), scanned(dir.path(L"third"), false)},
      options, signals);

  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(report.results.size(), 2u) << "the target after the stop gets no report";
  EXPECT_TRUE(report.results[0].failures.empty());
  EXPECT_EQ(report.results[0].tally.files, 5u);
  EXPECT_FALSE(path_exists(dir.long_path(L"first")));

  const TargetReport& stopped = report.results[1];
  ASSERT_EQ(stopped.failures.size(), 1u);
  EXPECT_EQ(stopped.failures[0].code, 1223u);
  EXPECT_EQ(stopped.failures[0].path, wide_to_text(dir.path(L"second")));
  EXPECT_EQ(stopped.tally.files, 2u) << "the object at hand finished its steps, and nothing after it started";
  EXPECT_EQ(files_in(dir, L"second"), 20u - stopped.tally.files);
  EXPECT_EQ(files_in(dir, L"third"), 3u);

  EXPECT_EQ(signals->objects_handled, 5u + 2u) << "the target folders themselves are not counted";
  EXPECT_EQ(signals->target, 1u);
}

TEST(RemovalJob, AStopInTheLastTargetCancelsTheRunAndOneAfterItsEndDoesNot) {
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "asked while the target is removed" : "asked after its last object");
    ScratchDir dir(L"job-stop-last");
    for (int i = 0; i < 6; ++i) dir.make_file(L"only\\f" + std::to_wstring(i), 10);
    auto signals = std::make_shared<RunSignals>();
    stopping_signals = signals.get();
    opens_before_stop = during ? 3 : 6 + 1;  // the sixth file and then the folder itself
    ScopedRemoveApi api;
    api->open_for_delete = &open_then_ask_to_stop;
    RemovalOptions options;
    options.permanent = true;
    const RemovalReport report = run_job({scanned(dir.path(L"only"), false)}, options, signals);
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.cancelled, during);
    EXPECT_EQ(report.results[0].failures.size(), during ? 1u : 0u);
    EXPECT_EQ(path_exists(dir.long_path(L"only")), during);
  }
}

TEST(RemovalJob, AStopAskedBeforeTheRunTouchesNothing) {
  ScratchDir dir(L"job-stop-first");
  dir.make_file(L"kept.txt", 1);
  auto signals = std::make_shared<RunSignals>();
  signals->request_stop();
  RemovalOptions options;
  options.permanent = true;
  const RemovalReport report = run_job({scanned(dir.path(L"kept.txt"), false)}, options, signals);
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(report.results.empty());
  EXPECT_TRUE(path_exists(dir.long_path(L"kept.txt")));
}
