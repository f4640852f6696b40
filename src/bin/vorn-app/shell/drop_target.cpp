/*
 * Gathers the file paths of OLE drags and of drop handles and hands them to hover and drop
 * callbacks. DragEnter reads the file list once and remembers whether it held any, DragOver
 * answers from that flag, and DragLeave and Drop clear the hover with an empty list. The object
 * counts its references from one and deletes itself when the count reaches zero.
 */
#include "shell/drop_target.h"

namespace vorn::gui {

std::vector<OsPath> files_of_drop(HDROP drop) {
  std::vector<OsPath> files;
  // An index of 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length excludes the terminator, so the buffer size passed below adds one for it.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    OsPath path(length, L'\0');
    // A name that comes back at another length is dropped rather than stored truncated.
    if (DragQueryFileW(drop, i, path.data(), length + 1) == length) files.push_back(std::move(path));
  }
  return files;
}

std::vector<OsPath> files_of_data(IDataObject* data) {
  if (!data) return {};
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return {};
  std::vector<OsPath> files;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      files = files_of_drop(drop);
      GlobalUnlock(medium.hGlobal);
    }
  }
  // The medium is released whether or not a file list was found in it.
  ReleaseStgMedium(&medium);
  return files;
}

HRESULT DropTarget::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG DropTarget::AddRef() { return ++references_; }

ULONG DropTarget::Release() {
  const ULONG left = --references_;
  // The destructor is private, so the object ends only here, once the last reference is gone.
  if (left == 0) delete this;
  return left;
}

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  auto files = files_of_data(data);
  carries_files_ = !files.empty();
  if (effect) *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (carries_files_ && callbacks_.hover) callbacks_.hover(std::move(files));
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT DropTarget::DragLeave() {
  if (carries_files_ && callbacks_.hover) callbacks_.hover({});
  carries_files_ = false;
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  auto files = files_of_data(data);
  if (effect) *effect = files.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
  // The hover is cleared before the drop is delivered, even when the drop carried no files.
  if (callbacks_.hover) callbacks_.hover({});
  if (!files.empty() && callbacks_.drop) callbacks_.drop(std::move(files));
  carries_files_ = false;
  return S_OK;
}

}  // namespace vorn::gui
