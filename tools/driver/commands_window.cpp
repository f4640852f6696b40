// window: what Windows itself says of a top-level window, for scripts that check the GUI.
#include <windows.h>

#include "driver.h"

namespace vorn::driver {

namespace {

// window TITLE: the window with exactly this title, its client size, outer rectangle and
// frame styles, and whether it is maximised; found false when there is none.
int window(const Args& args) {
  if (args.size() != 1) return usage_error("window TITLE");
  nlohmann::ordered_json out{{"title", text(args[0])}};
  const HWND hwnd = FindWindowW(nullptr, args[0].c_str());
  out["found"] = hwnd != nullptr;
  if (hwnd) {
    RECT client{};
    RECT outer{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &outer);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    out["client"] = {{"width", client.right - client.left}, {"height", client.bottom - client.top}};
    out["outer"] = {{"x", outer.left}, {"y", outer.top}, {"width", outer.right - outer.left},
                    {"height", outer.bottom - outer.top}};
    out["caption"] = (style & WS_CAPTION) == WS_CAPTION;
    out["sizing_frame"] = (style & WS_THICKFRAME) != 0;
    out["visible"] = IsWindowVisible(hwnd) != 0;
    out["maximized"] = IsZoomed(hwnd) != 0;
  }
  print(out);
  return hwnd ? 0 : 1;
}

}  // namespace

std::vector<Command> window_commands() { return {{"window", "window TITLE", window}}; }

}  // namespace vorn::driver
