// The look of both windows: the embedded font and its families, the dark and light palettes,
// spacing and text styles, the zoom guard, and the drawing operations the views share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/toolkit.h"
#include "shell/widgets.h"

namespace vorn::style {

inline constexpr float zoom_factor = 1.18f;
inline const ImVec2 min_window_size{460.0f, 600.0f};

// The main window's zoom factor on a monitor of this scale whose work area is this many pixels
// high: 1.18, unless the window's least height would then not fit the work area; then the
// largest zoom at which it fits, but never below 1.0, so that no text is drawn smaller than
// the monitor's own scale asks. An unknown work area gives 1.18.
float fitted_zoom(float monitor_scale, std::optional<float> work_area_height);
// The main window's least size at that zoom: 460 × 600 points, no higher than the work area.
ImVec2 least_window_size(float monitor_scale, std::optional<float> work_area_height);

// The families of the embedded font and how far each moves its glyphs down, as a fraction of
// the font size.
struct FamilyRow {
  const char* family;
  float y_offset_factor;
};
inline constexpr FamilyRow family_rows[] = {{"body", 0.15f}, {"button", 0.0f}, {"field", 0.0f}, {"title", -0.08f}};

// The colour terms, read from the style in force.
namespace colour {
inline ImU32 panel_background(const gui::Visuals& v) { return v.panel_fill; }
inline ImU32 window_background(const gui::Visuals& v) { return v.window_fill; }
inline ImU32 control_fill(const gui::Visuals& v) { return v.extreme_bg; }
inline ImU32 border(const gui::Visuals& v) { return v.widgets.noninteractive.bg_stroke.color; }
inline ImU32 hover_border(const gui::Visuals& v) { return v.widgets.hovered.bg_stroke.color; }
inline ImU32 ordinary_text(const gui::Visuals& v) { return v.text_color(); }
inline ImU32 strong_text(const gui::Visuals& v) { return v.strong_text_color(); }
inline ImU32 weak_text(const gui::Visuals& v) { return v.weak_text(); }
inline ImU32 accent(const gui::Visuals& v) { return v.hyperlink; }
inline ImU32 selection(const gui::Visuals& v) { return v.selection_fill; }
inline ImU32 warn(const gui::Visuals& v) { return v.warn; }
inline ImU32 error(const gui::Visuals& v) { return v.error; }
}  // namespace colour

// The embedded font as one named font: the Cascadia Mono Light subsets, then the glyphs the
// full font has and its subsets leave out (arrows, geometric shapes), from the fallback font.
gui::FontData embedded_font(float y_offset_factor);

void install_fonts(gui::Toolkit& toolkit);
void apply_theme(gui::Toolkit& toolkit, bool dark);
void build_style(bool dark, gui::Style& style);
// Puts the main window's zoom back to what fits its monitor (fitted_zoom) and asks for its
// least size again, when anything changed it.
void ensure_zoom(gui::Toolkit& toolkit);
bool ensure_dialog_zoom(gui::Toolkit& toolkit);

gui::FontId text_style(const gui::Toolkit& toolkit, gui::TextStyle style);

// Text with the font it is shown in.
struct StyledText {
  std::string text;
  gui::FontId font;
};
StyledText title_text(std::string text);

gui::Response colored_button_text(gui::Toolkit& toolkit, std::string_view text, ImU32 colour, ImVec2 min_size,
                                  bool focused = false);
void section_header(gui::Toolkit& toolkit, std::string_view text);

// The dashes of a separator from left to right: 4 long, 3 apart, the last cut at the edge.
std::vector<std::pair<float, float>> dash_segments(float left, float right);
void dashed_separator(gui::Toolkit& toolkit);

// The badge's outline: the colour with each channel, opacity included, halved and rounded.
ImU32 badge_outline(ImU32 colour);
gui::Response tinted_badge(gui::Toolkit& toolkit, std::string_view text, ImU32 colour);

// The handle colours of scroll bars in the dark palette, at rest, under the pointer, dragged.
inline constexpr ImU32 dark_scroll_idle = gui::rgb(0x34, 0x34, 0x3E);
inline constexpr ImU32 dark_scroll_hovered = gui::rgb(0x4D, 0x4D, 0x59);
inline constexpr ImU32 dark_scroll_pressed = gui::rgb(0x67, 0x67, 0x75);

struct ScrollArea {
  std::string id;
  ImVec2 size{0.0f, 0.0f};  // zero on an axis: all that is available
  ImGuiWindowFlags flags = 0;
};
// A scroll area whose bars take the dark scroll colours in the dark palette while its content
// is drawn in the window's own colours.
void with_scroll_colours(gui::Toolkit& toolkit, const ScrollArea& area, const std::function<void()>& content);

}  // namespace vorn::style
