/*
 * Exercises the toolkit layer under the app: input batching into ImGui, button-row key focus,
 * thread-safe repaint deadlines, fonts built on demand, panel layout, label wrapping, button
 * sizing, drag and double-click detection, and fitted windows. Most tests run passes of a
 * `Headless` toolkit and read back responses, window geometry or vertex colours. The fitted-window
 * tests use `FittedProbe`, which clears any repaint deadline before each pass, so
 * `asks_for_a_pass` reports only what that pass requested.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "headless.h"
#include "shell/input.h"
#include "shell/widgets.h"

using namespace vorn;
using namespace vorn::gui;
using vorn::testing::Headless;

TEST(InputBatches, APressAndReleaseTogetherReachImGuiInTwoPasses) {
  Toolkit toolkit;
  // The scope makes this toolkit's ImGui context current, so `ImGui::GetIO` returns its IO.
  ContextScope scope(toolkit);
  ImGuiIO& own = ImGui::GetIO();
  std::deque<InputEvent> queue{event::PointerMoved{{10, 20}}, event::PointerButton{0, true, {10, 20}},
                               event::PointerButton{0, false, {10, 20}}, event::Key{VK_ESCAPE, true},
                               event::Key{VK_ESCAPE, false}, event::Text{u'ж'}};
  // A batch stops before an event that would undo a button or key change made earlier in the same
  // batch, so ImGui sees a press and its release in separate frames. Here the first batch takes
  // the move and the press.
  apply_input_batch(queue, own);
  EXPECT_TRUE(own.MouseDown[0]);
  EXPECT_EQ(own.MousePos.x, 10.0f);
  ASSERT_EQ(queue.size(), 4u);  // the release waits for the next pass
  // The second batch takes the release and the Escape press, then stops before the Escape release.
  apply_input_batch(queue, own);
  EXPECT_FALSE(own.MouseDown[0]);
  EXPECT_TRUE(own.KeysDown[VK_ESCAPE]);
  ASSERT_EQ(queue.size(), 2u);
  // The last batch takes the key release and the text event, which queues one UTF-16 character.
  apply_input_batch(queue, own);
  EXPECT_FALSE(own.KeysDown[VK_ESCAPE]);
  EXPECT_TRUE(queue.empty());
  ASSERT_EQ(own.InputQueueCharacters.Size, 1);
  EXPECT_EQ(own.InputQueueCharacters[0], u'ж');
}

TEST(InputBatches, QuickClickCountsAsAClick) {
  Headless h;
  int clicks = 0;
  auto draw = [&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] {
      if (button(h.toolkit, "press", ImVec2(100, 40), {family_proportional, 13.0f}).clicked) ++clicks;
    });
  };
  h.pass(draw);
  // `click` queues a press and a release together, and `drain` runs passes until the queue is
  // empty. Because of batching, the button still sees a complete click.
  h.click(ImVec2(50, 20));
  h.drain(draw);
  EXPECT_EQ(clicks, 1);
}

TEST(ButtonRowKeys, TheFocusMovesWrapsAndPresses) {
  struct Case {
    int count, focus;
    KeyPresses keys;
    int focus_after;
    std::optional<int> pressed;
  };
  // Focus wraps in both directions: `next` applies before `press`, so the newly focused button is
  // pressed. A focus outside the row is clamped to the last button, and an empty row presses
  // nothing.
  const Case cases[] = {
      {2, 0, {}, 0, std::nullopt},
      {2, 0, {.next = true}, 1, std::nullopt},
      {2, 1, {.next = true}, 0, std::nullopt},
      {2, 0, {.previous = true}, 1, std::nullopt},
      {3, 0, {.previous = true}, 2, std::nullopt},
      {2, 1, {.press = true}, 1, 1},
      {2, 0, {.next = true, .press = true}, 1, 1},
      {1, 0, {.next = true, .press = true}, 0, 0},
      {2, 5, {}, 1, std::nullopt},
      {0, 0, {.press = true}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const ButtonRowKeys row = move_button_focus(c.count, c.focus, c.keys);
    EXPECT_EQ(row.focus, c.focus_after) << c.count << " buttons from " << c.focus;
    EXPECT_EQ(row.pressed, c.pressed) << c.count << " buttons from " << c.focus;
  }
}

TEST(Repaint, RequestsFromAnyThreadSetTheDeadlineAndWakeTheLoop) {
  Toolkit toolkit;
  std::atomic<int> wakes{0};
  toolkit.repaint_signal()->set_waker([&] { ++wakes; });
  EXPECT_FALSE(toolkit.repaint_signal()->deadline());

  const RepaintHandle handle = toolkit.repaint_handle();
  // The handle is copied into another thread, so requests can come from outside the UI thread.
  std::thread worker([handle] { handle.request_repaint(); });
  worker.join();
  ASSERT_TRUE(toolkit.repaint_signal()->deadline());
  // An immediate request is due at once, and the waker runs once.
  EXPECT_LE(*toolkit.repaint_signal()->deadline(), Clock::now());
  EXPECT_EQ(wakes.load(), 1);

  // `clear_due` removes the deadline only if it is at or before the given time.
  toolkit.repaint_signal()->clear_due(Clock::now());
  EXPECT_FALSE(toolkit.repaint_signal()->deadline());
  // A delayed request sets a deadline about 66 ms ahead, and the check allows for slow test
  // machines.
  toolkit.request_repaint_after(std::chrono::milliseconds(66));
  const auto later = *toolkit.repaint_signal()->deadline();
  EXPECT_GT(later, Clock::now() + std::chrono::milliseconds(30));
  toolkit.repaint_signal()->clear_due(Clock::now());
  EXPECT_TRUE(toolkit.repaint_signal()->deadline());  // not due yet: kept
  toolkit.request_repaint();                           // the earlier of two requests wins
  EXPECT_LT(*toolkit.repaint_signal()->deadline(), later);
}

TEST(FontsOnDemand, AFontFirstAskedInAPassIsBuiltForTheNextAndAsksForIt) {
  Headless h;
  const FontId odd{family_monospace, 9.5f};
  h.pass([] {});
  // The deadline left by the first pass is cleared, so any deadline after the next pass comes from
  // the new font request.
  h.toolkit.repaint_signal()->clear_due(Clock::now());
  ImFont* first = nullptr;
  h.pass([&] { first = h.toolkit.font(odd); });
  ASSERT_NE(first, nullptr);
  // In the first pass the toolkit returns some other built font instead of waiting, so drawing can
  // go on.
  EXPECT_NE(first->FontSize, 9.5f);  // a stand-in for this pass
  EXPECT_TRUE(h.toolkit.repaint_signal()->deadline());
  ImFont* second = nullptr;
  h.pass([&] { second = h.toolkit.font(odd); });
  EXPECT_FLOAT_EQ(second->FontSize, 9.5f);
}

TEST(Panels, EdgePanelsTakeTheirHeightAndTheCentralOneTheRest) {
  Headless h;
  ImVec2 top_pos, top_size, bottom_pos, bottom_size, centre_pos, centre_size, centre_avail;
  const ImDrawData* data = h.pass([&] {
    // `FrameStyle` holds the fill, the margins (left, right, top, bottom) and a third value left
    // empty here.
    top_panel(h.toolkit, "top", 42.0f, FrameStyle{rgb(1, 2, 3), {14, 14, 0, 0}, {}}, [&] {
      top_pos = ImGui::GetWindowPos();
      top_size = ImGui::GetWindowSize();
    });
    bottom_panel(h.toolkit, "bottom", 48.0f, FrameStyle{rgb(1, 2, 3), {26, 26, 10, 10}, {}}, [&] {
      bottom_pos = ImGui::GetWindowPos();
      bottom_size = ImGui::GetWindowSize();
    });
    central_panel(h.toolkit, "centre", FrameStyle{rgb(4, 5, 6), {26, 26, 18, 18}, {}}, [&] {
      centre_pos = ImGui::GetWindowPos();
      centre_size = ImGui::GetWindowSize();
      centre_avail = ImGui::GetContentRegionAvail();
    });
  }, ImVec2(575, 300));
  EXPECT_EQ(top_pos.y, 0.0f);
  EXPECT_EQ(top_size.x, 575.0f);
  EXPECT_EQ(top_size.y, 42.0f);
  EXPECT_EQ(bottom_pos.y, 300.0f - 48.0f);
  EXPECT_EQ(bottom_size.x, 575.0f);
  EXPECT_EQ(bottom_size.y, 48.0f);
  EXPECT_EQ(centre_pos.y, 42.0f);
  EXPECT_EQ(centre_size.y, 300.0f - 42.0f - 48.0f);
  // 52 = 26 + 26 of left and right margin.
  EXPECT_EQ(centre_avail.x, 575.0f - 52.0f);
  // 36 = 18 + 18 of top and bottom margin, on top of the two edge panels' heights.
  EXPECT_EQ(centre_avail.y, 300.0f - 42.0f - 48.0f - 36.0f);

  // Each edge panel draws its separator along the side that faces the central one: lines at
  // 41.5 and 252.5, whose smoothed edges reach a little further.
  const ImU32 border =
      ImGui::ColorConvertFloat4ToU32(to_imgui_color(h.toolkit.style().visuals.widgets.noninteractive.bg_stroke.color));
  // 2.5 points of tolerance cover the anti-aliased fringe of a one-point line.
  auto on_line = [](float y, float line) { return std::abs(y - line) <= 2.5f; };
  bool top_line = false, bottom_line = false;
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const auto& v : data->CmdLists[i]->VtxBuffer) {
      // Only vertices in the border colour are checked; none may lie away from the two separators.
      if (v.col != border) continue;
      top_line = top_line || on_line(v.pos.y, 41.5f);
      bottom_line = bottom_line || on_line(v.pos.y, 252.5f);
      EXPECT_TRUE(on_line(v.pos.y, 41.5f) || on_line(v.pos.y, 252.5f)) << v.pos.y;
    }
  EXPECT_TRUE(top_line);
  EXPECT_TRUE(bottom_line);
}

TEST(Labels, BreakingAnywhereKeepsRowsInsideTheWidth) {
  Headless h;
  const FontId mono{family_monospace, 11.5f};
  h.pass([&] { h.toolkit.font(mono); });
  h.pass([] {});
  ImFont* font = h.toolkit.font(mono);
  const std::string path = "C:\\" + std::string(300, 'x') + "\\Папка\\end";
  const float width = 200.0f;
  // Breaks at any character, not only at spaces, so a long path without spaces still fits the
  // width.
  const auto rows = break_anywhere(*font, 11.5f, path, width);
  ASSERT_GT(rows.size(), 2u);
  std::string joined;
  for (const auto& row : rows) {
    const float w = font->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, row.c_str()).x;
    EXPECT_LE(w, width + 0.01f) << row;
    EXPECT_FALSE(row.empty());
    joined += row;
  }
  // Rows never split a multibyte character, so joining them gives back the input byte for byte.
  EXPECT_EQ(joined, path);  // nothing lost, no character split
  // Each newline ends a row, an empty line gives an empty row, and empty text gives one empty row.
  EXPECT_EQ(break_anywhere(*font, 11.5f, "a\n\nb", width), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(break_anywhere(*font, 11.5f, "", width), (std::vector<std::string>{""}));
}

TEST(Buttons, GrowToTheirTextAndTheMinimumHeight) {
  Headless h;
  Response small, framed, frameless;
  h.pass([&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] {
      // A zero size means the button is sized from its text.
      small = button(h.toolkit, "ok", ImVec2(0, 0), {"button", 12.5f});
      framed = button(h.toolkit, "a long label on a button", ImVec2(40, 40), {"button", 12.5f});
      ButtonLook bare;
      bare.frame = false;
      frameless = button(h.toolkit, "\u00D7", ImVec2(40, 38), {"button", 12.5f}, bare);
    });
  });
  // 12.5 of text plus 10 of padding above and below gives 32.5.
  EXPECT_EQ(small.rect.GetHeight(), 12.5f + 20.0f);  // text and padding exceed the 28 minimum
  // A requested width smaller than the text grows; the requested height is kept.
  EXPECT_GT(framed.rect.GetWidth(), 40.0f);
  EXPECT_EQ(framed.rect.GetHeight(), 40.0f);
  EXPECT_EQ(frameless.rect.GetWidth(), 40.0f);
  EXPECT_EQ(frameless.rect.GetHeight(), 38.0f);
}

TEST(InteractArea, DragStartsOnceAndDoubleClickIsSeen) {
  Headless h;
  int drags = 0, doubles = 0;
  auto draw = [&] {
    central_panel(h.toolkit, "p", FrameStyle{}, [&] {
      // `drag_started` and `double_clicked` are each true in one pass only, so summing them over
      // passes counts events.
      const Response r = interact_area("drag", ImVec2(300, 42));
      drags += r.drag_started;
      doubles += r.double_clicked;
    });
  };
  h.pass(draw);
  h.input.push_back(event::PointerMoved{{20, 20}});
  h.input.push_back(event::PointerButton{0, true, {20, 20}});
  h.drain(draw);
  // Moves in 6-point steps from 22 towards 80, with a pass after each, so the drag is seen across
  // many passes while it starts only once.
  for (float x = 22; x < 80; x += 6) {
    h.input.push_back(event::PointerMoved{{x, 20}});
    h.drain(draw);
  }
  h.input.push_back(event::PointerButton{0, false, {80, 20}});
  h.drain(draw);
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(doubles, 0);
  // Two clicks at the same spot in quick passes make one double-click. The drag before does not
  // count as a click.
  h.click(ImVec2(100, 20));
  h.click(ImVec2(100, 20));
  h.drain(draw);
  EXPECT_EQ(doubles, 1);
}

TEST(InteractArea, ZeroWidthIsAllowed) {
  Headless h;
  Response r;
  h.pass([&] { central_panel(h.toolkit, "p", FrameStyle{}, [&] { r = interact_area("drag", ImVec2(0, 42)); }); });
  EXPECT_EQ(r.rect.GetWidth(), 0.0f);
}

namespace {

// A fitted window with one button whose height is what `height` gives for each pass; the
// button sits at its top. What the passes saw of it.
struct FittedProbe {
  // Owns the headless toolkit; each probe starts with fresh ImGui state.
  Headless h;
  int passes = 0;
  int clicks = 0;
  ImRect button_rect;
  std::function<float(int)> height;

  void pass() {
    // Clears any deadline, however far ahead, so a deadline after the pass was requested by that
    // pass alone.
    h.toolkit.repaint_signal()->clear_due(Clock::time_point::max());
    h.pass([&] {
      fitted_window(h.toolkit, FittedWindow{"probe", 300.0f, ImVec2(287.0f, 450.0f)}, [&] {
        const Response pressed = button(h.toolkit, "press", ImVec2(100, 40), {family_proportional, 13.0f});
        if (pressed.clicked) ++clicks;
        button_rect = pressed.rect;
        // The dummy below the button takes the height for this pass, which changes the window's
        // fitted height.
        ImGui::Dummy(ImVec2(10.0f, height(passes)));
      });
    });
    // Counts passes after drawing, so `height` receives the index of the pass it is drawn in.
    ++passes;
  }
  // Needs the toolkit's ImGui context to be current. `shown` sets it before calling this.
  ImGuiWindow& window() const { return *ImGui::FindWindowByName("probe"); }
  // A window that exists but is still hidden counts as not shown; the fitted window stays hidden
  // while its height settles.
  bool shown() const {
    ContextScope scope(h.toolkit);
    return ImGui::FindWindowByName("probe") && !window().Hidden;
  }
  bool asks_for_a_pass() const { return h.toolkit.repaint_signal()->deadline().has_value(); }
  ImVec2 button_centre() const { return button_rect.GetCenter(); }
};

}  // namespace

TEST(FittedWindow, ContentThatNeverSettlesIsShownAfterEightUnseenPassesAndTakesNoPress) {
  FittedProbe probe;
  // The height alternates 100, 220, 100 … so the fitted height never holds for two passes in a
  // row.
  probe.height = [](int pass) { return pass % 2 == 0 ? 100.0f : 220.0f; };
  int unseen = 0;
  // The loop gives up after 20 unseen passes, so a window that never shows fails the test instead
  // of hanging.
  while (!probe.shown() && unseen < 20) {
    probe.pass();
    if (!probe.shown()) ++unseen;
  }
  EXPECT_LE(unseen, 8);
  ASSERT_TRUE(probe.shown());
  EXPECT_FALSE(probe.asks_for_a_pass()) << "it keeps repainting at frame rate";
  // Four clicks, each followed by passes until the input is consumed and one more pass to deliver
  // any response.
  for (int i = 0; i < 4; ++i) {
    probe.h.click(probe.button_centre());
    while (!probe.h.input.empty()) probe.pass();
    probe.pass();
  }
  EXPECT_EQ(probe.clicks, 0) << "a press reached a window whose height never held";
}

TEST(FittedWindow, TakesAPressOnlyOnceItsHeightHeldForTwoPasses) {
  // It grows once, some passes after it settled, as when its text changes language: in the
  // pass after, it is still at its old height; in the one after that, at its new one.
  for (const int quiet_passes : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << quiet_passes << " passes between the growth and the press");
    FittedProbe probe;
    int grow_at = 1'000;
    probe.height = [&](int pass) { return pass < grow_at ? 100.0f : 160.0f; };
    // Runs passes until the window is shown and no longer requests another pass, which means its
    // height has settled.
    for (int i = 0; i < 10 && (!probe.shown() || probe.asks_for_a_pass()); ++i) probe.pass();
    ASSERT_TRUE(probe.shown());
    // From the next pass the height becomes 160.
    grow_at = probe.passes;
    probe.pass();
    for (int i = 0; i < quiet_passes; ++i) probe.pass();
    // The click comes with the window at its new height for at most one pass, so it must be
    // ignored.
    probe.h.click(probe.button_centre());
    probe.pass();
    probe.pass();
    EXPECT_EQ(probe.clicks, 0) << "a press reached it before its height held";
    // After six quiet passes the height has held, so a new click must register exactly once.
    for (int i = 0; i < 6; ++i) probe.pass();
    probe.h.click(probe.button_centre());
    while (!probe.h.input.empty()) probe.pass();
    probe.pass();
    EXPECT_EQ(probe.clicks, 1) << "a settled window missed the press";
  }
}
