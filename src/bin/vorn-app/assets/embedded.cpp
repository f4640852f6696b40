/*
 * Gives access to files the assembler copies into the executable's read-only data: the font
 * subsets paired with their code-point ranges, the fallback font, and the icon PNG. Each one is a
 * span between its begin and end symbols. fallback_font_ranges_within cuts requested range pairs
 * down to what the fallback font holds. It keeps each result for the life of the process, so the
 * pointer it returns stays valid.
 */
#include "assets/embedded.h"

#include <algorithm>
#include <array>
#include <list>
#include <vector>

#include "font_ranges.h"

// Each file becomes a read-only symbol pair name_begin/name_end; the assembler reads the file
// itself, so nothing is converted to source text.
#define VORN_EMBED(name, path)                                                       \
  asm(".section .rdata,\"dr\"\n.balign 16\n.globl vorn_embed_" #name "_begin\n"     \
      "vorn_embed_" #name "_begin:\n.incbin \"" path "\"\n.globl vorn_embed_" #name \
      "_end\nvorn_embed_" #name "_end:\n.byte 0\n.text\n");                          \
  extern "C" const std::uint8_t vorn_embed_##name##_begin[];                         \
  extern "C" const std::uint8_t vorn_embed_##name##_end[];

#include "embedded_files.inc"

namespace vorn::assets {

// The span ends at the end symbol, so the zero byte the macro places after it is not part of the
// file.
#define VORN_BYTES(name) \
  std::span<const std::uint8_t>(vorn_embed_##name##_begin, vorn_embed_##name##_end)

std::span<const FontFile> cascadia_files() {
  // Built on the first call only; the returned span refers to this static array.
  static const std::array<FontFile, 7> files{{
      {VORN_BYTES(cascadia_latin), cascadia_latin_ranges},
      {VORN_BYTES(cascadia_latin_ext), cascadia_latin_ext_ranges},
      {VORN_BYTES(cascadia_cyrillic), cascadia_cyrillic_ranges},
      {VORN_BYTES(cascadia_cyrillic_ext), cascadia_cyrillic_ext_ranges},
      {VORN_BYTES(cascadia_greek), cascadia_greek_ranges},
      {VORN_BYTES(cascadia_vietnamese), cascadia_vietnamese_ranges},
      {VORN_BYTES(cascadia_symbols2), cascadia_symbols2_ranges},
  }};
  return files;
}

std::span<const std::uint8_t> fallback_font() { return VORN_BYTES(fallback_font); }

const ImWchar* fallback_font_ranges() { return fallback_ranges; }

const ImWchar* fallback_font_ranges_within(std::initializer_list<ImWchar> ranges) {
  // A list never moves its elements, so pointers returned by earlier calls stay valid. Each call
  // adds a new entry, even when the same ranges are asked again.
  static std::list<std::vector<ImWchar>> kept;
  std::vector<ImWchar>& out = kept.emplace_back();
  const ImWchar* asked = ranges.begin();
  // Input is read as pairs; a trailing odd element such as a zero terminator is skipped. Example:
  // asked {0x20,0xFF} against held {0x20,0x7E},{0xA0,0x17F} yields {0x20,0x7E},{0xA0,0xFF}.
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
    for (const ImWchar* held = fallback_ranges; held[0]; held += 2) {
      const ImWchar first = std::max(asked[i], held[0]);
      const ImWchar last = std::min(asked[i + 1], held[1]);
      if (first > last) continue;
      out.push_back(first);
      out.push_back(last);
    }
  // ImGui's terminator; with no overlap at all the result is just {0}.
  out.push_back(0);
  return out.data();
}
std::span<const std::uint8_t> icon_png() { return VORN_BYTES(icon_png); }

}  // namespace vorn::assets
