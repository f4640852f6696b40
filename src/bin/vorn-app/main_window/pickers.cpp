/*
 * Shows the common item dialog as a folder or file picker and carries the choice back to the
 * window's thread. Each picker call holds a COM apartment for as long as its dialog is open.
 * open_picker marks the picker open, copies the replaceable PickerApi table and starts a detached
 * thread. That thread calls the chosen picker, sends a Picked on the app's channel and requests a
 * repaint. take_picked, on the window's thread, drains the channel, clears the open flag and
 * passes the paths to add_paths.
 */
#include "main_window/pickers.h"

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "engine/base/owned.h"
#include "main_window/run_control.h"

namespace vorn::app {

namespace {

using Microsoft::WRL::ComPtr;

// COM for the time a dialog is open.
constexpr DWORD dialog_apartment = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;

// Any failure gives a null pointer, so callers test a single value.
ComPtr<IFileOpenDialog> open_dialog(FILEOPENDIALOGOPTIONS options) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return {};
  if (FAILED(dialog->SetOptions(options))) return {};
  return dialog;
}

// Only a file-system path counts; an item without one, or a null name, gives nothing.
std::optional<OsPath> file_system_path(IShellItem& item) {
  CoTaskMemory<wchar_t> name;
  if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, name.put())) || !name) return std::nullopt;
  return OsPath(name.get());
}

}  // namespace

std::optional<OsPath> pick_folder() {
  const ComApartment com(dialog_apartment);
  if (FAILED(com.result())) return std::nullopt;
  auto dialog = open_dialog(FOS_PICKFOLDERS);
  // A cancelled dialog makes Show fail, so cancelling and errors both end here with nothing.
  if (!dialog || FAILED(dialog->Show(nullptr))) return std::nullopt;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return std::nullopt;
  return file_system_path(*item.Get());
}

std::optional<std::vector<OsPath>> pick_files() {
  const ComApartment com(dialog_apartment);
  if (FAILED(com.result())) return std::nullopt;
  auto dialog = open_dialog(FOS_ALLOWMULTISELECT);
  if (!dialog) return std::nullopt;
  const COMDLG_FILTERSPEC all_files{L"All Files", L"*.*"};
  if (FAILED(dialog->SetFileTypes(1, &all_files)) || FAILED(dialog->Show(nullptr))) return std::nullopt;
  ComPtr<IShellItemArray> items;
  DWORD count = 0;
  if (FAILED(dialog->GetResults(&items)) || FAILED(items->GetCount(&count))) return std::nullopt;
  std::vector<OsPath> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    // One item without a file-system path discards the whole selection, not just that item.
    if (FAILED(items->GetItemAt(i, &item))) return std::nullopt;
    auto path = file_system_path(*item.Get());
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  return paths;
}

PickerApi& picker_api() {
  static PickerApi api;
  return api;
}

void open_picker(MainApp& app, gui::Toolkit& toolkit, PickerKind kind) {
  app.picker.open = true;
  // The table is read here, on the window's thread, so the thread needs nothing shared.
  const PickerApi api = picker_api();
  // The thread captures its own copies of the table, the sender and the repaint handle, so it
  // touches nothing of the app.
  start_detached([api, kind, sender = app.picker.picked.sender, repaint = toolkit.repaint_handle()] {
    Picked picked;
    if (kind == PickerKind::Folder) {
      if (auto folder = api.pick_folder()) picked.paths.push_back(std::move(*folder));
    } else if (auto files = api.pick_files()) {
      picked.paths = std::move(*files);
    }
    // A Picked is sent even when nothing was chosen, so that take_picked still clears the open
    // flag; the repaint wakes the window to receive it.
    sender.send(std::move(picked));
    repaint.request_repaint();
  });
}

void take_picked(MainApp& app, gui::Toolkit& toolkit) {
  while (auto picked = app.picker.picked.receiver.try_receive()) {
    app.picker.open = false;
    add_paths(app, toolkit, std::move(picked->paths));
  }
}

}  // namespace vorn::app
