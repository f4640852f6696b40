// Files dragged onto the window: while they hover and when they are dropped. Explorer drags
// through OLE; programs that still post WM_DROPFILES reach the window's own handler.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <vector>

#include "engine/base/text.h"

namespace vorn::gui {

// The paths of a dropped-files handle, in the order it holds them.
std::vector<OsPath> files_of_drop(HDROP drop);
// The paths an OLE data object carries as a file list; none when it carries no file list.
std::vector<OsPath> files_of_data(IDataObject* data);

class DropTarget final : public IDropTarget {
 public:
  struct Callbacks {
    std::function<void(std::vector<OsPath>)> hover;  // the files now over the window; empty when they left
    std::function<void(std::vector<OsPath>)> drop;
  };
  explicit DropTarget(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

 private:
  ~DropTarget() = default;
  Callbacks callbacks_;
  std::atomic<ULONG> references_{1};
  bool carries_files_ = false;
};

}  // namespace vorn::gui
