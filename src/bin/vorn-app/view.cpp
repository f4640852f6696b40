/*
 * The title bar is the toolkit's top panel with the fixed id "titlebar". The credit line is
 * painted left-aligned and vertically centred on the given point.
 */
#include "view.h"

namespace vorn::view {

void titlebar_panel(gui::Toolkit& toolkit, float height, const gui::FrameStyle& frame,
                    const std::function<void()>& content) {
  gui::top_panel(toolkit, "titlebar", height, frame, content);
}

ImRect paint_credit(gui::Toolkit& toolkit, ImDrawList& painter, ImVec2 pos, const gui::FontId& font, ImU32 colour) {
  return gui::paint_text(toolkit, painter, pos, gui::Align::Min, gui::Align::Center, credit_line, font, colour);
}

}  // namespace vorn::view
