// The Windows common item dialog as a folder picker and a multi-select file picker, shown
// without an owner window on a thread of their own, so that the main window keeps painting.
#pragma once

#include <optional>
#include <vector>

#include "engine/base/text.h"
#include "main_window/main_app.h"

namespace vorn::app {

// Nothing when the user cancels or any call fails.
std::optional<OsPath> pick_folder();
// Nothing when the user cancels or any call fails for any item.
std::optional<std::vector<OsPath>> pick_files();

// The pickers the views open, replaceable by tests: a real one waits for a person.
struct PickerApi {
  std::optional<OsPath> (*pick_folder)() = &app::pick_folder;
  std::optional<std::vector<OsPath>> (*pick_files)() = &app::pick_files;
};
PickerApi& picker_api();

enum class PickerKind : std::uint8_t { Folder, Files };
// Opens the picker on a thread of its own (the buttons are off while one is open); what it
// chooses comes back to take_picked.
void open_picker(MainApp& app, gui::Toolkit& toolkit, PickerKind kind);
// Adds what a closed picker chose, as any added paths (they wait while the window is busy).
void take_picked(MainApp& app, gui::Toolkit& toolkit);

}  // namespace vorn::app
