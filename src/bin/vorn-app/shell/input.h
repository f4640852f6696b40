// Input as the window delivers it, queued in arrival order. The shell hands ImGui one batch per
// pass; a batch ends before a button or key would change a second time, so a press and its
// release that arrive together still reach ImGui in two passes and count as a click.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <deque>
#include <variant>

namespace vorn::gui {

namespace event {
struct PointerMoved { ImVec2 pos; };   // points, relative to the client area
struct PointerGone {};
struct PointerButton { int button; bool down; ImVec2 pos; };
struct Wheel { ImVec2 delta; };        // notches; positive is away from the user / to the right
struct Key { int virtual_key; bool down; };
struct Text { std::uint16_t unit; };   // one UTF-16 unit, surrogates in two events
struct Focus { bool gained; };
}  // namespace event

using InputEvent = std::variant<event::PointerMoved, event::PointerGone, event::PointerButton, event::Wheel,
                                event::Key, event::Text, event::Focus>;

// What one pass receives: the events and the screen in points.
struct RawInput {
  std::deque<InputEvent> events;
};

// Sets ImGui's key map to Windows virtual-key codes, the indices key events carry.
void map_virtual_keys(ImGuiIO& io);

// Applies events from the front of the queue to ImGui's input state and removes them; stops
// before the first event that would change a button or key already changed in this batch.
void apply_input_batch(std::deque<InputEvent>& queue, ImGuiIO& io);

}  // namespace vorn::gui
