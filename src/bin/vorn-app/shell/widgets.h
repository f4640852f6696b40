// The toolkit's building blocks on top of ImGui: panels that share out the screen, spacing, and
// the few widgets whose look follows the state table of the visuals (ImGui's own buttons
// colour only their fill by state). Sizes in points, colours as the visuals hold them.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/toolkit.h"

namespace vorn::gui {

// The frame of a panel or area: fill, inner margin and outline.
struct FrameStyle {
  ImU32 fill = 0;
  Margin inner_margin;
  Stroke stroke;
};

// What a widget did in this pass.
struct Response {
  ImRect rect;
  bool hovered = false;
  bool clicked = false;
  bool double_clicked = false;
  bool drag_started = false;
};

// A colour as the visuals hold it (premultiplied), as ImGui's draw lists take it (straight
// alpha), dimmed like everything else while ImGui draws disabled items.
ImU32 draw_color(ImU32 color);

// A panel along the top edge of what is left of the screen, exactly `height` high, with a
// separator line along its lower edge in the border colour.
void top_panel(Toolkit& toolkit, const char* id, float height, const FrameStyle& frame,
               const std::function<void()>& content);
// A panel along the bottom edge of what is left of the screen, `height` high, with a separator
// line along its upper edge in the border colour.
void bottom_panel(Toolkit& toolkit, const char* id, float height, const FrameStyle& frame,
                  const std::function<void()>& content);
// A panel that fills what the other panels of this pass left.
void central_panel(Toolkit& toolkit, const char* id, const FrameStyle& frame, const std::function<void()>& content);

// Empty room of this many points before the next item, on top of the item spacing.
void add_space(float points);

// A rectangle that senses clicks and drags and draws nothing. A double click is reported when
// its second press ends, and that press starts no drag.
Response interact_area(const char* id, ImVec2 size);

// Takes this pass's primary-button press for `id` when `wanted` holds, before any widget of the
// pass is drawn: from that press until the pass after its release no widget is hovered,
// pressed, activated or clicked. Called on every pass before the widgets; true on the pass
// whose press it took.
bool take_press(const char* id, bool wanted);

// How far the glyphs of the font reach below the row that the layout gives a line of it (a
// family's downward offset, and descenders past the font's own descent), in points.
float ink_below_row(Toolkit& toolkit, const FontId& font);
// Makes the content of the current area reach this far below the last item, so that an area
// scrolled to its end shows what the item draws below its row.
void extend_below_last_item(float points);

enum class Wrap : std::uint8_t { Words, AnyCharacter, None };
// A text item in one font and colour, wrapped at the available width.
void label(Toolkit& toolkit, std::string_view text, const FontId& font, ImU32 color, Wrap wrap = Wrap::Words);
// The text broken into rows no wider than `width`, at any character.
std::vector<std::string> break_anywhere(const ImFont& font, float size, std::string_view text, float width);

struct ButtonLook {
  bool frame = true;
  bool frame_when_idle = true;
  std::optional<ImU32> text_color;  // in place of the state's foreground
  std::optional<Stroke> outline;    // in place of the state's outline, in every state
  bool focused = false;             // the keyboard's: a ring inside the button shows it
};

// The keys of one pass as a row of buttons reads them.
struct KeyPresses {
  bool next = false;      // Tab, the right or down arrow
  bool previous = false;  // Shift+Tab, the left or up arrow
  bool press = false;     // Enter or Space
  bool decline = false;   // Escape
};
KeyPresses read_key_presses();

// The keyboard over a row of `count` buttons: the focus moves to the next button or the one
// before, wrapping at either end, and a press presses the focused one.
struct ButtonRowKeys {
  int focus = 0;
  std::optional<int> pressed;
};
ButtonRowKeys move_button_focus(int count, int focus, const KeyPresses& keys);
// A button at least `min_size` big (text size plus the button padding, and at least the
// interact height otherwise), its text centred.
Response button(Toolkit& toolkit, std::string_view text, ImVec2 min_size, const FontId& font,
                const ButtonLook& look = {});

// A floating window of a fixed width whose height fits its content, centred on `anchor`. Each
// time it appears it starts afresh, as if it had never been shown: its scroll areas stand at
// their tops and nothing of its earlier showing is remembered. ImGui sizes such a window by
// what it held in the pass before, so it takes a few passes to fit; it is laid out unseen
// until its height stops changing, and takes no press or key until its height has held for
// two passes, so what the user sees of it is always where it stays. Content that never
// settles is shown after eight unseen passes all the same. Content that sizes itself by an
// earlier pass says so with layout_moving. Returns whether the content was drawn.
struct FittedWindow {
  const char* name;
  float width;
  ImVec2 anchor;
  ImGuiWindowFlags flags = 0;
};
bool fitted_window(Toolkit& toolkit, const FittedWindow& window, const std::function<void()>& content);
// Said by content whose size in this pass follows what it measured in an earlier one, when
// that measure changed: the window around it has not reached its size yet.
void layout_moving();

enum class Align : std::uint8_t { Min, Center, Max };
// Paints text with its anchor at `pos`; returns the rectangle it covers.
ImRect paint_text(Toolkit& toolkit, ImDrawList& painter, ImVec2 pos, Align horizontal, Align vertical,
                  std::string_view text, const FontId& font, ImU32 color);

}  // namespace vorn::gui
