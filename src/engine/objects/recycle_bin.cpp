// Removal through the Recycle Bin with the shell's file operation, watched by a progress sink
// so that nothing bypasses the bin and the report says what happened to the item.
#include "engine/objects/recycle_bin.h"

#include <shellapi.h>
#include <shlobj.h>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/names/path.h"
#include "engine/objects/recycle_check.h"
#include "engine/objects/remove.h"

namespace vorn {

static_assert(recycle_operation_flags == (FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NO_CONNECTED_ELEMENTS |
                                          FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE));

namespace {

constexpr HRESULT cancelled_hresult = HRESULT_FROM_WIN32(ERROR_CANCELLED);

recycle::Failed failed(HRESULT hr) { return recycle::Failed{reduce_hresult(hr)}; }

// Everything of one operation inside the apartment that recycle_target opened; the
// operation object is released before the apartment closes.
RecycleResult recycle_in_apartment(const OsPath& display_path) {
  using Microsoft::WRL::ComPtr;
  // Judged unit for unit as the shell is given it: a trip through UTF-8 would judge a name with
  // an unpaired surrogate as another name, one with U+FFFD in its place.
  const auto pair = normalise_path(display_path);
  if (!pair) return recycle::Failed{ERROR_INVALID_PARAMETER};
  // The shell follows links, and so does Wine's open of one: a target that is not the object
  // its path names is never handed over, nor is the shell asked for anything before.
  if (const auto checked = check_target(*pair); !checked) return recycle::Failed{checked.error()};
  // The bin may have been switched off, or the target changed, since the scan.
  if (!recycle_eligibility(*pair).ok) return recycle::Failed{ERROR_NOT_SUPPORTED};

  ComPtr<IFileOperation> operation;
  HRESULT hr = file_operation_api().create(operation.GetAddressOf());
  if (FAILED(hr)) return failed(hr);
  hr = operation->SetOperationFlags(recycle_operation_flags);
  if (FAILED(hr)) return failed(hr);

  ComPtr<IShellItem> item;
  hr = SHCreateItemFromParsingName(pair->display_path.c_str(), nullptr, IID_PPV_ARGS(item.GetAddressOf()));
  if (FAILED(hr)) return failed(hr);

  auto outcome = std::make_shared<RecycleOutcome>();
  {
    const auto sink = RecycleSink::create(item.Get(), outcome);
    hr = operation->DeleteItem(item.Get(), sink.Get());
  }
  item.Reset();
  if (FAILED(hr)) return failed(hr);

  const HRESULT performed = operation->PerformOperations();
  BOOL aborted = FALSE;
  hr = operation->GetAnyOperationsAborted(&aborted);
  if (FAILED(hr)) return failed(hr);
  return evaluate_recycle(*outcome, performed, aborted);
}

}  // namespace

Microsoft::WRL::ComPtr<RecycleSink> RecycleSink::create(IShellItem* item, std::shared_ptr<RecycleOutcome> outcome) {
  auto* created = new RecycleSink(item, std::move(outcome));
  Microsoft::WRL::ComPtr<RecycleSink> sink(created);  // takes a reference of its own
  created->Release();                                  // (the installed ComPtr's Attach would too)
  return sink;
}

RecycleSink::RecycleSink(IShellItem* item, std::shared_ptr<RecycleOutcome> outcome)
    : item_(item), outcome_(std::move(outcome)) {}

HRESULT RecycleSink::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
    *object = static_cast<IFileOperationProgressSink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG RecycleSink::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG RecycleSink::Release() {
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT RecycleSink::StartOperations() { return S_OK; }
HRESULT RecycleSink::FinishOperations(HRESULT) { return S_OK; }
HRESULT RecycleSink::PreRenameItem(DWORD, IShellItem*, LPCWSTR) { return S_OK; }
HRESULT RecycleSink::PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) { return S_OK; }
HRESULT RecycleSink::PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) { return S_OK; }
HRESULT RecycleSink::PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) { return S_OK; }
HRESULT RecycleSink::PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) { return S_OK; }
HRESULT RecycleSink::PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) { return S_OK; }
HRESULT RecycleSink::PreNewItem(DWORD, IShellItem*, LPCWSTR) { return S_OK; }
HRESULT RecycleSink::PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) { return S_OK; }
HRESULT RecycleSink::UpdateProgress(UINT, UINT) { return S_OK; }
HRESULT RecycleSink::ResetTimer() { return S_OK; }
HRESULT RecycleSink::PauseTimer() { return S_OK; }
HRESULT RecycleSink::ResumeTimer() { return S_OK; }

HRESULT RecycleSink::PreDeleteItem(DWORD flags, IShellItem*) {
  return (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) ? S_OK : cancelled_hresult;
}

HRESULT RecycleSink::PostDeleteItem(DWORD, IShellItem* item, HRESULT result, IShellItem* created) {
  if (!item) return cancelled_hresult;
  int order = 0;
  const HRESULT compared = item_->Compare(item, SICHINT_CANONICAL, &order);
  if (FAILED(compared)) return compared;
  if (compared != S_OK || order != 0) return S_OK;  // another item of the operation
  if (result < 0)
    outcome_->code = reduce_hresult(result);
  else if (created)
    outcome_->state = outcome_recycled;
  else if (result != S_OK)
    outcome_->code = ERROR_CANCELLED;  // a success that is neither a bin item nor a deletion
  else
    outcome_->state = outcome_deleted_without_bin;
  return S_OK;
}

RecycleResult evaluate_recycle(const RecycleOutcome& outcome, HRESULT performed, BOOL aborted) {
  if (outcome.code != 0) return recycle::Failed{outcome.code};
  if (FAILED(performed)) return failed(performed);
  if (aborted || outcome.state == outcome_unreported) return recycle::Failed{ERROR_CANCELLED};
  if (outcome.state == outcome_deleted_without_bin) return recycle::DeletedWithoutBin{};
  return recycle::Recycled{};
}

RecycleResult recycle_target(const OsPath& display_path) {
  const ComApartment com(COINIT_APARTMENTTHREADED);
  if (FAILED(com.result())) return failed(com.result());
  return recycle_in_apartment(display_path);
}

HRESULT create_shell_file_operation(IFileOperation** operation) {
  return CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOperation,
                          reinterpret_cast<void**>(operation));
}

FileOperationApi& file_operation_api() {
  static FileOperationApi api;
  return api;
}

Text bin_refused_permanent_reason(std::uint32_t code) {
  return format(tr("the Recycle Bin refused ({}); permanent removal was allowed",
                   "Корзина отказала ({}); разрешено безвозвратное удаление"),
                error_message(code));
}

Text bin_refused_failure_message(std::uint32_t code) {
  return format(tr("the Recycle Bin refused: {}; nothing was deleted", "Корзина отказала: {}; ничего не удалено"),
                error_message(code));
}

bool shape_recycle_report(TargetReport& report, const TargetSummary& target, const RecycleResult& result,
                          const RemovalOptions& options, RunSignals* signals) {
  const ScanStats& stats = target.stats;
  // The shell's operation takes the target whole, so its objects are handled at once.
  const auto handled_whole = [&] { count_handled(signals, stats.files + stats.dirs + stats.links); };
  return std::visit(
      overloaded{
          [&](const recycle::Recycled&) {
            report.tally = Tally{stats.files, stats.dirs, stats.links, 0};
            handled_whole();
            return false;
          },
          [&](const recycle::DeletedWithoutBin&) {
            report.method = RemovalMethod::Permanent;
            report.tally = Tally{stats.files, stats.dirs, stats.links, stats.bytes};
            handled_whole();
            return false;
          },
          [&](const recycle::Failed& f) {
            if (f.code == ERROR_CANCELLED) {
              report.failures.push_back(RemoveFailure{target.path, error_message(ERROR_CANCELLED), {}, f.code});
              return true;
            }
            if (options.permanent_on_bin_failure && target.pair) {
              report.method = RemovalMethod::Permanent;
              report.reason = bin_refused_permanent_reason(f.code);
              merge_log(report, remove_target(*target.pair, removal_policy(options, false, signals)));
              report.notes.push_back(note::RecycleBinRefused{error_message(f.code)});
              return false;
            }
            report.bin_error = error_message(f.code);
            report.failures.push_back(RemoveFailure{target.path, bin_refused_failure_message(f.code), {}, f.code});
            return false;
          },
      },
      result);
}

}  // namespace vorn
