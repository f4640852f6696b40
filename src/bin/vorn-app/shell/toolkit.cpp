/*
 * Keeps the earliest time a repaint is wanted, shared across threads under a mutex, and runs one
 * Dear ImGui frame on the toolkit's own context. The constructor sets up that context once and
 * puts back whatever context was current before. run_pass makes the context current for its scope,
 * puts the zoom in force, rebuilds fonts when needed, applies one input batch and draws. It ends
 * with the body font and every font a view pushed popped.
 */
#include "shell/toolkit.h"

#include <algorithm>
#include <cmath>

#include <windows.h>

namespace vorn::gui {

void RepaintSignal::request_at(Clock::time_point when) {
  // The waker is copied under the lock and called after it is released, so a waker that asks for
  // another repaint does not block on the same mutex.
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // Only an earlier time replaces the deadline: requests for now+5 ms and now+100 ms keep now+5
    // ms.
    if (!deadline_ || when < *deadline_) deadline_ = when;
    wake = wake_;
  }
  if (wake) wake();
}

std::optional<Clock::time_point> RepaintSignal::deadline() const {
  std::lock_guard lock(mutex_);
  return deadline_;
}

void RepaintSignal::clear_due(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A deadline still in the future is kept, so a delayed request made before this pass still
  // fires.
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

void RepaintSignal::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

Toolkit::Toolkit(float native_pixels_per_point) : native_ppp_(native_pixels_per_point) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  // Null names keep ImGui from writing settings or log files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  map_virtual_keys(io);
  ImGui::SetCurrentContext(previous);
  styles_[static_cast<int>(Theme::Dark)] = default_style(true);
  styles_[static_cast<int>(Theme::Light)] = default_style(false);
}

Toolkit::~Toolkit() { ImGui::DestroyContext(imgui_); }

void Toolkit::set_fonts(FontDefinitions definitions) { atlas_.set_definitions(std::move(definitions)); }

ImFont* Toolkit::font(const FontId& id) { return atlas_.find(id); }

void Toolkit::push_font(const FontId& id) {
  ImFont* f = font(id);
  // An unknown font falls back to the current one, so every push still has a pop that matches it.
  if (!f) f = ImGui::GetFont();
  ImGui::PushFont(f);
  ++font_pushes_;
}

void Toolkit::pop_font() {
  // Pops only what this toolkit pushed, never a font the caller pushed.
  if (font_pushes_ == 0) return;
  ImGui::PopFont();
  --font_pushes_;
}

void Toolkit::adopt_zoom() {
  if (std::isfinite(zoom_factor_) && zoom_factor_ > 0.0f) zoom_in_force_ = zoom_factor_;
}

RepaintHandle Toolkit::repaint_handle() const {
  // The lambda holds its own share of the signal, so a handle on another thread keeps it alive.
  return RepaintHandle([signal = repaint_] { signal->request_at(Clock::now()); });
}

void Toolkit::prepare_fonts() {
  // Every text style's font is marked wanted before the check, so a changed style gets its fonts
  // in this pass.
  for (const auto& [style, id] : style().text_styles) atlas_.want(id);
  const float ppp = pixels_per_point();
  if (!atlas_.needs_build(ppp)) return;
  atlas_.build(*ImGui::GetIO().Fonts, ppp);
  fonts_rebuilt_ = true;
}

ImDrawData* Toolkit::run_pass(ImVec2 screen_size, std::deque<InputEvent>& input, float delta_seconds,
                              const std::function<void()>& draw) {
  ContextScope scope(*this);
  adopt_zoom();
  prepare_fonts();
  const float ppp = pixels_per_point();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(std::max(screen_size.x, 0.0f), std::max(screen_size.y, 0.0f));
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  // The atlas is built for ppp, so 1/ppp brings glyphs back to point sizes; at ppp 1.5 the scale
  // is about 0.67.
  io.FontGlobalScale = 1.0f / ppp;
  // The floor keeps the step positive when the delta is zero or negative.
  io.DeltaTime = std::max(delta_seconds, 1.0e-4f);
  apply_to_imgui(style(), ImGui::GetStyle());
  // A queue shorter after the batch shows that input was used.
  const std::size_t waiting = input.size();
  apply_input_batch(input, io);
  // What this batch changes is drawn by the pass after it: a click whose press and release
  // came together ends in this pass, and nothing else may come to bring the next one.
  if (input.size() != waiting) request_repaint();
  // Enter activates the focused widget, as Space does.
  if (io.KeysDown[VK_RETURN]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;

  ImGui::NewFrame();
  // Each pass starts with the whole display free for panels.
  available_ = ImRect(ImVec2(0, 0), io.DisplaySize);
  push_font(style().font_of(TextStyle::Body));
  draw();
  while (font_pushes_ > 0) pop_font();
  ImGui::Render();
  // A font asked for in this pass that was not rasterised yet: the next pass has it.
  if (atlas_.needs_build(ppp)) request_repaint();
  return ImGui::GetDrawData();
}

}  // namespace vorn::gui
