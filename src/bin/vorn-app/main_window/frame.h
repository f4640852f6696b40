// The main window's drawing for one frame: placement on the first frames and the recording of
// its size, dropped files, the title bar, footer and central column, the modal layer, and the
// resize edges of the borderless window.
#pragma once

#include "main_window/main_app.h"

namespace vorn::app {

void draw_main_window(MainApp& app, gui::Toolkit& toolkit, gui::Frame& frame);

// The first three painted frames: the saved size on the second, centring and the saved
// maximised state on the third; afterwards the size and state are recorded while not minimised.
void place_or_record_window(MainApp& app, gui::Toolkit& toolkit, HWND window);

}  // namespace vorn::app
