/*
 * Stands in for the shell's file operation while a ScriptedShell lives. Its constructor points
 * file_operation_api's factory at create_scripted, and each operation made there takes its answers
 * from, and records its calls in, the one current script. DeleteItem only remembers the item and
 * the sink; PerformOperations later plays PreDeleteItem and PostDeleteItem against that sink and
 * deletes the file itself when both allow it. FakeShellItem answers Compare as scripted and keeps
 * the hint it was given.
 */
#include "engine/objects/file_operation_double.h"

#include <shlobj.h>

#include <memory>

#include "engine/base/owned.h"

namespace vorn::test {

namespace {

// Set only while a ScriptedShell lives; every scripted call dereferences it, so an operation must
// not be used after its shell ends.
std::unique_ptr<ShellScript> current;

// Plays the shell: asks the sink before deleting, deletes the file itself when allowed and
// reports the outcome, as the real file operation does for one DeleteItem.
class ScriptedFileOperation final : public IFileOperation {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperation)) {
      *object = static_cast<IFileOperation*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count starts at one, the reference that create_scripted hands out; the last Release
  // deletes the object.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) override {
    current->flags_set = flags;
    return current->set_flags;
  }
  HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  // A second call replaces the remembered item and sink, so only the last delete is played, though
  // every call is counted.
  HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* item, IFileOperationProgressSink* sink) override {
    ++current->deletes_requested;
    item_ = item;
    sink_ = sink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  // Without an item and a sink, or with report off, no callback runs and only perform is returned.
  // A refused PreDeleteItem is still followed by PostDeleteItem, with its failure and no new item.
  // Otherwise post_result is reported, and the file is deleted only when it succeeds: with E_FAIL
  // the file stays and PostDeleteItem sees E_FAIL.
  HRESULT STDMETHODCALLTYPE PerformOperations() override {
    if (!item_ || !sink_) return current->perform;
    if (!current->report) return current->perform;
    HRESULT result = sink_->PreDeleteItem(current->delete_flags, item_.Get());
    Microsoft::WRL::ComPtr<IShellItem> created;
    if (SUCCEEDED(result)) {
      result = current->post_result;
      if (SUCCEEDED(result)) delete_item(created);
    }
    sink_->PostDeleteItem(current->delete_flags, item_.Get(), result, created.Get());
    return current->perform;
  }
  HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* aborted) override {
    *aborted = current->aborted;
    return S_OK;
  }

 private:
  // The file goes; a recycled one leaves an item behind (any item stands for it here).
  void delete_item(Microsoft::WRL::ComPtr<IShellItem>& created) {
    // If the item has no file-system path, nothing is deleted and no bin item is made; otherwise
    // the bin item follows the script whatever DeleteFileW returns.
    CoTaskMemory<wchar_t> path;
    if (FAILED(item_->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return;
    DeleteFileW(path.get());
    if (current->bin_item) SHCreateItemFromParsingName(L"C:\\", nullptr, IID_PPV_ARGS(created.GetAddressOf()));
  }

  std::atomic<ULONG> references_{1};
  Microsoft::WRL::ComPtr<IShellItem> item_;
  Microsoft::WRL::ComPtr<IFileOperationProgressSink> sink_;
};

// A failing scripted create is returned with the out pointer left null.
HRESULT create_scripted(IFileOperation** operation) {
  *operation = nullptr;
  if (FAILED(current->create)) return current->create;
  *operation = new ScriptedFileOperation();
  return S_OK;
}

}  // namespace

ScriptedShell::ScriptedShell() : saved_(file_operation_api()) {
  current = std::make_unique<ShellScript>();
  file_operation_api().create = create_scripted;
}

// The factory is restored before the script is dropped.
ScriptedShell::~ScriptedShell() {
  file_operation_api() = saved_;
  current.reset();
}

ShellScript& ScriptedShell::script() { return *current; }

HRESULT FakeShellItem::QueryInterface(REFIID riid, void** object) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItem)) {
    *object = static_cast<IShellItem*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Records the hint so a test can check what the caller asked for; the other item is ignored.
HRESULT FakeShellItem::Compare(IShellItem*, SICHINTF hint, int* order) {
  hint_ = hint;
  *order = order_;
  return compare_;
}

}  // namespace vorn::test
