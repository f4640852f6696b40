/*
 * Draws the pieces both windows share on top of the immediate-mode toolkit. Labels and hover texts
 * pass their text through toolkit.shown and toolkit.note_text first, and push their font only
 * while drawing. framed draws the content first on a foreground draw channel, then paints the
 * frame behind it once the content's size is known. WrappingRow reads the right edge when it is
 * constructed and breaks the line before any item that would pass it.
 */
#include "view_parts.h"

#include <algorithm>
#include <cfloat>

namespace vorn::view {

namespace {
const char* end_of(std::string_view s) { return s.data() + s.size(); }

// When the toolkit has no font for this id, the current ImGui font is used, so there is always a
// font to measure with.
ImFont* font_or_current(gui::Toolkit& toolkit, const gui::FontId& id) {
  ImFont* font = toolkit.font(id);
  return font ? font : ImGui::GetFont();
}
}  // namespace

void titlebar_panel(gui::Toolkit& toolkit, float height, const gui::FrameStyle& frame,
                    const std::function<void()>& content) {
  gui::top_panel(toolkit, "titlebar", height, frame, content);
}

ImRect paint_credit(gui::Toolkit& toolkit, ImDrawList& painter, ImVec2 pos, const gui::FontId& font, ImU32 colour) {
  return gui::paint_text(toolkit, painter, pos, gui::Align::Min, gui::Align::Center, credit_line, font, colour);
}

gui::FontId body_font(float size) { return gui::FontId{gui::family_proportional, size}; }
gui::FontId mono_font(float size) { return gui::FontId{gui::family_monospace, size}; }

// The row is exactly one font size high and spans the available width, at least 1 point. The ImGui
// id is hashed from the original text, so two labels with equal text in one id scope share an id.
gui::Response cut_label(gui::Toolkit& toolkit, std::string_view original, const gui::FontId& font_id, ImU32 colour) {
  const std::string shown = toolkit.shown(font_id, original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  const float height = font_id.size;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect rect(at, ImVec2(at.x + width, at.y + height));
  ImGui::ItemSize(rect.GetSize());
  gui::Response r;
  r.rect = rect;
  const ImGuiID id = ImGui::GetID(original.data(), end_of(original));
  // When the row is clipped out of view its space is still taken, but nothing is drawn and hover
  // is not read.
  if (!ImGui::ItemAdd(rect, id)) return r;
  r.hovered = ImGui::IsItemHovered();
  toolkit.push_font(font_id);
  ImGui::PushStyleColor(ImGuiCol_Text, gui::to_imgui_color(colour));
  // Cut at the right only: the glyphs of the body family sit lower than the line, and a clip
  // at the line's bottom would take the descenders off.
  const ImVec2 unclipped_bottom(rect.Max.x, rect.Max.y + height);
  // The ellipsis clip and ellipsis limit are both the row's right edge, so a long text ends in an
  // ellipsis exactly there.
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), rect.Min, unclipped_bottom, rect.Max.x, rect.Max.x, text.data(),
                            end_of(text), nullptr);
  ImGui::PopStyleColor();
  toolkit.pop_font();
  return r;
}

void hover_text(gui::Toolkit& toolkit, std::string_view original) {
  // Nothing to say opens no box: an empty one would still take the room of its margins.
  if (original.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string shown = toolkit.shown(body_font(), original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  toolkit.push_font(body_font());
  ImGui::BeginTooltip();
  // The tooltip wraps at 40 font sizes, so a 13-pixel font wraps at 520 pixels.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
  ImGui::TextUnformatted(text.data(), end_of(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  toolkit.pop_font();
}

ImRect framed(const FrameLook& look, bool full_width, const std::function<void()>& content) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float outer_width = ImGui::GetContentRegionAvail().x;
  // The content goes on channel 1 and the frame on channel 0, so the fill can be painted after the
  // content and still sit behind it.
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + look.margin.left, start.y + look.margin.top));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(outer_width - look.margin.left - look.margin.right);
  // The content's available width, its wrapping and its clipping end at the frame's inner edge.
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  // The window's content and work rectangles are narrowed to the frame's inner right edge while
  // the content runs, then restored. Inside, GetContentRegionAvail and wrapping see the inner
  // width.
  const float inner_right = start.x + outer_width - look.margin.right;
  const float saved_content = window.ContentRegionRect.Max.x;
  const float saved_work = window.WorkRect.Max.x;
  window.ContentRegionRect.Max.x = window.WorkRect.Max.x = inner_right;
  // Horizontally the clip is the frame's outer edges. Because it intersects the current clip, the
  // vertical limit stays that of the enclosing area.
  ImGui::PushClipRect(ImVec2(start.x, -FLT_MAX), ImVec2(start.x + outer_width, FLT_MAX), true);
  content();
  ImGui::PopClipRect();
  window.ContentRegionRect.Max.x = saved_content;
  window.WorkRect.Max.x = saved_work;
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const ImRect inner(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // With full_width the frame reaches the available width; otherwise it hugs the content. For
  // example, start.x 10, content ending at 200 and a right margin of 8 give a right edge of 208.
  const float right = full_width ? start.x + outer_width : inner.Max.x + look.margin.right;
  const ImRect frame(start, ImVec2(right, inner.Max.y + look.margin.bottom));
  painter.ChannelsSetCurrent(0);
  if (look.fill) painter.AddRectFilled(frame.Min, frame.Max, gui::draw_color(look.fill));
  if (look.stroke.width > 0.0f) {
    // The stroke is inset by half its width, so a 2-point line lies wholly inside the frame
    // rectangle.
    const float half = look.stroke.width * 0.5f;
    painter.AddRect(ImVec2(frame.Min.x + half, frame.Min.y + half), ImVec2(frame.Max.x - half, frame.Max.y - half),
                    gui::draw_color(look.stroke.color), 0.0f, 0, look.stroke.width);
  }
  painter.ChannelsMerge();
  // The cursor returns to start and the whole frame is registered as one item. Layout then
  // advances by the frame's height, and a following GetItemRect sees the frame.
  ImGui::SetCursorScreenPos(start);
  ImGui::ItemSize(frame.GetSize());
  ImGui::ItemAdd(frame, 0);
  return frame;
}

float frameless_width(gui::Toolkit& toolkit, std::string_view original, const gui::FontId& font_id) {
  const std::string text = toolkit.shown(font_id, original);
  // Measures the text as the toolkit will show it, at font_id.size and without wrapping.
  return font_or_current(toolkit, font_id)->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

gui::Response frameless_button(gui::Toolkit& toolkit, std::string_view text, ImVec2 min_size, const gui::FontId& font,
                               std::optional<ImU32> text_colour) {
  gui::ButtonLook look;
  look.frame = false;
  look.text_color = text_colour;
  return gui::button(toolkit, text, min_size, font, look);
}

bool checkbox(gui::Toolkit& toolkit, const char* id, std::string_view text, bool& value) {
  toolkit.push_font(body_font());
  ImGui::PushID(id);
  // A box about the height of the text, centred in the row of interactive controls.
  const float row = toolkit.style().spacing.interact_size.y;
  const float pad = 3.0f;
  // For example, a 13-pixel font with pad 3 gives a 19-high box; in a 24-high row the cursor moves
  // down (24 − 19) / 2 = 2.5.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row - (ImGui::GetFontSize() + 2 * pad)) / 2.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad, pad));
  const std::string label(text);
  // The label text is also the ImGui id inside the PushID(id) scope, so id keeps checkboxes with
  // equal labels apart.
  const bool changed = ImGui::Checkbox(label.c_str(), &value);
  ImGui::PopStyleVar();
  ImGui::PopID();
  toolkit.pop_font();
  return changed;
}

float row_right_edge() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

// The first item stays where the cursor is. Each later one joins the same line unless its right
// edge would pass right_. For example, with right_ 400, a cursor at 330 after SameLine and a width
// of 80, 410 > 400 starts a new line.
void WrappingRow::next(float width) {
  if (!first_) {
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right_) ImGui::NewLine();
  }
  first_ = false;
}

}  // namespace vorn::view
