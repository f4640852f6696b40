// What the shell runs: an application object answering eight operations, made by a creator
// once the window and its OpenGL context exist, and the options of the window and the shell.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/input.h"
#include "shell/storage.h"
#include "shell/toolkit.h"

namespace vorn::gui {

// The shell frame of one pass: the native window (null without one) and the storage, when
// the shell has one.
struct Frame {
  HWND window = nullptr;
  Storage* storage = nullptr;
};

struct CreationContext {
  Toolkit& toolkit;
  HWND window = nullptr;
  Storage* storage = nullptr;
};

// The interface the shell drives, in its slot order.
class App {
 public:
  virtual ~App() = default;
  // Every pass of the loop, painted or not, before any drawing.
  virtual void step_frame(Toolkit& toolkit, Frame& frame) = 0;
  // Every painted pass, right after step_frame.
  virtual void paint_frame(Toolkit& toolkit, Frame& frame) = 0;
  // Every autosave period and once when the window closes, when the shell has a storage.
  virtual void store_state(Storage& storage) = 0;
  virtual void shutdown_hook() = 0;
  virtual std::chrono::milliseconds autosave_period() const = 0;
  // The colour the window is cleared to before ImGui draws (straight red, green, blue, alpha).
  virtual std::array<float, 4> background_rgba(const Visuals& visuals) const = 0;
  // Whether ImGui's own widget memory (window placements, table settings) is saved.
  virtual bool keep_ui_memory() const = 0;
  // The input of a painted pass, before ImGui sees it.
  virtual void edit_input(RawInput& input) = 0;
};

// The shell's own clear colour: 8/255 grey at 180/255 opacity.
constexpr std::array<float, 4> default_background_rgba() {
  return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

struct IconData {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowOptions {
  std::wstring title;
  bool decorations = true;
  bool resizable = true;
  std::optional<ImVec2> inner_size;      // points
  std::optional<ImVec2> min_inner_size;  // points
  std::optional<IconData> icon;
  // The zoom factor in force from the first frame: the window is made at the pixel size its
  // points have at that zoom, so that no frame has to resize it.
  float zoom = 1.0f;
  // The inner size the application saved in the storage, which the window is made at instead
  // of inner_size; none when it saved none.
  std::function<std::optional<ImVec2>(const Storage&)> saved_inner_size;
  // The inner size for the work area (in points) of the monitor the window opens on; when set
  // it wins over both sizes above.
  std::function<ImVec2(ImVec2 work_area)> fit_to_work_area;
};

struct ShellOptions {
  // Placed in the middle of the work area of the monitor it opens on (that of its saved place,
  // else the primary one), shrunk to it when larger.
  bool centered = false;
  bool persist_window = true;  // the window's position and size saved and restored
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

}  // namespace vorn::gui
