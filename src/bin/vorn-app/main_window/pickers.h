// The Windows common item dialog as a folder picker and a multi-select file picker, shown
// synchronously on the GUI thread without an owner window.
#pragma once

#include <optional>
#include <vector>

#include "engine/base/text.h"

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

}  // namespace vorn::app
