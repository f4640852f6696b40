// Fonts of one toolkit context: named fonts made of TrueType files, families that list font
// names in fallback order, and the atlas that rasterises each (family, size) a view asks for
// at the window's pixel size, so text stays sharp at any zoom.
#pragma once

#include <imgui.h>

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::gui {

inline constexpr const char* family_proportional = "proportional";
inline constexpr const char* family_monospace = "monospace";

// One TrueType file and the code points to take from it (ImGui's zero-terminated pairs).
struct FontSource {
  std::span<const std::uint8_t> ttf;
  const ImWchar* ranges = nullptr;
  bool operator==(const FontSource& o) const {
    return ttf.data() == o.ttf.data() && ttf.size() == o.ttf.size() && ranges == o.ranges;
  }
};

// A named font. Its files are merged in order, an earlier file winning for a code point both
// hold. The vertical offset factor moves the glyphs down by that fraction of the font size.
struct FontData {
  std::vector<FontSource> sources;
  float y_offset_factor = 0.0f;
  float scale = 1.0f;
  bool operator==(const FontData&) const = default;
};

struct FontDefinitions {
  std::map<std::string, FontData> fonts;
  std::map<std::string, std::vector<std::string>> families;
  bool operator==(const FontDefinitions&) const = default;
};

// The toolkit's own set: DejaVu Sans Mono, alone in the proportional and monospace families.
FontDefinitions default_font_definitions();

struct FontId {
  std::string family;
  float size = 13.0f;
  auto operator<=>(const FontId&) const = default;
};

// The rasterised fonts of one context. A (family, size) that is asked for during a pass and
// not yet rasterised is answered with the nearest one there is and built before the next pass.
// Glyphs are rasterised by pages of 128 code points: Latin-1, Latin Extended-A, basic Cyrillic
// and general punctuation always, any other page once a text that needs it is noted. That
// keeps every build small (a build rasterises every font again) while a path in any script
// the files cover still shows from the pass after it first appears.
class FontAtlas {
 public:
  // False when the set equals the one in force: nothing then changes and nothing is rebuilt.
  bool set_definitions(FontDefinitions definitions);
  const FontDefinitions& definitions() const { return definitions_; }

  // Asks for one font ahead of its first use, so the first pass already has it.
  void want(const FontId& id);
  ImFont* find(const FontId& id);

  // Asks for the pages of the text's code points that some font file holds.
  void note_text(std::string_view text);

  // The text as the family shows it: a character that no font of the family can draw, one
  // that draws nothing (a control or format character) and a space other than the plain one
  // stand as their code, "⟨U+1F600⟩", so that two different names never look the same. Line
  // breaks stay. A family the set does not name shows what its proportional family shows.
  std::string shown_text(const std::string& family, std::string_view text);

  bool needs_build(float pixels_per_point) const;
  // Rasterises every font asked for so far at the pixel size of each, into the atlas.
  void build(ImFontAtlas& atlas, float pixels_per_point);
  // Counts the builds; a view or a test can tell whether a change caused a reload.
  std::uint64_t generation() const { return generation_; }

 private:
  FontDefinitions definitions_ = default_font_definitions();
  std::vector<ImWchar> ranges_of(const FontSource& source);
  bool covered(std::uint32_t codepoint) const;
  // The code points some font of the family can draw, as sorted, merged [first, last] pairs.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& coverage(const std::string& family);
  std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> coverage_;

  std::map<FontId, ImFont*> built_;
  std::set<std::uint32_t> pages_{0x00, 0x01, 0x02, 0x08, 0x40};
  std::set<std::uint32_t> pages_checked_;
  // The ranges each build hands to ImGui, kept while its fonts live.
  std::vector<std::vector<ImWchar>> range_storage_;
  std::vector<FontId> wanted_;
  float built_pixels_per_point_ = 0.0f;
  bool stale_ = true;
  std::uint64_t generation_ = 0;
};

}  // namespace vorn::gui
