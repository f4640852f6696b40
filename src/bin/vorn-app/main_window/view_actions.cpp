// The lower half of the body: the mode choices and the close-programs check box, the selection
// line, the delete button, the busy spinner, the log header and the log, and the "clear" and
// "all" controls of the target list.
#include <algorithm>
#include <cmath>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "main_window/view.h"
#include "main_window/view_logic.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::view {

namespace {

using style::colour::weak_text;

// One choice of the mode selector: the mode it sets and its label in both languages, picked by tr
// when it is drawn.
struct ModeChoice {
  app::RemovalMode mode;
  const char* english;
  const char* russian;
};
// The order here is the order the choices are drawn in, and each mode appears once, so the mode's
// number is a unique ID for its choice.
constexpr ModeChoice mode_choices[] = {
    {app::RemovalMode::RecycleBin, "recycle if possible", "корзина, если возможно"},
    {app::RemovalMode::AtNextReboot, "at next reboot", "при перезагрузке"},
    {app::RemovalMode::Permanent, "permanent", "безвозвратно"},
};

// One choice: a marker at 11 points and the label at 13, both in the monospace family, as one
// frameless button.
bool mode_choice(gui::Toolkit& toolkit, const ModeChoice& choice, bool selected) {
  const gui::Visuals& v = toolkit.style().visuals;
  const ImU32 own = mode_colour(v, choice.mode);
  // The filled circle marks the selected choice and the hollow one the others; the trailing space
  // keeps the label clear of the marker.
  const char* marker = selected ? "\u25CF " : "\u25CB ";
  const char* text = tr(choice.english, choice.russian);
  const gui::FontId marker_font = mono_font(11.0f);
  const gui::FontId label_font = mono_font(13.0f);
  // The area is the marker's width plus the label's, so the click target covers exactly the two
  // texts and no frame padding.
  const float marker_width = frameless_width(toolkit, marker, marker_font);
  const float width = marker_width + frameless_width(toolkit, text, label_font);
  const float height = toolkit.style().spacing.interact_size.y;
  // All three areas are named "choice"; the mode's number scopes each one so their IDs do not
  // collide.
  ImGui::PushID(static_cast<int>(choice.mode));
  const gui::Response r = gui::interact_area("choice", ImVec2(width, height));
  ImGui::PopID();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const float y = r.rect.GetCenter().y;
  gui::paint_text(toolkit, painter, ImVec2(r.rect.Min.x, y), gui::Align::Min, gui::Align::Center, marker, marker_font,
                  selected ? own : weak_text(v));
  // The label takes the mode's own colour when selected, strong text when hovered, ordinary text
  // otherwise; the marker does not react to hover.
  const ImU32 label_colour = selected ? own : r.hovered ? style::colour::strong_text(v) : style::colour::ordinary_text(v);
  gui::paint_text(toolkit, painter, ImVec2(r.rect.Min.x + marker_width, y), gui::Align::Min, gui::Align::Center, text,
                  label_font, label_colour);
  // Only the click is returned; the caller decides whether it changes the mode.
  return r.clicked;
}

// Gives the row each choice's width before drawing it, then sets mode through the reference on a
// click, so the new choice is already drawn as selected by the choices after it in this pass.
void draw_mode_selector(gui::Toolkit& toolkit, app::RemovalMode& mode) {
  WrappingRow row;
  for (const auto& choice : mode_choices) {
    const char* text = tr(choice.english, choice.russian);
    row.next(frameless_width(toolkit, "\u25CF ", mono_font(11.0f)) + frameless_width(toolkit, text, mono_font(13.0f)));
    if (mode_choice(toolkit, choice, mode == choice.mode)) mode = choice.mode;
  }
}

// An empty log shows one placeholder line in the body font; otherwise each entry is one 11.5-point
// monospace label, in order.
void draw_log_lines(gui::Toolkit& toolkit, const std::vector<Text>& log) {
  const gui::Visuals& v = toolkit.style().visuals;
  if (log.empty()) {
    gui::label(toolkit, tr("Operations will appear here.", "Здесь появится отчёт о действиях."), body_font(), weak_text(v));
    return;
  }
  for (const auto& line : log) gui::label(toolkit, line, mono_font(11.5f), style::colour::ordinary_text(v));
  // Scrolled to its end, the area shows the last line's descenders too.
  gui::extend_below_last_item(std::ceil(gui::ink_below_row(toolkit, mono_font(11.5f))));
}

// Selects every selectable target when one of them is not selected, else unselects all.
void select_all_or_none(app::MainApp& app) {
  // n is the smaller of the two sizes, so every index below it is valid in both the targets and
  // their flags.
  const size_t n = std::min(app.targets.size(), app.target_flags.size());
  // A target that carries a refusal can never be selected.
  auto selectable = [&](size_t i) { return !app.targets[i].refusal; };
  bool some_unselected = false;
  // First pass: is any selectable target still unselected?
  for (size_t i = 0; i < n; ++i) some_unselected |= selectable(i) && !app.target_flags[i].selected;
  // Second pass sets every flag at once. With three selectable targets and one selected,
  // some_unselected is true and all three become selected; pressed again, none is unselected and
  // all are cleared. Refused targets always end up unselected.
  for (size_t i = 0; i < n; ++i) app.target_flags[i].selected = some_unselected && selectable(i);
}

}  // namespace

// Recycle bin uses the accent colour, next reboot the warning colour, permanent the error colour.
ImU32 mode_colour(const gui::Visuals& v, app::RemovalMode mode) {
  switch (mode) {
    case app::RemovalMode::RecycleBin: return style::colour::accent(v);
    case app::RemovalMode::AtNextReboot: return style::colour::warn(v);
    case app::RemovalMode::Permanent: return style::colour::error(v);
  }
  // A value outside the three cases falls back to the accent colour.
  return style::colour::accent(v);
}

// The scope disables both the mode choices and the check box for the whole function unless the app
// is idle.
void draw_mode_row(gui::Toolkit& toolkit, bool idle, app::RemovalMode& mode, bool& close_programs) {
  DisabledScope disabled(!idle);
  draw_mode_selector(toolkit, mode);
  gui::add_space(4.0f);
  checkbox(toolkit, "close-programs", tr("close programs holding files", "закрывать программы, держащие файлы"),
           close_programs);
  // The tooltip belongs to the check box, the item drawn just before it.
  hover_text(toolkit, tr("Requests a normal close, not a forced kill. Save your work first.",
                         "Запрашивает штатное закрытие, без принудительного завершения. Сохраните работу."));
}

// Two labels in one wrapping row: the count with the total size in the body font, then the issue
// count smaller and in the weak colour. Neither label wraps, so a narrow window moves the issue
// count whole to the next line.
void draw_selection_line(gui::Toolkit& toolkit, const app::SelectionStats& totals) {
  const gui::Visuals& v = toolkit.style().visuals;
  WrappingRow row;
  const Text selected = format(tr("Selected: {} · {}", "Выбрано: {} · {}"), totals.count, format_size(totals.bytes));
  const Text issues = format(tr("issues: {}", "проблем: {}"), totals.issues);
  row.next(frameless_width(toolkit, selected, body_font()));
  gui::label(toolkit, selected, body_font(), style::colour::ordinary_text(v), gui::Wrap::None);
  row.next(frameless_width(toolkit, issues, body_font(11.5f)));
  gui::label(toolkit, issues, body_font(11.5f), weak_text(v), gui::Wrap::None);
}

// The button spans the available width at 44 points high and takes the mode's colour; the response
// is returned so the caller checks the click.
gui::Response draw_delete_button(gui::Toolkit& toolkit, bool enabled, ImU32 colour) {
  DisabledScope disabled(!enabled);
  return style::colored_button_text(toolkit, tr("\u25B6 DELETE SELECTED", "\u25B6 УДАЛИТЬ ВЫБРАННОЕ"), colour,
                                    ImVec2(ImGui::GetContentRegionAvail().x, 44.0f));
}

// One row of spinner, status text and stop button, then, while a run is in flight, a line of
// counts and the target at hand.
void draw_busy_status(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::Visuals& v = toolkit.style().visuals;
  const float s = toolkit.style().spacing.interact_size.y;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The dummy reserves an s-by-s square; the spinner is painted by hand around its centre, taken
  // from the screen position before the dummy.
  ImGui::Dummy(ImVec2(s, s));
  if (ImGui::IsItemVisible()) {
    // About fifteen frames a second while the spinner can be seen, and none once it cannot;
    // these frames are also the ones that show the run's counts.
    toolkit.request_repaint_after(std::chrono::milliseconds(66));
    // A radius of s/2 − 2 keeps the 3-point stroke inside the square: with s = 24 the centre is 12
    // points in and the radius is 10.
    const auto points = app::spinner_points(ImGui::GetTime(), at.x + s / 2, at.y + s / 2, s / 2 - 2);
    ImVec2 line[20];
    for (int i = 0; i < 20; ++i) line[i] = ImVec2(points[i][0], points[i][1]);
    ImGui::GetWindowDrawList()->AddPolyline(line, 20, gui::draw_color(style::colour::strong_text(v)), 0, 3.0f);
  }
  ImGui::SameLine();
  const float row_top = ImGui::GetCursorPosY();
  // Lowers the text by half the gap between the row and a 13-point line: with s = 24 that is 5.5
  // points.
  ImGui::SetCursorPosY(row_top + (s - 13.0f) / 2.0f);
  const bool scanning = std::holds_alternative<app::state::Scanning>(app.state);
  const bool stopping = app::stop_requested(app);
  // Stopping takes precedence over scanning; any other busy state reads as removing.
  const char* text = stopping   ? tr("Stopping…", "Останавливаю…")
                     : scanning ? tr("Scanning…", "Сканирую…")
                                : tr("Removing… Keep the window open.", "Удаляю… Не закрывайте окно.");
  gui::label(toolkit, text, body_font(), style::colour::ordinary_text(v), gui::Wrap::None);
  ImGui::SameLine();
  ImGui::SetCursorPosY(row_top);
  {
    // Once a stop has been requested the button is disabled, so the request is made once; the
    // cursor was put back at the row's top because the button is as tall as the row.
    DisabledScope disabled(stopping);
    if (gui::button(toolkit, tr("stop", "стоп"), ImVec2(0, 0), style::text_style(toolkit, gui::TextStyle::Button)).clicked)
      app::request_stop(app);
    hover_text(toolkit, tr("Stop after the object at hand (Esc)", "Остановить после текущего объекта (Esc)"));
  }
  // Without a run in flight only the spinner row is shown.
  if (!app.run) return;
  const app::RunInFlight& run = *app.run;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(gui::Clock::now() - run.started);
  const RunSignals& signals = *run.signals;
  // The counters are read with relaxed loads: they are only displayed and need no order with any
  // other data. A scan shows entries listed, a removal objects handled out of run.total.
  const Text counts =
      scanning ? app::scan_progress_line(signals.entries_listed.load(std::memory_order_relaxed), run.total, elapsed)
               : app::removal_progress_line(signals.objects_handled.load(std::memory_order_relaxed), run.total, elapsed);
  gui::label(toolkit, counts, mono_font(11.5f), style::colour::ordinary_text(v), gui::Wrap::None);
  // The target index is used only when it is below the run's target count.
  const std::size_t index = signals.target.load(std::memory_order_relaxed);
  if (index < run.targets.size()) {
    const Text target = app::target_at_hand_line(index, run.targets.size(), run.targets[index]);
    cut_label(toolkit, target, body_font(11.5f), weak_text(v));
    // The label may be cut to fit; the tooltip shows the whole path.
    hover_text(toolkit, run.targets[index]);
  }
}

// A down triangle when the log is open, a right triangle when it is closed; a click flips
// log_expanded.
void draw_log_header(gui::Toolkit& toolkit, const std::vector<Text>& log, bool& log_expanded) {
  const Text text = format("{} {}", log_expanded ? "\u25BE" : "\u25B8", tr("log", "журнал"));
  if (frameless_button(toolkit, text, ImVec2(0, 0), style::text_style(toolkit, gui::TextStyle::Button)).clicked)
    log_expanded = !log_expanded;
  // The entry count appears beside the header only when the log has entries, centred on the row
  // like the busy text, for an 11-point line.
  if (log.empty()) return;
  ImGui::SameLine();
  const float row = toolkit.style().spacing.interact_size.y;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row - 11.0f) / 2.0f);
  gui::label(toolkit, format("{}", log.size()), body_font(11.0f), weak_text(toolkit.style().visuals), gui::Wrap::None);
}

// The log scrolls inside a fixed 160-point-high area.
void draw_log_scroll(gui::Toolkit& toolkit, const std::vector<Text>& log) {
  style::with_scroll_colours(toolkit, style::ScrollArea{"log-scroll", ImVec2(0.0f, 160.0f), 0}, [&] {
    // While the view is at the end it stays there as lines are added.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    draw_log_lines(toolkit, log);
    // at_end was read before this pass's lines were laid out, with one point of slack for
    // rounding; scrolling to the cursor after the last line with ratio 1 puts that line at the
    // bottom edge.
    if (at_end) ImGui::SetScrollHereY(1.0f);
  });
}

// Reads the rectangle of the last item drawn, so it must be called right after the targets header,
// and puts "clear" and "all" on the header's line at the right edge.
void draw_list_tools(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::FontId font = style::text_style(toolkit, gui::TextStyle::Button);
  const char* clear = tr("clear", "очистить");
  const char* all = tr("all", "все");
  // The buttons' text sits on the header's line: the taller buttons reach above and below it.
  const float header_top = ImGui::GetItemRectMin().y;
  const float header_height = ImGui::GetItemRectSize().y;
  ImGui::SameLine();
  const float right = row_right_edge();
  const float spacing = toolkit.style().spacing.item_spacing.x;
  // Raises the buttons by half the difference in height: with an interact height of 24 and a
  // header 16 high, they start 4 points above the header.
  const float top = header_top - (toolkit.style().spacing.interact_size.y - header_height) / 2.0f;
  const float clear_width = frameless_width(toolkit, clear, font);
  const float all_width = frameless_width(toolkit, all, font);
  auto enabled = [&] { return std::holds_alternative<app::state::Idle>(app.state) && !app.targets.empty(); };

  // Right to left: "clear" at the right edge first, then "all" before it, so a click on
  // "clear" has already disabled "all" when it is drawn.
  const float row_left = ImGui::GetCursorScreenPos().x;
  // The max keeps the button from starting left of where the row already ends when the window is
  // narrow.
  ImGui::SetCursorScreenPos(ImVec2(std::max(row_left, right - clear_width), top));
  bool clicked = false;
  {
    DisabledScope disabled(!enabled());
    clicked = frameless_button(toolkit, clear, ImVec2(clear_width, 0), font).clicked;
  }
  if (clicked) {
    // Targets and their flags are cleared together so their indexes stay matched; the notice goes
    // too.
    app.targets.clear();
    app.target_flags.clear();
    app.notice.reset();
  }
  ImGui::SameLine();
  // "all" ends one item spacing before the left edge of "clear".
  ImGui::SetCursorScreenPos(ImVec2(std::max(row_left, right - clear_width - spacing - all_width), top));
  {
    DisabledScope disabled(!enabled());
    clicked = frameless_button(toolkit, all, ImVec2(all_width, 0), font).clicked;
  }
  if (clicked) select_all_or_none(app);
}

}  // namespace vorn::view
