/*
 * Checks that the light and dark palettes, widget looks, spacing, fonts, zoom guard and small
 * drawing helpers come out as the app expects. Most tests build a `Style` through `built` and
 * compare it field by field. Others drive a `Headless` toolkit through passes and inspect ImGui
 * fonts or draw data. Several font tests need two passes: the first asks for a font or notes text,
 * and the second sees the rebuilt atlas.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "headless.h"
#include "style.h"

using namespace vorn;
using namespace vorn::gui;
using vorn::testing::Headless;

namespace {

// Starts from the toolkit's default for the chosen palette and lets the app's `build_style`
// overwrite it, so each test sees exactly what the app installs.
Style built(bool dark) {
  Style s = default_style(dark);
  style::build_style(dark, s);
  return s;
}

}  // namespace

TEST(Palette, EveryColourTermInBothPalettes) {
  struct Case {
    const char* term;
    // An accessor such as `style::colour::accent`, so one table row can read the same term from
    // the dark and the light visuals.
    ImU32 (*read)(const Visuals&);
    ImU32 dark, light;
  };
  using namespace style::colour;
  const Case cases[] = {
      {"panel background", panel_background, rgb(0x0B, 0x0B, 0x0E), rgb(0xF3, 0xF3, 0xF1)},
      {"window background", window_background, rgb(0x0E, 0x0E, 0x11), rgb(0xFF, 0xFF, 0xFF)},
      {"control fill", control_fill, rgb(0x11, 0x11, 0x14), rgb(0xFB, 0xFB, 0xFA)},
      {"border", border, rgb(0x1E, 0x1E, 0x24), rgb(0xDA, 0xDA, 0xD6)},
      {"hover border", hover_border, rgb(0x33, 0x33, 0x3C), rgb(0xB5, 0xB5, 0xB0)},
      {"ordinary text", ordinary_text, rgb(0x9A, 0x9A, 0xA3), rgb(0x48, 0x48, 0x4E)},
      {"strong text", strong_text, rgb(0xD6, 0xD6, 0xDA), rgb(0x1C, 0x1C, 0x1E)},
      {"weak text", weak_text, rgb(0x7E, 0x7E, 0x87), rgb(0x6B, 0x6B, 0x70)},
      {"accent", accent, rgb(0xFF, 0x8A, 0x3C), rgb(0xA3, 0x46, 0x0C)},
      {"selection", selection, rgba(45, 24, 11, 45), rgba(29, 12, 2, 45)},
      {"warn", warn, rgb(0xE0, 0xB3, 0x4D), rgb(0x94, 0x63, 0x00)},
      {"error", error, rgb(0xE0, 0x65, 0x5C), rgb(0xCF, 0x22, 0x2E)},
  };
  // Both palettes are built once and every row is checked against each, with the row's term
  // printed on failure.
  const Style dark = built(true);
  const Style light = built(false);
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(dark.visuals), c.dark) << c.term;
    EXPECT_EQ(c.read(light.visuals), c.light) << c.term;
  }
  EXPECT_TRUE(dark.visuals.dark_mode);
  EXPECT_FALSE(light.visuals.dark_mode);
}

namespace {

// The relative luminance of a colour over the background it is drawn on, and the contrast of
// two colours, as the Web Content Accessibility Guidelines measure them.
double luminance(ImU32 colour, ImU32 background) {
  // The colour's alpha is treated as straight (not premultiplied) when it is blended over the
  // background below.
  const ImVec4 straight = to_imgui_color(colour);
  const ImVec4 under = to_imgui_color(background);
  // Converts one sRGB channel in 0..1 to linear light: the linear segment up to 0.04045, then the
  // 2.4 power curve.
  auto channel = [](float c) { return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  // Straight alpha blending: with alpha 1 the colour replaces the background, and with alpha 0
  // only the background is left.
  auto over = [&](float top, float bottom) { return top * straight.w + bottom * (1.0f - straight.w); };
  // Weights the linear channels by the Rec. 709 factors; the result lies in 0..1.
  return 0.2126 * channel(over(straight.x, under.x)) + 0.7152 * channel(over(straight.y, under.y)) +
         0.0722 * channel(over(straight.z, under.z));
}

// The WCAG ratio (lighter + 0.05) / (darker + 0.05) runs from 1 for equal colours to 21 for black
// on white, and it does not depend on argument order.
double contrast(ImU32 text, ImU32 background) {
  const double a = luminance(text, background);
  // Blending the background over itself gives its own luminance, so one helper covers both sides.
  const double b = luminance(background, background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

// 4.5 is the WCAG minimum contrast for normal-size text; every text colour is checked on all three
// fills in both palettes.
TEST(Palette, EveryTextStandsOutFromEveryBackgroundInBothPalettes) {
  using namespace style::colour;
  const std::pair<const char*, ImU32 (*)(const Visuals&)> texts[] = {
      {"ordinary", ordinary_text}, {"weak", weak_text}, {"strong", strong_text},
      {"accent", accent},          {"warn", warn},      {"error", error}};
  const std::pair<const char*, ImU32 (*)(const Visuals&)> backgrounds[] = {
      {"panel", panel_background}, {"window", window_background}, {"control", control_fill}};
  // The 1.3 factor makes each grey step measurably stronger than the one below it on the panel,
  // not merely different.
  for (const bool dark : {true, false}) {
    const Visuals v = built(dark).visuals;
    for (const auto& [text, colour] : texts)
      for (const auto& [background, fill] : backgrounds)
        EXPECT_GE(contrast(colour(v), fill(v)), 4.5) << text << " on " << background << (dark ? ", dark" : ", light");
    // The three greys keep their order: weak below ordinary below strong.
    EXPECT_GT(contrast(ordinary_text(v), panel_background(v)), 1.3 * contrast(weak_text(v), panel_background(v)));
    EXPECT_GT(contrast(strong_text(v), panel_background(v)), 1.3 * contrast(ordinary_text(v), panel_background(v)));
  }
}

// Only the dark palette is checked here, and the expected colours are its literal values from the
// palette table.
TEST(Palette, ControlsByStateAndSharpCorners) {
  const Style s = built(true);
  const WidgetStates& w = s.visuals.widgets;
  struct Case {
    const char* state;
    const WidgetVisuals& look;
    ImU32 body, button, outline, foreground;
  };
  const ImU32 control = rgb(0x11, 0x11, 0x14);
  // A button fill of 0 is fully transparent: idle, hovered and open buttons draw no fill. Only
  // noninteractive ones (panel colour) and pressed ones (control colour) fill.
  const Case cases[] = {
      {"noninteractive", w.noninteractive, control, rgb(0x0B, 0x0B, 0x0E), rgb(0x1E, 0x1E, 0x24), rgb(0x9A, 0x9A, 0xA3)},
      {"idle", w.inactive, control, 0, rgb(0x1E, 0x1E, 0x24), rgb(0x9A, 0x9A, 0xA3)},
      {"hovered", w.hovered, control, 0, rgb(0x33, 0x33, 0x3C), rgb(0xD6, 0xD6, 0xDA)},
      {"pressed", w.active, control, control, rgb(0xFF, 0x8A, 0x3C), rgb(0xD6, 0xD6, 0xDA)},
      {"open", w.open, control, 0, rgb(0x33, 0x33, 0x3C), rgb(0xD6, 0xD6, 0xDA)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.look.bg_fill, c.body) << c.state;
    EXPECT_EQ(c.look.weak_bg_fill, c.button) << c.state;
    // Every state keeps a 1-point outline and a 1-point foreground; only the colour changes with
    // the state.
    EXPECT_EQ(c.look.bg_stroke, (Stroke{1.0f, c.outline})) << c.state;
    EXPECT_EQ(c.look.fg_stroke, (Stroke{1.0f, c.foreground})) << c.state;
    EXPECT_EQ(c.look.rounding, 0.0f) << c.state;
    EXPECT_EQ(c.look.expansion, 0.0f) << c.state;
  }
  EXPECT_EQ(s.visuals.window_rounding, 0.0f);
  EXPECT_EQ(s.visuals.window_stroke, (Stroke{1.0f, rgb(0x1E, 0x1E, 0x24)}));
  EXPECT_EQ(s.visuals.selection_stroke, (Stroke{1.0f, rgb(0xFF, 0x8A, 0x3C)}));

  // `apply_to_imgui` translates the toolkit style into ImGui's own style struct, which ImGui
  // widgets read directly.
  ImGuiStyle imgui;
  apply_to_imgui(s, imgui);
  EXPECT_EQ(imgui.FrameRounding, 0.0f);
  EXPECT_EQ(imgui.WindowRounding, 0.0f);
  EXPECT_EQ(imgui.ScrollbarSize, 6.0f);
  EXPECT_EQ(imgui.ItemSpacing.x, 8.0f);
  EXPECT_EQ(imgui.ItemSpacing.y, 6.0f);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(imgui.Colors[ImGuiCol_Text]), rgb(0x9A, 0x9A, 0xA3));
  // The premultiplied selection goes to ImGui unpremultiplied: the accent at opacity 45.
  const ImVec4 selection = imgui.Colors[ImGuiCol_TextSelectedBg];
  // Worked case: green 24 premultiplied at alpha 45 unpremultiplies to 24·255/45 ≈ 136, within the
  // ±3 allowed around 138. Red 45 goes back to 255.
  EXPECT_NEAR(selection.x * 255.0f, 255.0f, 3.0f);
  EXPECT_NEAR(selection.y * 255.0f, 138.0f, 3.0f);
  EXPECT_NEAR(selection.w * 255.0f, 45.0f, 0.5f);
}

// Spacing is checked on the light palette only.
TEST(Palette, SpacingAndTextStyles) {
  const Style s = built(false);
  EXPECT_EQ(s.spacing.button_padding.x, 12.0f);
  EXPECT_EQ(s.spacing.button_padding.y, 10.0f);
  EXPECT_EQ(s.spacing.interact_size.y, 28.0f);
  EXPECT_EQ(s.spacing.interact_size.x, 40.0f);
  // Margin values are given in the order left, right, top, bottom.
  EXPECT_EQ(s.spacing.window_margin, (Margin{10, 10, 15, 15}));
  EXPECT_EQ(s.spacing.scroll, (ScrollStyle{false, 6.0f}));
  struct Case {
    TextStyle style;
    FontId font;
  };
  // The body, monospace and small styles use the standard families. Button and heading use the
  // named "button" and "title" families at their own sizes.
  const Case cases[] = {{TextStyle::Body, {family_proportional, 13.0f}},
                        {TextStyle::Monospace, {family_monospace, 13.0f}},
                        {TextStyle::Button, {"button", 12.5f}},
                        {TextStyle::Small, {family_proportional, 11.5f}},
                        {TextStyle::Heading, {"title", 18.0f}}};
  for (const auto& c : cases) EXPECT_EQ(s.font_of(c.style), c.font);
}

TEST(ColourArithmetic, PremultiplyWeakTextAndBadgeOutline) {
  // Each channel is scaled by alpha/255 and rounded: 0x8A=138 → 138·45/255 ≈ 24.4 → 24, and
  // 0x3C=60 → 10.6 → 11.
  EXPECT_EQ(premultiplied(0xFF, 0x8A, 0x3C, 45), rgba(45, 24, 11, 45));
  EXPECT_EQ(premultiplied(0xA3, 0x46, 0x0C, 45), rgba(29, 12, 2, 45));
  // At alpha 255 the colour is unchanged, and at alpha 0 every channel becomes 0.
  EXPECT_EQ(premultiplied(255, 255, 255, 255), rgb(255, 255, 255));
  EXPECT_EQ(premultiplied(255, 0, 128, 0), rgba(0, 0, 0, 0));
  // Scaling applies to alpha as well: 131·0.6 = 78.6 → 79, 140·0.6 = 84, 255·0.6 = 153.
  EXPECT_EQ(scale_color(rgb(0x83, 0x83, 0x8C), 0.6f), rgba(79, 79, 84, 153));
  // The expected values halve every channel, alpha included, rounding up: 101/2 = 50.5 → 51, 255/2
  // = 127.5 → 128.
  EXPECT_EQ(style::badge_outline(rgb(0xE0, 0x65, 0x5C)), rgba(112, 51, 46, 128));
  // An already premultiplied colour is halved the same way: 45 → 23, 11 → 6.
  EXPECT_EQ(style::badge_outline(rgba(45, 24, 11, 45)), rgba(23, 12, 6, 23));
}

// `apply_theme` writes one style into both the dark and light slots and selects the matching
// theme. Applying the same palette twice leaves the style equal.
TEST(Theme, SwitchingWritesBothSlotsAndRepeatingChangesNothing) {
  Toolkit toolkit;
  style::apply_theme(toolkit, true);
  const Style first = toolkit.style();
  style::apply_theme(toolkit, true);
  EXPECT_EQ(toolkit.style(), first);
  EXPECT_EQ(toolkit.theme(), Theme::Dark);
  // The light slot holds the dark style, because both slots receive the same style.
  EXPECT_EQ(toolkit.style_slot(Theme::Light), first);

  style::apply_theme(toolkit, false);
  EXPECT_EQ(toolkit.theme(), Theme::Light);
  // After switching to light, neither slot keeps any dark values.
  for (Theme slot : {Theme::Dark, Theme::Light}) {
    EXPECT_FALSE(toolkit.style_slot(slot).visuals.dark_mode);
    EXPECT_EQ(style::colour::panel_background(toolkit.style_slot(slot).visuals), rgb(0xF3, 0xF3, 0xF1));
  }
}

// Each row of `family_rows` becomes a family holding exactly one font, named "cascadia-" plus the
// family name, with the row's vertical offset and scale 1.
TEST(Fonts, FourNamedFamiliesAndTheStandardOnesLeadWithBody) {
  Toolkit toolkit;
  style::install_fonts(toolkit);
  const FontDefinitions& set = toolkit.fonts();
  for (const auto& row : style::family_rows) {
    const std::string name = format("cascadia-{}", row.family);
    EXPECT_EQ(set.families.at(row.family), std::vector<std::string>{name});
    EXPECT_EQ(set.fonts.at(name).y_offset_factor, row.y_offset_factor);
    EXPECT_EQ(set.fonts.at(name).scale, 1.0f);
  }
  // The proportional and monospace families share one list: the body font first, then the DejaVu
  // monospace font for the glyphs it lacks.
  const std::vector<std::string> standard{"cascadia-body", "dejavu-sans-mono"};
  EXPECT_EQ(set.families.at(family_proportional), standard);
  EXPECT_EQ(set.families.at(family_monospace), standard);
}

TEST(Fonts, InstallingTheSameSetAgainTriggersNoReload) {
  Headless h;
  // The first pass builds the initial atlas, so the generation read next is the settled one.
  h.pass([] {});
  const auto generation = h.toolkit.font_generation();
  // Installing an identical set must not bump the font generation, because a bump would rebuild
  // the atlas.
  style::install_fonts(h.toolkit);
  h.pass([] {});
  EXPECT_EQ(h.toolkit.font_generation(), generation);
  FontDefinitions other = h.toolkit.fonts();
  // Changing a single family mapping is enough for `set_fonts` to count as a change, and the next
  // pass rebuilds.
  other.families["title"] = {"cascadia-body"};
  h.toolkit.set_fonts(other);
  h.pass([] {});
  EXPECT_GT(h.toolkit.font_generation(), generation);
}

// Glyphs are only rasterised for fonts asked for and text noted in a pass, so the first pass
// requests all four fonts and notes the symbols. The second pass sees the rebuilt atlas.
TEST(Fonts, GlyphCoverageByFamily) {
  Headless h;
  const FontId body{family_proportional, 13.0f}, mono{family_monospace, 13.0f}, button{"button", 12.5f},
      title{"title", 13.0f};
  auto has = [&](const FontId& id, ImWchar c) {
    ImFont* f = h.toolkit.font(id);
    // `FindGlyphNoFallback` returns null instead of substituting, so the result is true only when
    // the font really holds the glyph.
    return f && f->FindGlyphNoFallback(c) != nullptr;
  };
  h.pass([&] {
    for (const auto& id : {body, mono, button, title}) h.toolkit.font(id);
    h.toolkit.note_text("\u2500 \u25A1 \u25B6 \u2192 \u25CF \u2713");
  });
  h.pass([] {});
  struct Case {
    ImWchar c;
    bool in_standard, in_named;
  };
  // Each row states whether the standard families (which include the fallback font) and the
  // single-font named families hold the character.
  const Case cases[] = {
      {u'A', true, true},       {u'Ж', true, true},       {u'×', true, true},  {0x2500 /* ─ */, true, true},
      {0x25A1 /* □ */, true, true}, {0x25B6 /* ▶ */, true, true}, {0x2192 /* → */, true, true},
      {0x25CF /* ● */, true, true}, {0x203A /* › */, true, true},
      {0x2713 /* ✓ */, true, false},  // only the toolkit's own font has it: no fallback in named families
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has(body, c.c), c.in_standard) << std::hex << c.c;
    EXPECT_EQ(has(mono, c.c), c.in_standard) << std::hex << c.c;
    EXPECT_EQ(has(button, c.c), c.in_named) << std::hex << c.c;
    EXPECT_EQ(has(title, c.c), c.in_named) << std::hex << c.c;
  }
}

TEST(Fonts, ACharacterAFamilyCannotDrawShowsAsItsCode) {
  Headless h;
  struct Case {
    const char* what;
    const char* text;
    const char* in_standard;  // as the proportional and monospace families show it
    const char* in_named;     // as "body", "button", "field" and "title" show it
  };
  // `shown` replaces each character the family cannot draw with ⟨U+hex⟩ (at least four hex digits)
  // in mathematical angle brackets. Code points above U+FFFF are always replaced, and so are
  // invisible and control characters, even a tab.
  const Case cases[] = {
      {"plain text and a line break", "C:\\a b\nc", "C:\\a b\nc", "C:\\a b\nc"},
      {"Cyrillic, Greek and an arrow", "\u0416\u03A6\u2192", "\u0416\u03A6\u2192", "\u0416\u03A6\u2192"},
      {"an emoji, beyond 16 bits", "a\U0001F600b", "a\u27E8U+1F600\u27E9b", "a\u27E8U+1F600\u27E9b"},
      {"a sign only the toolkit's own font has", "\u2200", "\u2200", "\u27E8U+2200\u27E9"},
      {"a script no font holds", "\u4E2D", "\u27E8U+4E2D\u27E9", "\u27E8U+4E2D\u27E9"},
      {"a letter inside the default font's ranges that its file lacks", "\u01C4", "\u27E8U+01C4\u27E9",
       "\u27E8U+01C4\u27E9"},
      {"a zero-width space, drawn as nothing", "a\u200Bb", "a\u27E8U+200B\u27E9b", "a\u27E8U+200B\u27E9b"},
      {"a no-break space, drawn as a space", "a\u00A0b", "a\u27E8U+00A0\u27E9b", "a\u27E8U+00A0\u27E9b"},
      {"a control character and a tab", "a\x01\tb", "a\u27E8U+0001\u27E9\u27E8U+0009\u27E9b",
       "a\u27E8U+0001\u27E9\u27E8U+0009\u27E9b"},
      {"a right-to-left mark", "a\u200Fb", "a\u27E8U+200F\u27E9b", "a\u27E8U+200F\u27E9b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* family : {family_proportional, family_monospace})
      EXPECT_EQ(h.toolkit.shown(FontId{family, 13.0f}, c.text), c.in_standard) << family;
    for (const char* family : {"body", "button", "field", "title"})
      EXPECT_EQ(h.toolkit.shown(FontId{family, 13.0f}, c.text), c.in_named) << family;
  }
  // Two names that differ only in what the font cannot draw never look the same.
  EXPECT_NE(h.toolkit.shown(FontId{"body", 13.0f}, "\U0001F600"), h.toolkit.shown(FontId{"body", 13.0f}, "\U0001F603"));

  // What a family keeps, its fonts really draw, and the codes it shows instead are drawn too.
  const char* samples = "A\u0416\u03A6\u2192\u2200\u01C4\u2713\u27E8\u27E9\u25A1\u0561\u1E9E";
  // The second half checks, per family, that `shown` keeps a character exactly when the font holds
  // its glyph, and that the brackets used for codes can be drawn.
  for (const char* family : {family_proportional, family_monospace, "body", "button", "title"}) {
    SCOPED_TRACE(family);
    const FontId id{family, 13.0f};
    // As in the coverage test, one pass asks for the font and notes the samples, and the next
    // builds the glyphs.
    h.pass([&] {
      h.toolkit.font(id);
      h.toolkit.note_text(samples);
    });
    h.pass([] {});
    const ImFont* font = h.toolkit.font(id);
    ASSERT_TRUE(font);
    const std::string shown = h.toolkit.shown(id, samples);
    for (const char* s = samples; *s;) {
      unsigned int cp = 0;
      // Decodes one UTF-8 code point and advances by its byte length, so multibyte letters are
      // tested whole.
      s += ImTextCharFromUtf8(&cp, s, nullptr);
      char one[5] = {};
      // Re-encodes the single code point into at most 4 bytes plus a terminator, so it can be
      // passed to `shown` alone.
      ImTextStrToUtf8(one, 5, std::array<ImWchar, 2>{static_cast<ImWchar>(cp), 0}.data(), nullptr);
      const bool kept = h.toolkit.shown(id, one) == one;
      EXPECT_EQ(kept, font->FindGlyphNoFallback(static_cast<ImWchar>(cp)) != nullptr) << std::hex << cp;
    }
    EXPECT_NE(font->FindGlyphNoFallback(0x27E8), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0x27E9), nullptr);
  }
}

// A glyph outside the built ranges is missing in the pass that first draws it. That pass asks for
// a repaint, and the next pass has it.
TEST(Fonts, GlyphsOfAnotherScriptArriveWithTheFirstTextThatNeedsThem) {
  Headless h;
  const FontId body{family_proportional, 13.0f};
  const char* greek = "C:\\\u03A6\u03AC\u03BA\u03B5\u03BB\u03BF\u03C2";  // Φάκελος
  auto draw = [&] { central_panel(h.toolkit, "p", FrameStyle{}, [&] { label(h.toolkit, greek, body, rgb(200, 200, 200)); }); };
  h.pass(draw);
  EXPECT_EQ(h.toolkit.font(body)->FindGlyphNoFallback(0x03A6), nullptr);
  // The missing glyph is what sets the repaint deadline, so the loop comes back for the rebuilt
  // atlas.
  EXPECT_TRUE(h.toolkit.repaint_signal()->deadline());
  const auto generation = h.toolkit.font_generation();
  h.pass(draw);
  EXPECT_NE(h.toolkit.font(body)->FindGlyphNoFallback(0x03A6), nullptr);
  h.pass(draw);
  // The first pass's request causes a single rebuild, so later passes with the same text keep the
  // generation.
  EXPECT_EQ(h.toolkit.font_generation(), generation + 1);  // once, not on every pass
  // A script no font file holds asks for nothing.
  h.pass([&] { h.toolkit.note_text("\u4E2D\u6587"); });
  h.pass([] {});
  EXPECT_EQ(h.toolkit.font_generation(), generation + 1);
}

// Offsets scale with the pixel size and are rounded to whole pixels. "button" is the reference,
// "body" sits lower and "title" higher.
TEST(Fonts, FamiliesMoveTheirGlyphsByTheirOffset) {
  Headless h;
  const FontId ids[] = {{"body", 20.0f}, {"button", 20.0f}, {"title", 20.0f}};
  h.pass([&] {
    for (const auto& id : ids) h.toolkit.font(id);
  });
  h.pass([] {});
  // `Y0` is the top of the glyph's quad; a larger value is further down the screen.
  auto top_of_h = [&](const FontId& id) { return h.toolkit.font(id)->FindGlyphNoFallback(u'H')->Y0; };
  // At 20 pixels: 0.15 moves down by 3, −0.08 up by 2 (whole pixels).
  EXPECT_FLOAT_EQ(top_of_h(ids[0]) - top_of_h(ids[1]), 3.0f);
  EXPECT_FLOAT_EQ(top_of_h(ids[2]) - top_of_h(ids[1]), -2.0f);
}

TEST(Fonts, TextIsRasterisedAtThePixelSize) {
  Headless h(1.5f);  // a 150 % monitor
  h.toolkit.set_zoom_factor(style::zoom_factor);
  h.pass([&] { h.toolkit.font({family_proportional, 13.0f}); });
  h.pass([] {});
  ImFont* f = h.toolkit.font({family_proportional, 13.0f});
  // 13 points × 1.5 monitor scale × 1.18 zoom ≈ 23.01 pixels, so glyphs are rasterised sharp at
  // the real size.
  EXPECT_NEAR(f->FontSize, 13.0f * 1.5f * 1.18f, 0.01f);
  // Drawn at 13 points: ImGui scales the pixel font back by the global scale.
  h.pass([&] {
    // While pushed, ImGui reports the size in points, because the toolkit sets a global scale that
    // undoes the rasterisation factor.
    h.toolkit.push_font({family_proportional, 13.0f});
    EXPECT_NEAR(ImGui::GetFontSize(), 13.0f, 0.001f);
    h.toolkit.pop_font();
  });
}

TEST(Zoom, TheMainWindowsZoomFitsItsLeastHeightIntoTheWorkArea) {
  struct Case {
    float scale;
    std::optional<float> work_height;  // pixels
    float zoom;
    float least_height;  // points
  };
  // The zoom is work height / (600 points × scale), kept between 1.0 and 1.18. For example 1008 /
  // (600·1.5) = 1.12, and 1020 / 750 = 1.36 is capped at 1.18. With 1.0 the 600-point minimum may
  // not fit, so the least height drops to work/scale: 996/1.75 ≈ 569, 700/2 = 350. A missing or
  // zero work area keeps 1.18 and 600.
  const Case cases[] = {
      {1.0f, 1032.0f, 1.18f, 600.0f},  {1.25f, 1020.0f, 1.18f, 600.0f}, {1.5f, 1008.0f, 1.12f, 600.0f},
      {1.75f, 996.0f, 1.0f, 569.0f},   {1.75f, 1080.0f, 1080.0f / 1050.0f, 600.0f},
      {1.0f, 600.0f, 1.0f, 600.0f},    {2.0f, 700.0f, 1.0f, 350.0f},
      {1.5f, std::nullopt, 1.18f, 600.0f}, {1.5f, 0.0f, 1.18f, 600.0f},
  };
  for (const auto& c : cases) {
    // The trace prints -1 when no work area is known.
    SCOPED_TRACE(::testing::Message() << c.scale << " " << c.work_height.value_or(-1));
    EXPECT_NEAR(style::fitted_zoom(c.scale, c.work_height), c.zoom, 1e-4);
    // The least width is always 460 points; only the height depends on the monitor.
    const ImVec2 least = style::least_window_size(c.scale, c.work_height);
    EXPECT_EQ(least.x, 460.0f);
    EXPECT_EQ(least.y, c.least_height);
  }
  // The guard follows the monitor the window is on.
  Toolkit main(1.75f);
  main.set_zoom_factor(style::zoom_factor);
  // 996 pixels at scale 1.75 gives 1.0 and 569, the same as the matching table row.
  main.window_mut().work_area_pixels = ImVec2(1920.0f, 996.0f);
  // `ensure_zoom` sets the fitted zoom and queues one `MinInnerSize` command for the platform
  // window.
  style::ensure_zoom(main);
  EXPECT_EQ(main.zoom_factor(), 1.0f);
  const auto commands = main.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* min = std::get_if<command::MinInnerSize>(&commands[0]);
  ASSERT_TRUE(min);
  EXPECT_EQ(min->size.y, 569.0f);
  // A second call with nothing changed queues no command.
  style::ensure_zoom(main);
  EXPECT_TRUE(main.take_commands().empty()) << "nothing more while it holds";
}

TEST(Zoom, GuardSetsOnly118AndTheMainWindowsMinimumSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values just below 1.18, NaN and zero are reset like any other. Only an exact 1.18 counts as
  // already set.
  for (float start : {1.0f, 1.5f, 1.1799f, nan, 0.0f, 1.18f}) {
    Toolkit main;
    main.set_zoom_factor(start);
    style::ensure_zoom(main);
    const auto commands = main.take_commands();
    EXPECT_EQ(main.zoom_factor(), 1.18f) << start;
    // A toolkit with no work area fits to 1.18 and the full 460 × 600 minimum, so only a start of
    // 1.18 queues nothing.
    if (start == 1.18f) {
      EXPECT_TRUE(commands.empty());
    } else {
      ASSERT_EQ(commands.size(), 1u) << start;
      const auto* min = std::get_if<command::MinInnerSize>(&commands[0]);
      ASSERT_TRUE(min);
      EXPECT_EQ(min->size.x, 460.0f);
      EXPECT_EQ(min->size.y, 600.0f);
    }
    Toolkit dialog;
    dialog.set_zoom_factor(start);
    // The dialog guard sets the same zoom but never sizes the window. It returns whether it
    // changed anything.
    EXPECT_EQ(style::ensure_dialog_zoom(dialog), start != 1.18f) << start;
    EXPECT_EQ(dialog.zoom_factor(), 1.18f);
    EXPECT_TRUE(dialog.take_commands().empty());
  }
}

// The dashes repeat every 7 points from `start` and are cut at `end`.
TEST(DashedSeparator, FourOnThreeOffCutAtTheEdge) {
  using Dashes = std::vector<std::pair<float, float>>;
  // From 0 to 10: a dash on 0–4, a gap to 7, then a dash cut at 10.
  EXPECT_EQ(style::dash_segments(0, 10), (Dashes{{0, 4}, {7, 10}}));
  // The third dash would begin at 14, which equals the end, so none is added.
  EXPECT_EQ(style::dash_segments(0, 14), (Dashes{{0, 4}, {7, 11}}));
  EXPECT_EQ(style::dash_segments(5, 12), (Dashes{{5, 9}}));
  // A partial dash shorter than half a point is still kept.
  EXPECT_EQ(style::dash_segments(0, 7.5f), (Dashes{{0, 4}, {7, 7.5f}}));
  // Zero or negative lengths give no dashes.
  EXPECT_TRUE(style::dash_segments(0, 0).empty());
  EXPECT_TRUE(style::dash_segments(3, -2).empty());
}

// The frame margins leave the separator's own height and spacing as the only cursor movement.
TEST(DashedSeparator, TakesOnePointOfTheFullWidth) {
  Headless h;
  float before = 0, after = 0;
  const ImDrawData* data = h.pass([&] {
    central_panel(h.toolkit, "p", FrameStyle{0, {20, 20, 10, 10}, {}}, [&] {
      before = ImGui::GetCursorPosY();
      style::dashed_separator(h.toolkit);
      after = ImGui::GetCursorPosY();
    });
  });
  // The 6 points are the item spacing set in the ImGui style (`ItemSpacing.y`).
  EXPECT_FLOAT_EQ(after - before, 1.0f + 6.0f);  // the strip and the item spacing
  // The dashes are drawn in the dark palette's border colour.
  EXPECT_TRUE(vorn::testing::draws_colour(data, rgb(0x1E, 0x1E, 0x24)));
}

// Each palette gets a fresh `Headless`, so no style leaks between the two runs.
TEST(ScrollColours, DarkBarsOnlyInTheDarkPaletteWhileContentKeepsItsColours) {
  for (bool dark : {true, false}) {
    Headless h;
    style::apply_theme(h.toolkit, dark);
    ImVec4 grab_inside{};
    auto draw = [&] {
      central_panel(h.toolkit, "p", FrameStyle{}, [&] {
        style::with_scroll_colours(h.toolkit, style::ScrollArea{"log-scroll", ImVec2(200, 100), 0}, [&] {
          grab_inside = ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrab);
          for (int i = 0; i < 40; ++i) ImGui::TextUnformatted("line");
        });
      });
    };
    // The area is drawn twice and the second pass's draw data is checked, once the area has
    // already held its 40 lines.
    h.pass(draw);
    const ImDrawData* data = h.pass(draw);
    // The dark scrollbar colours appear only under the dark palette.
    EXPECT_EQ(vorn::testing::draws_colour(data, style::dark_scroll_idle), dark);
    const ImU32 own = h.toolkit.style().visuals.widgets.inactive.fg_stroke.color;
    // Inside the content callback, the scrollbar grab colour is the widgets' own idle foreground
    // again, so the dark bar colours cover only the bar itself.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(grab_inside), own) << dark;
    EXPECT_EQ(vorn::testing::draws_colour(data, own), true);
  }
}

// The pointer never moves over the button, so the outline drawn in its tone comes from the idle
// state.
TEST(ColouredButton, OutlinedInItsColourAlsoWhenIdle) {
  Headless h;
  const ImU32 tone = rgb(0xE0, 0x65, 0x5C);
  Response r;
  const ImDrawData* data = h.pass([&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] { r = style::colored_button_text(h.toolkit, "Delete", tone, ImVec2(200, 40)); });
  });
  EXPECT_FALSE(r.hovered);
  // An explicit size larger than the text is kept exactly.
  EXPECT_EQ(r.rect.GetWidth(), 200.0f);
  EXPECT_EQ(r.rect.GetHeight(), 40.0f);
  EXPECT_TRUE(vorn::testing::draws_colour(data, tone));
}

TEST(TintedBadge, OutlineAtHalfTheColourAroundSmallText) {
  Headless h;
  const ImU32 colour = rgb(0xE0, 0x65, 0x5C);
  Response r;
  auto draw = [&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] { r = style::tinted_badge(h.toolkit, "locked", colour); });
  };
  // The first pass lays out the badge, and the second pass's draw data is checked.
  h.pass(draw);
  const ImDrawData* data = h.pass(draw);
  EXPECT_TRUE(vorn::testing::draws_colour(data, colour));
  // The outline (112, 51, 46) at opacity 128, unpremultiplied for ImGui: (223, 102, 92, 128).
  EXPECT_TRUE(vorn::testing::draws_colour(data, ImGui::ColorConvertFloat4ToU32(to_imgui_color(rgba(112, 51, 46, 128)))));
  // The badge is 11 points of text height plus 4 of padding.
  EXPECT_FLOAT_EQ(r.rect.GetHeight(), 11.0f + 4.0f);
}

TEST(SectionHeader, WeakTextWithItsMark) {
  Headless h;
  const ImDrawData* data = h.pass([&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] { style::section_header(h.toolkit, "target"); });
  });
  // The test passes if the weak text colour appears anywhere in the pass.
  const ImU32 weak = ImGui::ColorConvertFloat4ToU32(to_imgui_color(h.toolkit.style().visuals.weak_text()));
  EXPECT_TRUE(vorn::testing::draws_colour(data, weak));
}
