#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

#include "dialog.h"
#include "headless.h"

using namespace vorn;
using namespace vorn::dialog;
using vorn::testing::Headless;

namespace {

DialogSpec spec_of(std::vector<Text> lines, Text foot, std::optional<Text> no, Text head = "Delete these items?") {
  DialogSpec spec;
  spec.head = std::move(head);
  spec.lines = std::move(lines);
  spec.foot = std::move(foot);
  spec.yes = "Delete";
  spec.no = std::move(no);
  spec.tone = DialogTone::Error;
  return spec;
}

// One dialog window without a window: the app object and a toolkit at the dialog's size.
struct Window {
  explicit Window(DialogSpec spec)
      : content(measure_dialog(spec, 1.0f)),
        app(std::move(spec), std::make_shared<DialogAnswer>(DialogAnswer::None), content + height_allowance) {
    h.toolkit.set_zoom_factor(1.0f);
  }
  void frame() { h.pass([&] { draw_dialog(app, h.toolkit); }, ImVec2(window_width, app.window_height)); }
  void drain() {
    do frame();
    while (!h.input.empty());
    frame();
  }
  bool closed() {
    for (const auto& c : h.toolkit.take_commands())
      if (std::holds_alternative<gui::command::Close>(c)) return true;
    return false;
  }
  // The button row ends the content; the content starts below the title bar and the margin.
  float buttons_centre_y() const { return 42.0f + 18.0f + content - 6.0f - 20.0f; }

  Headless h;
  float content;
  DialogApp app;
};

}  // namespace

TEST(DialogHeight, ContentAndTheWindowAroundIt) {
  // ImGui keeps its layout cursor on whole points: a row of 11.5 and its spacing of 6 advance
  // the cursor by 17 from a whole point.
  const float base = measure_dialog(spec_of({}, "", std::nullopt), 1.0f);
  // Heading row 14, spacing 6, space 14, buttons 40, spacing 6.
  EXPECT_FLOAT_EQ(base, 80.0f);
  // A body line: space 6, separator 1 and spacing, space 6, one row and spacing.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({"C:\\a"}, "", std::nullopt), 1.0f) - base, 6 + 7 + 6 + 17.0f);
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({"C:\\a", "C:\\b"}, "", std::nullopt), 1.0f) - base, 36.0f + 17.0f);
  // The foot: space 8, one row and spacing; an empty foot adds nothing.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({}, "Cannot be undone.", "Cancel"), 1.0f) - base, 8 + 17.0f);
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({}, "", "Cancel"), 1.0f), base);

  Window window(spec_of({"C:\\a"}, "foot", std::nullopt));
  EXPECT_FLOAT_EQ(window.app.window_height, window.content + 85.0f);
}

TEST(DialogHeight, ALongPathWrapsAtAnyCharacterAndGrowsTheWindow) {
  const float one = measure_dialog(spec_of({"C:\\short"}, "", std::nullopt), 1.0f);
  const float wrapped = measure_dialog(spec_of({"C:\\" + std::string(400, 'x')}, "", std::nullopt), 1.0f);
  // 400 characters of about 6.7 points in 523 points: at least five rows of 11.5.
  EXPECT_GE(wrapped - one, 4 * 11.5f - 1.0f);
  // A heading wraps between words.
  const float long_head = measure_dialog(
      spec_of({}, "", std::nullopt, "Delete every one of the items listed below, including those held open by programs?"),
      1.0f);
  EXPECT_FLOAT_EQ(long_head - measure_dialog(spec_of({}, "", std::nullopt), 1.0f), 14.0f);
}

TEST(DialogHeight, IndependentOfTheMonitorScale) {
  const DialogSpec spec = spec_of({"C:\\Users\\me\\Папка"}, "foot", "Cancel");
  EXPECT_FLOAT_EQ(measure_dialog(spec, 1.0f), measure_dialog(spec, 1.5f));
}

TEST(DialogButtons, TwoHalvesWithNoOnTheLeftOrOneAcross) {
  for (bool with_no : {true, false}) {
    Headless h;
    const DialogSpec spec = spec_of({}, "", with_no ? std::optional<Text>("Cancel") : std::nullopt);
    ButtonRow row;
    DialogAnswer answer = DialogAnswer::None;
    h.pass([&] {
      gui::central_panel(h.toolkit, "body", gui::FrameStyle{0, {26, 26, 18, 18}, {}},
                         [&] { row = draw_dialog_buttons(h.toolkit, spec, answer, gui::rgb(0xE0, 0x65, 0x5C)); });
    });
    EXPECT_EQ(row.yes.rect.GetHeight(), 40.0f);
    if (with_no) {
      ASSERT_TRUE(row.no);
      EXPECT_FLOAT_EQ(row.no->rect.GetWidth(), (523.0f - 8.0f) / 2.0f);
      EXPECT_FLOAT_EQ(row.yes.rect.GetWidth(), (523.0f - 8.0f) / 2.0f);
      EXPECT_FLOAT_EQ(row.no->rect.Min.x, 26.0f);
      EXPECT_FLOAT_EQ(row.yes.rect.Min.x, 26.0f + 257.5f + 8.0f);
      EXPECT_FLOAT_EQ(row.yes.rect.Max.x, 575.0f - 26.0f);
    } else {
      EXPECT_FALSE(row.no);
      EXPECT_FLOAT_EQ(row.yes.rect.GetWidth(), 523.0f);
    }
  }
}

TEST(DialogAnswers, ClicksAndKeys) {
  struct Case {
    const char* what;
    bool with_no;
    std::function<void(Window&)> act;
    DialogAnswer answer;
  };
  auto click_yes = [](Window& w) { w.h.click(ImVec2(w.app.spec.no ? 420.0f : 287.5f, w.buttons_centre_y())); };
  const Case cases[] = {
      {"click on the only button", false, click_yes, DialogAnswer::Yes},
      {"click on the confirming button", true, click_yes, DialogAnswer::Yes},
      {"click on no", true, [](Window& w) { w.h.click(ImVec2(154.0f, w.buttons_centre_y())); }, DialogAnswer::No},
      {"click on ×", true, [](Window& w) { w.h.click(ImVec2(541.0f, 21.0f)); }, DialogAnswer::No},
      {"Escape", false, [](Window& w) { w.h.key(VK_ESCAPE); }, DialogAnswer::No},
      {"Enter with one button", false, [](Window& w) { w.h.key(VK_RETURN); }, DialogAnswer::Yes},
      {"Enter with two buttons and none focused", true, [](Window& w) { w.h.key(VK_RETURN); }, DialogAnswer::None},
      {"a click on the title does nothing", false, [](Window& w) { w.h.click(ImVec2(200.0f, 21.0f)); },
       DialogAnswer::None},
      {"Escape in the frame of a click on yes", true,
       [](Window& w) {
         const ImVec2 at(420.0f, w.buttons_centre_y());
         w.h.input.push_back(gui::event::PointerMoved{at});
         w.h.input.push_back(gui::event::PointerButton{0, true, at});
         w.h.input.push_back(gui::event::PointerButton{0, false, at});
         w.h.input.push_back(gui::event::Key{VK_ESCAPE, true});
         w.h.input.push_back(gui::event::Key{VK_ESCAPE, false});
       },
       DialogAnswer::No},
  };
  for (const auto& c : cases) {
    Window w(spec_of({"C:\\a"}, "foot", c.with_no ? std::optional<Text>("Cancel") : std::nullopt));
    w.frame();
    w.frame();
    w.h.toolkit.take_commands();
    c.act(w);
    w.drain();
    EXPECT_EQ(*w.app.answer, c.answer) << c.what;
    EXPECT_EQ(w.closed(), c.answer != DialogAnswer::None) << c.what;
    EXPECT_EQ(exit_code_of(*w.app.answer), c.answer == DialogAnswer::Yes ? 0 : 1) << c.what;
  }
}

TEST(DialogFrames, ZoomAndSizeFirstThenCentredOnce) {
  Window w(spec_of({}, "", std::nullopt));
  auto& info = w.h.toolkit.window_mut();
  info.outer_rect = ImRect(100, 100, 100 + 575, 100 + w.app.window_height);
  info.monitor_size = ImVec2(1920, 1200);

  w.frame();
  auto commands = w.h.toolkit.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* size = std::get_if<gui::command::InnerSize>(&commands[0]);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->size.x, 575.0f);
  EXPECT_EQ(size->size.y, w.app.window_height);
  EXPECT_TRUE(w.h.toolkit.repaint_signal()->deadline());
  EXPECT_EQ(w.h.toolkit.zoom_factor(), 1.18f);

  w.frame();
  commands = w.h.toolkit.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* move = std::get_if<gui::command::OuterPosition>(&commands[0]);
  ASSERT_TRUE(move);
  EXPECT_FLOAT_EQ(move->pos.x, (1920.0f - 575.0f) / 2.0f);
  EXPECT_FLOAT_EQ(move->pos.y, (1200.0f - w.app.window_height) / 2.0f);

  w.frame();
  EXPECT_TRUE(w.h.toolkit.take_commands().empty());

  // The zoom changed by anything else: put back, and the window sized again.
  w.h.toolkit.set_zoom_factor(1.5f);
  w.frame();
  commands = w.h.toolkit.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<gui::command::InnerSize>(commands[0]));
  EXPECT_EQ(w.h.toolkit.zoom_factor(), 1.18f);
}

TEST(DialogFrames, UnknownOrTinyMonitorLeavesTheShellsCentring) {
  for (const std::optional<ImVec2> monitor : {std::optional<ImVec2>(), std::optional<ImVec2>(ImVec2(1, 900)),
                                              std::optional<ImVec2>(ImVec2(1920, 1))}) {
    Window w(spec_of({}, "", std::nullopt));
    w.h.toolkit.window_mut().outer_rect = ImRect(0, 0, 575, 200);
    w.h.toolkit.window_mut().monitor_size = monitor;
    w.frame();
    w.h.toolkit.take_commands();
    w.frame();
    EXPECT_TRUE(w.h.toolkit.take_commands().empty());
  }
}

TEST(Dialog, RejectedArgumentsShowNothingAndGiveTwo) { EXPECT_EQ(run_dialog(std::nullopt), 2); }
