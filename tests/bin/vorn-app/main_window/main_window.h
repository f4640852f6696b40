// The main window without a window: its application object driven pass by pass as the shell
// drives it (logic, then the drawing), with synthetic input, and the texts each pass drew to
// find its widgets by.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drawn_text.h"
#include "engine/base/language.h"
#include "headless.h"
#include "main_window/main_app.h"
#include "main_window/run_control.h"

namespace vorn::testing {

inline TargetSummary listed_target(const std::wstring& display, std::uint64_t files = 1, bool recyclable = true) {
  TargetSummary t;
  t.path = wide_to_text(display);
  t.pair = PathPair{L"\\\\?\\" + display, display};
  t.recycle.ok = recyclable;
  if (!recyclable) t.recycle.reason = "Too large for the Recycle Bin.";
  t.method = recyclable ? RemovalMethod::RecycleBin : RemovalMethod::Permanent;
  t.stats.files = files;
  t.stats.bytes = files * 1024;
  return t;
}

inline TargetSummary refused_target(const std::wstring& display) {
  return failed_target_summary(wide_to_text(display), "A system location: C:\\windows");
}

class MainWindow {
 public:
  explicit MainWindow(ImVec2 screen = ImVec2(575.0f, 900.0f)) : screen_(screen) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    app = std::make_unique<app::MainApp>(std::move(sender), std::move(receiver));
  }

  void add(TargetSummary t, bool selected = true, bool expanded = false) {
    app->target_flags.push_back({selected, expanded});
    app->targets.push_back(std::move(t));
  }

  // One pass as the shell runs a painted one.
  ImDrawData* frame() {
    gui::Frame shell_frame{window, nullptr};
    last_ = h.pass(
        [&] {
          app->step_frame(h.toolkit, shell_frame);
          app->paint_frame(h.toolkit, shell_frame);
        },
        screen_);
    return last_;
  }
  // The first frames (placement, fonts at every size asked for), then the commands they sent
  // are dropped.
  void settle() {
    for (int i = 0; i < 6; ++i) frame();
    h.toolkit.take_commands();
  }
  // Passes until all queued input has been seen, then one more.
  void drain() {
    do frame();
    while (!h.input.empty());
    frame();
  }
  void click(ImVec2 at) {
    h.click(at);
    drain();
  }
  void key(int virtual_key) {
    h.key(virtual_key);
    drain();
  }
  void type(std::string_view text) {
    for (wchar_t unit : text_to_wide(text)) h.input.push_back(gui::event::Text{static_cast<std::uint16_t>(unit)});
    drain();
  }
  void pointer_away() {
    h.input.push_back(gui::event::PointerGone{});
    drain();
  }
  void resize(ImVec2 screen) { screen_ = screen; }
  ImVec2 screen() const { return screen_; }

  // Where the last pass drew the text, visibly.
  std::vector<DrawnText> drawn(std::string_view text) const {
    gui::ContextScope scope(h.toolkit);
    return find_visible_text(last_, text);
  }
  bool shows(std::string_view text) const { return !drawn(text).empty(); }
  // Where the last pass drew the text, alone or as part of a longer one.
  std::vector<DrawnText> drawn_part(std::string_view text) const {
    gui::ContextScope scope(h.toolkit);
    return find_visible_text(last_, text, Match::Part);
  }
  bool shows_part(std::string_view text) const { return !drawn_part(text).empty(); }
  // Where the last pass drew the text in the ImGui window of this name or its child areas
  // (whose names begin with it).
  std::vector<DrawnText> drawn_in(std::string_view window, std::string_view text) const {
    auto all = drawn(text);
    std::erase_if(all, [&](const DrawnText& t) { return !t.window.starts_with(window); });
    return all;
  }
  // The one visible place of the text; a test fails when there is none or more than one.
  DrawnText only(std::string_view text) const {
    const auto all = drawn(text);
    EXPECT_EQ(all.size(), 1u) << "\"" << text << "\" drawn " << all.size() << " times";
    return all.empty() ? DrawnText{} : all.front();
  }
  // Clicks the middle of the one place where the text is drawn.
  void click_text(std::string_view text) { click(only(text).rect.GetCenter()); }

  // A colour of the visuals as a pass draws it with full opacity (disabled widgets draw dimmer).
  ImU32 drawn_colour(ImU32 visuals_colour) const {
    gui::ContextScope scope(h.toolkit);
    return ImGui::ColorConvertFloat4ToU32(gui::to_imgui_color(visuals_colour));
  }

  std::vector<gui::WindowCommand> commands() { return h.toolkit.take_commands(); }

  // An ImGui window of the last pass by its name or its "###" identifier.
  ImGuiWindow* imgui_window(const char* name) const {
    gui::ContextScope scope(h.toolkit);
    return ImGui::FindWindowByName(name);
  }

  // Passes until the condition holds, at most for the time given.
  template <class Condition>
  bool frames_until(Condition done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Passes until a modal window with this title shows: one that opens is laid out unseen first.
  bool modal_shows(std::string_view title) {
    return frames_until([&] { return shows(title); }, std::chrono::seconds(5));
  }
  bool idle() const { return std::holds_alternative<app::state::Idle>(app->state); }
  bool run_ends() { return frames_until([&] { return !app::is_busy(app->state); }); }

  Headless h;
  std::unique_ptr<app::MainApp> app;
  HWND window = nullptr;

 private:
  ImVec2 screen_;
  ImDrawData* last_ = nullptr;
};

}  // namespace vorn::testing
