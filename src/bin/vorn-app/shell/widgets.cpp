// The toolkit's building blocks on top of ImGui: panels that share out the screen, the fitted
// window, spacing, pointer input, text and buttons drawn by the visuals' state table.

/*

Index of this file:

// [SECTION] Colours
// [SECTION] Panels
// [SECTION] Fitted windows
// [SECTION] Spacing and pointer input
// [SECTION] Text
// [SECTION] Buttons

*/

#include "shell/widgets.h"

#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace vorn::gui {

namespace {

std::string_view::const_pointer end_of(std::string_view s) { return s.data() + s.size(); }

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Colours
//--------------------------------------------------------------------------------------------------

ImU32 draw_color(ImU32 color) { return ImGui::GetColorU32(ImGui::ColorConvertFloat4ToU32(to_imgui_color(color))); }

//--------------------------------------------------------------------------------------------------
// [SECTION] Panels
//--------------------------------------------------------------------------------------------------

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNavFocus;

void show_panel(const char* id, const ImRect& rect, const FrameStyle& frame, const std::function<void()>& content,
                const std::function<void(ImGuiWindow&)>& after = {}) {
  ImGui::SetNextWindowPos(rect.Min);
  ImGui::SetNextWindowSize(rect.GetSize());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.inner_margin.left, frame.inner_margin.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke.width);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_color(frame.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_color(frame.stroke.color));
  ImGui::Begin(id, nullptr, panel_flags);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  content();
  if (after) after(*ImGui::GetCurrentWindow());
  ImGui::End();
}

enum class Edge : std::uint8_t { Top, Bottom };

// A panel along one edge of what is left of the screen, `height` high, with a separator line
// in the border colour along its side that faces the rest.
void edge_panel(Toolkit& toolkit, const char* id, float height, Edge edge, const FrameStyle& frame,
                const std::function<void()>& content) {
  ImRect& free = toolkit.available_rect();
  const float h = std::clamp(height, 0.0f, free.GetHeight());
  ImRect rect = free;
  if (edge == Edge::Top) {
    rect.Max.y = free.Min.y + h;
    free.Min.y += h;
  } else {
    rect.Min.y = free.Max.y - h;
    free.Max.y -= h;
  }
  const Stroke separator = toolkit.style().visuals.widgets.noninteractive.bg_stroke;
  show_panel(id, rect, frame, content, [&](ImGuiWindow& window) {
    if (separator.width <= 0.0f) return;
    window.DrawList->PushClipRect(rect.Min, rect.Max, false);
    const float half = separator.width * 0.5f;
    const float y = edge == Edge::Top ? rect.Max.y - half : rect.Min.y + half;
    window.DrawList->AddLine(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y), draw_color(separator.color), separator.width);
    window.DrawList->PopClipRect();
  });
}

}  // namespace

void top_panel(Toolkit& toolkit, const char* id, float height, const FrameStyle& frame,
               const std::function<void()>& content) {
  edge_panel(toolkit, id, height, Edge::Top, frame, content);
}

void bottom_panel(Toolkit& toolkit, const char* id, float height, const FrameStyle& frame,
                  const std::function<void()>& content) {
  edge_panel(toolkit, id, height, Edge::Bottom, frame, content);
}

void central_panel(Toolkit& toolkit, const char* id, const FrameStyle& frame, const std::function<void()>& content) {
  const ImRect rect = toolkit.available_rect();
  toolkit.available_rect().Min.y = rect.Max.y;
  show_panel(id, rect, frame, content);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Fitted windows
//--------------------------------------------------------------------------------------------------

namespace {

// What a fitted window keeps between passes. It is one value under one key of the window's own
// memory, so each appearance, which clears that memory, starts it as a new window's: an
// absent key reads as all zeros.
struct FittedState {
  float height;  // the window's height when the pass before ended, if height_known
  // Passes laid out but not drawn, and passes its height held; both stop counting at 255, as
  // only "at least most_unseen_passes" and "at least one" are asked of them.
  std::uint8_t unseen_passes;
  std::uint8_t height_held;
  bool height_known : 1;
  bool settled : 1;  // its height fitted what it held
  bool shown : 1;    // drawn in an earlier pass, or given up on
  bool moving : 1;   // its content said, in this pass, that its layout has not reached its size
};
static_assert(sizeof(FittedState) <= sizeof(void*), "the state is one value of the window's memory");

const ImGuiID fitted_state_key = ImHashStr("fitted-window-state");

FittedState fitted_state(const ImGuiStorage& memory) {
  const void* stored = memory.GetVoidPtr(fitted_state_key);
  FittedState state;
  std::memcpy(&state, &stored, sizeof state);
  return state;
}

void keep_fitted_state(ImGuiStorage& memory, const FittedState& state) {
  void* stored = nullptr;
  std::memcpy(&stored, &state, sizeof state);
  memory.SetVoidPtr(fitted_state_key, stored);
}

std::uint8_t counted_up(std::uint8_t count) { return count == 255 ? count : static_cast<std::uint8_t>(count + 1); }

// Content whose height follows its own scroll bar may swap between two heights for ever; the
// window is shown after this many unseen passes all the same, and asks for no more passes.
constexpr int most_unseen_passes = 8;

bool inside(const ImGuiWindow& window, const ImGuiWindow& root) {
  for (const ImGuiWindow* w = &window; w; w = w->ParentWindow)
    if (w == &root) return true;
  return false;
}

// ImGui keeps a window that was not drawn for a while as it was: its size, its memory and the
// scroll of its areas. All of it is let go, so the window fits what it holds now.
void forget_earlier_showing(ImGuiWindow& window) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!inside(*w, window)) continue;
    w->StateStorage.Clear();
    w->Scroll = ImVec2(0.0f, 0.0f);
    w->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
  }
}

}  // namespace

bool fitted_window(Toolkit& toolkit, const FittedWindow& spec, const std::function<void()>& content) {
  ImGuiWindow* earlier = ImGui::FindWindowByName(spec.name);
  // Drawn in the pass before, or new or back after a pause (as ImGui itself tells it).
  const bool appearing = !earlier || earlier->LastFrameActive < ImGui::GetFrameCount() - 1;
  if (earlier && appearing) forget_earlier_showing(*earlier);
  const FittedState before = earlier ? fitted_state(earlier->StateStorage) : FittedState{};
  const bool gave_up = before.unseen_passes >= most_unseen_passes;
  const bool seen = before.settled || gave_up || before.shown;
  // Takes presses once its height held from the pass before the last into this one.
  const bool takes_input = before.settled && before.height_held >= 1;
  // Laid out but not drawn in this pass (ImGui counts the pass down as it begins the window;
  // a new window it hides by itself). Being hidden also keeps the pointer from it, and ImGui
  // places a hidden window by its anchor only from its first shown pass, at the size it has.
  if (earlier && !seen) earlier->HiddenFramesCannotSkipItems = 2;
  // Focused when it appears only: taking the focus on every pass would drop a press elsewhere
  // before its release.
  if (appearing) ImGui::SetNextWindowFocus();
  ImGui::SetNextWindowPos(spec.anchor, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(spec.width, 0.0f), ImVec2(spec.width, FLT_MAX));
  const bool open = ImGui::Begin(spec.name, nullptr, spec.flags | ImGuiWindowFlags_AlwaysAutoResize);
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  if (open) {
    // Widgets that take no input yet still look as they will when they do.
    if (!takes_input) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    content();
    if (!takes_input) ImGui::PopItemFlag();
    // As the content left it: it may have said that its layout is moving.
    FittedState state = fitted_state(window.StateStorage);
    // Settled once what it holds now gives it the height it has: the next pass is this one.
    const bool now_settled = !state.moving && ImGui::CalcWindowNextAutoFitSize(&window).y == window.Size.y;
    const bool held = !appearing && state.height_known && state.height == window.Size.y;
    state.moving = false;
    state.settled = now_settled;
    state.height_held = held ? counted_up(state.height_held) : 0;
    state.height = window.Size.y;
    state.height_known = true;
    state.shown = seen || !window.Hidden;
    if (window.Hidden) state.unseen_passes = counted_up(state.unseen_passes);
    keep_fitted_state(window.StateStorage, state);
    // The passes that bring it to its size and then show it are asked for, as no input may
    // come to bring them.
    if (!seen || (!now_settled && !gave_up)) toolkit.request_repaint();
  }
  ImGui::End();
  return open;
}

void layout_moving() {
  ImGuiStorage& memory = ImGui::GetCurrentWindow()->RootWindow->StateStorage;
  FittedState state = fitted_state(memory);
  state.moving = true;
  keep_fitted_state(memory, state);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Spacing and pointer input
//--------------------------------------------------------------------------------------------------

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

namespace {

// An item of this size at the layout cursor that reacts to the pointer like a button.
struct Interaction {
  Response response;
  bool held = false;
  bool visible = false;
};

Interaction interactive_item(ImGuiID id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size);
  Interaction item;
  item.response.rect = bb;
  if (!ImGui::ItemAdd(bb, id)) return item;
  item.visible = true;
  item.response.clicked = ImGui::ButtonBehavior(bb, id, &item.response.hovered, &item.held, 0);
  return item;
}

}  // namespace

Response interact_area(const char* id_text, ImVec2 size) {
  const ImGuiID id = ImGui::GetID(id_text);
  const Interaction item = interactive_item(id, size);
  Response r = item.response;
  if (!item.visible) return r;
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  // The second press of a double click starts no drag, and the double click counts when that
  // press ends, as a button's click does: what it does to the window (maximise it) moves the
  // window under a pointer that has not moved, which would read as a drag of the press.
  bool* second_press = memory.GetBoolRef(ImHashStr("second-press", 0, id), false);
  if (item.held && r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) *second_press = true;
  bool* dragging = memory.GetBoolRef(ImHashStr("drag", 0, id), false);
  if (*second_press) {
    if (!item.held) {
      *second_press = false;
      r.double_clicked = true;
    }
    return r;
  }
  // A drag starts once, when the held pointer first moves past the drag threshold.
  if (item.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    r.drag_started = !*dragging;
    *dragging = true;
  } else if (!item.held) {
    *dragging = false;
  }
  return r;
}

bool take_press(const char* id_text, bool wanted) {
  const ImGuiID id = ImHashStr(id_text);
  const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (pressed && wanted) {
    // An active item that belongs to no window: every widget yields to it, and no window
    // takes it over when it is focused.
    ImGui::SetActiveID(id, nullptr);
    return true;
  }
  if (ImGui::GetCurrentContext()->ActiveId != id) return false;
  // Kept through the pass of the release, so that no widget sees the release either; a new
  // press elsewhere ends it at once.
  if (!pressed && (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left)))
    ImGui::KeepAliveID(id);
  else
    ImGui::ClearActiveID();
  return false;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Text
//--------------------------------------------------------------------------------------------------

float ink_below_row(Toolkit& toolkit, const FontId& id) {
  const ImFont* font = toolkit.font(id);
  if (!font) font = ImGui::GetFont();
  float lowest = font->FontSize;
  for (const ImFontGlyph& glyph : font->Glyphs) lowest = std::max(lowest, glyph.Y1);
  return (lowest - font->FontSize) * (id.size / font->FontSize);
}

void extend_below_last_item(float points) {
  ImGuiWindow& window = *ImGui::GetCurrentWindow();
  window.DC.CursorMaxPos.y = std::max(window.DC.CursorMaxPos.y, ImGui::GetItemRectMax().y + points);
}

std::vector<std::string> break_anywhere(const ImFont& font, float size, std::string_view text, float width) {
  std::vector<std::string> rows(1);
  const float scale = size / font.FontSize;
  float x = 0.0f;
  const char* s = text.data();
  const char* end = end_of(text);
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    if (n <= 0) break;
    if (c == '\n') {
      rows.emplace_back();
      x = 0.0f;
      s += n;
      continue;
    }
    const float advance = font.GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    if (x + advance > width && !rows.back().empty()) {
      rows.emplace_back();
      x = 0.0f;
    }
    rows.back().append(s, static_cast<std::size_t>(n));
    x += advance;
    s += n;
  }
  return rows;
}

void label(Toolkit& toolkit, std::string_view original, const FontId& font, ImU32 color, Wrap wrap) {
  const std::string shown = toolkit.shown(font, original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  toolkit.push_font(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_color(color));
  switch (wrap) {
    case Wrap::Words:
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(text.data(), end_of(text));
      ImGui::PopTextWrapPos();
      break;
    case Wrap::AnyCharacter: {
      const auto rows = break_anywhere(*ImGui::GetFont(), ImGui::GetFontSize(), text, ImGui::GetContentRegionAvail().x);
      std::string joined;
      for (std::size_t i = 0; i < rows.size(); ++i) joined += (i ? "\n" : "") + rows[i];
      ImGui::TextUnformatted(joined.data(), joined.data() + joined.size());
      break;
    }
    case Wrap::None:
      ImGui::TextUnformatted(text.data(), end_of(text));
      break;
  }
  ImGui::PopStyleColor();
  toolkit.pop_font();
}

ImRect paint_text(Toolkit& toolkit, ImDrawList& painter, ImVec2 pos, Align horizontal, Align vertical,
                  std::string_view original, const FontId& font_id, ImU32 color) {
  const std::string shown = toolkit.shown(font_id, original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  ImFont* font = toolkit.font(font_id);
  if (!font) font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, text.data(), end_of(text));
  auto place = [](float at, float extent, Align align) {
    return align == Align::Min ? at : align == Align::Center ? at - extent * 0.5f : at - extent;
  };
  const ImVec2 min(place(pos.x, size.x, horizontal), place(pos.y, size.y, vertical));
  painter.AddText(font, font_id.size, min, draw_color(color), text.data(), end_of(text));
  return ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Buttons
//--------------------------------------------------------------------------------------------------

Response button(Toolkit& toolkit, std::string_view original, ImVec2 min_size, const FontId& font_id,
                const ButtonLook& look) {
  // The button keeps its identity by the text it was given, whatever it shows.
  const ImGuiID id = ImGui::GetCurrentWindow()->GetID(original.data(), end_of(original));
  const std::string shown = toolkit.shown(font_id, original);
  const std::string_view text = shown;
  toolkit.note_text(text);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImFont* font = toolkit.font(font_id);
  if (!font) font = ImGui::GetFont();
  const Style& style = toolkit.style();
  const ImVec2 text_size = font->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, text.data(), end_of(text));
  const ImVec2 padding = look.frame ? style.spacing.button_padding : ImVec2(0, 0);
  ImVec2 size(text_size.x + 2 * padding.x, text_size.y + 2 * padding.y);
  size.y = std::max(size.y, style.spacing.interact_size.y);
  size = ImVec2(std::max(size.x, min_size.x), std::max(size.y, min_size.y));

  const Interaction item = interactive_item(id, size);
  const Response r = item.response;
  if (!item.visible) return r;
  const bool hovered = r.hovered;
  const bool held = item.held;
  const ImRect& bb = r.rect;

  const WidgetStates& states = style.visuals.widgets;
  const WidgetVisuals& v = held ? states.active : hovered ? states.hovered : states.inactive;
  ImDrawList& painter = *window->DrawList;
  if (look.frame && (look.frame_when_idle || hovered || held)) {
    ImRect rect = bb;
    rect.Expand(v.expansion);
    painter.AddRectFilled(rect.Min, rect.Max, draw_color(v.weak_bg_fill), v.rounding);
    // The outline lies inside the button: a button that reaches the clip edge of its area
    // (the full-width ones) keeps all four sides.
    const Stroke outline = look.outline.value_or(v.bg_stroke);
    const float inset = outline.width * 0.5f;
    if (outline.width > 0.0f)
      painter.AddRect(ImVec2(rect.Min.x + inset, rect.Min.y + inset), ImVec2(rect.Max.x - inset, rect.Max.y - inset),
                      draw_color(outline.color), v.rounding, 0, outline.width);
  }
  const ImU32 color = look.text_color.value_or(v.fg_stroke.color);
  const ImVec2 pos(bb.GetCenter().x - text_size.x * 0.5f, bb.GetCenter().y - text_size.y * 0.5f);
  painter.AddText(font, font_id.size, pos, draw_color(color), text.data(), end_of(text));
  if (look.focused) {
    constexpr float inset = 3.5f;
    painter.AddRect(ImVec2(bb.Min.x + inset, bb.Min.y + inset), ImVec2(bb.Max.x - inset, bb.Max.y - inset),
                    draw_color(style.visuals.strong_text_color()), 0.0f, 0, 1.0f);
  }
  return r;
}

KeyPresses read_key_presses() {
  const ImGuiIO& io = ImGui::GetIO();
  const bool tab = ImGui::IsKeyPressed(VK_TAB, true);
  KeyPresses keys;
  keys.next = (tab && !io.KeyShift) || ImGui::IsKeyPressed(VK_RIGHT, true) || ImGui::IsKeyPressed(VK_DOWN, true);
  keys.previous = (tab && io.KeyShift) || ImGui::IsKeyPressed(VK_LEFT, true) || ImGui::IsKeyPressed(VK_UP, true);
  keys.press = ImGui::IsKeyPressed(VK_RETURN, false) || ImGui::IsKeyPressed(VK_SPACE, false);
  keys.decline = ImGui::IsKeyPressed(VK_ESCAPE, false);
  return keys;
}

ButtonRowKeys move_button_focus(int count, int focus, const KeyPresses& keys) {
  ButtonRowKeys row;
  if (count <= 0) return row;
  row.focus = std::clamp(focus, 0, count - 1);
  if (keys.next) row.focus = (row.focus + 1) % count;
  if (keys.previous) row.focus = (row.focus + count - 1) % count;
  if (keys.press) row.pressed = row.focus;
  return row;
}

}  // namespace vorn::gui
