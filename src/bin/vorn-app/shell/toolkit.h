// The toolkit context: one Dear ImGui context with what the views need around it, in points.
// Its fonts and styles, the zoom factor, the window's information and the commands the views
// send to it, and repaint requests (which any thread may make). The shell drives it with a
// window; a test or a measurement drives it without one, through run_pass.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/channel.h"
#include "engine/base/text.h"
#include "shell/fonts.h"
#include "shell/input.h"
#include "shell/visuals.h"

namespace vorn::gui {

using Clock = std::chrono::steady_clock;

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

// Window commands; sizes and positions in points, converted by the shell at the pixel size in
// force when it carries them out.
namespace command {
struct InnerSize { ImVec2 size; };
struct MinInnerSize { ImVec2 size; };
struct OuterPosition { ImVec2 pos; };
// Into the middle of the work area of the window's monitor, counted in pixels on both sides.
struct CentreInWorkArea {};
struct Minimize {};
struct Maximize { bool maximized; };
struct Close {};
struct CancelClose {};
struct StartDrag {};
struct BeginResize { ResizeDirection direction; };
}  // namespace command
using WindowCommand = std::variant<command::InnerSize, command::MinInnerSize, command::OuterPosition,
                                   command::CentreInWorkArea, command::Minimize,
                                   command::Maximize, command::Close, command::CancelClose, command::StartDrag,
                                   command::BeginResize>;

// What the shell knows of its window at the start of a pass, in points. A value the window
// cannot report is absent.
struct WindowInfo {
  std::optional<ImRect> inner_rect;
  std::optional<ImRect> outer_rect;
  std::optional<ImVec2> monitor_size;
  // The work area of the window's monitor in pixels: the zoom that fits it is counted in them.
  std::optional<ImVec2> work_area_pixels;
  std::optional<bool> maximized;
  std::optional<bool> minimized;
  bool close_requested = false;
  std::vector<OsPath> hovered_files;
};

enum class Theme : std::uint8_t { Dark, Light };

// Shared with RepaintHandle copies on other threads: the earliest time a pass is wanted, and
// how to wake the loop that waits for it.
class RepaintSignal {
 public:
  void request_at(Clock::time_point when);
  std::optional<Clock::time_point> deadline() const;
  void clear_due(Clock::time_point now);
  void set_waker(std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
  std::function<void()> wake_;
};

class Toolkit {
 public:
  explicit Toolkit(float native_pixels_per_point = 1.0f);
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  ImGuiContext* imgui() const { return imgui_; }

  // Fonts: the set takes effect from the next pass; a set equal to the one in force changes nothing.
  void set_fonts(FontDefinitions definitions);
  const FontDefinitions& fonts() const { return atlas_.definitions(); }
  std::uint64_t font_generation() const { return atlas_.generation(); }
  // The font of a (family, size), pushed for the ImGui calls that follow until pop_font.
  ImFont* font(const FontId& id);
  void push_font(const FontId& id);
  void pop_font();
  // Every text a view shows through ImGui's own widgets goes here too, so that the glyphs of
  // its script are rasterised (the toolkit's widgets do it themselves).
  void note_text(std::string_view text) { atlas_.note_text(text); }
  // The text as the font's family shows it, every character it cannot draw as its code.
  std::string shown(const FontId& font, std::string_view text) { return atlas_.shown_text(font.family, text); }

  // Two style slots, one per theme; the theme in force picks the one the views use.
  void set_theme(Theme theme) { theme_ = theme; }
  Theme theme() const { return theme_; }
  Style& style_slot(Theme theme) { return styles_[static_cast<int>(theme)]; }
  const Style& style() const { return styles_[static_cast<int>(theme_)]; }
  Style& style() { return styles_[static_cast<int>(theme_)]; }
  std::mutex& lock() { return lock_; }

  // Pixels per point = the monitor's scale × the zoom factor. The zoom factor reads back at
  // once; the pixel size follows it from the next pass.
  float zoom_factor() const { return zoom_factor_; }
  void set_zoom_factor(float zoom) { zoom_factor_ = zoom; }
  float native_pixels_per_point() const { return native_ppp_; }
  void set_native_pixels_per_point(float ppp) { native_ppp_ = ppp; }
  float pixels_per_point() const { return native_ppp_ * zoom_in_force_; }
  // Puts the zoom factor in force; a factor that is not a positive number leaves the old one.
  void adopt_zoom();

  void send(WindowCommand command) { commands_.push_back(std::move(command)); }
  std::vector<WindowCommand> take_commands() { return std::exchange(commands_, {}); }
  const WindowInfo& window() const { return window_; }
  WindowInfo& window_mut() { return window_; }

  // Files dropped on the window wait here, in the order they came, until a view takes them:
  // also those dropped while a view had a native picker open in the middle of its pass.
  void drop_files(std::vector<OsPath> files) { dropped_.insert(dropped_.end(), files.begin(), files.end()); }
  std::vector<OsPath> take_dropped_files() { return std::exchange(dropped_, {}); }

  void request_repaint() { repaint_->request_at(Clock::now()); }
  void request_repaint_after(std::chrono::milliseconds delay) { repaint_->request_at(Clock::now() + delay); }
  RepaintHandle repaint_handle() const;
  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }

  // One pass: applies a batch of the queued input to a screen of the given size in points,
  // runs draw, and finishes the frame; a pass that took input asks for the one after it. The
  // returned draw data lives until the next pass.
  ImDrawData* run_pass(ImVec2 screen_size, std::deque<InputEvent>& input, float delta_seconds,
                       const std::function<void()>& draw);
  // The font texture must be made again (the shell's renderer reads it); set by each build.
  bool fonts_rebuilt() { return std::exchange(fonts_rebuilt_, false); }

  // The rectangle not yet taken by panels in this pass.
  ImRect& available_rect() { return available_; }

 private:
  void prepare_fonts();

  ImGuiContext* imgui_ = nullptr;
  FontAtlas atlas_;
  bool fonts_rebuilt_ = false;
  Style styles_[2];
  Theme theme_ = Theme::Dark;
  std::mutex lock_;
  float native_ppp_ = 1.0f;
  float zoom_factor_ = 1.0f;
  float zoom_in_force_ = 1.0f;
  std::vector<WindowCommand> commands_;
  WindowInfo window_;
  std::vector<OsPath> dropped_;
  std::shared_ptr<RepaintSignal> repaint_ = std::make_shared<RepaintSignal>();
  ImRect available_;
  int font_pushes_ = 0;
};

// Makes a context current for a scope and puts the previous one back.
class ContextScope {
 public:
  explicit ContextScope(const Toolkit& toolkit) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(toolkit.imgui());
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

}  // namespace vorn::gui
