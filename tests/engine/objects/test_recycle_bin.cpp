/*
 * Tests the Recycle Bin path of removal: the progress sink that watches a shell file operation,
 * evaluate_recycle, recycle_target and shape_recycle_report. The sink writes into a RecycleOutcome
 * it shares with its creator, and evaluate_recycle folds that outcome together with the
 * operation's own HRESULT and abort flag into one RecycleResult. While a ScriptedShell is alive,
 * recycle_target is expected to go through it, and the script both drives and counts what the
 * shell does. Refusals are checked to end before any file operation is set up. Report shaping is
 * checked to touch the file only when it falls back to permanent removal.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/objects/file_operation_double.h"
#include "engine/objects/recycle_bin.h"
#include "engine/objects/removal_support.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The HRESULT the sink answers with when it refuses an item: HRESULT_FROM_WIN32(1223), that is
// 0x800704C7. Results built from it unpack to ERROR_CANCELLED.
constexpr HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

// Failed{0} and a success both give 0 here, so the tests compare index() as well to tell them
// apart.
std::uint32_t failed_code(const RecycleResult& result) {
  const auto* failed = std::get_if<recycle::Failed>(&result);
  return failed ? failed->code : 0;
}

}  // namespace

// A request passes only if it carries TSF_DELETE_RECYCLE_IF_POSSIBLE, whatever else is set. Flags
// of 0, or an overwrite alone, are cancelled even when the item is null. Refusing leaves the
// outcome untouched.
TEST(RecycleSink, PreDeleteLetsOnlyDeletionsIntoTheBinThrough) {
  FakeShellItem item(S_OK, 0);
  auto outcome = std::make_shared<RecycleOutcome>();
  const auto sink = RecycleSink::create(&item, outcome);
  EXPECT_EQ(sink->PreDeleteItem(TSF_DELETE_RECYCLE_IF_POSSIBLE, &item), S_OK);
  EXPECT_EQ(sink->PreDeleteItem(TSF_DELETE_RECYCLE_IF_POSSIBLE | TSF_OVERWRITE_EXIST, &item), S_OK);
  EXPECT_EQ(sink->PreDeleteItem(0, &item), cancelled);
  EXPECT_EQ(sink->PreDeleteItem(TSF_OVERWRITE_EXIST, nullptr), cancelled);
  EXPECT_EQ(outcome->code, 0u);
  EXPECT_EQ(outcome->state, outcome_unreported);
}

// compare and order are what the fake target answers when it is compared with the reported item:
// S_FALSE with order 1 means a different item. The last three fields are the sink's return value
// and what it records into the outcome.
TEST(RecycleSink, PostDeleteRecordsOnlyTheTargetsItem) {
  FakeShellItem bin_item(S_OK, 0);
  const struct {
    const char* what;
    HRESULT compare;
    int order;
    bool null_item;
    HRESULT result;
    bool created;
    HRESULT answer;
    std::uint32_t code;
    std::uint8_t state;
  } cases[] = {
      {"no item", S_OK, 0, true, S_OK, true, cancelled, 0, outcome_unreported},
      {"the comparison fails", E_FAIL, 0, false, S_OK, true, E_FAIL, 0, outcome_unreported},
      {"another item", S_FALSE, 1, false, E_ACCESSDENIED, false, S_OK, 0, outcome_unreported},
      {"recycled", S_OK, 0, false, S_OK, true, S_OK, 0, outcome_recycled},
      {"deleted without a bin item", S_OK, 0, false, S_OK, false, S_OK, 0, outcome_deleted_without_bin},
      {"a success that is neither", S_OK, 0, false, S_FALSE, false, S_OK, ERROR_CANCELLED, outcome_unreported},
      {"a Win32 failure", S_OK, 0, false, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), false, S_OK, 32,
       outcome_unreported},
      {"refused before", S_OK, 0, false, cancelled, false, S_OK, ERROR_CANCELLED, outcome_unreported},
      {"another failure", S_OK, 0, false, E_UNEXPECTED, true, S_OK, 0x8000FFFFu, outcome_unreported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeShellItem target(c.compare, c.order);
    FakeShellItem reported(S_OK, 0);
    auto outcome = std::make_shared<RecycleOutcome>();
    const auto sink = RecycleSink::create(&target, outcome);
    // A non-matching item is answered with S_OK and its failure is ignored. A matching item with a
    // bin item becomes recycled, and S_OK without one becomes deleted_without_bin. S_FALSE becomes
    // ERROR_CANCELLED. A Win32 failure keeps only its code (32). Any other failure stays whole
    // (0x8000FFFF).
    EXPECT_EQ(sink->PostDeleteItem(0, c.null_item ? nullptr : &reported, c.result, c.created ? &bin_item : nullptr),
              c.answer);
    EXPECT_EQ(outcome->code, c.code);
    EXPECT_EQ(outcome->state, c.state);
    if (!c.null_item) {
      // Whenever an item is reported, the sink compares it with the target using the canonical
      // hint.
      EXPECT_EQ(target.last_hint(), static_cast<SICHINTF>(SICHINT_CANONICAL));
    }
  }
}

// Creating the sink adds one reference to the item (1 to 2) and takes one share of the outcome.
// QueryInterface answers for the sink and IUnknown only; for IShellItem it returns E_NOINTERFACE
// and leaves the out pointer null. The progress callbacks used here just return S_OK.
TEST(RecycleSink, IdentityAndLifetime) {
  FakeShellItem item(S_OK, 0);
  auto outcome = std::make_shared<RecycleOutcome>();
  {
    auto sink = RecycleSink::create(&item, outcome);
    EXPECT_EQ(item.references(), 2u);
    EXPECT_EQ(outcome.use_count(), 2);
    Microsoft::WRL::ComPtr<IFileOperationProgressSink> as_sink;
    Microsoft::WRL::ComPtr<IUnknown> as_unknown;
    Microsoft::WRL::ComPtr<IShellItem> as_item;
    EXPECT_EQ(sink->QueryInterface(IID_PPV_ARGS(as_sink.GetAddressOf())), S_OK);
    EXPECT_EQ(sink->QueryInterface(IID_PPV_ARGS(as_unknown.GetAddressOf())), S_OK);
    EXPECT_EQ(sink->QueryInterface(IID_PPV_ARGS(as_item.GetAddressOf())), E_NOINTERFACE);
    EXPECT_EQ(as_item.Get(), nullptr);
    EXPECT_EQ(as_sink->StartOperations(), S_OK);
    EXPECT_EQ(as_sink->UpdateProgress(1, 2), S_OK);
  }
  // The last release frees the sink, its item reference and its share of the outcome.
  EXPECT_EQ(item.references(), 1u);
  EXPECT_EQ(outcome.use_count(), 1);
}

// The precedence traced by the cases: a code already recorded by the sink beats a failed or
// aborted operation. Next comes a failed HRESULT, with Win32 failures unpacked to their code and
// others kept whole (E_NOTIMPL is 0x80004001). Then an abort, then an unreported outcome, both
// ERROR_CANCELLED. Only after all of these does the recorded state decide.
TEST(RecycleOutcomes, OneResultFromTheSinkAndTheOperation) {
  const struct {
    const char* what;
    RecycleOutcome outcome;
    HRESULT performed;
    BOOL aborted;
    RecycleResult result;
  } cases[] = {
      {"the item's failure comes first", {5, outcome_recycled}, E_FAIL, TRUE, recycle::Failed{5}},
      {"the operation failed", {0, outcome_recycled}, HRESULT_FROM_WIN32(ERROR_DISK_FULL), FALSE,
       recycle::Failed{ERROR_DISK_FULL}},
      {"a non-Win32 failure stays whole", {0, outcome_recycled}, E_NOTIMPL, FALSE, recycle::Failed{0x80004001u}},
      {"aborted", {0, outcome_recycled}, S_OK, TRUE, recycle::Failed{ERROR_CANCELLED}},
      {"nothing reported", {0, outcome_unreported}, S_OK, FALSE, recycle::Failed{ERROR_CANCELLED}},
      {"deleted without a bin item", {0, outcome_deleted_without_bin}, S_OK, FALSE, recycle::DeletedWithoutBin{}},
      {"recycled", {0, outcome_recycled}, S_OK, FALSE, recycle::Recycled{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecycleResult result = evaluate_recycle(c.outcome, c.performed, c.aborted);
    EXPECT_EQ(result.index(), c.result.index());
    EXPECT_EQ(failed_code(result), failed_code(c.result));
  }
}

// Each case remakes f.txt because several cases really delete it. file_stays shows whether the
// scripted shell removed it before the result was judged: an aborted operation still deletes the
// file but reports failure.
TEST(RecycleTarget, ThroughTheShellsFileOperation) {
  ScratchDir dir(L"recycle-target");
  const struct {
    const char* what;
    ShellScript script;
    RecycleResult result;
    bool file_stays;
  } cases[] = {
      {"into the bin", {}, recycle::Recycled{}, false},
      {"the shell would bypass the bin", {.delete_flags = 0}, recycle::Failed{ERROR_CANCELLED}, true},
      {"deleted without a bin item", {.bin_item = false}, recycle::DeletedWithoutBin{}, false},
      {"a success that is neither", {.bin_item = false, .post_result = S_FALSE}, recycle::Failed{ERROR_CANCELLED},
       false},
      {"the shell reports nothing", {.report = false}, recycle::Failed{ERROR_CANCELLED}, true},
      {"the operation fails", {.report = false, .perform = E_FAIL}, recycle::Failed{0x80004005u}, true},
      {"aborted", {.aborted = TRUE}, recycle::Failed{ERROR_CANCELLED}, false},
      {"no file operation", {.create = REGDB_E_CLASSNOTREG}, recycle::Failed{0x80040154u}, true},
      {"flags refused", {.set_flags = E_INVALIDARG}, recycle::Failed{ERROR_INVALID_PARAMETER}, true},
  };
  // E_INVALIDARG is HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), so it unpacks to 87.
  // REGDB_E_CLASSNOTREG is not a Win32 code and stays whole as 0x80040154.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.make_file(L"f.txt", 3);
    ScriptedShell shell;
    shell.script() = c.script;
    const RecycleResult result = recycle_target(dir.path(L"f.txt"));
    EXPECT_EQ(result.index(), c.result.index());
    EXPECT_EQ(failed_code(result), failed_code(c.result));
    EXPECT_EQ(path_exists(dir.long_path(L"f.txt")), c.file_stays);
    // Once the operation exists, the flags it was given are the same fixed value in every case,
    // whatever the script changes.
    if (SUCCEEDED(c.script.create)) {
      EXPECT_EQ(shell.script().flags_set, 0x186414u);
    }
  }
}

// Each of these paths is turned away before the shell is reached. The counters below show no
// delete was asked for and no flags were set, and both real files stay.
TEST(RecycleTarget, RefusedBeforeTheShellIsAsked) {
  ScratchDir dir(L"recycle-refused");
  dir.make_file(L"name ending in a dot.", 1);
  dir.make_file(L"f\xFFFD.txt", 1);
  ScriptedShell shell;
  const struct {
    const char* what;
    std::wstring path;
    std::uint32_t code;
  } cases[] = {
      {"not eligible any more", dir.path(L"name ending in a dot."), ERROR_NOT_SUPPORTED},
      {"not a path", L"", ERROR_INVALID_PARAMETER},
      {"gone", dir.path(L"missing.txt"), ERROR_FILE_NOT_FOUND},
      // Judged as written, not as the name that a trip through UTF-8 would make of it.
      {"a lone surrogate beside its U+FFFD twin", dir.path(L"f\xD800.txt"), ERROR_FILE_NOT_FOUND},
      // Wine opens what the link leads to; Windows opens the link, which the bin never takes.
      {"a link", fixture_path(L"escape-job\\inner\\link"),
       running_under_wine() ? code_outside_allowed_tree : std::uint32_t{ERROR_NOT_SUPPORTED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failed_code(recycle_target(c.path)), c.code);
  }
  // The shell's counters cover every case at once, since all of them share one ScriptedShell.
  EXPECT_EQ(shell.script().deletes_requested, 0);
  EXPECT_EQ(shell.script().flags_set, 0u) << "no file operation was set up";
  EXPECT_TRUE(path_exists(dir.long_path(L"name ending in a dot.")));
  EXPECT_TRUE(path_exists(dir.long_path(L"f\xFFFD.txt")));
}

// Without a ScriptedShell the real shell is used. Under Wine its file operation answers E_NOTIMPL,
// which comes back whole and leaves the file in place.
TEST(RecycleTarget, WinesOwnFileOperationIsNotImplemented) {
  if (!running_under_wine()) GTEST_SKIP() << "on Windows this would really recycle";
  ScratchDir dir(L"recycle-wine");
  dir.make_file(L"f.txt", 1);
  EXPECT_EQ(failed_code(recycle_target(dir.path(L"f.txt"))), static_cast<std::uint32_t>(E_NOTIMPL));
  EXPECT_TRUE(path_exists(dir.long_path(L"f.txt")));
}

TEST(RecycleTarget, ApartmentOfTheCallingThreadIsBalanced) {
  // Already a single-threaded apartment: S_FALSE counts as success and is balanced.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ScratchDir dir(L"recycle-apartment");
  dir.make_file(L"f.txt", 1);
  {
    ScriptedShell shell;
    // The caller's own initialisation is undone by the one CoUninitialize below, which only works
    // if recycle_target undoes whatever it initialised itself.
    EXPECT_TRUE(std::holds_alternative<recycle::Recycled>(recycle_target(dir.path(L"f.txt"))));
  }
  CoUninitialize();
  // A thread in the multi-threaded apartment cannot enter a single-threaded one.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // The mode clash comes back whole as an HRESULT, not unpacked.
  EXPECT_EQ(failed_code(recycle_target(dir.path(L"f.txt"))), static_cast<std::uint32_t>(RPC_E_CHANGED_MODE));
  CoUninitialize();
}

// The stats carry a 7 that reappears as the last tally field whenever the target counts as
// removed. The boolean returned by shape_recycle_report is expected true only for a cancel, even
// when permanent removal is allowed. A refusal without permission records code 50 and sets
// bin_error. With permission, the method switches to Permanent and the file is really deleted and
// counted. Recycled results only shape the report, so the file stays.
TEST(RecycleReport, ShapedByTheOutcome) {
  ScratchDir dir(L"recycle-shape");
  const ScanStats stats{1, 0, 0, 7, 0, 0, false};
  const struct {
    const char* what;
    RecycleResult result;
    bool permanent_on_failure;
    bool stop;
    RemovalMethod method;
    Tally tally;
    std::vector<std::uint32_t> failures;
    bool bin_error;
    bool file_stays;
  } cases[] = {
      {"recycled", recycle::Recycled{}, false, false, RemovalMethod::RecycleBin, {1, 0, 0, 0}, {}, false, true},
      {"deleted without a bin item", recycle::DeletedWithoutBin{}, false, false, RemovalMethod::Permanent,
       {1, 0, 0, 7}, {}, false, true},
      {"cancelled", recycle::Failed{ERROR_CANCELLED}, false, true, RemovalMethod::RecycleBin, {}, {1223}, false, true},
      {"cancelled, permanent allowed", recycle::Failed{ERROR_CANCELLED}, true, true, RemovalMethod::RecycleBin, {},
       {1223}, false, true},
      {"refused", recycle::Failed{ERROR_NOT_SUPPORTED}, false, false, RemovalMethod::RecycleBin, {}, {50}, true, true},
      {"refused, permanent allowed", recycle::Failed{ERROR_NOT_SUPPORTED}, true, false, RemovalMethod::Permanent,
       {1, 0, 0, 7}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Remade each case because the permanent fallback deletes it.
    dir.make_file(L"f.txt", 7);
    const TargetSummary target = scanned(dir.path(L"f.txt"), true, stats);
    RemovalOptions options;
    options.permanent_on_bin_failure = c.permanent_on_failure;
    TargetReport report;
    report.method = RemovalMethod::RecycleBin;
    EXPECT_EQ(shape_recycle_report(report, target, c.result, options), c.stop);
    EXPECT_EQ(report.method, c.method);
    EXPECT_EQ(report.tally, c.tally);
    std::vector<std::uint32_t> codes;
    // Every recorded failure names the target's path.
    for (const auto& f : report.failures) {
      codes.push_back(f.code);
      EXPECT_EQ(f.path, target.path);
    }
    EXPECT_EQ(codes, c.failures);
    EXPECT_EQ(report.bin_error.has_value(), c.bin_error);
    EXPECT_EQ(path_exists(dir.long_path(L"f.txt")), c.file_stays);
  }
}

// bin_error holds the bare error_message, while the failure message wraps it. With permanent
// removal allowed, the earlier reason is replaced, the last note is RecycleBinRefused carrying the
// same message, and bin_error stays unset.
TEST(RecycleReport, TextsOfARefusal) {
  ScratchDir dir(L"recycle-texts");
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
    set_language(language);
    dir.make_file(L"f.txt", 1);
    const TargetSummary target = scanned(dir.path(L"f.txt"), true, {1, 0, 0, 1, 0, 0, false});
    const Text message = error_message(ERROR_NOT_SUPPORTED);

    TargetReport kept;
    shape_recycle_report(kept, target, recycle::Failed{ERROR_NOT_SUPPORTED}, RemovalOptions{});
    EXPECT_EQ(kept.bin_error, message);
    ASSERT_EQ(kept.failures.size(), 1u);
    EXPECT_EQ(kept.failures[0].message, language == UiLanguage::English
                                             ? "the Recycle Bin refused: " + message + "; nothing was deleted"
                                             : "Корзина отказала: " + message + "; ничего не удалено");

    RemovalOptions allowed;
    allowed.permanent_on_bin_failure = true;
    TargetReport removed;
    removed.reason = "eligible";
    shape_recycle_report(removed, target, recycle::Failed{ERROR_NOT_SUPPORTED}, allowed);
    EXPECT_EQ(removed.reason, language == UiLanguage::English
                                  ? "the Recycle Bin refused (" + message + "); permanent removal was allowed"
                                  : "Корзина отказала (" + message + "); разрешено безвозвратное удаление");
    ASSERT_FALSE(removed.notes.empty());
    const auto* last = std::get_if<note::RecycleBinRefused>(&removed.notes.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->message, message);
    EXPECT_FALSE(removed.bin_error.has_value());
  }
  // Restores English so that later tests compare English texts.
  set_language(UiLanguage::English);
}
