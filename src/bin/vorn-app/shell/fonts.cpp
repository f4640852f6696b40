#include "shell/fonts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/embedded.h"

namespace vorn::gui {

namespace {

// What the default font contributes: letters of the Latin, Greek and Cyrillic scripts,
// punctuation, arrows, mathematical and technical signs, box drawing, blocks, geometric
// shapes, symbols and dingbats, as far as the file holds them. Each build rasterises every
// glyph of these ranges that the file holds, so the list stays at what file names and messages
// plausibly contain.
const ImWchar* default_font_ranges() {
  static const ImWchar* ranges = assets::fallback_font_ranges_within(
      {0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x23FF, 0x2500, 0x27BF, 0xFFFD, 0xFFFD});
  return ranges;
}
constexpr std::uint32_t page_size = 128;

ImFont* add_source(ImFontAtlas& atlas, const FontSource& source, const ImWchar* ranges, float pixels, float y_offset,
                   bool merge) {
  ImFontConfig config;
  config.FontData = const_cast<std::uint8_t*>(source.ttf.data());
  config.FontDataSize = static_cast<int>(source.ttf.size());
  config.FontDataOwnedByAtlas = false;
  config.SizePixels = pixels;
  config.GlyphRanges = ranges;
  config.MergeMode = merge;
  // Whole pixels: a glyph row between two pixel rows would be drawn blurred.
  config.GlyphOffset.y = std::round(y_offset);
  config.OversampleH = 2;
  config.OversampleV = 1;
  return atlas.AddFont(&config);
}

}  // namespace

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  d.fonts["dejavu-sans-mono"] = FontData{{FontSource{assets::fallback_font(), default_font_ranges()}}, 0.0f, 1.0f};
  d.families[family_proportional] = {"dejavu-sans-mono"};
  d.families[family_monospace] = {"dejavu-sans-mono"};
  return d;
}

bool FontAtlas::set_definitions(FontDefinitions definitions) {
  if (definitions == definitions_) return false;
  definitions_ = std::move(definitions);
  coverage_.clear();
  stale_ = true;
  return true;
}

void FontAtlas::want(const FontId& id) {
  if (built_.contains(id)) return;
  if (std::find(wanted_.begin(), wanted_.end(), id) == wanted_.end()) wanted_.push_back(id);
}

ImFont* FontAtlas::find(const FontId& id) {
  if (auto it = built_.find(id); it != built_.end() && !stale_) return it->second;
  want(id);
  // Until the next build: the same family at the nearest size, else any font there is.
  ImFont* nearest = nullptr;
  float best = 0.0f;
  for (const auto& [key, font] : built_) {
    const float distance = std::abs(key.size - id.size) + (key.family == id.family ? 0.0f : 1000.0f);
    if (!nearest || distance < best) {
      nearest = font;
      best = distance;
    }
  }
  return nearest;
}

bool FontAtlas::covered(std::uint32_t codepoint) const {
  for (const auto& [name, font] : definitions_.fonts)
    for (const auto& source : font.sources)
      for (const ImWchar* r = source.ranges; r && r[0]; r += 2)
        if (codepoint >= r[0] && codepoint <= r[1]) return true;
  return false;
}

void FontAtlas::note_text(std::string_view text) {
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    if (n <= 0) break;
    s += n;
    if (c < 0x80) continue;
    const std::uint32_t page = c / page_size;
    if (pages_.contains(page) || !pages_checked_.insert(page).second) continue;
    if (covered(c)) {
      pages_.insert(page);
      stale_ = true;
    }
  }
}

namespace {

// Characters that draw nothing, or a space that reads as the plain one: controls, format
// characters (zero-width marks, direction marks and embeddings, the byte order mark), fillers
// and variation selectors, and the spaces of other widths.
bool shows_as_code_always(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return c != '\n';
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000},
      {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB},
  };
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

void append_code(std::string& out, std::uint32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(c));
  out += "\u27E8U+";
  out += digits;
  out += "\u27E9";
}

}  // namespace

const std::vector<std::pair<std::uint32_t, std::uint32_t>>& FontAtlas::coverage(const std::string& family) {
  if (auto it = coverage_.find(family); it != coverage_.end()) return it->second;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  auto names = definitions_.families.find(family);
  if (names == definitions_.families.end()) names = definitions_.families.find(family_proportional);
  if (names != definitions_.families.end())
    for (const auto& name : names->second)
      if (const auto font = definitions_.fonts.find(name); font != definitions_.fonts.end())
        for (const auto& source : font->second.sources)
          for (const ImWchar* r = source.ranges; r && r[0]; r += 2) pairs.emplace_back(r[0], r[1]);
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
  for (const auto& p : pairs)
    if (!merged.empty() && p.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, p.second);
    else
      merged.push_back(p);
  return coverage_.emplace(family, std::move(merged)).first->second;
}

std::string FontAtlas::shown_text(const std::string& family, std::string_view text) {
  // Most texts are plain printable ASCII, which every family draws.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; }))
    return std::string(text);
  const auto& drawn = coverage(family);
  auto drawable = [&](std::uint32_t c) {
    const auto after = std::upper_bound(drawn.begin(), drawn.end(), std::pair{c, UINT32_MAX});
    return after != drawn.begin() && c <= std::prev(after)->second;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
    if (n <= 0) break;
    // ImGui decodes what its 16-bit characters cannot hold as the replacement character.
    std::uint32_t code = c;
    if (c == IM_UNICODE_CODEPOINT_INVALID && n == 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
      code = ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
    }
    if (code > IM_UNICODE_CODEPOINT_MAX || shows_as_code_always(code) || !drawable(code))
      append_code(out, code);
    else
      out.append(text.data() + i, static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::vector<ImWchar> FontAtlas::ranges_of(const FontSource& source) {
  std::vector<ImWchar> out;
  for (const ImWchar* r = source.ranges; r && r[0]; r += 2)
    for (const std::uint32_t page : pages_) {
      const std::uint32_t first = std::max<std::uint32_t>(r[0], page * page_size);
      const std::uint32_t last = std::min<std::uint32_t>(r[1], page * page_size + page_size - 1);
      if (first > last) continue;
      out.push_back(static_cast<ImWchar>(first));
      out.push_back(static_cast<ImWchar>(last));
    }
  out.push_back(0);
  return out;
}

bool FontAtlas::needs_build(float pixels_per_point) const {
  return stale_ || !wanted_.empty() || pixels_per_point != built_pixels_per_point_ || built_.empty();
}

void FontAtlas::build(ImFontAtlas& atlas, float pixels_per_point) {
  std::vector<FontId> ids;
  for (const auto& [id, font] : built_) ids.push_back(id);
  for (const auto& id : wanted_)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  if (ids.empty()) ids.push_back(FontId{family_proportional, 13.0f});
  wanted_.clear();
  built_.clear();

  atlas.Clear();
  range_storage_.clear();
  std::map<const ImWchar*, const ImWchar*> ranges_by_source;
  auto ranges_for = [&](const FontSource& source) {
    auto [it, added] = ranges_by_source.try_emplace(source.ranges, nullptr);
    if (added) it->second = range_storage_.emplace_back(ranges_of(source)).data();
    return it->second;
  };
  for (const auto& id : ids) {
    ImFont* font = nullptr;
    const auto family = definitions_.families.find(id.family);
    if (family != definitions_.families.end()) {
      for (const auto& name : family->second) {
        const auto data = definitions_.fonts.find(name);
        if (data == definitions_.fonts.end()) continue;
        const float pixels = id.size * pixels_per_point * data->second.scale;
        for (const auto& source : data->second.sources) {
          ImFont* added =
              add_source(atlas, source, ranges_for(source), pixels, data->second.y_offset_factor * pixels, font != nullptr);
          if (!font) font = added;
        }
      }
    }
    if (font) built_[id] = font;
  }
  if (atlas.Fonts.empty()) {
    // A family that names nothing still needs a font to draw with.
    const auto fallback = default_font_definitions().fonts.begin()->second.sources.front();
    add_source(atlas, fallback, ranges_for(fallback), 13.0f * pixels_per_point, 0.0f, false);
  }
  // A family the set does not name is drawn in the first font, and not asked for again.
  for (const auto& id : ids)
    if (!built_.contains(id)) built_[id] = atlas.Fonts[0];
  atlas.Build();
  built_pixels_per_point_ = pixels_per_point;
  stale_ = false;
  ++generation_;
}

}  // namespace vorn::gui
