// Test doubles of the shell's file operation and of a shell item: Wine's file operation
// answers E_NOTIMPL to every call, so the shell's side of a recycle is played by a script.
#pragma once

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <string>

#include "engine/objects/recycle_bin.h"

namespace vorn::test {

// What the scripted shell does with the one item it is asked to delete.
struct ShellScript {
  HRESULT create = S_OK;         // the factory's answer
  HRESULT set_flags = S_OK;      // SetOperationFlags' answer
  DWORD delete_flags = 0x80;     // the flags that PreDeleteItem sees (0x80: the bin can take it)
  bool bin_item = true;          // when deleted: whether the bin got a new item
  HRESULT post_result = S_OK;    // the deletion result reported to PostDeleteItem when not refused
  bool report = true;            // whether PostDeleteItem is called at all
  HRESULT perform = S_OK;        // PerformOperations' answer
  BOOL aborted = FALSE;
  // What the run did.
  DWORD flags_set = 0;
  int deletes_requested = 0;
};

// Makes the script the source of file operations until the owner ends.
class ScriptedShell {
 public:
  ScriptedShell();
  ~ScriptedShell();
  ShellScript& script();

 private:
  FileOperationApi saved_;
};

// A shell item whose Compare answers as scripted; counts its own references.
class FakeShellItem final : public IShellItem {
 public:
  explicit FakeShellItem(HRESULT compare_result, int order) : compare_(compare_result), order_(order) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF hint, int* order) override;
  ULONG references() const { return references_; }
  SICHINTF last_hint() const { return hint_; }

 private:
  HRESULT compare_;
  int order_;
  SICHINTF hint_ = 0;
  std::atomic<ULONG> references_{1};
};

}  // namespace vorn::test
