#include "assets/embedded.h"

#include <array>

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

#define VORN_BYTES(name) \
  std::span<const std::uint8_t>(vorn_embed_##name##_begin, vorn_embed_##name##_end)

std::span<const FontFile> cascadia_files() {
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
std::span<const std::uint8_t> icon_png() { return VORN_BYTES(icon_png); }

}  // namespace vorn::assets
