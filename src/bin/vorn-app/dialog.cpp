#include "dialog.h"

#include <algorithm>

#include "icon.h"
#include "shell/native.h"
#include "style.h"
#include "view.h"

namespace vorn::dialog {

namespace {

ImU32 tone_colour(const gui::Visuals& v, DialogTone tone) {
  return tone == DialogTone::Error ? style::colour::error(v) : style::colour::warn(v);
}

}  // namespace

int exit_code_of(DialogAnswer answer) { return answer == DialogAnswer::Yes ? 0 : 1; }

void measure_pass(gui::Toolkit& toolkit, const DialogSpec& spec, float& height) {
  height = dialog_layout(toolkit, spec).height;
}

float measure_dialog(const DialogSpec& spec, float native_pixels_per_point) {
  gui::Toolkit measuring(native_pixels_per_point);
  style::install_fonts(measuring);
  style::apply_theme(measuring, true);
  style::ensure_dialog_zoom(measuring);
  float height = 0.0f;
  std::deque<gui::InputEvent> no_input;
  for (int pass = 0; pass < measuring_passes; ++pass)
    measuring.run_pass(measuring_screen, no_input, 1.0f / 60.0f, [&] { measure_pass(measuring, spec, height); });
  return height;
}

int run_dialog(const std::optional<DialogSpec>& spec) {
  if (!spec) return 2;
  const float window_height = measure_dialog(*spec, gui::primary_monitor_scale()) + height_allowance;

  gui::WindowOptions window;
  window.title = L"VORN";
  window.decorations = false;
  window.resizable = false;
  window.inner_size = ImVec2(window_width, window_height);
  window.icon = app::load_window_icon();
  gui::ShellOptions shell;
  shell.centered = true;

  auto answer = std::make_shared<DialogAnswer>(DialogAnswer::None);
  const auto shown = gui::run_native("VORN", window, shell, [&](gui::CreationContext& context) {
    return create_dialog_app(context, *spec, answer, window_height);
  });
  if (!shown) return 2;
  return exit_code_of(*answer);
}

std::unique_ptr<DialogApp> create_dialog_app(gui::CreationContext& context, DialogSpec spec, AnswerCell answer,
                                             float window_height) {
  style::install_fonts(context.toolkit);
  style::apply_theme(context.toolkit, true);
  return std::make_unique<DialogApp>(std::move(spec), std::move(answer), window_height);
}

void DialogApp::paint_frame(gui::Toolkit& toolkit, gui::Frame&) { draw_dialog(*this, toolkit); }

void draw_dialog(DialogApp& app, gui::Toolkit& toolkit) {
  if (style::ensure_dialog_zoom(toolkit)) toolkit.send(gui::command::InnerSize{ImVec2(window_width, app.window_height)});
  ++app.frame_counter;
  if (app.frame_counter == 1) toolkit.request_repaint();
  if (app.frame_counter == 2) {
    const auto& window = toolkit.window();
    if (window.outer_rect && window.monitor_size && window.monitor_size->x > 1.0f && window.monitor_size->y > 1.0f) {
      const ImVec2 size = window.outer_rect->GetSize();
      toolkit.send(gui::command::OuterPosition{
          ImVec2((window.monitor_size->x - size.x) / 2.0f, (window.monitor_size->y - size.y) / 2.0f)});
    }
  }
  const Layout layout = dialog_layout(toolkit, app.spec);
  DialogAnswer answer = layout.answer;
  if (ImGui::IsKeyPressed(VK_ESCAPE, false))
    answer = DialogAnswer::No;
  else if (!app.spec.no && ImGui::IsKeyPressed(VK_RETURN, false))
    answer = DialogAnswer::Yes;
  if (answer == DialogAnswer::None) return;
  *app.answer = answer;
  toolkit.send(gui::command::Close{});
}

Layout dialog_layout(gui::Toolkit& toolkit, const DialogSpec& spec) {
  Layout layout;
  const gui::Visuals& v = toolkit.style().visuals;
  view::titlebar_panel(toolkit, view::title_bar_height,
                       gui::FrameStyle{style::colour::window_background(v), {14, 14, 0, 0}, {}},
                       [&] { draw_dialog_title_bar(toolkit, layout.answer); });
  gui::central_panel(toolkit, "dialog-body", gui::FrameStyle{style::colour::panel_background(v), {26, 26, 18, 18}, {}},
                     [&] { draw_dialog_body(toolkit, spec, layout.answer, layout.height); });
  return layout;
}

void draw_dialog_title_bar(gui::Toolkit& toolkit, DialogAnswer& answer) {
  const gui::Style& style = toolkit.style();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, style.spacing.item_spacing.y));
  const float row_top = ImGui::GetCursorPosY();
  const float available = ImGui::GetContentRegionAvail().x;
  const gui::Response drag = gui::interact_area("drag", ImVec2(std::max(available - 40.0f, 0.0f), view::title_bar_height));
  view::paint_credit(toolkit, *ImGui::GetWindowDrawList(), ImVec2(drag.rect.Min.x, drag.rect.GetCenter().y),
                     gui::FontId{"title", 13.0f}, style::colour::weak_text(style.visuals));
  if (drag.drag_started) toolkit.send(gui::command::StartDrag{});
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosY(row_top + (view::title_bar_height - 38.0f) / 2.0f);
  gui::ButtonLook frameless;
  frameless.frame = false;
  if (gui::button(toolkit, "\u00D7", ImVec2(40.0f, 38.0f), style::text_style(toolkit, gui::TextStyle::Button), frameless)
          .clicked)
    answer = DialogAnswer::No;
  ImGui::PopStyleVar();
}

void draw_dialog_body(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, float& height) {
  const gui::Visuals& v = toolkit.style().visuals;
  const ImU32 text = style::colour::ordinary_text(v);
  const ImU32 tone = tone_colour(v, spec.tone);
  const float top = ImGui::GetCursorPosY();
  gui::label(toolkit, spec.head, gui::FontId{gui::family_proportional, 14.0f}, text);
  if (!spec.lines.empty()) {
    gui::add_space(6.0f);
    style::dashed_separator(toolkit);
    gui::add_space(6.0f);
    for (const auto& line : spec.lines)
      gui::label(toolkit, line, gui::FontId{gui::family_monospace, 11.5f}, text, gui::Wrap::AnyCharacter);
  }
  if (!spec.foot.empty()) {
    gui::add_space(8.0f);
    gui::label(toolkit, spec.foot, gui::FontId{gui::family_proportional, 11.5f}, tone);
  }
  gui::add_space(14.0f);
  draw_dialog_buttons(toolkit, spec, answer, tone);
  height = ImGui::GetCursorPosY() - top;
}

ButtonRow draw_dialog_buttons(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, ImU32 tone) {
  ButtonRow row;
  const float available = ImGui::GetContentRegionAvail().x;
  const gui::FontId font = style::text_style(toolkit, gui::TextStyle::Button);
  if (spec.no) {
    const float width = (available - 8.0f) * 0.5f;
    ImGui::PushID("no");
    row.no = gui::button(toolkit, *spec.no, ImVec2(width, 40.0f), font);
    ImGui::PopID();
    if (row.no->clicked) answer = DialogAnswer::No;
    ImGui::SameLine();
    ImGui::PushID("yes");
    row.yes = style::colored_button_text(toolkit, spec.yes, tone, ImVec2(width, 40.0f));
    ImGui::PopID();
  } else {
    ImGui::PushID("yes");
    row.yes = style::colored_button_text(toolkit, spec.yes, tone, ImVec2(available, 40.0f));
    ImGui::PopID();
  }
  if (row.yes.clicked) answer = DialogAnswer::Yes;
  return row;
}

}  // namespace vorn::dialog
