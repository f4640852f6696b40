// Pieces of the main window's frame that the --dialog window shares: the title-bar panel and
// the credit line painted into it.
#pragma once

#include <functional>

#include "shell/toolkit.h"
#include "shell/widgets.h"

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

}  // namespace vorn::view
