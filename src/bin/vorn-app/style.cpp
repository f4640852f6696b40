/*
 * Builds the app's look on top of the gui toolkit: the embedded Cascadia fonts with a fallback for
 * symbols their subsets lack, the dark and light palettes turned into widget visuals, spacing and
 * text styles, and a zoom that fits the least window into the monitor's work area. Small drawing
 * helpers (coloured buttons, section headers, dashed separators, tinted badges, themed scroll
 * areas) take their colours and fonts from the toolkit's current style, which apply_theme fills.
 */
#include "style.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "assets/embedded.h"

namespace vorn::style {

namespace {

using gui::rgb;
using gui::Stroke;
using gui::WidgetVisuals;

// Cascadia Mono has arrows and geometric shapes (→ □ ● ○ ▶ ▸ ▾); its web subsets do not. The
// angle brackets are those of the code shown for a character no font here can draw.
const ImWchar* subset_gap_ranges() {
  // The static keeps the range list alive for as long as the font atlas may read it, and builds it
  // only on the first call.
  static const ImWchar* ranges = assets::fallback_font_ranges_within({0x2190, 0x21FF, 0x25A0, 0x25FF, 0x27E8, 0x27E9});
  return ranges;
}

// Every text colour stands out from every background at least 4.5:1, the weak one included,
// which keeps below the ordinary text as the ordinary keeps below the strong.
struct Palette {
  // Backgrounds, two outline colours, three text levels and three signal colours, in the order the
  // two constants below list them.
  ImU32 panel, window, control, border, hover_border, text, weak, strong, accent, warn, error;
};

constexpr Palette dark_palette{rgb(0x0B, 0x0B, 0x0E), rgb(0x0E, 0x0E, 0x11), rgb(0x11, 0x11, 0x14),
                               rgb(0x1E, 0x1E, 0x24), rgb(0x33, 0x33, 0x3C), rgb(0x9A, 0x9A, 0xA3),
                               rgb(0x7E, 0x7E, 0x87), rgb(0xD6, 0xD6, 0xDA), rgb(0xFF, 0x8A, 0x3C),
                               rgb(0xE0, 0xB3, 0x4D), rgb(0xE0, 0x65, 0x5C)};
constexpr Palette light_palette{rgb(0xF3, 0xF3, 0xF1), rgb(0xFF, 0xFF, 0xFF), rgb(0xFB, 0xFB, 0xFA),
                                rgb(0xDA, 0xDA, 0xD6), rgb(0xB5, 0xB5, 0xB0), rgb(0x48, 0x48, 0x4E),
                                rgb(0x6B, 0x6B, 0x70), rgb(0x1C, 0x1C, 0x1E), rgb(0xA3, 0x46, 0x0C),
                                rgb(0x94, 0x63, 0x00), rgb(0xCF, 0x22, 0x2E)};

// Every state gets 1-point outline and foreground strokes and zero for the two trailing values, so
// states differ only in their colours.
WidgetVisuals look(ImU32 body, ImU32 button, ImU32 outline, ImU32 foreground) {
  return WidgetVisuals{body, button, Stroke{1.0f, outline}, Stroke{1.0f, foreground}, 0.0f, 0.0f};
}

}  // namespace

gui::FontData embedded_font(float y_offset_factor) {
  gui::FontData font;
  // The Cascadia files come first, each with its own ranges, and the fallback font is added last,
  // limited to the gap ranges.
  for (const auto& file : assets::cascadia_files()) font.sources.push_back({file.ttf, file.ranges});
  font.sources.push_back({assets::fallback_font(), subset_gap_ranges()});
  font.y_offset_factor = y_offset_factor;
  font.scale = 1.0f;
  return font;
}

void install_fonts(gui::Toolkit& toolkit) {
  gui::FontDefinitions set = gui::default_font_definitions();
  // Each family row gets its own font named after its family, built with that row's vertical
  // offset, and becomes the only font of that family.
  for (const auto& row : family_rows) {
    const std::string name = format("cascadia-{}", row.family);
    set.fonts[name] = embedded_font(row.y_offset_factor);
    set.families[row.family] = {name};
  }
  // cascadia-body is put ahead of the default fonts in the monospace and proportional families; a
  // family absent from the defaults is left untouched.
  for (const char* family : {gui::family_monospace, gui::family_proportional}) {
    auto it = set.families.find(family);
    if (it != set.families.end()) it->second.insert(it->second.begin(), "cascadia-body");
  }
  toolkit.set_fonts(std::move(set));
}

void build_style(bool dark, gui::Style& style) {
  const Palette& p = dark ? dark_palette : light_palette;
  gui::Visuals& v = style.visuals;
  // Starting from the toolkit's defaults for the mode means every field not set below keeps its
  // default value.
  v = gui::default_style(dark).visuals;
  v.dark_mode = dark;
  v.panel_fill = p.panel;
  v.window_fill = p.window;
  v.extreme_bg = p.control;
  v.faint_bg = p.control;
  v.code_bg = p.control;
  v.widgets.noninteractive = look(p.control, p.panel, p.border, p.text);
  // Idle, hovered and open states have a zero button colour, while the noninteractive state uses
  // the panel colour and the active state the control colour; hovering switches the outline to
  // hover_border and the text to strong, and pressing shows the accent outline.
  v.widgets.inactive = look(p.control, 0, p.border, p.text);
  v.widgets.hovered = look(p.control, 0, p.hover_border, p.strong);
  v.widgets.active = look(p.control, p.control, p.accent, p.strong);
  v.widgets.open = look(p.control, 0, p.hover_border, p.strong);
  v.window_stroke = Stroke{1.0f, p.border};
  v.window_rounding = 0.0f;
  v.menu_rounding = 0.0f;
  v.hyperlink = p.accent;
  v.selection_stroke = Stroke{1.0f, p.accent};
  // The selection fill is the accent's own red, green and blue at alpha 45 of 255.
  v.selection_fill = gui::premultiplied(gui::channel(p.accent, IM_COL32_R_SHIFT), gui::channel(p.accent, IM_COL32_G_SHIFT),
                                        gui::channel(p.accent, IM_COL32_B_SHIFT), 45);
  v.warn = p.warn;
  v.error = p.error;
  v.weak_text_color = p.weak;

  gui::Spacing& s = style.spacing;
  s.item_spacing = ImVec2(8.0f, 6.0f);
  s.button_padding = ImVec2(12.0f, 10.0f);
  s.interact_size.y = 28.0f;
  s.window_margin = gui::Margin{10.0f, 10.0f, 15.0f, 15.0f};
  s.scroll = gui::ScrollStyle{false, 6.0f};

  style.text_styles[gui::TextStyle::Body] = {gui::family_proportional, 13.0f};
  style.text_styles[gui::TextStyle::Monospace] = {gui::family_monospace, 13.0f};
  // Button and Heading use the families named button and title, which install_fonts defines only
  // when family_rows lists them.
  style.text_styles[gui::TextStyle::Button] = {"button", 12.5f};
  style.text_styles[gui::TextStyle::Small] = {gui::family_proportional, 11.5f};
  style.text_styles[gui::TextStyle::Heading] = {"title", 18.0f};
}

void apply_theme(gui::Toolkit& toolkit, bool dark) {
  {
    std::lock_guard lock(toolkit.lock());
    toolkit.set_theme(dark ? gui::Theme::Dark : gui::Theme::Light);
  }
  std::lock_guard lock(toolkit.lock());
  // Both slots are rebuilt from the chosen palette, so whichever slot the toolkit reads shows the
  // chosen theme.
  build_style(dark, toolkit.style_slot(gui::Theme::Dark));
  build_style(dark, toolkit.style_slot(gui::Theme::Light));
}

namespace {
// False for the wanted zoom only; a zoom that is not a number differs from every value.
bool needs_zoom(const gui::Toolkit& toolkit, float wanted) { return !(toolkit.zoom_factor() == wanted); }

bool usable(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

float fitted_zoom(float monitor_scale, std::optional<float> work_area_height) {
  if (!work_area_height || !usable(*work_area_height) || !usable(monitor_scale)) return zoom_factor;
  // The zoom at which the least window height exactly fills the work area, kept between 1 and
  // zoom_factor: 1200 work pixels at scale 1.5 are 800 points, giving 800 / min_window_size.y
  // before clamping. Missing, zero, negative or non-finite inputs give zoom_factor.
  const float fits = *work_area_height / (monitor_scale * min_window_size.y);
  return std::clamp(fits, 1.0f, zoom_factor);
}

ImVec2 least_window_size(float monitor_scale, std::optional<float> work_area_height) {
  if (!work_area_height || !usable(*work_area_height) || !usable(monitor_scale)) return min_window_size;
  // The work height in points at the fitted zoom; it drops below min_window_size.y only when even
  // zoom 1 does not fit, and flooring keeps the least height within the work area, so 700 pixels
  // at scale 1 give 700 points.
  const float work_points = *work_area_height / (monitor_scale * fitted_zoom(monitor_scale, work_area_height));
  return ImVec2(min_window_size.x, std::min(min_window_size.y, std::floor(work_points)));
}

void ensure_zoom(gui::Toolkit& toolkit) {
  const float scale = toolkit.native_pixels_per_point();
  const auto& work = toolkit.window().work_area_pixels;
  const std::optional<float> work_height = work ? std::optional<float>(work->y) : std::nullopt;
  const float wanted = fitted_zoom(scale, work_height);
  // The least size is sent only when the zoom changes, so a pass that already has the right zoom
  // sends no command.
  if (!needs_zoom(toolkit, wanted)) return;
  toolkit.set_zoom_factor(wanted);
  toolkit.send(gui::command::MinInnerSize{least_window_size(scale, work_height)});
}

bool ensure_dialog_zoom(gui::Toolkit& toolkit) {
  // Dialogs use zoom_factor itself, not the fitted zoom; the result tells whether this call
  // changed the zoom.
  if (!needs_zoom(toolkit, zoom_factor)) return false;
  toolkit.set_zoom_factor(zoom_factor);
  return true;
}

gui::FontId text_style(const gui::Toolkit& toolkit, gui::TextStyle style) { return toolkit.style().font_of(style); }

// The title family at 13 points, smaller than the 18-point Heading text style.
StyledText title_text(std::string text) { return StyledText{std::move(text), gui::FontId{"title", 13.0f}}; }

gui::Response colored_button_text(gui::Toolkit& toolkit, std::string_view text, ImU32 colour, ImVec2 min_size,
                                  bool focused) {
  gui::ButtonLook look;
  look.focused = focused;
  look.frame = true;
  look.frame_when_idle = true;
  look.text_color = colour;
  // The one colour drives both the text and the outline in every state, in place of the state's
  // own colours.
  look.outline = Stroke{1.0f, colour};
  return gui::button(toolkit, text, min_size, text_style(toolkit, gui::TextStyle::Button), look);
}

void section_header(gui::Toolkit& toolkit, std::string_view text) {
  // A weak-coloured heading in 12-point proportional type, prefixed by a single right-pointing
  // angle mark.
  gui::label(toolkit, format("\u203A {}", text), gui::FontId{gui::family_proportional, 12.0f},
             colour::weak_text(toolkit.style().visuals));
}

std::vector<std::pair<float, float>> dash_segments(float left, float right) {
  std::vector<std::pair<float, float>> dashes;
  // Dashes 4 points long every 7 points, the last cut at right: from 0 to 10 this gives (0,4) and
  // (7,10); an empty or reversed span gives none.
  for (float x = left; x < right; x += 7.0f) dashes.emplace_back(x, std::min(x + 4.0f, right));
  return dashes;
}

void dashed_separator(gui::Toolkit& toolkit) {
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 1-point row is reserved before ItemAdd, so a clipped separator still takes its space while
  // drawing nothing.
  ImGui::ItemSize(ImVec2(width, 1.0f));
  const ImRect strip(at, ImVec2(at.x + width, at.y + 1.0f));
  if (!ImGui::ItemAdd(strip, 0)) return;
  const float y = strip.GetCenter().y;
  const ImU32 color = gui::draw_color(colour::border(toolkit.style().visuals));
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  for (const auto& [from, to] : dash_segments(strip.Min.x, strip.Max.x))
    painter.AddLine(ImVec2(from, y), ImVec2(to, y), color, 1.0f);
}

// The outline is the badge colour scaled by 0.5.
ImU32 badge_outline(ImU32 colour) { return gui::scale_color(colour, 0.5f); }

gui::Response tinted_badge(gui::Toolkit& toolkit, std::string_view original, ImU32 colour) {
  const gui::FontId font{gui::family_proportional, 11.0f};
  // The text is measured and drawn in its shown form, not the original.
  const std::string shown = toolkit.shown(font, original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  ImFont* f = toolkit.font(font);
  // Falls back to ImGui's current font when the toolkit has none for this id.
  if (!f) f = ImGui::GetFont();
  const ImVec2 text_size = f->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImVec2 margin(6.0f, 2.0f);
  const ImVec2 size(text_size.x + 2 * margin.x, text_size.y + 2 * margin.y);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect frame(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size);
  gui::Response r;
  r.rect = frame;
  // The ID comes from the shown text, so it stays the same across passes for as long as the text
  // does.
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  if (!ImGui::ItemAdd(frame, id)) return r;
  // Only hovering is reported; the badge never sets the clicked, double-click or drag flags.
  r.hovered = ImGui::ItemHoverable(frame, id);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRect(frame.Min, frame.Max, gui::draw_color(badge_outline(colour)), 0.0f, 0, 1.0f);
  // The family's downward glyph offset would sit the text on the lower edge of so small a
  // frame; it is taken back so the text stands in the middle.
  const float offset = f->ConfigData ? f->ConfigData->GlyphOffset.y * (font.size / f->FontSize) : 0.0f;
  painter.AddText(f, font.size, ImVec2(at.x + margin.x, at.y + margin.y - offset), gui::draw_color(colour), text.data(),
                  text.data() + text.size());
  return r;
}

void with_scroll_colours(gui::Toolkit& toolkit, const ScrollArea& area, const std::function<void()>& content) {
  // ImGui draws a child's scroll bars when the child begins, so the bar colours apply to the
  // bars alone once they are taken back before the content.
  int pushed = 0;
  // Light mode pushes nothing, and popping zero colours leaves the stack as it was.
  if (toolkit.style().visuals.dark_mode) {
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, gui::to_imgui_color(dark_scroll_idle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, gui::to_imgui_color(dark_scroll_hovered));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, gui::to_imgui_color(dark_scroll_pressed));
    pushed = 3;
  }
  const bool visible = ImGui::BeginChild(area.id.c_str(), area.size, false, area.flags);
  ImGui::PopStyleColor(pushed);
  if (visible) {
    content();
    // The area lays out its bars by the content of the frame before; when the content's
    // height changed, the frame that shows them right is asked for, as no input may come.
    const ImGuiWindow& window = *ImGui::GetCurrentWindow();
    // ContentSize is from the pass before and the cursor range from this one, floored the same
    // way; any difference means the bars, and a fitted window around this area, are not at their
    // final size yet.
    if (ImFloor(window.DC.CursorMaxPos.y - window.DC.CursorStartPos.y) != window.ContentSize.y) {
      toolkit.request_repaint();
      gui::layout_moving();
    }
  }
  // EndChild runs whether or not the child was visible, as ImGui requires for every BeginChild.
  ImGui::EndChild();
}

}  // namespace vorn::style
