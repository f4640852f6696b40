// The target list: a header with the number of targets, then one card per target with its
// path, its refusal or its counts and badges, and on request its entry rows.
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

// Each row is placed at index × (this + item spacing), so a row's two lines must fit within this
// height or the rows overlap.
constexpr float entry_row_height = 46.0f;
// The entry area keeps this fixed height whatever the count.
constexpr float entry_list_height = 220.0f;

struct MethodBadge {
  const char* english;
  const char* russian;
  bool warn;
};

// A value outside the three cases falls back to the permanent badge with its warning.
MethodBadge method_badge(RemovalMethod method) {
  switch (method) {
    case RemovalMethod::RecycleBin: return {"recycle", "корзина", false};
    case RemovalMethod::Permanent: return {"permanent", "навсегда", true};
    case RemovalMethod::AtNextReboot: return {"at next reboot", "при перезагрузке", true};
  }
  return {"permanent", "навсегда", true};
}

const char* kind_word(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::File: return tr("file", "файл");
    case ObjectKind::Directory: return tr("folder", "папка");
    case ObjectKind::Link: return tr("link", "ссылка");
  }
  return "";
}

void draw_entry_line(gui::Toolkit& toolkit, const ScanEntry& entry) {
  const gui::Visuals& v = toolkit.style().visuals;
  // Shown as "kind / name", with the entry's full display path on hover.
  cut_label(toolkit, format("{} / {}", kind_word(entry.kind), entry.name), body_font(), style::colour::ordinary_text(v));
  hover_text(toolkit, wide_to_text(entry.display));
  const Text detail = app::entry_detail(entry);
  // The warn colour is kept for issues other than attribute ones.
  cut_label(toolkit, detail, body_font(11.0f),
            has_non_attribute_issue(entry.issues) ? style::colour::warn(v) : weak_text(v));
  hover_text(toolkit, detail);
}

void draw_entry_rows(gui::Toolkit& toolkit, const TargetSummary& target, app::RowRange rows, float pitch) {
  for (size_t i = rows.first; i < rows.end; ++i) {
    // Rows are placed absolutely: with a pitch of 50, row 7 starts at y 350.
    ImGui::SetCursorPosY(static_cast<float>(i) * pitch);
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    draw_entry_line(toolkit, target.entries[i]);
    ImGui::EndGroup();
    ImGui::PopID();
  }
}

void draw_entry_list(gui::Toolkit& toolkit, const TargetSummary& target, size_t position) {
  const float spacing = toolkit.style().spacing.item_spacing.y;
  const float pitch = entry_row_height + spacing;
  const size_t count = target.entries.size();
  // The trailing spacing is dropped: 10 entries with spacing 4 and pitch 50 give 496. With no
  // entries, 0 − 4 is clamped to 0.
  const float content_height = std::max(static_cast<float>(count) * pitch - spacing, 0.0f);
  const float height = entry_list_height;
  style::with_scroll_colours(
      toolkit, style::ScrollArea{format("entries{}", position), ImVec2(0.0f, height), 0}, [&] {
        // Only the rows that meet the visible part are built; the content keeps its full height.
        const float top = ImGui::GetScrollY();
        const auto rows = app::visible_rows(count, pitch, top, top + ImGui::GetWindowHeight());
        draw_entry_rows(toolkit, target, rows, pitch);
        // A zero-size item at the full content height keeps the scroll range covering every row,
        // though only the visible ones are built.
        ImGui::SetCursorPosY(content_height);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
      });
}

void draw_target_details(gui::Toolkit& toolkit, const TargetSummary& target) {
  const gui::Visuals& v = toolkit.style().visuals;
  WrappingRow row;
  const Text counts = format(tr("{} files · {} folders · {}", "{} файлов · {} папок · {}"), target.stats.files,
                             target.stats.dirs, format_size(target.stats.bytes));
  // The row is told each item's width before the item is drawn; badges take 12 points more than
  // their text.
  row.next(frameless_width(toolkit, counts, body_font(11.5f)));
  gui::label(toolkit, counts, body_font(11.5f), weak_text(v), gui::Wrap::None);
  const MethodBadge badge = method_badge(target.method);
  const char* method = tr(badge.english, badge.russian);
  row.next(frameless_width(toolkit, method, body_font(11.0f)) + 12.0f);
  style::tinted_badge(toolkit, method, badge.warn ? style::colour::warn(v) : weak_text(v));
  // Hovering the method badge shows the recycle check's reason.
  hover_text(toolkit, target.recycle.reason);
  if (target.stats.issues > 0) {
    const Text issues = format(tr("issues: {}", "проблем: {}"), target.stats.issues);
    row.next(frameless_width(toolkit, issues, body_font(11.0f)) + 12.0f);
    style::tinted_badge(toolkit, issues, style::colour::warn(v));
  }
}

void draw_card_header(app::MainApp& app, gui::Toolkit& toolkit, bool refused, app::TargetFlags& flags,
                      const TargetSummary& target, ImU32 bar) {
  const gui::Visuals& v = toolkit.style().visuals;
  // The row's top is kept so the title and expander can be placed on the same line as the check
  // box.
  const float row_top = ImGui::GetCursorScreenPos().y;
  const float row_height = toolkit.style().spacing.interact_size.y;
  {
    // Selection changes only while idle, and never for a refused target.
    DisabledScope disabled(!std::holds_alternative<app::state::Idle>(app.state) || refused);
    checkbox(toolkit, "select", tr("select", "выбрать"), flags.selected);
  }
  // Right to left: the expander at the right edge, the title filling the space before it.
  const char* arrow = flags.expanded ? "\u25BE" : "\u25B8";
  const gui::FontId button_font = style::text_style(toolkit, gui::TextStyle::Button);
  // The expander is at least 20 points wide.
  const float arrow_width = std::max(frameless_width(toolkit, arrow, button_font), 20.0f);
  ImGui::SameLine();
  const float row_left = ImGui::GetCursorScreenPos().x;
  const float right = row_right_edge();
  const float spacing = toolkit.style().spacing.item_spacing.x;
  // The title stands directly left of the expander and is cut where it would reach the
  // check box.
  const Text title = app::target_title(target.path);
  // With row_left 40, right 400, an expander of 20 and spacing 8, the room is 332; it is never
  // below 1.
  const float room = std::max(right - row_left - arrow_width - spacing, 1.0f);
  // The toolkit rounds a measured text up to the next whole point before it decides to cut.
  const float title_width = std::min(frameless_width(toolkit, title, body_font()) + 1.0f, room);
  // Right-aligned against the expander: a title 100 wide starts at 400 − 20 − 8 − 100 = 272.
  const float title_left = right - arrow_width - spacing - title_width;
  // Centred for 13-point text: a 24-point row puts it 5.5 points down.
  ImGui::SetCursorScreenPos(ImVec2(title_left, row_top + (row_height - 13.0f) / 2.0f));
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  // The content region's right edge is moved to the title's end so `cut_label` cuts there; it is
  // restored straight after, or the items that follow would get the narrowed width.
  const float saved = window.ContentRegionRect.Max.x;
  window.ContentRegionRect.Max.x = title_left + title_width;
  cut_label(toolkit, title, body_font(), refused ? bar : style::colour::ordinary_text(v));
  window.ContentRegionRect.Max.x = saved;
  hover_text(toolkit, target.path);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(right - arrow_width, row_top));
  {
    // A refused target cannot be expanded.
    DisabledScope disabled(refused);
    if (frameless_button(toolkit, arrow, ImVec2(arrow_width, row_height), button_font).clicked)
      flags.expanded = !flags.expanded;
    hover_text(toolkit, tr("Show contents and blockers", "Показать содержимое и проблемы"));
  }
}

void draw_card_body(app::MainApp& app, gui::Toolkit& toolkit, bool refused, app::TargetFlags& flags,
                    const TargetSummary& target, ImU32 bar, size_t position) {
  const gui::Visuals& v = toolkit.style().visuals;
  draw_card_header(app, toolkit, refused, flags, target, bar);
  cut_label(toolkit, target.path, body_font(11.5f), weak_text(v));
  hover_text(toolkit, target.path);
  // A refused card shows only its refusal text, with no counts, badges or entries.
  if (refused) {
    gui::label(toolkit, *target.refusal, body_font(), style::colour::error(v));
    return;
  }
  draw_target_details(toolkit, target);
  if (!target.recycle.ok) gui::label(toolkit, target.recycle.reason, body_font(11.5f), style::colour::warn(v));
  if (target.stats.incomplete)
    gui::label(toolkit, tr("Scan is incomplete; counts are partial.", "Обход неполный; счётчики предварительные."),
               body_font(), style::colour::warn(v));
  // Entries, or the "no child entries" line, appear only while the card is expanded.
  if (!flags.expanded) return;
  gui::add_space(8.0f);
  style::dashed_separator(toolkit);
  if (!target.entries.empty())
    draw_entry_list(toolkit, target, position);
  else
    gui::label(toolkit, tr("No child entries.", "Нет вложенных объектов."), body_font(), weak_text(v));
  // `not_listed` counts the entries the scan did not keep in `entries`.
  if (target.stats.not_listed > 0)
    gui::label(toolkit, format(tr("… and {} more not listed", "… и ещё {} не показано"), target.stats.not_listed),
               body_font(11.5f), weak_text(v));
}

}  // namespace

void draw_targets_header(app::MainApp& app, gui::Toolkit& toolkit) {
  style::section_header(toolkit, format(tr("targets / {}", "цели / {}"), app.targets.size()));
  draw_list_tools(app, toolkit);
}

void draw_target_cards(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::Visuals& v = toolkit.style().visuals;
  // Bounded by both vectors, as in the plan list.
  for (size_t i = 0; i < app.targets.size() && i < app.target_flags.size(); ++i) {
    // The card edits a copy of the flags, which is written back after the card is drawn.
    app::TargetFlags flags = app.target_flags[i];
    const TargetSummary& target = app.targets[i];
    const bool refused = target.refusal.has_value();
    // The left bar is red for a refused target, the accent colour for a selected one, and the
    // border colour otherwise.
    const ImU32 bar = refused ? style::colour::error(v) : flags.selected ? style::colour::accent(v) : style::colour::border(v);
    ImGui::PushID(static_cast<int>(i));
    FrameLook look;
    look.stroke = {1.0f, style::colour::border(v)};
    look.fill = style::colour::window_background(v);
    look.margin = {12.0f, 12.0f, 10.0f, 10.0f};
    // `framed` returns the card's rectangle, so the 2-point bar is drawn over its left edge after
    // the body.
    const ImRect frame = framed(look, true, [&] { draw_card_body(app, toolkit, refused, flags, target, bar, i); });
    const float x = frame.Min.x + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, frame.Min.y), ImVec2(x, frame.Max.y), gui::draw_color(bar), 2.0f);
    ImGui::PopID();
    app.target_flags[i] = flags;
    gui::add_space(4.0f);
  }
}

}  // namespace vorn::view
