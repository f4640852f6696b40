// Removal through the Recycle Bin: the shell's file operation moves the target to the bin
// with every dialog suppressed, while a progress sink refuses any deletion that would bypass
// the bin and records what really happened to the target's item.
#pragma once

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

#include "engine/base/records.h"

namespace vorn {

// What the shell reported for the target's item; shared by the sink and the run.
struct RecycleOutcome {
  std::uint32_t code = 0;  // 0 while no failure was reported: a Win32 code, or a non-Win32 HRESULT
  std::uint8_t state = 0;  // one of the states below
};
inline constexpr std::uint8_t outcome_unreported = 0;
inline constexpr std::uint8_t outcome_recycled = 1;            // the bin holds a new item
inline constexpr std::uint8_t outcome_deleted_without_bin = 2;

namespace recycle {
struct Recycled {};
struct DeletedWithoutBin {};
struct Failed {
  std::uint32_t code = 0;
};
}  // namespace recycle
using RecycleResult = std::variant<recycle::Recycled, recycle::DeletedWithoutBin, recycle::Failed>;

// FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NO_CONNECTED_ELEMENTS |
// FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE; no undo.
inline constexpr DWORD recycle_operation_flags = 0x186414;

class RecycleSink final : public IFileOperationProgressSink {
 public:
  // Starts with one reference, which the caller owns.
  static Microsoft::WRL::ComPtr<RecycleSink> create(IShellItem* item, std::shared_ptr<RecycleOutcome> outcome);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE StartOperations() override;
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT result) override;
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD flags, IShellItem* item, LPCWSTR new_name) override;
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD flags, IShellItem* item, LPCWSTR new_name, HRESULT result,
                                           IShellItem* created) override;
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD flags, IShellItem* item, IShellItem* folder, LPCWSTR new_name) override;
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD flags, IShellItem* item, IShellItem* folder, LPCWSTR new_name,
                                         HRESULT result, IShellItem* created) override;
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD flags, IShellItem* item, IShellItem* folder, LPCWSTR new_name) override;
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD flags, IShellItem* item, IShellItem* folder, LPCWSTR new_name,
                                         HRESULT result, IShellItem* created) override;
  // Lets a deletion through only when it goes to the bin.
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem* item) override;
  // Records the outcome for the target's own item; other items are ignored.
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD flags, IShellItem* item, HRESULT result,
                                           IShellItem* created) override;
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD flags, IShellItem* folder, LPCWSTR new_name) override;
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD flags, IShellItem* folder, LPCWSTR new_name, LPCWSTR template_name,
                                        DWORD attributes, HRESULT result, IShellItem* created) override;
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT total, UINT done) override;
  HRESULT STDMETHODCALLTYPE ResetTimer() override;
  HRESULT STDMETHODCALLTYPE PauseTimer() override;
  HRESULT STDMETHODCALLTYPE ResumeTimer() override;

 private:
  RecycleSink(IShellItem* item, std::shared_ptr<RecycleOutcome> outcome);
  ~RecycleSink() = default;

  std::atomic<ULONG> references_{1};
  Microsoft::WRL::ComPtr<IShellItem> item_;
  std::shared_ptr<RecycleOutcome> outcome_;
};

// The sink's record, the result of PerformOperations and the aborted flag, as one result.
RecycleResult evaluate_recycle(const RecycleOutcome& outcome, HRESULT performed, BOOL aborted);

// Recycles the target on the calling thread, inside a single-threaded apartment of its own.
RecycleResult recycle_target(const OsPath& display_path);

// Creates the shell's file operation object (CLSID_FileOperation, in-process).
HRESULT create_shell_file_operation(IFileOperation** operation);

// Where the file operation object comes from, replaceable by tests: Wine's file operation
// answers E_NOTIMPL to every call, so only a double can show what the shell reports.
struct FileOperationApi {
  HRESULT (*create)(IFileOperation** operation) = &create_shell_file_operation;
};
FileOperationApi& file_operation_api();

// How a Recycle Bin result shapes the target's report; a refused target may be removed
// permanently when the options allow it, a removal that the signals may stop and that counts
// its objects in them. True when the whole run must stop (cancelled).
bool shape_recycle_report(TargetReport& report, const TargetSummary& target, const RecycleResult& result,
                          const RemovalOptions& options, RunSignals* signals = nullptr);

// The reason and the failure message of a target that the bin refused, by the options.
Text bin_refused_permanent_reason(std::uint32_t code);
Text bin_refused_failure_message(std::uint32_t code);

}  // namespace vorn
