/*
 * Runs the message dialog in three steps. measure_dialog lays it out in a hidden toolkit to learn
 * its heights. fit_dialog turns those heights into a window height and a DialogShape, which may
 * cut the heading or foot and may scroll the body lines. run_dialog then opens a native window
 * whose DialogApp draws the same layout every frame. dialog_layout serves both measuring and
 * drawing, so what is measured is what is shown, and it reports mouse answers. draw_dialog adds
 * keyboard handling, stores the answer in the shared cell and closes the window. run_dialog turns
 * that cell into the exit code.
 */
#include "dialog.h"

#include <algorithm>
#include <cmath>

#include "icon.h"
#include "shell/native.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::dialog {

namespace {

ImU32 tone_colour(const gui::Visuals& v, DialogTone tone) {
  return tone == DialogTone::Error ? style::colour::error(v) : style::colour::warn(v);
}

// A text wrapped in full, or on one line cut with an ellipsis, whole in its hover text.
void text_block(gui::Toolkit& toolkit, std::string_view text, const gui::FontId& font, ImU32 colour, bool cut) {
  if (!cut) {
    gui::label(toolkit, text, font, colour);
    return;
  }
  // A cut line shows the text up to its first line break; the ellipsis says there is more.
  const std::size_t end = text.find('\n');
  // Text with no line break is shown as is, with no ellipsis.
  const Text shown = end == std::string_view::npos ? Text(text) : Text(text.substr(0, end)) + "\u2026";
  view::cut_label(toolkit, shown, font, colour);
  view::hover_text(toolkit, text);
}

void draw_body_lines(gui::Toolkit& toolkit, const std::vector<Text>& lines, ImU32 colour) {
  for (const auto& line : lines)
    gui::label(toolkit, line, gui::FontId{gui::family_monospace, 11.5f}, colour, gui::Wrap::AnyCharacter);
}

}  // namespace

// None maps to 1 like No, so closing without answering counts as declining.
int exit_code_of(DialogAnswer answer) { return answer == DialogAnswer::Yes ? 0 : 1; }

DialogFit fit_dialog(const DialogMeasure& m, std::optional<float> work_height) {
  DialogFit fit{m.content + height_allowance, {}};
  // With no known work area, or when the content fits, the shape stays default and nothing is cut
  // or scrolled.
  if (!work_height || fit.window_height <= *work_height) return fit;
  // Rounded down so the window is never a fraction taller than the work area.
  const float budget = std::floor(*work_height) - height_allowance;
  // Everything in the content except the body lines.
  float rest = m.content - m.lines;
  const float least = std::min(m.lines, least_lines_view);
  // The heading gives way before the foot, and only when it spans more than one row.
  if (rest + least > budget && m.head > m.head_row) {
    fit.shape.cut_head = true;
    rest -= m.head - m.head_row;
  }
  if (rest + least > budget && m.foot > m.foot_row) {
    fit.shape.cut_foot = true;
    rest -= m.foot - m.foot_row;
  }
  // A scroll area of no height would take all the room there is.
  if (m.lines > 0.0f && rest + m.lines > budget) fit.shape.lines_view = std::max(budget - rest, 1.0f);
  // The min caps the window at the work area even when the parts that cannot give way still exceed
  // the budget.
  fit.window_height = std::min(rest + fit.shape.lines_view.value_or(m.lines), budget) + height_allowance;
  return fit;
}

void measure_pass(gui::Toolkit& toolkit, const DialogSpec& spec, DialogMeasure& measure) {
  // Each pass overwrites the whole measure, so the last pass decides the result.
  measure = dialog_layout(toolkit, spec).measure;
}

// Same scale, fonts, theme and zoom as the real window, so the measured heights match what will be
// drawn.
DialogMeasure measure_dialog(const DialogSpec& spec, float native_pixels_per_point) {
  gui::Toolkit measuring(native_pixels_per_point);
  style::install_fonts(measuring);
  style::apply_theme(measuring, true);
  style::ensure_dialog_zoom(measuring);
  DialogMeasure measure;
  std::deque<gui::InputEvent> no_input;
  // The screen is very tall, so no height limit changes the layout; there is no input, so no
  // button reacts.
  for (int pass = 0; pass < measuring_passes; ++pass)
    measuring.run_pass(measuring_screen, no_input, 1.0f / 60.0f, [&] { measure_pass(measuring, spec, measure); });
  return measure;
}

int run_dialog(const std::optional<DialogSpec>& spec) {
  // Arguments that did not parse give exit code 2 without opening anything.
  if (!spec) return 2;
  const DialogMeasure measure = measure_dialog(*spec, gui::primary_monitor_scale());
  // The height without any work area, used as the initial inner size until the work area is known.
  DialogFit fit = fit_dialog(measure, std::nullopt);

  gui::WindowOptions window;
  window.title = L"VORN";
  window.decorations = false;
  window.resizable = false;
  window.inner_size = ImVec2(window_width, fit.window_height);
  window.zoom = style::zoom_factor;
  // Fitted to the work area of the monitor it opens on, in which the shell then centres it.
  window.fit_to_work_area = [&](ImVec2 work_area) {
    // Writes into the same fit that the creation callback below passes to the app.
    fit = fit_dialog(measure, work_area.y);
    return ImVec2(window_width, fit.window_height);
  };
  window.icon = app::load_window_icon();
  gui::ShellOptions shell;
  shell.centered = true;

  // Shared between this function and the app; it stays None when the window closes any other way,
  // which gives exit code 1.
  auto answer = std::make_shared<DialogAnswer>(DialogAnswer::None);
  const auto shown = gui::run_native("VORN", window, shell, [&](gui::CreationContext& context) {
    return create_dialog_app(context, *spec, answer, fit);
  });
  // The window could not be shown, so the answer has no meaning.
  if (!shown) return 2;
  return exit_code_of(*answer);
}

std::unique_ptr<DialogApp> create_dialog_app(gui::CreationContext& context, DialogSpec spec, AnswerCell answer,
                                             const DialogFit& fit) {
  style::install_fonts(context.toolkit);
  style::apply_theme(context.toolkit, true);
  return std::make_unique<DialogApp>(std::move(spec), std::move(answer), fit);
}

void DialogApp::paint_frame(gui::Toolkit& toolkit, gui::Frame&) { draw_dialog(*this, toolkit); }

void draw_dialog(DialogApp& app, gui::Toolkit& toolkit) {
  // After a zoom change the window is set back to its fitted height.
  if (style::ensure_dialog_zoom(toolkit)) toolkit.send(gui::command::InnerSize{ImVec2(window_width, app.window_height)});
  ++app.frame_counter;
  // Asks for a second frame even without input, so that the recentring on frame 2 happens.
  if (app.frame_counter == 1) toolkit.request_repaint();
  // The shell opened it centred already; this keeps it there should the first frame have
  // resized it.
  if (app.frame_counter == 2) toolkit.send(gui::command::CentreInWorkArea{});
  // The keyboard is on a button from the first frame: Tab and the arrows move it, Enter and
  // Space press it, Escape declines.
  const gui::KeyPresses keys = gui::read_key_presses();
  // One button when there is no "no" text, two otherwise.
  const gui::ButtonRowKeys row = gui::move_button_focus(app.spec.no ? 2 : 1, app.focus, keys);
  app.focus = row.focus;
  const Layout layout = dialog_layout(toolkit, app.spec, app.shape, app.focus);
  // Mouse answers come from the layout; Escape overrides them, and otherwise a key press on the
  // focused button sets the answer.
  DialogAnswer answer = layout.answer;
  if (keys.decline)
    answer = DialogAnswer::No;
  else if (row.pressed)
    answer = answer_of_button(app.spec, *row.pressed);
  // Without an answer the dialog stays open for the next frame.
  if (answer == DialogAnswer::None) return;
  *app.answer = answer;
  toolkit.send(gui::command::Close{});
}

DialogAnswer answer_of_button(const DialogSpec& spec, int position) {
  // Position 0 is "no" only in a two-button row; every other case is "yes".
  return spec.no && position == 0 ? DialogAnswer::No : DialogAnswer::Yes;
}

Layout dialog_layout(gui::Toolkit& toolkit, const DialogSpec& spec, const DialogShape& shape, std::optional<int> focus) {
  Layout layout;
  const gui::Visuals& v = toolkit.style().visuals;
  view::titlebar_panel(toolkit, view::title_bar_height,
                       gui::FrameStyle{style::colour::window_background(v), {14, 14, 0, 0}, {}},
                       [&] { draw_dialog_title_bar(toolkit, layout.answer); });
  gui::central_panel(toolkit, "dialog-body", gui::FrameStyle{style::colour::panel_background(v), {26, 26, 18, 18}, {}},
                     [&] { draw_dialog_body(toolkit, spec, shape, layout.answer, layout.measure, focus); });
  return layout;
}

void draw_dialog_title_bar(gui::Toolkit& toolkit, DialogAnswer& answer) {
  const gui::Style& style = toolkit.style();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, style.spacing.item_spacing.y));
  const float row_top = ImGui::GetCursorPosY();
  const float available = ImGui::GetContentRegionAvail().x;
  // The drag area fills the row except 40 points kept for the close button.
  const gui::Response drag = gui::interact_area("drag", ImVec2(std::max(available - 40.0f, 0.0f), view::title_bar_height));
  view::paint_credit(toolkit, *ImGui::GetWindowDrawList(), ImVec2(drag.rect.Min.x, drag.rect.GetCenter().y),
                     gui::FontId{"title", 13.0f}, style::colour::weak_text(style.visuals));
  if (drag.drag_started) toolkit.send(gui::command::StartDrag{});
  ImGui::SameLine(0.0f, 0.0f);
  // Centres the 38-point-high button in the title bar's height.
  ImGui::SetCursorPosY(row_top + (view::title_bar_height - 38.0f) / 2.0f);
  gui::ButtonLook frameless;
  frameless.frame = false;
  // The × counts as declining, the same as the "no" button.
  if (gui::button(toolkit, "\u00D7", ImVec2(40.0f, 38.0f), style::text_style(toolkit, gui::TextStyle::Button), frameless)
          .clicked)
    answer = DialogAnswer::No;
  ImGui::PopStyleVar();
}

void draw_dialog_body(gui::Toolkit& toolkit, const DialogSpec& spec, const DialogShape& shape, DialogAnswer& answer,
                      DialogMeasure& measure, std::optional<int> focus) {
  const gui::Visuals& v = toolkit.style().visuals;
  const ImU32 text = style::colour::ordinary_text(v);
  const ImU32 tone = tone_colour(v, spec.tone);
  // ImGui puts the cursor on a whole point after each row.
  const float spacing = toolkit.style().spacing.item_spacing.y;
  const gui::FontId head_font{gui::family_proportional, 14.0f};
  const gui::FontId foot_font{gui::family_proportional, 11.5f};
  // Rounded down like ImGui's cursor; for example, a size of 14 plus spacing of 4.5 gives 18.
  measure.head_row = std::floor(head_font.size + spacing);
  measure.foot_row = std::floor(foot_font.size + spacing);
  const float top = ImGui::GetCursorPosY();
  text_block(toolkit, spec.head, head_font, text, shape.cut_head);
  // Includes the spacing after the heading, because the cursor has already moved past it.
  measure.head = ImGui::GetCursorPosY() - top;
  if (!spec.lines.empty()) {
    gui::add_space(6.0f);
    style::dashed_separator(toolkit);
    gui::add_space(6.0f);
    const float lines_top = ImGui::GetCursorPosY();
    // The scrolled lines take their room with the spacing after it, as the lines shown whole do.
    if (shape.lines_view)
      style::with_scroll_colours(toolkit,
                                 style::ScrollArea{"lines", ImVec2(0.0f, std::max(*shape.lines_view - spacing, 1.0f)), 0},
                                 [&] { draw_body_lines(toolkit, spec.lines, text); });
    else
      draw_body_lines(toolkit, spec.lines, text);
    // While measuring, the shape is default, so this is the full height of the lines rather than a
    // scrolled view.
    measure.lines = ImGui::GetCursorPosY() - lines_top;
  }
  if (!spec.foot.empty()) {
    gui::add_space(8.0f);
    const float foot_top = ImGui::GetCursorPosY();
    text_block(toolkit, spec.foot, foot_font, tone, shape.cut_foot);
    measure.foot = ImGui::GetCursorPosY() - foot_top;
  }
  gui::add_space(14.0f);
  draw_dialog_buttons(toolkit, spec, answer, tone, focus);
  // Runs from the heading's top to below the button row, which is what fit_dialog adds the
  // allowance to.
  measure.content = ImGui::GetCursorPosY() - top;
}

ButtonRow draw_dialog_buttons(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, ImU32 tone,
                              std::optional<int> focus) {
  ButtonRow row;
  const float available = ImGui::GetContentRegionAvail().x;
  const gui::FontId font = style::text_style(toolkit, gui::TextStyle::Button);
  if (spec.no) {
    // Two equal halves with 8 points between them.
    const float width = (available - 8.0f) * 0.5f;
    // Separate ID scopes keep the two buttons' widget IDs apart even if their labels are the same.
    ImGui::PushID("no");
    gui::ButtonLook look;
    look.focused = focus == 0;
    row.no = gui::button(toolkit, *spec.no, ImVec2(width, 40.0f), font, look);
    ImGui::PopID();
    if (row.no->clicked) answer = DialogAnswer::No;
    ImGui::SameLine();
    ImGui::PushID("yes");
    // The confirming button is drawn in the tone colour: the error colour for errors, the warning
    // colour otherwise.
    row.yes = style::colored_button_text(toolkit, spec.yes, tone, ImVec2(width, 40.0f), focus == 1);
    ImGui::PopID();
  } else {
    ImGui::PushID("yes");
    row.yes = style::colored_button_text(toolkit, spec.yes, tone, ImVec2(available, 40.0f), focus == 0);
    ImGui::PopID();
  }
  // Checked for both layouts, since "yes" is present in each.
  if (row.yes.clicked) answer = DialogAnswer::Yes;
  return row;
}

}  // namespace vorn::dialog
