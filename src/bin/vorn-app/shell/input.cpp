/*
 * Turns the window's queued events into ImGui's input state one batch per call. map_virtual_keys
 * makes ImGui read KeysDown by Windows virtual-key code. apply_input_batch pops events from the
 * front, writing pointer, wheel, key, text and focus changes into ImGuiIO, and leaves an event
 * queued when its button or key already changed in this batch.
 */
#include "shell/input.h"

#include <windows.h>

#include <bitset>
#include <cfloat>

#include "engine/base/records.h"

namespace vorn::gui {

void map_virtual_keys(ImGuiIO& io) {
  struct Pair {
    ImGuiKey key;
    int vk;
  };
  // Letters are listed by their uppercase character because the virtual-key codes of A to Z equal
  // those characters. Keypad Enter shares VK_RETURN with the main Enter key.
  static constexpr Pair pairs[] = {
      {ImGuiKey_Tab, VK_TAB},       {ImGuiKey_LeftArrow, VK_LEFT},   {ImGuiKey_RightArrow, VK_RIGHT},
      {ImGuiKey_UpArrow, VK_UP},    {ImGuiKey_DownArrow, VK_DOWN},   {ImGuiKey_PageUp, VK_PRIOR},
      {ImGuiKey_PageDown, VK_NEXT}, {ImGuiKey_Home, VK_HOME},        {ImGuiKey_End, VK_END},
      {ImGuiKey_Insert, VK_INSERT}, {ImGuiKey_Delete, VK_DELETE},    {ImGuiKey_Backspace, VK_BACK},
      {ImGuiKey_Space, VK_SPACE},   {ImGuiKey_Enter, VK_RETURN},     {ImGuiKey_Escape, VK_ESCAPE},
      {ImGuiKey_KeyPadEnter, VK_RETURN}, {ImGuiKey_A, 'A'}, {ImGuiKey_C, 'C'}, {ImGuiKey_V, 'V'},
      {ImGuiKey_X, 'X'},            {ImGuiKey_Y, 'Y'},               {ImGuiKey_Z, 'Z'},
  };
  for (const auto& p : pairs) io.KeyMap[p.key] = p.vk;
}

void apply_input_batch(std::deque<InputEvent>& queue, ImGuiIO& io) {
  // Both start clear on every call, so each button and each key index may change once per batch.
  std::bitset<8> buttons_changed;
  std::bitset<512> keys_changed;
  while (!queue.empty()) {
    const bool taken = std::visit(
        overloaded{
            [&](const event::PointerMoved& e) {
              io.MousePos = e.pos;
              return true;
            },
            [&](const event::PointerGone&) {
              io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
              return true;
            },
            [&](const event::PointerButton& e) {
              // A button ImGui does not track is consumed and dropped, so it never holds up the
              // queue.
              if (e.button < 0 || e.button >= 5) return true;
              // Example: down then up of button 0 in one batch gives MouseDown[0] true in this
              // pass and false in the next.
              if (buttons_changed[e.button]) return false;
              buttons_changed[e.button] = true;
              // The pointer moves to where the press happened, even if no move event came before
              // it.
              io.MousePos = e.pos;
              io.MouseDown[e.button] = e.down;
              return true;
            },
            [&](const event::Wheel& e) {
              // Wheel events add up, so several notches in one batch are all applied.
              io.MouseWheel += e.delta.y;
              io.MouseWheelH += e.delta.x;
              return true;
            },
            [&](const event::Key& e) {
              if (e.virtual_key < 0 || e.virtual_key >= 512) return true;
              if (keys_changed[e.virtual_key]) return false;
              keys_changed[e.virtual_key] = true;
              io.KeysDown[e.virtual_key] = e.down;
              // The modifier flags follow their own key events, since ImGui reads them apart from
              // KeysDown.
              if (e.virtual_key == VK_CONTROL) io.KeyCtrl = e.down;
              if (e.virtual_key == VK_SHIFT) io.KeyShift = e.down;
              if (e.virtual_key == VK_MENU) io.KeyAlt = e.down;
              return true;
            },
            [&](const event::Text& e) {
              // ImGui joins a surrogate pair from two consecutive calls.
              io.AddInputCharacterUTF16(e.unit);
              return true;
            },
            [&](const event::Focus& e) {
              io.AddFocusEvent(e.gained);
              return true;
            },
        },
        queue.front());
    // The event stays at the front of the queue and opens the next batch.
    if (!taken) return;
    queue.pop_front();
  }
}

}  // namespace vorn::gui
