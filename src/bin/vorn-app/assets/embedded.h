// Files that the program carries inside itself: the font and the window icon's image.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace vorn::assets {

// One TrueType file and the code points it holds (ImGui's zero-terminated range pairs).
struct FontFile {
  std::span<const std::uint8_t> ttf;
  const ImWchar* ranges;
};

// Cascadia Mono Light, weight 300, one file per subset of its character set.
std::span<const FontFile> cascadia_files();
// DejaVu Sans Mono: the toolkit's own default font and the source of the glyphs the subsets lack.
std::span<const std::uint8_t> fallback_font();
// The code points DejaVu Sans Mono holds (ImGui's zero-terminated range pairs).
const ImWchar* fallback_font_ranges();
// The ranges asked of DejaVu Sans Mono cut to what it holds, kept for the life of the process:
// a font asked for a code point its file lacks would draw ImGui's fallback glyph for it.
const ImWchar* fallback_font_ranges_within(std::initializer_list<ImWchar> ranges);
// The 256 × 256 PNG of the product icon, the same image as the icon resource's largest one.
std::span<const std::uint8_t> icon_png();

}  // namespace vorn::assets
