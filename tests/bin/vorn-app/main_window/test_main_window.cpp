// The main window's frame, driven pass by pass: placement on the first frames and the
// recording of size and state, dropped files, the title bar, the modal layer and the resize
// band of the borderless window.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include "engine/base/owned.h"
#include "main_window.h"
#include "main_window/pickers.h"
#include "main_window/view.h"
#include "product/version.h"
#include "settings.h"
#include "style.h"
#include "support/scratch.h"

using namespace vorn;
using namespace vorn::app;
using vorn::testing::listed_target;
using vorn::testing::MainWindow;

namespace {

// Keeps, in their order, the commands of one alternative out of the variant list the window sent.
// An empty result means the window sent none of that kind.
template <class Command>
std::vector<Command> sent(const std::vector<gui::WindowCommand>& commands) {
  std::vector<Command> out;
  for (const auto& c : commands)
    if (const auto* one = std::get_if<Command>(&c)) out.push_back(*one);
  return out;
}

// A hidden top-level window of this size in pixels, for the placement that works on a real one.
WindowHandle hidden_window(int width, int height, DWORD style = WS_POPUP) {
  // The STATIC class needs no registration, and without WS_VISIBLE the window is never shown. So
  // placement can move and size a real native window off screen. Passing WS_MAXIMIZE in the style
  // asks for a maximised one.
  return WindowHandle(CreateWindowExW(0, L"STATIC", L"vorn placement test", style, 0, 0, width, height, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
}

RECT rect_of(const WindowHandle& window) {
  // Value-initialised, so a failed GetWindowRect yields a zero rect rather than an indeterminate
  // one.
  RECT r{};
  GetWindowRect(window.get(), &r);
  return r;
}

RECT work_area_of(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // MONITOR_DEFAULTTONEAREST always yields a monitor, even for a window lying off every screen, so
  // this is the work area of the monitor the window is nearest to.
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

}  // namespace

// Placement takes three frames. The first only asks for another frame, and the second sends the
// recorded normal size. The third centres the native window in its monitor's work area and sends
// the recorded maximised state. Only the frames after that record what the platform reports.
TEST(WindowPlacement, SizeOnTheSecondFrameThenCentredAndMaximisedOnTheThird) {
  struct Case {
    const char* what;
    int width, height;  // of the real window, in pixels
    bool maximized;
  };
  const Case cases[] = {
      {"a window smaller than the work area is centred", 800, 600, false},
      {"a window larger than the work area becomes the work area", 5000, 4000, false},
      {"a maximised window is centred in its normal size first", 700, 500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowHandle native = hidden_window(c.width, c.height);
    ASSERT_TRUE(native);
    MainWindow w;
    w.window = native.get();
    // A recorded size unlike the reported 1000 by 700, so sending the recorded size can be told
    // apart from recording the reported one.
    w.app->normal_window_size = ImVec2(640.0f, 720.0f);
    w.app->window_maximized = c.maximized;
    // The platform reports a size from the start; the first frames record nothing.
    w.h.toolkit.window_mut().inner_rect = ImRect(0, 0, 1000, 700);
    w.h.toolkit.window_mut().maximized = false;

    w.frame();
    auto commands = w.commands();
    EXPECT_TRUE(sent<gui::command::InnerSize>(commands).empty());
    EXPECT_TRUE(sent<gui::command::Maximize>(commands).empty());
    EXPECT_TRUE(w.h.toolkit.repaint_signal()->deadline()) << "the next frame follows without input";
    EXPECT_EQ(rect_of(native).left, 0);

    // Clearing every deadline up to the end of time drops the repaint the first frame asked for.
    // The check after the second frame then sees only a request made in that frame.
    w.h.toolkit.repaint_signal()->clear_due(gui::Clock::time_point::max());
    w.frame();
    commands = w.commands();
    const auto sizes = sent<gui::command::InnerSize>(commands);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].size.x, 640.0f);
    EXPECT_EQ(sizes[0].size.y, 720.0f);
    EXPECT_TRUE(sent<gui::command::Maximize>(commands).empty());
    EXPECT_TRUE(w.h.toolkit.repaint_signal()->deadline());
    EXPECT_EQ(rect_of(native).left, 0);

    w.frame();
    commands = w.commands();
    EXPECT_TRUE(sent<gui::command::InnerSize>(commands).empty());
    const auto maximize = sent<gui::command::Maximize>(commands);
    ASSERT_EQ(maximize.size(), 1u);
    EXPECT_EQ(maximize[0].maximized, c.maximized);
    const RECT work = work_area_of(native.get());
    const RECT now = rect_of(native);
    // Worked example: on a work area of 1920 by 1040 at the origin, an 800 by 600 window keeps its
    // size and lands at left (1920 - 800) / 2 = 560 and top (1040 - 600) / 2 = 220. A 5000 by 4000
    // window is cut to the work area itself and lands at its corner.
    const long width = std::min<long>(c.width, work.right - work.left);
    const long height = std::min<long>(c.height, work.bottom - work.top);
    EXPECT_EQ(now.right - now.left, width);
    EXPECT_EQ(now.bottom - now.top, height);
    EXPECT_EQ(now.left, work.left + (work.right - work.left - width) / 2);
    EXPECT_EQ(now.top, work.top + (work.bottom - work.top - height) / 2);
    // The counter stops at three, and the two frames after it leave it there. So it counts only
    // the frames of placement.
    EXPECT_EQ(w.app->frame_counter, 3);
    EXPECT_EQ(w.app->normal_window_size.x, 640.0f) << "nothing recorded before the window was placed";

    // Placement is done: later frames send nothing of it and record what the platform reports.
    w.frame();
    w.frame();
    commands = w.commands();
    EXPECT_TRUE(sent<gui::command::InnerSize>(commands).empty());
    EXPECT_TRUE(sent<gui::command::Maximize>(commands).empty());
    EXPECT_EQ(w.app->frame_counter, 3);
    // Once placement is done, the reported inner size of 1000 by 700 and the reported restored
    // state replace the recorded values.
    EXPECT_EQ(w.app->normal_window_size.x, 1000.0f);
    EXPECT_EQ(w.app->normal_window_size.y, 700.0f);
    EXPECT_FALSE(w.app->window_maximized);
  }
}

// A native window that is already maximised keeps its position: the third frame sends the
// maximised state but does not centre it. The case is skipped where a hidden WS_MAXIMIZE window is
// not reported as zoomed, since it then cannot be set up.
TEST(WindowPlacement, AMaximisedNativeWindowIsNotMovedButStillGetsItsState) {
  const WindowHandle native = hidden_window(800, 600, WS_POPUP | WS_MAXIMIZE);
  ASSERT_TRUE(native);
  if (!IsZoomed(native.get())) GTEST_SKIP() << "this system does not report a hidden window as maximised";
  const RECT before = rect_of(native);
  MainWindow w;
  w.window = native.get();
  w.app->window_maximized = true;
  w.frame();
  w.frame();
  // Takes away the commands of the first two frames, so the third frame's are read alone.
  w.commands();
  w.frame();
  const auto maximize = sent<gui::command::Maximize>(w.commands());
  ASSERT_EQ(maximize.size(), 1u);
  EXPECT_TRUE(maximize[0].maximized);
  EXPECT_EQ(rect_of(native).left, before.left);
  EXPECT_EQ(rect_of(native).top, before.top);
}

// One frame after settling records from what the platform reports. A restored window keeps its
// inner rect's width and height, so (100, 50)-(800, 850) gives 700 by 800. A maximised window
// records only its state and a minimised one records nothing. A width of 63 or a height of 40000
// is refused. An unknown state counts as the recorded one, so the size is kept only when the
// recorded state was restored.
TEST(WindowPlacement, RecordsSizeAndStateOnlyWhileNotMinimisedAndOnlyValidNormalSizes) {
  struct Case {
    const char* what;
    std::optional<ImRect> inner;
    std::optional<bool> maximized;
    std::optional<bool> minimized;
    bool maximized_before;
    ImVec2 size_after;
    bool maximized_after;
  };
  const ImVec2 old(575.0f, 900.0f);
  const Case cases[] = {
      {"a restored window", ImRect(100, 50, 800, 850), false, false, false, ImVec2(700, 800), false},
      {"a window that was restored from maximised", ImRect(0, 0, 612.5f, 833), false, false, true, ImVec2(612.5f, 833),
       false},
      {"a maximised window keeps its normal size", ImRect(0, 0, 1920, 1160), true, false, false, old, true},
      {"a minimised window changes nothing", ImRect(0, 0, 160, 28), true, true, false, old, false},
      {"63 points wide is no size to keep", ImRect(0, 0, 63, 800), false, false, false, old, false},
      {"taller than 32,768 points", ImRect(0, 0, 700, 40000), false, false, false, old, false},
      {"an unknown state keeps the recorded one: restored", ImRect(0, 0, 700, 800), std::nullopt, std::nullopt, false,
       ImVec2(700, 800), false},
      {"an unknown state keeps the recorded one: maximised", ImRect(0, 0, 700, 800), std::nullopt, std::nullopt, true,
       old, true},
      {"an unknown size", std::nullopt, false, false, true, old, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    // Settling first gets placement out of the way, so the frame under test is one that records.
    w.settle();
    w.app->normal_window_size = old;
    w.app->window_maximized = c.maximized_before;
    gui::WindowInfo& info = w.h.toolkit.window_mut();
    info.inner_rect = c.inner;
    info.maximized = c.maximized;
    info.minimized = c.minimized;
    w.frame();
    EXPECT_EQ(w.app->normal_window_size.x, c.size_after.x);
    EXPECT_EQ(w.app->normal_window_size.y, c.size_after.y);
    EXPECT_EQ(w.app->window_maximized, c.maximized_after);
  }
}

// Dropped paths are scanned at once while idle. While a run or a modal is on, they wait with a
// notice of their count. They are scanned, in the order they were dropped, once the state is idle
// again.
TEST(DroppedFiles, AreScannedInTheirOrderAndWhileTheWindowIsBusyWaitForIt) {
  const vorn::test::ScratchDir scratch(L"gui-dropped");
  scratch.make_dir(L"first");
  scratch.make_file(L"second.txt", 10);
  // The file is dropped before the folder, so the order checked below is the drop order and not a
  // sort by name or kind.
  const std::vector<OsPath> dropped{scratch.path(L"second.txt"), scratch.path(L"first")};
  struct Case {
    const char* what;
    UiState state;
    bool at_once;
  };
  const Case cases[] = {
      {"idle", state::Idle{}, true},
      {"scanning", state::Scanning{}, false},
      {"removing", state::Removing{}, false},
      {"confirmation open", state::Confirm{RemovalMode::Permanent}, false},
      {"Recycle Bin refusal open", state::BinRefused{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.settle();
    w.app->state = c.state;
    w.h.toolkit.drop_files(dropped);
    w.frame();
    if (!c.at_once) {
      EXPECT_EQ(w.app->state.index(), c.state.index());
      EXPECT_TRUE(w.app->log.empty());
      EXPECT_TRUE(w.shows("Added when the current operation ends: 2"));
      w.frame();
      // A second busy frame still adds nothing: the drop stays held, not added in part.
      EXPECT_TRUE(w.app->targets.empty());
      // The run or the modal ends.
      w.app->state = state::Idle{};
      w.frame();
    }
    EXPECT_TRUE(std::holds_alternative<state::Scanning>(w.app->state));
    ASSERT_TRUE(w.run_ends());
    ASSERT_EQ(w.app->targets.size(), 2u);
    EXPECT_EQ(w.app->targets[0].path, wide_to_text(dropped[0]));
    EXPECT_EQ(w.app->targets[1].path, wide_to_text(dropped[1]));
    EXPECT_EQ(w.app->log.front(), "Scanning targets: 2\u2026");
    // A frame with nothing dropped adds nothing.
    w.frame();
    EXPECT_EQ(w.app->targets.size(), 2u);
  }
}

namespace {

// A picker that stands in for a person: it stays open until the test lets it close, and then
// chooses what the test says.
struct HeldPicker {
  // Static so that the capture-less picker lambdas can reach them. A second HeldPicker would
  // replace the event of the first.
  static inline KernelHandle closing;
  static inline std::optional<OsPath> picked;

  // Saves the whole picker table for the destructor to restore. Each picker call blocks on a
  // manual-reset event, so once close() sets it, that call and every later one returns at once.
  // The 30 second timeout bounds a run that never closes it. picked is read after the wait, so it
  // may be set after the picker is constructed.
  HeldPicker() : saved(picker_api()) {
    closing.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    picker_api().pick_folder = [] {
      WaitForSingleObject(closing.get(), 30'000);
      return picked;
    };
    picker_api().pick_files = [] {
      WaitForSingleObject(closing.get(), 30'000);
      // A cancelled pick gives no list at all rather than an empty one.
      return picked ? std::optional<std::vector<OsPath>>(std::vector<OsPath>{*picked}) : std::nullopt;
    };
  }
  // Setting the event first releases any picker call still blocked on it before the saved
  // functions are put back.
  ~HeldPicker() {
    SetEvent(closing.get());
    picker_api() = saved;
  }
  void close() const { SetEvent(closing.get()); }
  PickerApi saved;
};

}  // namespace

// While a picker is open, the window keeps painting, switches theme and scans drops, and the
// picker buttons draw in another colour. What the picker chose is added after the dropped file; a
// cancelled pick adds nothing.
TEST(Pickers, WhileOneIsOpenTheWindowPaintsAndTakesDropsAndWhatItChoseIsAddedWhenItCloses) {
  const vorn::test::ScratchDir scratch(L"gui-picker-open");
  scratch.make_dir(L"picked");
  scratch.make_file(L"dropped.txt", 10);
  struct Case {
    const char* button;
    bool cancelled;
  };
  const Case cases[] = {{"folder\u2026", false}, {"folder\u2026", true}, {"files\u2026", false}, {"files\u2026", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(vorn::format("{} {}", c.button, c.cancelled ? "cancelled" : "picked"));
    MainWindow w;
    HeldPicker picker;
    HeldPicker::picked = c.cancelled ? std::nullopt : std::optional<OsPath>(scratch.path(L"picked"));
    w.settle();
    // The colour of the enabled button, compared below with its colour while a picker is open and
    // after it closes.
    const ImU32 enabled = w.only(c.button).colour;
    w.click_text(c.button);
    ASSERT_TRUE(w.app->picker.open);
    // The window goes on: it paints, its theme changes, and a drop is scanned at once.
    EXPECT_NE(w.only(c.button).colour, enabled) << "the pickers are off while one is open";
    w.click_text("light");
    EXPECT_FALSE(w.app->dark_theme);
    w.h.toolkit.drop_files({scratch.path(L"dropped.txt")});
    ASSERT_TRUE(w.run_ends());
    ASSERT_EQ(w.app->targets.size(), 1u);
    EXPECT_TRUE(w.app->picker.open);
    picker.close();
    // The close is taken up only by a later frame, so frames run until the window marks the picker
    // closed.
    ASSERT_TRUE(w.frames_until([&] { return !w.app->picker.open; }));
    ASSERT_TRUE(w.run_ends());
    std::vector<Text> added;
    for (const auto& t : w.app->targets) added.push_back(t.path);
    std::vector<Text> expected{wide_to_text(scratch.path(L"dropped.txt"))};
    if (!c.cancelled) expected.push_back(wide_to_text(scratch.path(L"picked")));
    EXPECT_EQ(added, expected);
    w.click_text("dark");
    EXPECT_EQ(w.only(c.button).colour, enabled) << "the pickers are on again";
  }
}

// A path chosen while a removal runs is held, with a notice of its count. It is added only once
// the state is idle again.
TEST(Pickers, WhatAPickerChoseWhileTheWindowIsBusyWaitsForIt) {
  const vorn::test::ScratchDir scratch(L"gui-picker-busy");
  scratch.make_dir(L"picked");
  MainWindow w;
  HeldPicker picker;
  HeldPicker::picked = scratch.path(L"picked");
  w.settle();
  w.click_text("folder\u2026");
  w.app->state = state::Removing{};
  picker.close();
  ASSERT_TRUE(w.frames_until([&] { return !w.app->picker.open; }));
  EXPECT_TRUE(w.app->targets.empty());
  EXPECT_EQ(w.app->notice, std::optional<Text>("Added when the current operation ends: 1"));
  w.app->state = state::Idle{};
  ASSERT_TRUE(w.frames_until([&] { return !w.app->targets.empty(); }));
  EXPECT_EQ(w.app->targets[0].path, wide_to_text(scratch.path(L"picked")));
}

// The close button sends Close in every state here, busy runs and the open confirmation included.
// The minimise and maximise buttons send only their own command.
TEST(TitleBar, ButtonsSendTheirCommandsAndTheCloseButtonAsksAlsoWhileARunIsBusy) {
  struct Case {
    const char* what;
    UiState state;
    const char* button;
    std::size_t closes, minimizes, maximizes;
  };
  const Case cases[] = {
      {"close while idle", state::Idle{}, "\u00D7", 1, 0, 0},
      {"close while scanning", state::Scanning{}, "\u00D7", 1, 0, 0},
      {"close while removing", state::Removing{}, "\u00D7", 1, 0, 0},
      {"close behind the confirmation", state::Confirm{RemovalMode::RecycleBin}, "\u00D7", 1, 0, 0},
      {"minimise while removing", state::Removing{}, "\u2500", 0, 1, 0},
      {"maximise while scanning", state::Scanning{}, "\u25A1", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.settle();
    w.app->state = c.state;
    // One frame in the new state before the click, so the title bar is laid out as it is drawn in
    // that state.
    w.frame();
    w.click_text(c.button);
    const auto commands = w.commands();
    EXPECT_EQ(sent<gui::command::Close>(commands).size(), c.closes);
    EXPECT_EQ(sent<gui::command::Minimize>(commands).size(), c.minimizes);
    EXPECT_EQ(sent<gui::command::Maximize>(commands).size(), c.maximizes);
  }
}

namespace {

// Passes as the shell paints them: only while input waits or a repaint is due.
void shell_passes(MainWindow& w) {
  // Each pass clears the repaint that is due now and then paints. The loop stops once no input
  // waits and no repaint is due. Twenty passes without stopping fail, as a window that keeps
  // asking for frames.
  auto& repaint = *w.h.toolkit.repaint_signal();
  for (int i = 0; i < 20; ++i) {
    const auto now = gui::Clock::now();
    const auto due = repaint.deadline();
    if (w.h.input.empty() && !(due && *due <= now)) return;
    repaint.clear_due(now);
    w.frame();
  }
  ADD_FAILURE() << "the passes did not stop";
}

}  // namespace

// A press and its release pushed together reach the window in one batch. The window must then ask
// for a frame that shows the click's result, so the shell's own passes bring it to the screen.
TEST(Input, AClickWhosePressAndReleaseCameTogetherIsFollowedByAFrameThatShowsIt) {
  struct Case {
    const char* what;
    const char* clicked;
    bool (*shown)(const MainWindow&);
  };
  const Case cases[] = {
      {"the theme button names the other theme", "light", [](const MainWindow& w) { return w.shows("dark"); }},
      {"the chosen mode gets the filled marker", "permanent",
       [](const MainWindow& w) {
         // The filled marker must be drawn once and lie to the right of the at next reboot label.
         const auto marker = w.drawn("\u25CF");
         return marker.size() == 1 && marker[0].rect.Min.x > w.only("at next reboot").rect.Max.x;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.settle();
    shell_passes(w);
    w.h.click(w.only(c.clicked).rect.GetCenter());
    shell_passes(w);
    EXPECT_TRUE(c.shown(w));
  }
}

// With a reported state, every toggle asks for the opposite of it. With none, the window
// alternates on its remembered toggle, so three asks give true, false, true, and the toggle ends
// at the last value asked.
TEST(TitleBar, MaximiseToggleFollowsThePlatformOrAlternatesWithoutIt) {
  struct Case {
    const char* what;
    std::optional<bool> reported;
    std::vector<bool> asked;  // by two double clicks on the title, then the □ button
  };
  const Case cases[] = {
      {"reported restored", false, {true, true, true}},
      {"reported maximised", true, {false, false, false}},
      {"not reported", std::nullopt, {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.settle();
    w.h.toolkit.window_mut().maximized = c.reported;
    w.frame();
    // The credit line lies in the title bar, so its centre is a point of the title that is not a
    // button.
    const ImVec2 title = w.only(view::credit_line).rect.GetCenter();
    std::vector<bool> asked;
    for (int i = 0; i < 2; ++i) {
      // A double click: two presses within the double-click time at one place.
      w.click(title);
      w.click(title);
      for (const auto& m : sent<gui::command::Maximize>(w.commands())) asked.push_back(m.maximized);
      // Moving the pointer away and letting 30 frames pass keeps the next pair of clicks from
      // joining the previous double click.
      w.pointer_away();
      for (int f = 0; f < 30; ++f) w.frame();  // past the double-click time
    }
    w.click_text("\u25A1");
    for (const auto& m : sent<gui::command::Maximize>(w.commands())) asked.push_back(m.maximized);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(w.app->maximized_toggle, c.asked.back());
  }
}

// Maximise waits for the release of the second press. Moves while that press is held must not
// start a drag, even when they jump by hundreds of points as under a window that maximises.
TEST(TitleBar, ADoubleClickMaximisesWhenItsSecondPressEndsAndThatPressMovesNothing) {
  // A window that maximises while the press is held moves under a pointer that stays where it
  // is on the screen; in the window's own coordinates the pointer jumps, which a drag of the
  // title took for a move of the maximised window.
  MainWindow w;
  w.settle();
  w.h.toolkit.window_mut().maximized = false;
  const ImVec2 at = w.only(view::credit_line).rect.GetCenter();
  w.click(at);
  w.h.input.push_back(gui::event::PointerMoved{at});
  w.h.input.push_back(gui::event::PointerButton{0, true, at});
  w.drain();
  EXPECT_TRUE(sent<gui::command::Maximize>(w.commands()).empty()) << "nothing while the second press is held";
  // Jumps of 300 and 320 points, far past any drag threshold, so a held second press taken as a
  // drag would surely show.
  for (const ImVec2 jump : {ImVec2(at.x + 300, at.y + 60), ImVec2(at.x + 320, at.y + 70)}) {
    w.h.input.push_back(gui::event::PointerMoved{jump});
    w.drain();
  }
  w.h.input.push_back(gui::event::PointerButton{0, false, ImVec2(at.x + 320, at.y + 70)});
  w.drain();
  const auto commands = w.commands();
  EXPECT_TRUE(sent<gui::command::StartDrag>(commands).empty()) << "the second press was taken for a drag";
  const auto maximize = sent<gui::command::Maximize>(commands);
  ASSERT_EQ(maximize.size(), 1u);
  EXPECT_TRUE(maximize[0].maximized);
  // A drag after it still moves the window.
  w.pointer_away();
  for (int f = 0; f < 30; ++f) w.frame();
  w.h.input.push_back(gui::event::PointerMoved{at});
  w.h.input.push_back(gui::event::PointerButton{0, true, at});
  w.drain();
  w.h.input.push_back(gui::event::PointerMoved{ImVec2(at.x + 40, at.y + 20)});
  w.drain();
  EXPECT_EQ(sent<gui::command::StartDrag>(w.commands()).size(), 1u);
}

// Moves of 10, 20 and 40 points while the button is held, then the release, give exactly one
// StartDrag and no maximise.
TEST(TitleBar, ADragOnTheTitleMovesTheWindowOnce) {
  MainWindow w;
  w.settle();
  const ImVec2 at = w.only(view::credit_line).rect.GetCenter();
  w.h.input.push_back(gui::event::PointerMoved{at});
  w.h.input.push_back(gui::event::PointerButton{0, true, at});
  w.drain();
  for (float dx : {10.0f, 20.0f, 40.0f}) {
    w.h.input.push_back(gui::event::PointerMoved{ImVec2(at.x + dx, at.y + dx / 2)});
    w.drain();
  }
  w.h.input.push_back(gui::event::PointerButton{0, false, ImVec2(at.x + 40, at.y + 20)});
  w.drain();
  const auto commands = w.commands();
  EXPECT_EQ(sent<gui::command::StartDrag>(commands).size(), 1u);
  EXPECT_TRUE(sent<gui::command::Maximize>(commands).empty());
}

// The theme button names the other theme. Its click switches both the app flag and the toolkit's
// theme, and the panel is then drawn in that theme's colour. The button still works behind an open
// modal.
TEST(TitleBar, ThemeButtonNamesTheOtherThemeAndSwitchesToIt) {
  MainWindow w;
  w.settle();
  const ImU32 dark_panel = gui::rgb(0x0B, 0x0B, 0x0E);
  const ImU32 light_panel = gui::rgb(0xF3, 0xF3, 0xF1);
  EXPECT_TRUE(vorn::testing::draws_colour(w.frame(), dark_panel));
  w.click_text("light");
  EXPECT_FALSE(w.app->dark_theme);
  EXPECT_EQ(w.h.toolkit.theme(), gui::Theme::Light);
  EXPECT_TRUE(vorn::testing::draws_colour(w.frame(), light_panel));
  EXPECT_FALSE(w.shows("light"));
  w.click_text("dark");
  EXPECT_TRUE(w.app->dark_theme);
  EXPECT_EQ(w.h.toolkit.theme(), gui::Theme::Dark);
  EXPECT_TRUE(w.shows("light"));
  // Also while a modal is open: the title bar stays usable under the dimmer.
  w.app->state = state::BinRefused{};
  w.frame();
  w.click_text("light");
  EXPECT_FALSE(w.app->dark_theme);
}

TEST(Footer, ShowsTheProjectVersionAtTheFootOfTheWindow) {
  MainWindow w;
  w.settle();
  w.frame();
  const auto version = w.drawn(product::version);
  ASSERT_EQ(version.size(), 1u) << product::version;
  // The version must be drawn once, and low in the window, past the bound set here for the body.
  EXPECT_GT(version[0].rect.Min.y, 900.0f / 1.18f * 0.9f) << "below the body, in the footer row";
}

namespace {

// HKCU\Software\VORN as each test needs it, and gone again afterwards.
class LanguageButton : public ::testing::Test {
 protected:
  // Each test starts and ends with the settings key gone and English current. So a saved code or
  // an unwritable key from one test does not reach the next.
  void SetUp() override {
    remove_key();
    set_language(UiLanguage::English);
  }
  void TearDown() override {
    remove_key();
    set_language(UiLanguage::English);
  }
  static void remove_key() {
    // A key whose list denies writing is opened for its owner's WRITE_DAC and given a
    // permissive list before it goes.
    RegKey key;
    // Opening for WRITE_DAC alone and passing a null list gives the key a null DACL, which denies
    // nothing, so the delete can succeed even on the unwritable key. Where the open fails there is
    // no key or no right, and the delete is tried anyway.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, WRITE_DAC, key.put()) == ERROR_SUCCESS)
      SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key);
  }
  static std::optional<std::wstring> saved_code() {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return std::nullopt;
    wchar_t data[8] = {};
    // One wide character is held back from the size, so the zero-filled buffer always keeps a
    // terminator. A value longer than seven characters fails the query and reads as no code.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), language_value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(data);
  }
};

}  // namespace

// Clicking RU switches the language in the frame of the release. Everything drawn after the button
// is Russian at once, while the button, drawn before, still shows RU until the next frame. The
// code is saved and no notice is set.
TEST_F(LanguageButton, SwitchesEverythingDrawnAfterItAndSavesTheCode) {
  MainWindow w;
  w.settle();
  EXPECT_TRUE(w.shows("\u203A target"));
  // The click is only queued; its press and release are taken in the two frames below.
  w.h.click(w.only("RU").rect.GetCenter());
  // The press, then the release that clicks: in that frame the rest is already Russian.
  w.frame();
  w.frame();
  EXPECT_EQ(current_language(), UiLanguage::Russian);
  EXPECT_TRUE(w.shows("\u203A цель"));
  EXPECT_TRUE(w.shows("день")) << "the theme button after it";
  EXPECT_FALSE(w.shows("EN")) << "the button itself was drawn before the click";
  EXPECT_EQ(saved_code(), std::optional<std::wstring>(L"ru"));
  EXPECT_FALSE(w.app->notice);
  w.frame();
  EXPECT_TRUE(w.shows("EN"));

  w.click_text("EN");
  EXPECT_EQ(current_language(), UiLanguage::English);
  EXPECT_EQ(saved_code(), std::optional<std::wstring>(L"en"));
  EXPECT_TRUE(w.shows("RU"));
}

// While scanning or removing, the language button neither switches nor writes. Behind either modal
// it does both.
TEST_F(LanguageButton, EnabledBehindAModalAndOffWhileARunIsBusy) {
  struct Case {
    const char* what;
    UiState state;
    bool switches;
  };
  const Case cases[] = {
      {"scanning", state::Scanning{}, false},
      {"removing", state::Removing{}, false},
      {"confirmation open", state::Confirm{RemovalMode::AtNextReboot}, true},
      {"Recycle Bin refusal open", state::BinRefused{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture resets only once per test, so each case resets the language and the key itself.
    set_language(UiLanguage::English);
    remove_key();
    MainWindow w;
    w.settle();
    w.app->state = c.state;
    w.frame();
    w.click_text("RU");
    EXPECT_EQ(current_language(), c.switches ? UiLanguage::Russian : UiLanguage::English);
    EXPECT_EQ(saved_code().has_value(), c.switches);
  }
}

TEST_F(LanguageButton, AConfirmationThatTheLanguageMovesTakesNoPressBeforeItHeldAgain) {
  // The language changes the modal's texts and with them its height (the warning of a
  // permanent removal takes one row less in Russian); its confirming button clicked in the
  // frame after must not start the run that the modal is about to move away from.
  MainWindow w;
  w.add(listed_target(L"C:\\vorn-tests\\gui-language-moves\\a"));
  w.settle();
  w.app->state = state::Confirm{RemovalMode::Permanent};
  ASSERT_TRUE(w.modal_shows("Confirm deletion"));
  w.settle();
  const ImGuiWindow* modal = w.imgui_window("###delete-confirmation");
  ASSERT_TRUE(modal);
  // The height before the switch, to show that the switch really moved the modal.
  const float english_height = modal->Size.y;
  w.h.click(w.only("RU").rect.GetCenter());
  w.frame();
  w.frame();
  ASSERT_EQ(current_language(), UiLanguage::Russian);
  // In the frame that switched, the modal is drawn in Russian at its English height.
  w.h.click(w.only("удалить").rect.GetCenter());
  w.drain();
  EXPECT_NE(modal->Size.y, english_height) << "the language did not move the modal";
  EXPECT_TRUE(std::holds_alternative<state::Confirm>(w.app->state)) << "a press reached the modal while it moved";
  EXPECT_TRUE(w.app->log.empty());
}

TEST_F(LanguageButton, AKeyThatCannotBeWrittenStillSwitchesAndSaysSoInTheNewLanguage) {
  // The key exists with a list that lets everyone read it and nobody write it.
  {
    RegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    EXPLICIT_ACCESS_W read{};
    wchar_t everyone[] = L"EVERYONE";
    // The list holds one entry, reading for everyone. With PROTECTED set below, nothing is
    // inherited from the parent key, so no one may write.
    BuildExplicitAccessWithNameW(&read, everyone, KEY_READ, SET_ACCESS, NO_INHERITANCE);
    PACL raw = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &read, nullptr, &raw), ERROR_SUCCESS);
    LocalMemory<ACL> acl(raw);
    ASSERT_EQ(SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl.get(), nullptr),
              ERROR_SUCCESS);
  }
  // A save that succeeds shows the list did not take effect on this system, and the case cannot be
  // set up.
  if (save_language(UiLanguage::English)) GTEST_SKIP() << "this system lets the key be written through its list";

  MainWindow w;
  w.settle();
  w.click_text("RU");
  EXPECT_EQ(current_language(), UiLanguage::Russian);
  ASSERT_TRUE(w.app->notice);
  // The switch goes on even though the code cannot be saved. The notice, already in the new
  // language, carries the system's access-denied text and is marked an error.
  EXPECT_EQ(*w.app->notice, "Не удалось сохранить язык: " + describe_win32_error(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(w.app->notice_is_error);
  w.frame();
  const auto shown = w.only(*w.app->notice);
  // The notice must be drawn in the style's error colour for the current visuals.
  EXPECT_EQ(shown.colour, w.drawn_colour(style::colour::error(w.h.toolkit.style().visuals)));
}

// The language button writes the registry when it is clicked, so these cases clean up after
// themselves like the language button's tests.
class ResizeBandOverTheTitleBar : public LanguageButton {};

// In the top band, a press begins a north resize and neither hovers nor clicks the title-bar
// button under it. Just below the band, the same press clicks the button and begins no resize.
// Only an RU click outside the band saves a code.
TEST_F(ResizeBandOverTheTitleBar, APressInTheBandResizesAndReachesNoButtonBelowItTheButtonClicks) {
  using Commands = std::vector<gui::WindowCommand>;
  struct Case {
    const char* button;
    const char* hover;
    bool (*acted)(const MainWindow&, const Commands&);
  };
  const Case cases[] = {
      {"RU", "Switch to Russian", [](const MainWindow&, const Commands&) { return current_language() == UiLanguage::Russian; }},
      {"light", "Light theme", [](const MainWindow& w, const Commands&) { return !w.app->dark_theme; }},
      {"\u2500", "Minimize", [](const MainWindow&, const Commands& c) { return !sent<gui::command::Minimize>(c).empty(); }},
      {"\u25A1", "Maximize / restore",
       [](const MainWindow&, const Commands& c) { return !sent<gui::command::Maximize>(c).empty(); }},
      {"\u00D7", "Close (after the current operation)",
       [](const MainWindow&, const Commands& c) { return !sent<gui::command::Close>(c).empty(); }},
  };
  // The buttons stand 2 points below the window's top edge; the band is the top 6 points.
  for (const auto& c : cases) {
    for (const float y : {3.0f, 6.0f}) {
      // y = 3 lies in the band and y = 6 is its first point outside, since the band covers y below
      // 6.
      const bool in_band = y < 6.0f;
      SCOPED_TRACE(vorn::format("\"{}\" pressed {} the band", c.button, in_band ? "in" : "just below"));
      set_language(UiLanguage::English);
      remove_key();
      MainWindow w;
      w.settle();
      const ImVec2 at(w.only(c.button).rect.GetCenter().x, y);
      w.h.input.push_back(gui::event::PointerMoved{at});
      w.h.input.push_back(gui::event::PointerButton{0, true, at});
      // Two passes while it is held: a hover text shows from the second pass it is asked for.
      w.frame();
      w.frame();
      if (in_band) {
        // A hover text would show from the second pass, so none after two passes means the button
        // was never hovered.
        EXPECT_FALSE(w.shows_part(c.hover)) << "the button under the band is hovered while it is held";
      }
      // The release as the shell delivers it once the system's resize has begun.
      w.h.input.push_back(gui::event::PointerButton{0, false, at});
      w.drain();
      const Commands commands = w.commands();
      const auto resizes = sent<gui::command::BeginResize>(commands);
      ASSERT_EQ(resizes.size(), in_band ? 1u : 0u);
      if (in_band) {
        EXPECT_EQ(resizes[0].direction, gui::ResizeDirection::North);
      }
      EXPECT_EQ(c.acted(w, commands), !in_band);
      EXPECT_EQ(saved_code().has_value(), !in_band && std::string_view(c.button) == "RU");
    }
  }
}

// Escape closes the confirmation or the refusal in the frame of the key and clears the refused
// paths. It starts nothing and leaves the target listed and selected. The folder still exists
// after both cases.
TEST(ModalLayer, EscapeClosesEitherModalInTheSameFrame) {
  const vorn::test::ScratchDir scratch(L"gui-escape");
  scratch.make_dir(L"kept");
  struct Case {
    const char* what;
    UiState state;
    const char* title;
  };
  const Case cases[] = {
      {"confirmation", state::Confirm{RemovalMode::Permanent}, "Confirm deletion"},
      {"Recycle Bin refusal", state::BinRefused{}, "Recycle Bin refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.add(listed_target(scratch.path(L"kept")));
    // Only the refusal needs refused paths to show.
    if (std::holds_alternative<state::BinRefused>(c.state)) w.app->bin_refused = {scratch.path(L"kept")};
    w.app->state = c.state;
    w.settle();
    ASSERT_TRUE(w.shows(c.title));
    w.h.key(VK_ESCAPE);
    w.frame();
    EXPECT_TRUE(w.idle());
    EXPECT_FALSE(w.shows(c.title)) << "gone in the frame of the key";
    EXPECT_TRUE(w.app->bin_refused.empty());
    w.drain();
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(w.app->targets.size(), 1u);
    EXPECT_TRUE(w.app->target_flags[0].selected);
    EXPECT_TRUE(w.app->log.empty()) << "nothing was started";
  }
  EXPECT_EQ(GetFileAttributesW(scratch.long_path(L"kept").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// Each modal opens with focus on its declining button, and Enter or Space presses the focused one.
// Tab or an arrow moves focus to the other button, the left arrow wrapping round. A started run
// deletes the file outright, so the file is gone exactly when a run started.
TEST(ModalLayer, TheKeyboardStartsOnTheDecliningButtonAndPressesTheOneItIsOn) {
  const vorn::test::ScratchDir scratch(L"gui-modal-keys");
  struct Case {
    const char* what;
    UiState state;
    const char* title;
    const char* declining;
    std::vector<int> keys;  // after the modal shows
    bool runs;
  };
  const Case cases[] = {
      {"Enter in the confirmation", state::Confirm{RemovalMode::Permanent}, "Confirm deletion", "cancel", {VK_RETURN},
       false},
      {"Tab, then Enter in the confirmation", state::Confirm{RemovalMode::Permanent}, "Confirm deletion", "cancel",
       {VK_TAB, VK_RETURN}, true},
      // ImGui's own navigation would move too, and Enter would press what it is on.
      {"the down arrow, then Enter in the confirmation", state::Confirm{RemovalMode::Permanent}, "Confirm deletion",
       "cancel", {VK_DOWN, VK_RETURN}, true},
      {"the left arrow wraps round to delete", state::Confirm{RemovalMode::Permanent}, "Confirm deletion", "cancel",
       {VK_LEFT, VK_RETURN}, true},
      {"Space in the Recycle Bin's refusal", state::BinRefused{}, "Recycle Bin refused", "leave as is", {VK_SPACE},
       false},
      {"the right arrow, then Space in the refusal", state::BinRefused{}, "Recycle Bin refused", "leave as is",
       {VK_RIGHT, VK_SPACE}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.make_file(L"kept.txt", 3);
    MainWindow w;
    auto target = listed_target(scratch.path(L"kept.txt"));
    // A failed recycle check and the permanent method make a started run delete the file outright,
    // which the last check reads.
    target.recycle.ok = false;
    target.method = RemovalMethod::Permanent;
    w.add(target);
    w.app->bin_refused = {scratch.path(L"kept.txt")};
    w.settle();
    // A key that comes while the modal is laid out unseen moves nothing.
    w.app->state = c.state;
    // A Tab that arrives while the modal is laid out unseen must leave focus on the declining
    // button; the ring check below would catch a move.
    w.h.key(VK_TAB);
    ASSERT_TRUE(w.modal_shows(c.title));
    w.drain();
    // The ring of the focus, in the strong text colour, lies on the declining button.
    const ImRect declining = w.only(c.declining).rect;
    const ImU32 ring = w.drawn_colour(w.h.toolkit.style().visuals.strong_text_color());
    ImRect drawn(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImDrawData* data = w.frame();
    // The ring is found by collecting every vertex in the strong text colour. Its bounding box
    // must enclose the declining button and stay under 220 points wide, so it surrounds one button
    // and not both.
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const auto& v : data->CmdLists[i]->VtxBuffer)
        if (v.col == ring) drawn.Add(v.pos);
    ASSERT_LT(drawn.Min.x, drawn.Max.x) << "no focus ring";
    EXPECT_TRUE(drawn.Contains(declining.GetCenter())) << "the ring is not around the declining button";
    EXPECT_LT(drawn.GetWidth(), 220.0f) << "the ring is around one button";
    for (const int key : c.keys) w.key(key);
    const bool started = std::find(w.app->log.begin(), w.app->log.end(), "Working on targets: 1\u2026") != w.app->log.end();
    EXPECT_EQ(started, c.runs);
    EXPECT_FALSE(std::holds_alternative<state::Confirm>(w.app->state));
    EXPECT_FALSE(std::holds_alternative<state::BinRefused>(w.app->state));
    if (c.runs) {
      ASSERT_TRUE(w.run_ends());
    }
    EXPECT_EQ(GetFileAttributesW(scratch.long_path(L"kept.txt").c_str()) != INVALID_FILE_ATTRIBUTES, !c.runs);
  }
}

// Worked example: the width is the window width less 80, capped at 440. So 660 and 520 give 440,
// 519 gives 439, and 460 gives 380. Each modal is also centred on both axes, at 400, half the
// 800-point height.
TEST(ModalLayer, ModalIsCentredAndAsWideAsTheContentLessEightyUpTo440) {
  struct Case {
    float screen_width;
    float modal_width;
  };
  const Case cases[] = {{660.0f, 440.0f}, {520.0f, 440.0f}, {519.0f, 439.0f}, {460.0f, 380.0f}};
  struct Modal {
    const char* id;
    UiState state;
  };
  const Modal modals[] = {{"###delete-confirmation", state::Confirm{RemovalMode::RecycleBin}},
                          {"###bin-refused", state::BinRefused{}}};
  for (const auto& [id, modal_state] : modals) {
    for (const auto& c : cases) {
      SCOPED_TRACE(vorn::format("{} in a window {} wide", id, c.screen_width));
      MainWindow w(ImVec2(c.screen_width, 800.0f));
      w.add(listed_target(L"C:\\vorn-tests\\gui-modal-width\\a"));
      w.app->bin_refused = {L"C:\\vorn-tests\\gui-modal-width\\a"};
      w.app->state = modal_state;
      w.settle();
      const ImGuiWindow* modal = w.imgui_window(id);
      ASSERT_TRUE(modal);
      EXPECT_TRUE(modal->Active);
      EXPECT_FLOAT_EQ(modal->Size.x, c.modal_width);
      EXPECT_NEAR(modal->Pos.x + modal->Size.x / 2, c.screen_width / 2, 0.5f);
      EXPECT_NEAR(modal->Pos.y + modal->Size.y / 2, 400.0f, 0.5f);
    }
  }
}

TEST(ModalLayer, EachModalSettlesAtItsSizeWithoutInput) {
  // The shell paints only when input arrives or a repaint was asked for: a modal that opens
  // must ask for the frames it needs to reach its size and to show, or it stays half laid out
  // or unseen.
  struct Case {
    const char* id;
    UiState state;
    const char* title;
  };
  const Case cases[] = {{"###delete-confirmation", state::Confirm{RemovalMode::RecycleBin}, "Confirm deletion"},
                        {"###bin-refused", state::BinRefused{}, "Recycle Bin refused"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-settle\\a"));
    w.app->bin_refused = {L"C:\\vorn-tests\\gui-settle\\a"};
    w.settle();
    w.app->state = c.state;
    auto& repaint = *w.h.toolkit.repaint_signal();
    // Each pass clears any deadline first, so the loop goes on only while the frame just painted
    // asked for another. Twenty frames end it as a failure.
    repaint.clear_due(gui::Clock::time_point::max());
    int frames = 0;
    do {
      repaint.clear_due(gui::Clock::time_point::max());
      w.frame();
      ++frames;
    } while (repaint.deadline() && frames < 20);
    ASSERT_LT(frames, 20) << "the modal keeps asking for frames";
    EXPECT_TRUE(w.shows(c.title)) << "the frames stopped before the modal showed";
    const ImGuiWindow* modal = w.imgui_window(c.id);
    ASSERT_TRUE(modal);
    const ImVec2 settled = modal->Size;
    // Three more frames must not change the size, or the modal had not settled when the requests
    // stopped.
    for (int i = 0; i < 3; ++i) w.frame();
    EXPECT_EQ(modal->Size.x, settled.x);
    EXPECT_EQ(modal->Size.y, settled.y) << "it was still growing or shrinking when the frames stopped";
  }
}

TEST(ModalLayer, AReopenedModalIsOnlyEverShownAtItsOwnSizeAndFromItsTop) {
  // Seven targets, the list scrolled down, then closed; then one target. ImGui keeps a window
  // that was not drawn as it last was, so without care the one-target modal showed the size
  // and scroll of the seven-target one for a frame, and a click aimed at what it showed landed
  // where the buttons no longer were.
  const std::wstring dir = L"C:\\vorn-tests\\gui-reopen\\";
  auto entry = [&](int i) { return dir + L"entry-" + std::to_wstring(i); };
  // Where the modal drew a text; the column behind it shows the same paths.
  auto in_modal = [](const MainWindow& w, const std::wstring& text) {
    return w.drawn_in("Confirm deletion###delete-confirmation", wide_to_text(text));
  };
  // Lists seven targets, opens the confirmation, scrolls its list down by the wheel over the first
  // entry, and closes it with Escape. It then replaces the targets with one and reopens, after one
  // frame in which the column shows the single target.
  auto open_with_one_after_seven = [&](MainWindow& w) {
    for (int i = 1; i <= 7; ++i) w.add(listed_target(entry(i)));
    w.settle();
    w.app->state = state::Confirm{RemovalMode::RecycleBin};
    w.settle();
    ASSERT_EQ(in_modal(w, entry(1)).size(), 1u);
    w.h.input.push_back(gui::event::PointerMoved{in_modal(w, entry(1)).front().rect.GetCenter()});
    w.h.input.push_back(gui::event::Wheel{ImVec2(0.0f, -3.0f)});
    w.drain();
    ASSERT_TRUE(in_modal(w, entry(1)).empty()) << "the list did not scroll";
    w.key(VK_ESCAPE);
    ASSERT_TRUE(w.idle());
    w.app->targets.clear();
    w.app->target_flags.clear();
    w.add(listed_target(entry(8)));
    w.frame();
    w.app->state = state::Confirm{RemovalMode::RecycleBin};
  };

  struct Shown {
    ImRect cancel, remove, path;
  };
  // Nothing while the title is not shown; otherwise the rects of the two buttons and of the one
  // path drawn inside the modal.
  auto shown = [&](const MainWindow& w) -> std::optional<Shown> {
    if (!w.shows("Confirm deletion")) return std::nullopt;
    const auto path = in_modal(w, entry(8));
    EXPECT_EQ(path.size(), 1u);
    return Shown{w.only("cancel").rect, w.only("delete").rect, path.empty() ? ImRect() : path.front().rect};
  };
  // An exact comparison: a rect that moves by any fraction between frames counts as different.
  auto same = [](const ImRect& a, const ImRect& b) { return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y; };

  // Frame by frame, without input: each frame that shows the modal shows it as it stays.
  MainWindow w;
  open_with_one_after_seven(w);
  // A failed ASSERT inside the lambda ends only the lambda, so the test checks for a fatal failure
  // itself.
  if (HasFatalFailure()) return;
  std::vector<std::optional<Shown>> frames;
  for (int i = 0; i < 12; ++i) {
    w.frame();
    frames.push_back(shown(w));
  }
  ASSERT_TRUE(frames.back()) << "the modal never showed";
  const Shown settled = *frames.back();
  const ImGuiWindow* modal = w.imgui_window("###delete-confirmation");
  ASSERT_TRUE(modal);
  EXPECT_LT(settled.remove.Max.y, modal->Pos.y + modal->Size.y) << "the buttons lie inside the modal";
  EXPECT_GT(settled.path.Min.y, modal->Pos.y);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i]) continue;
    SCOPED_TRACE(vorn::format("frame {} after opening", i + 1));
    EXPECT_TRUE(same(frames[i]->cancel, settled.cancel));
    EXPECT_TRUE(same(frames[i]->remove, settled.remove));
    EXPECT_TRUE(same(frames[i]->path, settled.path)) << "the list starts at its first entry";
  }
  EXPECT_FALSE(frames.front()) << "the first frame lays the modal out unseen";
  // The list starts at its top and is only as high as its one entry.
  const ImGuiWindow* list = nullptr;
  // The last child window of the modal is taken as its list.
  for (ImGuiWindow* child : modal->DC.ChildWindows) list = child;
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Scroll.y, 0.0f);
  EXPECT_LT(list->Size.y, 60.0f);

  // A press that arrives while the modal is still being laid out reaches none of its buttons,
  // even where they end up; a click in the frame after the first shown one hits what it showed.
  MainWindow pressed;
  open_with_one_after_seven(pressed);
  if (HasFatalFailure()) return;
  // This click at the settled delete button comes before the modal was ever shown, so it must
  // neither close the modal nor start the run.
  pressed.click(settled.remove.GetCenter());
  EXPECT_TRUE(std::holds_alternative<state::Confirm>(pressed.app->state)) << "a press reached the unseen modal";
  EXPECT_TRUE(pressed.app->log.empty());

  MainWindow clicked;
  open_with_one_after_seven(clicked);
  if (HasFatalFailure()) return;
  // Frames run until the modal first shows, and a click on what that frame showed must then hit
  // cancel.
  for (int i = 0; i < 12 && !shown(clicked); ++i) clicked.frame();
  ASSERT_TRUE(shown(clicked));
  clicked.click(shown(clicked)->cancel.GetCenter());
  EXPECT_TRUE(clicked.idle()) << "the click on cancel as first shown missed it";
}

// With the confirmation open, clicks at the select box, clear, the close-programs box and the log
// header change nothing behind it. Each of these points lies outside the modal's own rect. The
// dimmer covers the whole 575 by 900 window in black, with an alpha that depends on the theme.
TEST(ModalLayer, TheColumnBehindTakesNoInput) {
  MainWindow w;
  w.add(listed_target(L"C:\\vorn-tests\\gui-behind\\a"), false);
  w.app->notice = "Removed: 1";
  w.settle();
  // Where the widgets are while nothing covers them.
  const ImVec2 select_text = w.only("select").rect.GetCenter();
  // The boxes sit left of their labels; these offsets take points on the boxes from the label
  // positions.
  const ImVec2 select_box(select_text.x - 20.0f, select_text.y);
  const ImVec2 clear = w.only("clear").rect.GetCenter();
  const ImVec2 close_text = w.only("close programs holding files").rect.Min;
  const ImVec2 close_box(close_text.x - 12.0f, close_text.y + 5.0f);
  const ImVec2 log = w.only("\u25B8 log").rect.GetCenter();
  w.app->state = state::Confirm{RemovalMode::RecycleBin};
  w.settle();
  const ImGuiWindow* modal = w.imgui_window("###delete-confirmation");
  ASSERT_TRUE(modal);
  for (const ImVec2 at : {select_box, clear, close_box, log}) {
    ASSERT_FALSE(modal->Rect().Contains(at)) << "the widget lies under the modal window at " << at.x << "," << at.y;
    w.click(at);
  }
  EXPECT_TRUE(std::holds_alternative<state::Confirm>(w.app->state));
  EXPECT_FALSE(w.app->target_flags[0].selected);
  EXPECT_EQ(w.app->targets.size(), 1u);
  EXPECT_EQ(w.app->notice, std::optional<Text>("Removed: 1"));
  EXPECT_FALSE(w.app->close_programs);
  EXPECT_FALSE(w.app->log_expanded);
  // The dimmer lies over the whole window, margins included, in the theme's strength.
  const ImDrawData* data = w.frame();
  const ImDrawList* dimmer = nullptr;
  for (int i = 0; i < data->CmdListsCount; ++i)
    if (std::string_view(data->CmdLists[i]->_OwnerName) == "modal-dimmer") dimmer = data->CmdLists[i];
  ASSERT_TRUE(dimmer);
  ASSERT_FALSE(dimmer->VtxBuffer.empty());
  EXPECT_EQ(dimmer->VtxBuffer[0].col, IM_COL32(0, 0, 0, 0xAA));
  const ImDrawCmd& cmd = dimmer->CmdBuffer.front();
  EXPECT_EQ(cmd.ClipRect.x, 0.0f);
  EXPECT_EQ(cmd.ClipRect.y, 0.0f);
  EXPECT_EQ(cmd.ClipRect.z, 575.0f);
  EXPECT_EQ(cmd.ClipRect.w, 900.0f);
  w.click_text("light");
  EXPECT_TRUE(vorn::testing::draws_colour(w.frame(), IM_COL32(0, 0, 0, 0x4B)));
}

// A press in the band along each edge or corner begins a system resize in that direction, with or
// without a modal open. A hover only sets the matching cursor. The point (6, 100) gets nothing, so
// at that height the left band ends before x = 6.
TEST(ResizeBand, EdgesBeginASystemResizeInTheirDirection) {
  using enum gui::ResizeDirection;
  struct Case {
    ImVec2 at;
    std::optional<gui::ResizeDirection> direction;
    ImGuiMouseCursor cursor;
  };
  const float r = 575.0f, b = 900.0f;
  const Case cases[] = {
      {{5, 5}, NorthWest, ImGuiMouseCursor_ResizeNWSE},
      {{5, b - 3}, SouthWest, ImGuiMouseCursor_ResizeNESW},
      {{0, 450}, West, ImGuiMouseCursor_ResizeEW},
      {{r - 2, 3}, NorthEast, ImGuiMouseCursor_ResizeNESW},
      {{r, b}, SouthEast, ImGuiMouseCursor_ResizeNWSE},
      {{r - 5, 450}, East, ImGuiMouseCursor_ResizeEW},
      {{300, 0}, North, ImGuiMouseCursor_ResizeNS},
      {{300, b - 1}, South, ImGuiMouseCursor_ResizeNS},
      {{6, 100}, std::nullopt, ImGuiMouseCursor_Arrow},
  };
  for (const bool modal : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(vorn::format("{} at {},{}", modal ? "modal open" : "idle", c.at.x, c.at.y));
      MainWindow w;
      if (modal) w.app->state = state::Confirm{RemovalMode::Permanent};
      w.settle();
      w.h.input.push_back(gui::event::PointerMoved{c.at});
      w.frame();
      {
        // The cursor is read from the toolkit's ImGui context, which must be current for the call.
        // It is checked only where a direction is expected.
        gui::ContextScope scope(w.h.toolkit);
        if (c.direction) {
          EXPECT_EQ(ImGui::GetMouseCursor(), c.cursor);
        }
      }
      EXPECT_TRUE(sent<gui::command::BeginResize>(w.commands()).empty()) << "a pointer over the band does not resize";
      w.click(c.at);
      const auto resizes = sent<gui::command::BeginResize>(w.commands());
      ASSERT_EQ(resizes.size(), c.direction ? 1u : 0u);
      if (c.direction) {
        EXPECT_EQ(resizes[0].direction, *c.direction);
      }
    }
  }
}

// A maximised window has no resize band, while an unknown state counts as not maximised. A press
// after PointerGone, at -FLT_MAX, begins no resize.
TEST(ResizeBand, NothingWhileMaximisedOrWithoutAPointer) {
  MainWindow w;
  w.settle();
  w.h.toolkit.window_mut().maximized = true;
  w.click(ImVec2(2, 450));
  EXPECT_TRUE(sent<gui::command::BeginResize>(w.commands()).empty());
  w.h.toolkit.window_mut().maximized = std::nullopt;  // unknown counts as not maximised
  w.click(ImVec2(2, 450));
  EXPECT_EQ(sent<gui::command::BeginResize>(w.commands()).size(), 1u);
  w.h.input.push_back(gui::event::PointerGone{});
  w.h.input.push_back(gui::event::PointerButton{0, true, ImVec2(-FLT_MAX, -FLT_MAX)});
  w.h.input.push_back(gui::event::PointerButton{0, false, ImVec2(-FLT_MAX, -FLT_MAX)});
  w.drain();
  EXPECT_TRUE(sent<gui::command::BeginResize>(w.commands()).empty());
}
