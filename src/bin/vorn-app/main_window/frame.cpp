#include "main_window/frame.h"

#include <windows.h>

#include "engine/base/language.h"
#include "main_window/run_control.h"
#include "main_window/view.h"
#include "main_window/view_logic.h"
#include "settings.h"
#include "shell/native.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::app {

namespace {

constexpr float resize_band = 6.0f;
constexpr float column_width = 608.0f;

bool modal_open(const UiState& s) {
  return std::holds_alternative<state::Confirm>(s) || std::holds_alternative<state::BinRefused>(s);
}

ImGuiMouseCursor cursor_for(gui::ResizeDirection d) {
  using enum gui::ResizeDirection;
  switch (d) {
    case NorthWest:
    case SouthEast: return ImGuiMouseCursor_ResizeNWSE;
    case NorthEast:
    case SouthWest: return ImGuiMouseCursor_ResizeNESW;
    case East:
    case West: return ImGuiMouseCursor_ResizeEW;
    case North:
    case South: return ImGuiMouseCursor_ResizeNS;
  }
  return ImGuiMouseCursor_Arrow;
}

void draw_content_column(MainApp& app, gui::Toolkit& toolkit) {
  view::DisabledScope disabled(modal_open(app.state));
  const float avail = ImGui::GetContentRegionAvail().x;
  const float width = std::min(avail, column_width);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2.0f);
  ImGui::BeginChild("column", ImVec2(width, 0.0f), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  view::draw_main_scroll(app, toolkit);
  ImGui::EndChild();
}

// Dims the window behind a modal; it paints only and senses nothing.
void paint_dimmer(const MainApp& app, const ImRect& content) {
  ImGui::SetNextWindowPos(content.Min);
  ImGui::SetNextWindowSize(content.GetSize());
  ImGui::Begin("modal-dimmer", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // The window's own clip keeps a margin free; the dimmer reaches every edge.
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(content.Min, content.Max, false);
  painter.AddRectFilled(content.Min, content.Max, IM_COL32(0, 0, 0, app.dark_theme ? 0xAA : 0x4B));
  painter.PopClipRect();
  ImGui::End();
}

void draw_modal_layer(MainApp& app, gui::Toolkit& toolkit, const ImRect& content) {
  if (!modal_open(app.state)) return;
  paint_dimmer(app, content);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (std::holds_alternative<state::Confirm>(app.state))
      app.state = state::Idle{};
    else
      dismiss_bin_refused(app);
    return;
  }
  const bool confirm = std::holds_alternative<state::Confirm>(app.state);
  const float width = std::min(content.GetWidth() - 80.0f, 440.0f);
  const Text title = confirm ? Text(tr("Confirm deletion", "Подтвердите удаление")) + "###delete-confirmation"
                             : Text(tr("Recycle Bin refused", "Корзина отказала")) + "###bin-refused";
  // The window takes its title's font when it begins; the font is taken back only after the
  // window ends, so the texture stack of each draw list stays balanced.
  const style::StyledText styled = style::title_text(title);
  toolkit.push_font(styled.font);
  gui::fitted_window(toolkit,
                     gui::FittedWindow{styled.text.c_str(), width, content.GetCenter(),
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                           // The modal's own keyboard focus moves over its buttons,
                                           // and ImGui's would press another one.
                                           ImGuiWindowFlags_NoNav},
                     [&] {
                       if (const auto* c = std::get_if<state::Confirm>(&app.state)) {
                         const RemovalMode mode = c->mode;
                         view::draw_confirm_modal(app, toolkit, selection_stats(app), content, mode);
                       } else {
                         view::draw_bin_refused_modal(app, toolkit, content);
                       }
                     });
  toolkit.pop_font();
}

// The edge of the resize band under the pointer; none while maximised (an unknown state counts
// as not maximised) or without a pointer.
std::optional<gui::ResizeDirection> band_under_pointer(const gui::Toolkit& toolkit, const ImRect& content) {
  if (toolkit.window().maximized.value_or(false)) return std::nullopt;
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMousePosValid(&io.MousePos)) return std::nullopt;
  return resize_direction(content, io.MousePos, resize_band);
}

}  // namespace

void place_or_record_window(MainApp& app, gui::Toolkit& toolkit, HWND window) {
  const gui::WindowInfo& info = toolkit.window();
  if (app.frame_counter < 3) {
    ++app.frame_counter;
    if (app.frame_counter == 2) toolkit.send(gui::command::InnerSize{app.normal_window_size});
    if (app.frame_counter == 3) {
      gui::centre_in_work_area(window);
      toolkit.send(gui::command::Maximize{app.window_maximized});
    }
    toolkit.request_repaint();
    return;
  }
  if (info.minimized.value_or(false)) return;
  if (info.maximized) app.window_maximized = *info.maximized;
  if (info.inner_rect && !app.window_maximized) {
    const ImVec2 size = info.inner_rect->GetSize();
    if (is_valid_window_size(size.x, size.y)) app.normal_window_size = size;
  }
}

void draw_main_window(MainApp& app, gui::Toolkit& toolkit, gui::Frame& frame) {
  style::ensure_zoom(toolkit);
  place_or_record_window(app, toolkit, frame.window);
  add_paths(app, toolkit, toolkit.take_dropped_files());
  // Escape stops a busy run, wherever the busy line is scrolled to.
  if (is_busy(app.state) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) request_stop(app);

  const gui::Visuals& v = toolkit.style().visuals;
  const ImRect content(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  // The band lies over everything: its press is taken before any widget can see it, so a
  // resize never also clicks the button under the pointer.
  const auto band = band_under_pointer(toolkit, content);
  if (gui::take_press("resize-band", band.has_value())) toolkit.send(gui::command::BeginResize{*band});
  view::titlebar_panel(toolkit, view::title_bar_height,
                       gui::FrameStyle{style::colour::window_background(v), {14, 14, 0, 0}, {}},
                       [&] { view::draw_title_bar(app, toolkit); });
  const float footer_height = 10.0f + toolkit.style().spacing.interact_size.y + 10.0f;
  gui::bottom_panel(toolkit, "footer", footer_height,
                    gui::FrameStyle{style::colour::window_background(v), {26, 26, 10, 10}, {}},
                    [&] { view::draw_footer(toolkit, app.notice, app.notice_is_error); });
  gui::central_panel(toolkit, "central", gui::FrameStyle{style::colour::panel_background(v), {26, 26, 18, 18}, {}},
                     [&] { draw_content_column(app, toolkit); });
  draw_modal_layer(app, toolkit, content);
  // Set last, so that no widget under the band puts its own shape in its place.
  if (band) ImGui::SetMouseCursor(cursor_for(*band));
}

void MainApp::paint_frame(gui::Toolkit& toolkit, gui::Frame& frame) { draw_main_window(*this, toolkit, frame); }

}  // namespace vorn::app
