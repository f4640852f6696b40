// The toolkit's look: colours and strokes of every widget state, spacing and text styles, in
// points. Views name these fields; apply_to_imgui maps them onto Dear ImGui's own style, the
// one place where that happens.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>

#include "shell/fonts.h"

namespace vorn::gui {

struct Stroke {
  float width = 0.0f;
  ImU32 color = 0;
  bool operator==(const Stroke&) const = default;
};

// How a widget in one state is drawn: the fill of its body (check box and radio interiors,
// text fields), the fill of a button, its outline and its foreground (text and icons).
struct WidgetVisuals {
  ImU32 bg_fill = 0;
  ImU32 weak_bg_fill = 0;
  Stroke bg_stroke;
  Stroke fg_stroke;
  float rounding = 0.0f;
  float expansion = 0.0f;
  bool operator==(const WidgetVisuals&) const = default;
};

struct WidgetStates {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  bool operator==(const WidgetStates&) const = default;
};

struct Visuals {
  bool dark_mode = true;
  WidgetStates widgets;
  ImU32 selection_fill = 0;
  Stroke selection_stroke;
  ImU32 hyperlink = 0;
  ImU32 faint_bg = 0;
  ImU32 extreme_bg = 0;
  ImU32 code_bg = 0;
  ImU32 warn = 0;
  ImU32 error = 0;
  ImU32 window_fill = 0;
  ImU32 panel_fill = 0;
  Stroke window_stroke;
  float window_rounding = 0.0f;
  float menu_rounding = 0.0f;
  // Secondary text: this colour when set, else the ordinary text colour scaled by the factor.
  std::optional<ImU32> weak_text_color;
  float weak_text_factor = 0.6f;

  ImU32 text_color() const { return widgets.noninteractive.fg_stroke.color; }
  ImU32 strong_text_color() const { return widgets.active.fg_stroke.color; }
  ImU32 weak_text() const;
  bool operator==(const Visuals&) const = default;
};

struct Margin {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  bool operator==(const Margin&) const = default;
};

struct ScrollStyle {
  bool floating = false;
  float bar_width = 10.0f;
  bool operator==(const ScrollStyle&) const = default;
};

struct Spacing {
  ImVec2 item_spacing{8.0f, 3.0f};
  ImVec2 button_padding{4.0f, 1.0f};
  ImVec2 interact_size{40.0f, 18.0f};
  Margin window_margin{6.0f, 6.0f, 6.0f, 6.0f};
  ScrollStyle scroll;
  bool operator==(const Spacing& o) const {
    return item_spacing.x == o.item_spacing.x && item_spacing.y == o.item_spacing.y &&
           button_padding.x == o.button_padding.x && button_padding.y == o.button_padding.y &&
           interact_size.x == o.interact_size.x && interact_size.y == o.interact_size.y &&
           window_margin == o.window_margin && scroll == o.scroll;
  }
};

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };

struct Style {
  Visuals visuals;
  Spacing spacing;
  std::map<TextStyle, FontId> text_styles;
  FontId font_of(TextStyle style) const;
  bool operator==(const Style&) const = default;
};

// The toolkit's own looks, on which applications build theirs.
Style default_style(bool dark);

// Every multiplication of a colour by an opacity factor rounds each channel, opacity included,
// to the nearest integer and clamps it to 0–255.
ImU32 scale_color(ImU32 color, float factor);
// A colour with alpha: each colour channel multiplied by alpha/255, rounded (the premultiplied
// form in which the toolkit stores colours that are not opaque).
ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha);
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return IM_COL32(r, g, b, a); }
constexpr std::uint8_t channel(ImU32 color, int shift) { return static_cast<std::uint8_t>((color >> shift) & 0xFF); }

// Dear ImGui keeps colours unpremultiplied and blends with straight alpha: the conversion for
// a colour this toolkit holds premultiplied.
ImVec4 to_imgui_color(ImU32 premultiplied_color);

// Writes the style into Dear ImGui's style, for ImGui's own widgets and windows.
void apply_to_imgui(const Style& style, ImGuiStyle& out);

}  // namespace vorn::gui
