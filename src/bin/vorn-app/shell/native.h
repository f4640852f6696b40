// The native shell: a Win32 window with an OpenGL 2.1+ context, its reactive event loop, the
// window commands, dropped and hovered files, and the application's storage.
#pragma once

#include <expected>
#include <string_view>

#include "engine/base/owned.h"
#include "shell/app.h"

namespace vorn::gui {

// Runs until the window closes. Fails, with the shell's own description, when the window or
// an OpenGL context of version 2.1 or later cannot be made.
std::expected<void, Text> run_native(std::string_view app_name, const WindowOptions& window,
                                     const ShellOptions& shell, const AppCreator& create);

// A 32-bit icon from RGBA rows (a top-down BGRA DIB section and an empty mask); none when the
// data does not hold width × height pixels or the system refuses.
IconHandle make_icon(const IconData& icon);

// The primary monitor's scale (its DPI / 96), before any window exists. The process is made
// DPI aware first, so the answer is the monitor's own rather than the system's 1.0 stand-in.
float primary_monitor_scale();
// The height in pixels of the primary monitor's work area; none when the system cannot tell.
std::optional<float> primary_work_area_height();

// "(x,y,width,height)" in pixels: the window's outer position and inner size as the shell
// saves them when it keeps the window's geometry.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Text format_geometry(const WindowGeometry& geometry);
std::optional<WindowGeometry> parse_geometry(std::string_view text);

// A window of w × h centred in a monitor's work area, shrunk to it when larger; the same units
// (pixels) on every side. None when the work area is empty.
struct Placement {
  long x = 0, y = 0, width = 0, height = 0;
};
std::optional<Placement> centred_in_work_area(long left, long top, long right, long bottom, long width, long height);

// Moves a window that is not maximised into the middle of its monitor's work area, shrunk to
// it when larger; left where it is when the system cannot tell the work area.
void centre_in_work_area(HWND window);

// OpenGL's version text to (major, minor); absent when it does not start with one.
std::optional<std::pair<int, int>> parse_gl_version(std::string_view text);

}  // namespace vorn::gui
