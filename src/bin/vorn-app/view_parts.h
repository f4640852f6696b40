// Small drawing pieces that both windows share: the title-bar panel and its credit line,
// one-line labels cut with an ellipsis, hover texts, outlined frames around content,
// frameless buttons, check boxes, rows laid out from the right, and rows that wrap.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/toolkit.h"
#include "shell/widgets.h"
#include "style.h"

namespace vorn::view {

// The credit line of the title bar, also the main window's title.
inline constexpr const char* credit_line = "VORN \u2014 by dovrel prod.";
inline constexpr float title_bar_height = 42.0f;

// The top panel "titlebar", exactly `height` high, with the caller's frame.
void titlebar_panel(gui::Toolkit& toolkit, float height, const gui::FrameStyle& frame,
                    const std::function<void()>& content);

// Paints the credit line with its left edge at pos.x and its vertical centre at pos.y;
// returns the rectangle it covers.
ImRect paint_credit(gui::Toolkit& toolkit, ImDrawList& painter, ImVec2 pos, const gui::FontId& font, ImU32 colour);

gui::FontId body_font(float size = 13.0f);
gui::FontId mono_font(float size = 13.0f);

// A label on one line, shortened with an ellipsis where it does not fit the width.
gui::Response cut_label(gui::Toolkit& toolkit, std::string_view text, const gui::FontId& font, ImU32 colour);
// Shows the text beside the pointer while it rests on the item just drawn.
void hover_text(gui::Toolkit& toolkit, std::string_view text);

struct FrameLook {
  gui::Stroke stroke{1.0f, 0};
  ImU32 fill = 0;  // 0: no fill
  gui::Margin margin;
};
// Draws the content inside an outlined frame that spans the available width when `full_width`;
// returns the frame's rectangle.
ImRect framed(const FrameLook& look, bool full_width, const std::function<void()>& content);

// A button without background or border in any state; only its text follows the state.
gui::Response frameless_button(gui::Toolkit& toolkit, std::string_view text, ImVec2 min_size, const gui::FontId& font,
                               std::optional<ImU32> text_colour = std::nullopt);
// The width a frameless button of this text takes.
float frameless_width(gui::Toolkit& toolkit, std::string_view text, const gui::FontId& font);

bool checkbox(gui::Toolkit& toolkit, const char* id, std::string_view text, bool& value);

// The screen x of the right edge of what the current row may fill.
float row_right_edge();

// Items placed left to right that start a new row where the next one would not fit.
class WrappingRow {
 public:
  WrappingRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}
  // Call before each item with the width it will take.
  void next(float width);

 private:
  float right_;
  bool first_ = true;
};

// A scope in which widgets are drawn dimmed and take no input, when `disabled`.
class DisabledScope {
 public:
  explicit DisabledScope(bool disabled) : disabled_(disabled) {
    if (disabled_) ImGui::BeginDisabled();
  }
  ~DisabledScope() {
    if (disabled_) ImGui::EndDisabled();
  }
  DisabledScope(const DisabledScope&) = delete;
  DisabledScope& operator=(const DisabledScope&) = delete;

 private:
  bool disabled_;
};

}  // namespace vorn::view
