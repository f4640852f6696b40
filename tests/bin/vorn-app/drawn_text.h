// Where a pass drew a text, read back from its draw data: the glyph quads of the text, matched
// by their places in the font atlas, in any font of the atlas. This is how a test finds a
// widget the way a person does, by what it says, without knowing the layout's numbers.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

struct DrawnText {
  ImRect rect;         // the glyphs' outline, in points
  ImU32 colour = 0;    // straight alpha, as ImGui draws it
  bool visible = true; // some of it lies inside the clip rectangle it was drawn with
  bool whole = true;   // no glyph of it was cut by its clip rectangle
  std::string_view window;  // the name of the ImGui window whose draw list holds it
  ImRect clip;         // the clip rectangle its first glyph was drawn with, in points
};

namespace detail {

struct GlyphKey {
  ImVec2 uv0, uv1;
};

inline std::vector<GlyphKey> visible_glyphs(const ImFont& font, std::string_view text) {
  std::vector<GlyphKey> keys;
  const char* s = text.data();
  const char* end = text.data() + text.size();
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    if (n <= 0) break;
    s += n;
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!glyph) return {};  // the font cannot have drawn this text
    if (!glyph->Visible) continue;
    keys.push_back({ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1)});
  }
  return keys;
}

inline bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// A glyph cut by its clip rectangle keeps the part of its atlas rectangle that shows.
inline bool within(const ImDrawVert& first, const ImDrawVert& third, const GlyphKey& key) {
  constexpr float e = 1e-6f;
  return first.uv.x >= key.uv0.x - e && first.uv.y >= key.uv0.y - e && third.uv.x <= key.uv1.x + e &&
         third.uv.y <= key.uv1.y + e && first.uv.x < third.uv.x && first.uv.y < third.uv.y;
}

// The clip rectangle each vertex was drawn with.
inline std::vector<ImVec4> clip_of_vertices(const ImDrawList& list) {
  std::vector<ImVec4> clip(static_cast<std::size_t>(list.VtxBuffer.Size), ImVec4(0, 0, 0, 0));
  for (const ImDrawCmd& cmd : list.CmdBuffer)
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const unsigned v = list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset;
      if (v < clip.size()) clip[v] = cmd.ClipRect;
    }
  return clip;
}

// Whether the quad starting at this vertex is a glyph of the font that stands on the same line
// as `rect` and touches it, less than a space away.
inline bool glyph_beside(const ImFont& font, const ImVector<ImDrawVert>& v, int at, const ImRect& rect, float reach) {
  if (at < 0 || at + 4 > v.Size) return false;
  const ImDrawVert& first = v[at];
  const ImDrawVert& third = v[at + 2];
  const bool a_glyph = std::any_of(font.Glyphs.begin(), font.Glyphs.end(), [&](const ImFontGlyph& g) {
    return within(first, third, GlyphKey{ImVec2(g.U0, g.V0), ImVec2(g.U1, g.V1)});
  });
  if (!a_glyph) return false;
  const ImRect quad(first.pos, third.pos);
  const bool same_line = quad.Min.y < rect.Max.y && quad.Max.y > rect.Min.y;
  const float gap = quad.Min.x >= rect.Max.x ? quad.Min.x - rect.Max.x : rect.Min.x - quad.Max.x;
  return same_line && gap >= -0.5f && gap <= reach;
}

}  // namespace detail

enum class Match : std::uint8_t {
  Whole,  // no glyph of its line runs on before or after it without a space between
  Part,   // the text, alone or inside a longer one
};

// Every place where the pass drew the text (its visible glyphs in order, one quad each).
inline std::vector<DrawnText> find_text(const ImDrawData* data, std::string_view text, Match match_as = Match::Whole) {
  std::vector<DrawnText> found;
  if (!data || !data->Valid) return found;
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  for (const ImFont* font : atlas.Fonts) {
    const auto keys = detail::visible_glyphs(*font, text);
    if (keys.empty()) continue;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList& list = *data->CmdLists[l];
      const auto& v = list.VtxBuffer;
      const auto clip = detail::clip_of_vertices(list);
      const int quads = static_cast<int>(keys.size());
      for (int start = 0; start + quads * 4 <= v.Size; ++start) {
        bool match = true;
        bool whole = true;
        for (int q = 0; q < quads && match; ++q) {
          const ImDrawVert& first = v[start + q * 4];
          const ImDrawVert& third = v[start + q * 4 + 2];
          match = detail::within(first, third, keys[q]);
          whole = whole && detail::same(first.uv, keys[q].uv0) && detail::same(third.uv, keys[q].uv1);
        }
        if (!match) continue;
        DrawnText t;
        t.whole = whole;
        t.window = list._OwnerName ? list._OwnerName : "";
        t.rect = ImRect(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        t.visible = false;
        for (int i = start; i < start + quads * 4; ++i) {
          t.rect.Add(v[i].pos);
          const ImVec4& c = clip[static_cast<std::size_t>(i)];
          if (v[i].pos.x >= c.x && v[i].pos.x <= c.z && v[i].pos.y >= c.y && v[i].pos.y <= c.w) t.visible = true;
        }
        t.colour = v[start].col;
        const ImVec4& first_clip = clip[static_cast<std::size_t>(start)];
        t.clip = ImRect(first_clip.x, first_clip.y, first_clip.z, first_clip.w);
        const float reach = font->FontSize * 0.3f / ImGui::GetIO().DisplayFramebufferScale.x;
        if (match_as == Match::Whole && (detail::glyph_beside(*font, v, start - 4, t.rect, reach) ||
                                         detail::glyph_beside(*font, v, start + quads * 4, t.rect, reach)))
          continue;
        found.push_back(t);
        start += quads * 4 - 1;
      }
    }
  }
  return found;
}

inline std::vector<DrawnText> find_visible_text(const ImDrawData* data, std::string_view text,
                                                Match match_as = Match::Whole) {
  auto all = find_text(data, text, match_as);
  std::erase_if(all, [](const DrawnText& t) { return !t.visible; });
  return all;
}

}  // namespace vorn::testing
