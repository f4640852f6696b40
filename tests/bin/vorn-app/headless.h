// A toolkit context without a window: the font atlas is built, nothing reaches a GPU, and
// input is whatever a test queues.
#pragma once

#include <functional>

#include "shell/toolkit.h"
#include "style.h"

namespace vorn::testing {

struct Headless {
  explicit Headless(float native_ppp = 1.0f) : toolkit(native_ppp) {
    style::install_fonts(toolkit);
    style::apply_theme(toolkit, true);
  }

  ImDrawData* pass(const std::function<void()>& draw, ImVec2 screen = ImVec2(575.0f, 900.0f)) {
    return toolkit.run_pass(screen, input, 1.0f / 60.0f, draw);
  }
  // Passes until every queued event has been seen, then one more.
  void drain(const std::function<void()>& draw, ImVec2 screen = ImVec2(575.0f, 900.0f)) {
    do pass(draw, screen);
    while (!input.empty());
    pass(draw, screen);
  }
  void click(ImVec2 at) {
    input.push_back(gui::event::PointerMoved{at});
    input.push_back(gui::event::PointerButton{0, true, at});
    input.push_back(gui::event::PointerButton{0, false, at});
  }
  void key(int virtual_key) {
    input.push_back(gui::event::Key{virtual_key, true});
    input.push_back(gui::event::Key{virtual_key, false});
  }

  gui::Toolkit toolkit;
  std::deque<gui::InputEvent> input;
};

// Whether any vertex of the draw data has this (straight alpha) colour.
inline bool draws_colour(const ImDrawData* data, ImU32 colour) {
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const auto& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == colour) return true;
  return false;
}

}  // namespace vorn::testing
