#include "shell/fonts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "assets/embedded.h"

namespace vorn::gui {

namespace {

// What the default font contributes: letters of the Latin, Greek and Cyrillic scripts,
// punctuation, arrows, mathematical and technical signs, box drawing, blocks, geometric
// shapes, symbols and dingbats. Each build rasterises every glyph of these ranges that the
// file holds, so the list stays at what file names and messages plausibly contain.
constexpr ImWchar default_font_ranges[] = {
    0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x23FF, 0x2500, 0x27BF, 0xFFFD, 0xFFFD, 0,
};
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
  d.fonts["dejavu-sans-mono"] = FontData{{FontSource{assets::fallback_font(), default_font_ranges}}, 0.0f, 1.0f};
  d.families[family_proportional] = {"dejavu-sans-mono"};
  d.families[family_monospace] = {"dejavu-sans-mono"};
  return d;
}

bool FontAtlas::set_definitions(FontDefinitions definitions) {
  if (definitions == definitions_) return false;
  definitions_ = std::move(definitions);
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
