/*
 * Colour arithmetic on packed ImU32 values, the toolkit's dark and light looks, and their mapping
 * onto ImGui's style. Colours that are not opaque are held premultiplied. premultiplied builds
 * them, and scale_color scales all four channels alike, so a scaled colour stays premultiplied.
 * to_imgui_color divides back by alpha for ImGui's straight-alpha blending. default_style fills a
 * Style for one mode, and apply_to_imgui copies its spacing, roundings and colours into an
 * ImGuiStyle, passing each colour through to_imgui_color.
 */
#include "shell/visuals.h"

#include <algorithm>
#include <cmath>

namespace vorn::gui {

namespace {

std::uint8_t scale_channel(std::uint8_t c, float factor) {
  // Rounds half up, as floor(c·factor + 0.5): c = 5 at factor 0.5 gives 2.5 + 0.5 = 3. The clamp
  // keeps factors above 1 from wrapping past 255 and negative factors at 0.
  const float v = std::floor(static_cast<float>(c) * factor + 0.5f);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// c·a/255 rounded to the nearest integer, in integers only.
std::uint8_t premultiply_channel(std::uint8_t c, std::uint8_t a) {
  const unsigned x = unsigned{c} * a;
  // Divides by 255 with shifts only; x is at most 255·255 = 65025, so the sums fit. For c = a =
  // 255: x = 65025, (65153 >> 8) = 254, and (65025 + 254 + 128) >> 8 = 255. For c = a = 128: x =
  // 16384, which gives 64, the nearest integer to 64.25.
  return static_cast<std::uint8_t>((x + ((x + 128) >> 8) + 128) >> 8);
}

// Every widget state built here gets rounding 2 and no expansion; the two colours and both strokes
// are all that set the states apart.
WidgetVisuals state(ImU32 bg, ImU32 weak_bg, Stroke outline, Stroke fg) { return {bg, weak_bg, outline, fg, 2.0f, 0.0f}; }

}  // namespace

// Alpha is scaled with the rest, so the whole colour fades: factor 0.5 turns rgb(200, 100, 0) into
// (100, 50, 0, 128), as 255·0.5 + 0.5 = 128.
ImU32 scale_color(ImU32 color, float factor) {
  return IM_COL32(scale_channel(channel(color, IM_COL32_R_SHIFT), factor),
                  scale_channel(channel(color, IM_COL32_G_SHIFT), factor),
                  scale_channel(channel(color, IM_COL32_B_SHIFT), factor),
                  scale_channel(channel(color, IM_COL32_A_SHIFT), factor));
}

ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
  return IM_COL32(premultiply_channel(r, alpha), premultiply_channel(g, alpha), premultiply_channel(b, alpha), alpha);
}

ImVec4 to_imgui_color(ImU32 color) {
  const float a = channel(color, IM_COL32_A_SHIFT) / 255.0f;
  // A fully transparent colour comes back as transparent black, which keeps the division below
  // from dividing by zero.
  if (a <= 0.0f) return ImVec4(0, 0, 0, 0);
  // Undoes the premultiplication; the min caps a channel larger than alpha at 1. Example: (64, 0,
  // 0, 128) gives red 0.251 / 0.502 = 0.5.
  auto straight = [&](int shift) { return std::min(1.0f, channel(color, shift) / 255.0f / a); };
  return ImVec4(straight(IM_COL32_R_SHIFT), straight(IM_COL32_G_SHIFT), straight(IM_COL32_B_SHIFT), a);
}

// value_or takes its argument eagerly, so the scaled colour is computed even when weak_text_color
// is set. With the default factor 0.6, text 140 becomes 84.
ImU32 Visuals::weak_text() const { return weak_text_color.value_or(scale_color(text_color(), weak_text_factor)); }

FontId Style::font_of(TextStyle style) const {
  // A style missing from the map falls back to the proportional family at 13 points; default_style
  // fills all five styles.
  if (auto it = text_styles.find(style); it != text_styles.end()) return it->second;
  return FontId{family_proportional, 13.0f};
}

Style default_style(bool dark) {
  Style s;
  Visuals& v = s.visuals;
  v.dark_mode = dark;
  // The two modes set the same fields and differ only in colour. The inactive state has a
  // zero-width outline, which apply_to_imgui turns into a frame border size of 0.
  if (dark) {
    v.widgets.noninteractive = state(rgb(27, 27, 27), rgb(27, 27, 27), {1, rgb(60, 60, 60)}, {1, rgb(140, 140, 140)});
    v.widgets.inactive = state(rgb(60, 60, 60), rgb(60, 60, 60), {0, 0}, {1, rgb(180, 180, 180)});
    v.widgets.hovered = state(rgb(70, 70, 70), rgb(70, 70, 70), {1, rgb(150, 150, 150)}, {1.5f, rgb(240, 240, 240)});
    v.widgets.active = state(rgb(55, 55, 55), rgb(55, 55, 55), {1, rgb(255, 255, 255)}, {2, rgb(255, 255, 255)});
    v.widgets.open = state(rgb(45, 45, 45), rgb(27, 27, 27), {1, rgb(60, 60, 60)}, {1, rgb(210, 210, 210)});
    v.selection_fill = rgb(0, 92, 128);
    v.selection_stroke = {1, rgb(192, 222, 255)};
    v.hyperlink = rgb(90, 170, 255);
    v.faint_bg = rgb(10, 10, 10);
    v.extreme_bg = rgb(10, 10, 10);
    v.code_bg = rgb(64, 64, 64);
    v.warn = rgb(255, 143, 0);
    v.error = rgb(255, 0, 0);
    v.window_fill = rgb(27, 27, 27);
    v.panel_fill = rgb(27, 27, 27);
    v.window_stroke = {1, rgb(60, 60, 60)};
  } else {
    v.widgets.noninteractive = state(rgb(248, 248, 248), rgb(248, 248, 248), {1, rgb(190, 190, 190)}, {1, rgb(80, 80, 80)});
    v.widgets.inactive = state(rgb(230, 230, 230), rgb(230, 230, 230), {0, 0}, {1, rgb(60, 60, 60)});
    v.widgets.hovered = state(rgb(220, 220, 220), rgb(220, 220, 220), {1, rgb(105, 105, 105)}, {1.5f, rgb(0, 0, 0)});
    v.widgets.active = state(rgb(165, 165, 165), rgb(165, 165, 165), {1, rgb(0, 0, 0)}, {2, rgb(0, 0, 0)});
    v.widgets.open = state(rgb(220, 220, 220), rgb(220, 220, 220), {1, rgb(160, 160, 160)}, {1, rgb(0, 0, 0)});
    v.selection_fill = rgb(144, 209, 255);
    v.selection_stroke = {1, rgb(0, 83, 125)};
    v.hyperlink = rgb(0, 155, 255);
    v.faint_bg = rgb(245, 245, 245);
    v.extreme_bg = rgb(255, 255, 255);
    v.code_bg = rgb(230, 230, 230);
    v.warn = rgb(255, 100, 0);
    v.error = rgb(255, 0, 0);
    v.window_fill = rgb(248, 248, 248);
    v.panel_fill = rgb(248, 248, 248);
    v.window_stroke = {1, rgb(190, 190, 190)};
  }
  // Roundings and text styles do not depend on the mode.
  v.window_rounding = 6.0f;
  v.menu_rounding = 6.0f;
  s.text_styles = {
      {TextStyle::Small, {family_proportional, 9.0f}},
      {TextStyle::Body, {family_proportional, 12.5f}},
      {TextStyle::Monospace, {family_monospace, 12.0f}},
      {TextStyle::Button, {family_proportional, 12.5f}},
      {TextStyle::Heading, {family_proportional, 18.0f}},
  };
  return s;
}

// Every field here is overwritten on each call, so applying a new Style fully replaces the old
// look in these slots.
void apply_to_imgui(const Style& style, ImGuiStyle& out) {
  const Visuals& v = style.visuals;
  const WidgetStates& w = v.widgets;
  const Spacing& sp = style.spacing;

  out.Alpha = 1.0f;
  out.WindowPadding = ImVec2(sp.window_margin.left, sp.window_margin.top);
  out.WindowRounding = v.window_rounding;
  out.WindowBorderSize = v.window_stroke.width;
  out.ChildRounding = 0.0f;
  out.ChildBorderSize = w.noninteractive.bg_stroke.width;
  out.PopupRounding = v.menu_rounding;
  out.PopupBorderSize = v.window_stroke.width;
  out.FramePadding = sp.button_padding;
  // Frames, scroll bars, grabs and tabs all take the inactive state's rounding, which is 2 for
  // both default looks.
  out.FrameRounding = w.inactive.rounding;
  out.FrameBorderSize = w.inactive.bg_stroke.width;
  out.ItemSpacing = sp.item_spacing;
  // Inner spacing is half the horizontal item spacing: the default 8 gives 4.
  out.ItemInnerSpacing = ImVec2(sp.item_spacing.x * 0.5f, sp.item_spacing.y);
  out.ScrollbarSize = sp.scroll.bar_width;
  out.ScrollbarRounding = w.inactive.rounding;
  out.GrabRounding = w.inactive.rounding;
  out.TabRounding = w.inactive.rounding;
  // A 1×1 minimum lets ImGui size windows freely, down to almost nothing.
  out.WindowMinSize = ImVec2(1.0f, 1.0f);

  // Each slot passes through to_imgui_color. A literal 0 comes out fully transparent. IM_COL32(0,
  // 0, 0, 80) unpremultiplies to black at alpha 80/255, because its colour channels are 0.
  auto set = [&](ImGuiCol slot, ImU32 color) { out.Colors[slot] = to_imgui_color(color); };
  set(ImGuiCol_Text, v.text_color());
  set(ImGuiCol_TextDisabled, v.weak_text());
  set(ImGuiCol_WindowBg, v.panel_fill);
  set(ImGuiCol_ChildBg, 0);
  set(ImGuiCol_PopupBg, v.window_fill);
  set(ImGuiCol_Border, w.noninteractive.bg_stroke.color);
  set(ImGuiCol_BorderShadow, 0);
  set(ImGuiCol_FrameBg, w.inactive.bg_fill);
  set(ImGuiCol_FrameBgHovered, w.hovered.bg_fill);
  set(ImGuiCol_FrameBgActive, w.active.bg_fill);
  set(ImGuiCol_TitleBg, v.window_fill);
  set(ImGuiCol_TitleBgActive, v.window_fill);
  set(ImGuiCol_TitleBgCollapsed, v.window_fill);
  set(ImGuiCol_MenuBarBg, v.panel_fill);
  set(ImGuiCol_ScrollbarBg, v.extreme_bg);
  set(ImGuiCol_ScrollbarGrab, w.inactive.fg_stroke.color);
  set(ImGuiCol_ScrollbarGrabHovered, w.hovered.fg_stroke.color);
  set(ImGuiCol_ScrollbarGrabActive, w.active.fg_stroke.color);
  set(ImGuiCol_CheckMark, w.inactive.fg_stroke.color);
  set(ImGuiCol_SliderGrab, w.inactive.fg_stroke.color);
  set(ImGuiCol_SliderGrabActive, w.active.fg_stroke.color);
  set(ImGuiCol_Button, w.inactive.weak_bg_fill);
  set(ImGuiCol_ButtonHovered, w.hovered.weak_bg_fill);
  set(ImGuiCol_ButtonActive, w.active.weak_bg_fill);
  set(ImGuiCol_Header, v.selection_fill);
  set(ImGuiCol_HeaderHovered, w.hovered.weak_bg_fill);
  set(ImGuiCol_HeaderActive, w.active.weak_bg_fill);
  set(ImGuiCol_Separator, w.noninteractive.bg_stroke.color);
  set(ImGuiCol_SeparatorHovered, w.hovered.bg_stroke.color);
  set(ImGuiCol_SeparatorActive, w.active.bg_stroke.color);
  set(ImGuiCol_ResizeGrip, 0);
  set(ImGuiCol_ResizeGripHovered, w.hovered.bg_stroke.color);
  set(ImGuiCol_ResizeGripActive, w.active.bg_stroke.color);
  set(ImGuiCol_Tab, w.inactive.weak_bg_fill);
  set(ImGuiCol_TabHovered, w.hovered.weak_bg_fill);
  set(ImGuiCol_TabActive, w.active.weak_bg_fill);
  set(ImGuiCol_TabUnfocused, w.inactive.weak_bg_fill);
  set(ImGuiCol_TabUnfocusedActive, w.active.weak_bg_fill);
  set(ImGuiCol_TableHeaderBg, v.faint_bg);
  set(ImGuiCol_TableBorderStrong, w.noninteractive.bg_stroke.color);
  set(ImGuiCol_TableBorderLight, w.noninteractive.bg_stroke.color);
  set(ImGuiCol_TableRowBg, 0);
  set(ImGuiCol_TableRowBgAlt, v.faint_bg);
  set(ImGuiCol_TextSelectedBg, v.selection_fill);
  set(ImGuiCol_DragDropTarget, v.selection_stroke.color);
  set(ImGuiCol_NavHighlight, v.selection_stroke.color);
  set(ImGuiCol_NavWindowingHighlight, v.selection_stroke.color);
  set(ImGuiCol_NavWindowingDimBg, IM_COL32(0, 0, 0, 80));
  set(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 80));
  set(ImGuiCol_PlotLines, w.inactive.fg_stroke.color);
  set(ImGuiCol_PlotLinesHovered, w.hovered.fg_stroke.color);
  set(ImGuiCol_PlotHistogram, w.inactive.fg_stroke.color);
  set(ImGuiCol_PlotHistogramHovered, w.hovered.fg_stroke.color);
}

}  // namespace vorn::gui
