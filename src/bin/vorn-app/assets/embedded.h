// Files that the program carries inside itself: the font and the window icon's image.
#pragma once

#include <imgui.h>

#include <cstdint>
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
// The 256 × 256 PNG of the product icon, the same image as the icon resource's largest one.
std::span<const std::uint8_t> icon_png();

}  // namespace vorn::assets
