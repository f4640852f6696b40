/*
 * Draws the main column from top to bottom: the wordmark, the path field with its pickers, the
 * target list, the mode row and its explanation, the selection line, the preview and delete
 * buttons, then the busy status, the notice and the log. Each pass reads the heights the column
 * measured in the pass before from ImGui's state storage and asks fit_column whether to drop the
 * wordmark, halve the spaces, or put the list in a scroll area of a fixed height. It then stores
 * the new heights and asks for one more pass when any of them moved by more than half a point. A
 * click on delete only switches the state to the confirm modal, while preview starts a dry run at
 * once.
 */
#include <algorithm>
#include <cmath>

#include "engine/base/language.h"
#include "main_window/pickers.h"
#include "main_window/run_control.h"
#include "main_window/view.h"
#include "main_window/view_logic.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::view {

namespace {

// The product's wordmark: VORN in slanted, three-dimensional outline letters.
constexpr const char* WORDMARK =
    "\n"
    R"( __  __    _____     ____      __  __)" "\n"
    R"(/\ \/\ \  /\  __`\  /\  _`\   /\ \/\ \)" "\n"
    R"(\ \ \ \ \ \ \ \/\ \ \ \ \L\ \ \ \ `\\ \)" "\n"
    R"( \ \ \ \ \ \ \ \ \ \ \ \ ,  /  \ \ , ` \)" "\n"
    R"(  \ \ \_/ \ \ \ \_\ \ \ \ \\ \  \ \ \`\ \)" "\n"
    R"(   \ `\___/  \ \_____\ \ \_\ \_\ \ \_\ \_\)" "\n"
    R"(    `\/__/    \/_____/  \/_/\/ /  \/_/\/_/)" "\n";

using style::colour::weak_text;

// Item spacing is zero while the lines are drawn, so the rows of the art touch and join; the pop
// restores the spacing for everything after.
void draw_wordmark_lines(gui::Toolkit& toolkit, const std::vector<std::string_view>& lines, float size) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  for (auto line : lines) gui::label(toolkit, line, mono_font(size), weak_text(toolkit.style().visuals), gui::Wrap::None);
  ImGui::PopStyleVar();
}

// Measures one line without wrapping at the given size, falling back to the current ImGui font
// when the toolkit has none for that id.
ImVec2 text_size(gui::Toolkit& toolkit, std::string_view text, float size) {
  ImFont* font = toolkit.font(mono_font(size));
  if (!font) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// NaN widths are skipped so that one bad measure cannot spoil the maximum; an empty list of lines
// gives 0.
float widest_line(gui::Toolkit& toolkit, const std::vector<std::string_view>& lines, float size) {
  float widest = 0.0f;
  for (auto line : lines) {
    const float w = text_size(toolkit, line, size).x;
    if (!std::isnan(w)) widest = std::max(widest, w);
  }
  return widest;
}

// Centres an item of this width in the available width.
void centre_next(float width) {
  // When the item is as wide as the space or wider, the cursor is left alone and the item starts
  // at the left.
  const float avail = ImGui::GetContentRegionAvail().x;
  if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2.0f);
}

void draw_path_input(gui::Toolkit& toolkit, Text& path_input, bool& submitted) {
  const float spacing = toolkit.style().spacing.item_spacing.x;
  // The field takes what the 104-point add button and one spacing leave, never less than 40: with
  // 500 points available and a spacing of 8 it is 388 wide.
  const float field_width = std::max(ImGui::GetContentRegionAvail().x - 104.0f - spacing, 40.0f);
  const gui::FontId field_font{"field", 13.0f};
  // Typed or pasted text of any script shows from the pass after it arrives.
  toolkit.note_text(path_input);
  toolkit.push_font(field_font);
  // Vertical padding of (40 − 13) / 2 = 13.5 points makes the field 40 high, the same as the add
  // button beside it.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, (40.0f - field_font.size) / 2.0f));
  ImGui::SetNextItemWidth(field_width);
  const std::string hint = tr("C:\\path\\to\\stubborn-folder", "C:\\путь\\к\\сложной-папке");
  // The buffer is the string's own storage, capacity plus the terminator; when the text outgrows
  // it, the callback resizes the string and points ImGui at the new storage.
  ImGui::InputTextWithHint(
      "##path", hint.c_str(), path_input.data(), path_input.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
      [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
          auto* text = static_cast<Text*>(data->UserData);
          // The string is resized to the text's length before its storage is handed back, so
          // path_input always holds exactly the edited text.
          text->resize(static_cast<size_t>(data->BufTextLen));
          data->Buf = text->data();
        }
        return 0;
      },
      &path_input);
  // Enter counts only in the pass where the field loses focus and Enter went down, ignoring key
  // repeat.
  const bool enter = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  ImGui::PopStyleVar();
  toolkit.pop_font();

  ImGui::SameLine();
  bool clicked = false;
  {
    // The add button stays disabled while the field holds nothing but white space.
    DisabledScope disabled(!app::field_has_text(path_input));
    clicked = gui::button(toolkit, tr("add", "добавить"), ImVec2(104.0f, 40.0f),
                          style::text_style(toolkit, gui::TextStyle::Button))
                  .clicked;
  }
  // submitted is written on every pass; the caller acts on it after the whole row is drawn.
  submitted = clicked || enter;
}

// Each button's width in the wrapping row is its text plus padding on both sides.
void draw_pickers(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::FontId button_font = style::text_style(toolkit, gui::TextStyle::Button);
  WrappingRow row;
  const char* folder = tr("folder…", "папка…");
  const char* files = tr("files…", "файлы…");
  // Button padding on both sides is added to the text width for the row's measure.
  const float padding = toolkit.style().spacing.button_padding.x * 2;
  {
    // One picker at a time; the window goes on working while it is open.
    DisabledScope disabled(app.picker.open);
    row.next(frameless_width(toolkit, folder, button_font) + padding);
    if (gui::button(toolkit, folder, ImVec2(0, 0), button_font).clicked)
      app::open_picker(app, toolkit, app::PickerKind::Folder);
    row.next(frameless_width(toolkit, files, button_font) + padding);
    if (gui::button(toolkit, files, ImVec2(0, 0), button_font).clicked)
      app::open_picker(app, toolkit, app::PickerKind::Files);
  }
  const char* hint = tr("or drop them into this window", "или перетащите их в окно");
  row.next(frameless_width(toolkit, hint, body_font(11.5f)));
  // Lowers the hint to the buttons' text line.
  ImGui::AlignTextToFramePadding();
  gui::label(toolkit, hint, body_font(11.5f), weak_text(toolkit.style().visuals), gui::Wrap::None);
}

// The field text is trimmed and unquoted first; nothing happens when it is empty or the app is not
// idle, and the field is cleared only after the path is handed on.
void submit_path(app::MainApp& app, gui::Toolkit& toolkit) {
  auto path = app::submitted_path(app.path_input);
  if (!path || !std::holds_alternative<app::state::Idle>(app.state)) return;
  app::add_paths(app, toolkit, {text_to_wide(*path)});
  app.path_input.clear();
}

// The explanation under the mode row, by mode.
void draw_mode_explanation(gui::Toolkit& toolkit, app::RemovalMode mode, const app::SelectionStats& totals) {
  // The text and its colour follow the mode's risk: weak text for a recycle bin run that can
  // recycle everything, warning when some targets cannot be recycled or when deleting at reboot,
  // error for permanent.
  const gui::Visuals& v = toolkit.style().visuals;
  Text text;
  ImU32 colour = 0;
  switch (mode) {
    case app::RemovalMode::RecycleBin:
      // not_recyclable counts the selected targets that would be deleted permanently even in
      // recycle bin mode.
      if (totals.not_recyclable == 0) {
        text = tr("The plan will be shown again before deletion.", "Перед удалением ещё раз покажу выбранные цели.");
        colour = weak_text(v);
      } else {
        text = format(tr("Cannot be recycled: {} target(s). These will be deleted permanently.",
                         "Не попадут в Корзину: {} целей. Они будут удалены навсегда."),
                      totals.not_recyclable);
        colour = style::colour::warn(v);
      }
      break;
    case app::RemovalMode::AtNextReboot:
      text = tr("Objects will be deleted at the next Windows restart. Nothing changes until then.",
                "Объекты будут удалены при следующей перезагрузке Windows. До неё ничего не меняется.");
      colour = style::colour::warn(v);
      break;
    case app::RemovalMode::Permanent:
      text = tr("No Recycle Bin. This cannot be undone.", "Без Корзины. Отменить удаление нельзя.");
      colour = style::colour::error(v);
      break;
  }
  gui::label(toolkit, text, body_font(11.5f), colour);
}

}  // namespace

// The lines are split on the first call and kept; each view points into the string literal, which
// lives for the whole program. split_lines drops the leading newline, so the first line is art.
const std::vector<std::string_view>& wordmark_lines() {
  static const std::vector<std::string_view> lines = app::split_lines(WORDMARK);
  return lines;
}

// The whole body is one scroll area with a zero size, so it takes the rest of the window.
void draw_main_scroll(app::MainApp& app, gui::Toolkit& toolkit) {
  style::with_scroll_colours(toolkit, style::ScrollArea{"main-scroll", ImVec2(0, 0), 0},
                             [&] { draw_main_body(app, toolkit); });
}

// The size is found once and kept in the current ID scope's storage, keyed by the available width.
void draw_wordmark(gui::Toolkit& toolkit) {
  const auto& lines = wordmark_lines();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("wordmark-size-width");
  const ImGuiID size_key = ImGui::GetID("wordmark-size");
  float size = memory.GetFloat(size_key, 0.0f);
  // A zero size means none has been found yet; a different available width means the old size may
  // not fit any more.
  if (size == 0.0f || memory.GetFloat(width_key, NAN) != avail) {
    size = app::fit_wordmark_size(avail, [&](float s) { return widest_line(toolkit, lines, s); });
    memory.SetFloat(width_key, avail);
    memory.SetFloat(size_key, size);
  }
  // Two points of slack keep the widest line from being clipped by the child window.
  const float block_width = widest_line(toolkit, lines, size) + 2.0f;
  // A full block glyph gives the height of one row at this size.
  const float row_height = text_size(toolkit, "\u2588", size).y;
  centre_next(block_width);
  // The child window is exactly as high as the rows and never scrolls, so the art cannot shift.
  ImGui::BeginChild("wordmark", ImVec2(block_width, row_height * static_cast<float>(lines.size())), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  draw_wordmark_lines(toolkit, lines, size);
  ImGui::EndChild();
  gui::add_space(4.0f);
  const char* tagline = tr("stubborn files, clean folders", "сложные файлы. чистые папки.");
  centre_next(frameless_width(toolkit, tagline, body_font(11.0f)));
  gui::label(toolkit, tagline, body_font(11.0f), weak_text(toolkit.style().visuals), gui::Wrap::None);
}

void draw_input_row(app::MainApp& app, gui::Toolkit& toolkit, bool idle, bool& submitted) {
  DisabledScope disabled(!idle);
  draw_path_input(toolkit, app.path_input, submitted);
  draw_pickers(app, toolkit);
}

void draw_empty_state(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::Visuals& v = toolkit.style().visuals;
  // Files hovering over the window mean a drag is in progress; the frame then takes the accent
  // colour.
  const bool dragging = !toolkit.window().hovered_files.empty();
  FrameLook look;
  look.stroke = {1.0f, dragging ? style::colour::accent(v) : style::colour::border(v)};
  look.margin = {18.0f, 18.0f, 16.0f, 16.0f};
  framed(look, true, [&] {
    const bool scanning = std::holds_alternative<app::state::Scanning>(app.state);
    // An ellipsis replaces the plus sign while a scan runs.
    const char* symbol = scanning ? "\u2026" : "[ + ]";
    const char* drop = tr("Drop files or folders here", "Перетащите сюда файлы или папки");
    const char* choose = tr("Choose exactly what to remove. Nothing is deleted on drop.",
                            "Выберите, что удалить. Перетаскивание ничего не удаляет.");
    centre_next(frameless_width(toolkit, symbol, body_font(22.0f)));
    gui::label(toolkit, symbol, body_font(22.0f), style::colour::accent(v), gui::Wrap::None);
    centre_next(frameless_width(toolkit, drop, body_font()));
    gui::label(toolkit, drop, body_font(), style::colour::ordinary_text(v));
    centre_next(std::min(frameless_width(toolkit, choose, body_font(11.5f)), ImGui::GetContentRegionAvail().x));
    gui::label(toolkit, choose, body_font(11.5f), weak_text(v));
  });
}

namespace {

// What the column measured in the pass before, kept in the main scroll area's own memory.
struct MeasureKeys {
  // Each ID is hashed in the ID scope current when the keys are made, so they must be made inside
  // the main scroll area for the heights to land in its memory.
  ImGuiID wordmark = ImGui::GetID("column-wordmark");
  ImGuiID fixed = ImGui::GetID("column-fixed");
  ImGuiID list = ImGui::GetID("column-list");
  ImGuiID empty_list = ImGui::GetID("column-empty-list");
};

// A key never set reads as 0, so the first pass hands fit_column zero heights.
app::ColumnMeasure measured_before(const MeasureKeys& keys) {
  const ImGuiStorage& memory = *ImGui::GetStateStorage();
  return {memory.GetFloat(keys.wordmark), memory.GetFloat(keys.fixed), memory.GetFloat(keys.list),
          memory.GetFloat(keys.empty_list)};
}

// Keeps what this pass measured; a change is laid out in a pass of its own, which no input
// may come to bring.
void keep_measure(gui::Toolkit& toolkit, const MeasureKeys& keys, const app::ColumnMeasure& before,
                  const app::ColumnMeasure& now) {
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  // Half a point of slack keeps rounding from asking for a pass after every pass: 120.2 then 120.6
  // counts as no change.
  const auto changed = [](float a, float b) { return std::abs(a - b) > 0.5f; };
  if (changed(before.wordmark, now.wordmark) || changed(before.fixed, now.fixed) || changed(before.list, now.list) ||
      changed(before.empty_list, now.empty_list))
    toolkit.request_repaint();
  memory.SetFloat(keys.wordmark, now.wordmark);
  memory.SetFloat(keys.fixed, now.fixed);
  memory.SetFloat(keys.list, now.list);
  memory.SetFloat(keys.empty_list, now.empty_list);
}

// The cards, or the empty state, at their own height or in a scroll area of the height given;
// returns their own height.
float draw_target_list(app::MainApp& app, gui::Toolkit& toolkit, std::optional<float> height) {
  // The empty state and the cards are drawn one after the other.
  const auto draw = [&] {
    if (app.targets.empty()) draw_empty_state(app, toolkit);
    draw_target_cards(app, toolkit);
  };
  // With no height given the list lays out at full height, measured as the distance the cursor
  // moved.
  if (!height) {
    const float top = ImGui::GetCursorPosY();
    draw();
    return ImGui::GetCursorPosY() - top;
  }
  // own keeps the given height unless the area's body sets it to the cursor's end position inside
  // the area, the content's full height.
  float own = *height;
  style::with_scroll_colours(toolkit, style::ScrollArea{"target-list", ImVec2(0.0f, *height), 0}, [&] {
    draw();
    own = ImGui::GetCursorPosY();
  });
  return own;
}

}  // namespace

void draw_main_body(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::Visuals& v = toolkit.style().visuals;
  const bool idle = std::holds_alternative<app::state::Idle>(app.state);
  bool submitted = false;
  // A window too short for the whole column (a high display scale) keeps the actions in view.
  const MeasureKeys keys;
  const app::ColumnMeasure before = measured_before(keys);
  // The fit comes from the previous pass's heights and the window's height.
  const app::ColumnFit fit = app::fit_column(before, ImGui::GetWindowHeight());
  // now starts as the previous measures, so a section skipped this pass, such as a hidden
  // wordmark, keeps its last height and can be brought back once the window has room for it.
  app::ColumnMeasure now = before;

  const float top = ImGui::GetCursorPosY();
  if (fit.wordmark) {
    gui::add_space(2.0f);
    draw_wordmark(toolkit);
    gui::add_space(14.0f);
    // The wordmark's height includes the spaces above and below it.
    now.wordmark = ImGui::GetCursorPosY() - top;
  }
  // The spaces between the sections, halved where the window is shortest.
  const auto space = [&](float points) { gui::add_space(fit.tight ? points / 2.0f : points); };
  const float section_top = ImGui::GetCursorPosY();
  style::section_header(toolkit, tr("target", "цель"));
  draw_input_row(app, toolkit, idle, submitted);
  // A submission is handled right after the row that made it, so the list below already shows the
  // new target in this pass.
  if (submitted) submit_path(app, toolkit);
  space(16.0f);
  style::dashed_separator(toolkit);
  space(14.0f);

  draw_targets_header(app, toolkit);
  const float list_top = ImGui::GetCursorPosY();
  now.list = draw_target_list(app, toolkit, fit.list_height);
  // The empty list's height is updated only while the list is empty, so it is remembered after
  // targets are added.
  if (app.targets.empty()) now.empty_list = now.list;
  const float list_bottom = ImGui::GetCursorPosY();
  space(18.0f);

  const app::SelectionStats totals = app::selection_stats(app);
  // Preview and delete need the idle state and at least one selected target.
  const bool actions_enabled = idle && totals.count != 0;
  style::section_header(toolkit, tr("removal mode", "режим удаления"));
  draw_mode_row(toolkit, idle, app.mode, app.close_programs);
  space(8.0f);
  draw_mode_explanation(toolkit, app.mode, totals);
  space(12.0f);
  draw_selection_line(toolkit, totals);
  space(4.0f);
  {
    DisabledScope disabled(!actions_enabled);
    if (gui::button(toolkit, tr("preview — no deletion", "проверить — без удаления"), ImVec2(0, 0),
                    style::text_style(toolkit, gui::TextStyle::Button))
            .clicked) {
      // A preview uses the same options a deletion would, with dry_run set, and starts at once
      // without confirmation.
      RemovalOptions options = app::new_removal_options(app.close_programs, app.mode);
      options.dry_run = true;
      app::start_run(app, toolkit, options);
    }
  }
  space(6.0f);
  const bool delete_clicked = draw_delete_button(toolkit, actions_enabled, mode_colour(v, app.mode)).clicked;
  // Delete starts nothing here; the state becomes the confirm modal, which keeps the mode chosen
  // at the moment of the click.
  if (delete_clicked) app.state = app::state::Confirm{app.mode};
  // Fixed height is the part from the section header to the list plus the part from below the list
  // to here. When tight, the saving is added back so the stored figure is always the untight
  // height, which fit_column subtracts again. The busy row, notice and log are not counted.
  now.fixed = (list_top - section_top) + (ImGui::GetCursorPosY() - list_bottom) + (fit.tight ? app::tight_saving : 0.0f);
  keep_measure(toolkit, keys, before, now);
  // Skipped in the pass where delete was clicked, since the state has just been replaced.
  if (!delete_clicked && app::is_busy(app.state)) {
    gui::add_space(8.0f);
    draw_busy_status(app, toolkit);
  }
  if (app.notice) {
    gui::add_space(8.0f);
    gui::label(toolkit, *app.notice, body_font(),
               app.notice_is_error ? style::colour::error(v) : style::colour::accent(v));
  }
  gui::add_space(14.0f);
  draw_log_header(toolkit, app.log, app.log_expanded);
  // The log body is drawn only while expanded, inside a bordered frame with a 10-point margin.
  if (app.log_expanded) {
    FrameLook look;
    look.stroke = {1.0f, style::colour::border(v)};
    look.margin = {10.0f, 10.0f, 10.0f, 10.0f};
    framed(look, true, [&] { draw_log_scroll(toolkit, app.log); });
  }
}

}  // namespace vorn::view
