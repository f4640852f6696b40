/*
 * Tests the delete confirmation dialog without a real window. measure_dialog turns a DialogSpec
 * into point heights. fit_dialog turns those heights and an optional work-area height into a
 * whole-point window height and a shape: a scrolling view of the lines, a cut heading or a cut
 * foot. draw_dialog then draws the DialogApp through a Headless toolkit, which takes queued input
 * events and collects the commands the dialog issues. The Window helper chains these steps, and
 * the tests check heights, button geometry, answers from clicks and keys, visible text, the focus
 * ring, the order of sizing and centring commands, and placement inside a monitor's work area.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

#include "dialog.h"
#include "drawn_text.h"
#include "headless.h"
#include "shell/native.h"

using namespace vorn;
using namespace vorn::dialog;
using vorn::testing::Headless;

namespace {

// Builds an error-toned spec whose confirming button always reads "Delete"; passing std::nullopt
// for `no` gives the one-button layout that several tests switch on.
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
  // Members are initialised in declaration order (h, measure, content, app), so measure_dialog
  // reads `spec` before it is moved into app. With no work height, fit_dialog leaves the window as
  // high as its content plus the frame, as in the "work area unknown" case.
  explicit Window(DialogSpec spec, std::optional<float> work_height = std::nullopt)
      : measure(measure_dialog(spec, 1.0f)),
        content(measure.content),
        app(std::move(spec), std::make_shared<DialogAnswer>(DialogAnswer::None), fit_dialog(measure, work_height)) {
    // Starts at zoom 1; the first frame of the dialog sets its own zoom of 1.18, as DialogFrames
    // checks.
    h.toolkit.set_zoom_factor(1.0f);
  }
  // One headless pass, drawn at the dialog's fixed width and the height chosen by fit_dialog.
  void frame() { h.pass([&] { draw_dialog(app, h.toolkit); }, ImVec2(window_width, app.window_height)); }
  // Keeps passing frames while queued input remains, then draws one more so the effect of the last
  // event (an answer, a Close command) is in place.
  void drain() {
    do frame();
    while (!h.input.empty());
    frame();
  }
  // take_commands empties the toolkit's list, so a later call sees only commands issued after this
  // one.
  bool closed() {
    for (const auto& c : h.toolkit.take_commands())
      if (std::holds_alternative<gui::command::Close>(c)) return true;
    return false;
  }
  // The button row ends the content; the content starts below the title bar and the margin.
  float buttons_centre_y() const { return 42.0f + 18.0f + (app.window_height - height_allowance) - 6.0f - 20.0f; }

  // The toolkit and its input queue. It is declared first, so it exists before app is built.
  Headless h;
  DialogMeasure measure;
  // A copy of measure.content, kept for the height checks.
  float content;
  // Holds the spec, the answer shared with whoever reads the result, the window height and the
  // shape from fit_dialog.
  DialogApp app;
};

}  // namespace

// Each expected number is the sum of the layout steps named beside it, at scale 1.
TEST(DialogHeight, ContentAndTheWindowAroundIt) {
  // ImGui keeps its layout cursor on whole points: a row of 11.5 and its spacing of 6 advance
  // the cursor by 17 from a whole point.
  const float base = measure_dialog(spec_of({}, "", std::nullopt), 1.0f).content;
  // Heading row 14, spacing 6, space 14, buttons 40, spacing 6.
  EXPECT_FLOAT_EQ(base, 80.0f);
  // A body line: space 6, separator 1 and spacing, space 6, one row and spacing.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({"C:\\a"}, "", std::nullopt), 1.0f).content - base, 6 + 7 + 6 + 17.0f);
  // Two lines add 53: the first line brings its spacing and separator (36), and each further line
  // adds only its row of 17.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({"C:\\a", "C:\\b"}, "", std::nullopt), 1.0f).content - base, 36.0f + 17.0f);
  // The foot: space 8, one row and spacing; an empty foot adds nothing.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({}, "Cannot be undone.", "Cancel"), 1.0f).content - base, 8 + 17.0f);
  // A "Cancel" button adds no height, because it shares the row with the confirming button.
  EXPECT_FLOAT_EQ(measure_dialog(spec_of({}, "", "Cancel"), 1.0f).content, base);

  Window window(spec_of({"C:\\a"}, "foot", std::nullopt));
  // The window adds a fixed 85 points around the measured content.
  EXPECT_FLOAT_EQ(window.app.window_height, window.content + 85.0f);
}

// Checks the minimum growth from wrapping; the exact row count depends on the glyph widths.
TEST(DialogHeight, ALongPathWrapsAtAnyCharacterAndGrowsTheWindow) {
  const float one = measure_dialog(spec_of({"C:\\short"}, "", std::nullopt), 1.0f).content;
  // 400 characters at about 6.7 points is about 2680 points; over a 523-point row that is over
  // five rows, so at least four more than the short path, less a point for rounding.
  const float wrapped = measure_dialog(spec_of({"C:\\" + std::string(400, 'x')}, "", std::nullopt), 1.0f).content;
  // 400 characters of about 6.7 points in 523 points: at least five rows of 11.5.
  EXPECT_GE(wrapped - one, 4 * 11.5f - 1.0f);
  // A heading wraps between words.
  const float long_head = measure_dialog(
      spec_of({}, "", std::nullopt, "Delete every one of the items listed below, including those held open by programs?"),
      1.0f).content;
  // The long heading wraps onto one more row of 14 and no further.
  EXPECT_FLOAT_EQ(long_head - measure_dialog(spec_of({}, "", std::nullopt), 1.0f).content, 14.0f);
}

// Heights are kept in points, so a scale of 1.5 must measure the same as 1.0, Cyrillic text
// included.
TEST(DialogHeight, IndependentOfTheMonitorScale) {
  const DialogSpec spec = spec_of({"C:\\Users\\me\\Папка"}, "foot", "Cancel");
  EXPECT_FLOAT_EQ(measure_dialog(spec, 1.0f).content, measure_dialog(spec, 1.5f).content);
}

// Draws only the button row inside a panel with 26-point sides and 18-point top and bottom: 575 −
// 2 × 26 leaves 523. Two buttons split it around an 8-point gap into 257.5 each, so No spans
// 26–283.5 and Yes spans 291.5–549.
TEST(DialogButtons, TwoHalvesWithNoOnTheLeftOrOneAcross) {
  for (bool with_no : {true, false}) {
    Headless h;
    const DialogSpec spec = spec_of({}, "", with_no ? std::optional<Text>("Cancel") : std::nullopt);
    ButtonRow row;
    DialogAnswer answer = DialogAnswer::None;
    h.pass([&] {
      // The frame margins match the dialog body's, so the rectangles below are in window
      // coordinates.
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

// Each case builds a fresh window, acts, drains the input, then checks the answer, whether a Close
// was issued and the exit code.
TEST(DialogAnswers, ClicksAndKeys) {
  struct Case {
    const char* what;
    bool with_no;
    std::function<void(Window&)> act;
    DialogAnswer answer;
  };
  // With two buttons, x 420 lies inside Yes (291.5–549); alone, Yes spans 26–549, whose middle is
  // 287.5. The No click at 154 is near the middle of 26–283.5, and the × at (541, 21) sits in the
  // 42-point title bar.
  auto click_yes = [](Window& w) { w.h.click(ImVec2(w.app.spec.no ? 420.0f : 287.5f, w.buttons_centre_y())); };
  const Case cases[] = {
      {"click on the only button", false, click_yes, DialogAnswer::Yes},
      {"click on the confirming button", true, click_yes, DialogAnswer::Yes},
      {"click on no", true, [](Window& w) { w.h.click(ImVec2(154.0f, w.buttons_centre_y())); }, DialogAnswer::No},
      {"click on ×", true, [](Window& w) { w.h.click(ImVec2(541.0f, 21.0f)); }, DialogAnswer::No},
      {"Escape", false, [](Window& w) { w.h.key(VK_ESCAPE); }, DialogAnswer::No},
      {"Enter with one button", false, [](Window& w) { w.h.key(VK_RETURN); }, DialogAnswer::Yes},
      {"Space with one button", false, [](Window& w) { w.h.key(VK_SPACE); }, DialogAnswer::Yes},
      {"Enter with two buttons presses the declining one it opens on", true, [](Window& w) { w.h.key(VK_RETURN); },
       DialogAnswer::No},
      {"Tab, then Enter", true,
       [](Window& w) {
         // With two buttons focus starts on No; Tab, Right and Down each move one step to Yes.
         w.h.key(VK_TAB);
         w.h.key(VK_RETURN);
       },
       DialogAnswer::Yes},
      {"the right arrow, then Space", true,
       [](Window& w) {
         // Moves focus from No to Yes.
         w.h.key(VK_RIGHT);
         // Space presses the focused button, as Enter does.
         w.h.key(VK_SPACE);
       },
       DialogAnswer::Yes},
      {"Shift+Tab wraps round to the last", true,
       [](Window& w) {
         // Shift is pressed and released as separate events around the Tab, so it is held while
         // Tab is handled; from the first button the step backward wraps to Yes.
         w.h.input.push_back(gui::event::Key{VK_SHIFT, true});
         // Tab with Shift held steps backward.
         w.h.key(VK_TAB);
         // Shift is released before Enter, so the Enter is unmodified.
         w.h.input.push_back(gui::event::Key{VK_SHIFT, false});
         // Enter presses Yes, the button the backward step wrapped to.
         w.h.key(VK_RETURN);
       },
       DialogAnswer::Yes},
      {"the down arrow, then Enter", true,
       [](Window& w) {
         // Down moves focus from No to Yes.
         w.h.key(VK_DOWN);
         w.h.key(VK_RETURN);
       },
       DialogAnswer::Yes},
      {"the left arrow wraps round to the last", true,
       [](Window& w) {
         // Left from the first button wraps to the last, Yes.
         w.h.key(VK_LEFT);
         w.h.key(VK_RETURN);
       },
       DialogAnswer::Yes},
      {"Tab twice comes back to the first", true,
       [](Window& w) {
         // Two forward steps around two buttons come back to No, and Down counts as a step as Tab
         // does.
         w.h.key(VK_TAB);
         w.h.key(VK_DOWN);
         w.h.key(VK_RETURN);
       },
       DialogAnswer::No},
      {"Tab with one button stays on it", false,
       [](Window& w) {
         // With a single button, Tab leaves focus on Yes, so Enter still confirms.
         w.h.key(VK_TAB);
         w.h.key(VK_RETURN);
       },
       DialogAnswer::Yes},
      {"a click on the title does nothing", false, [](Window& w) { w.h.click(ImVec2(200.0f, 21.0f)); },
       DialogAnswer::None},
      {"Escape in the frame of a click on yes", true,
       [](Window& w) {
         // The click and the Escape are queued together and land in the same frame; the expected
         // No means Escape decides.
         const ImVec2 at(420.0f, w.buttons_centre_y());
         w.h.input.push_back(gui::event::PointerMoved{at});
         w.h.input.push_back(gui::event::PointerButton{0, true, at});
         w.h.input.push_back(gui::event::PointerButton{0, false, at});
         w.h.input.push_back(gui::event::Key{VK_ESCAPE, true});
         w.h.input.push_back(gui::event::Key{VK_ESCAPE, false});
       },
       DialogAnswer::No},
  };
  // Runs every case on a new window with one body line and a foot; only with_no changes the
  // layout.
  for (const auto& c : cases) {
    Window w(spec_of({"C:\\a"}, "foot", c.with_no ? std::optional<Text>("Cancel") : std::nullopt));
    // Two frames first, so the sizing and centring commands of the opening frames are issued.
    w.frame();
    w.frame();
    // Those commands are discarded here, so closed() sees only what the answer produced.
    w.h.toolkit.take_commands();
    c.act(w);
    w.drain();
    // *w.app.answer is the answer shared with the app; it stays None when nothing answered.
    EXPECT_EQ(*w.app.answer, c.answer) << c.what;
    // A Close is expected only when there is an answer.
    EXPECT_EQ(w.closed(), c.answer != DialogAnswer::None) << c.what;
    // Yes maps to exit code 0; No and no answer both map to 1.
    EXPECT_EQ(exit_code_of(*w.app.answer), c.answer == DialogAnswer::Yes ? 0 : 1) << c.what;
  }
}

// Glyphs the font lacks (emoji, a zero-width space) must appear as their code point in ⟨U+…⟩
// brackets, each exactly once.
TEST(DialogText, ACharacterTheFontCannotDrawShowsAsItsCode) {
  Window w(spec_of({"C:\\x\\a\U0001F600", "C:\\x\\a\U0001F603"}, "", std::nullopt, "Delete a\u200B?"));
  for (int i = 0; i < 4; ++i) w.frame();
  // Makes the toolkit's ImGui context current, so GetDrawData returns this window's last frame.
  gui::ContextScope scope(w.h.toolkit);
  for (const char* shown : {"C:\\x\\a\u27E8U+1F600\u27E9", "C:\\x\\a\u27E8U+1F603\u27E9", "Delete a\u27E8U+200B\u27E9?"})
    EXPECT_EQ(vorn::testing::find_visible_text(ImGui::GetDrawData(), shown).size(), 1u) << shown;
}

// Collects every vertex drawn in the ring colour and checks where their bounding box lies.
TEST(DialogFocus, ShowsOnTheButtonItStartsOnFromTheFirstFrame) {
  // The ring of the focus is drawn in the strong text colour, which nothing else of an idle
  // dialog uses.
  for (const bool with_no : {true, false}) {
    SCOPED_TRACE(with_no ? "two buttons" : "one button");
    Window w(spec_of({"C:\\a"}, "foot", with_no ? std::optional<Text>("Cancel") : std::nullopt));
    w.frame();
    gui::ContextScope scope(w.h.toolkit);
    const ImU32 ring = ImGui::ColorConvertFloat4ToU32(gui::to_imgui_color(w.h.toolkit.style().visuals.strong_text_color()));
    const ImDrawData* data = ImGui::GetDrawData();
    // Starts the box inverted, so the first Add sets it and an empty box keeps Min above Max.
    ImRect drawn(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const auto& v : data->CmdLists[i]->VtxBuffer)
        if (v.col == ring) drawn.Add(v.pos);
    ASSERT_LT(drawn.Min.x, drawn.Max.x) << "no focus ring in the first frame";
    // Around the declining button on the left of two, or the one button across the row.
    EXPECT_LT(drawn.Min.x, 40.0f);
    // No ends at 283.5, so a ring around it ends between 250 and 300; the single button ends at
    // 549, between 500 and 575.
    EXPECT_LT(drawn.Max.x, with_no ? 300.0f : 575.0f);
    EXPECT_GT(drawn.Max.x, with_no ? 250.0f : 500.0f);
    EXPECT_NEAR(drawn.GetCenter().y, w.buttons_centre_y(), 2.0f);
  }
}

// The first frame only sizes the window and sets the zoom, the second only centres it, and later
// frames issue nothing until the zoom changes.
TEST(DialogFrames, ZoomAndSizeFirstThenCentredOnce) {
  Window w(spec_of({}, "", std::nullopt));
  w.frame();
  auto commands = w.h.toolkit.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* size = std::get_if<gui::command::InnerSize>(&commands[0]);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->size.x, 575.0f);
  EXPECT_EQ(size->size.y, w.app.window_height);
  // The first frame asks for a repaint deadline, so a second frame follows to centre the window.
  EXPECT_TRUE(w.h.toolkit.repaint_signal()->deadline());
  EXPECT_EQ(w.h.toolkit.zoom_factor(), 1.18f);

  w.frame();
  commands = w.h.toolkit.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  // Centred by the shell, which counts the window and the work area in the same pixels.
  EXPECT_TRUE(std::holds_alternative<gui::command::CentreInWorkArea>(commands[0]));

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

// Without arguments run_dialog shows nothing and returns 2, apart from the 0 and 1 of an answer.
TEST(Dialog, RejectedArgumentsShowNothingAndGiveTwo) { EXPECT_EQ(run_dialog(std::nullopt), 2); }

// Shows where the window stops growing with its content and whether the lines scroll, the heading
// is cut or the foot is cut.
TEST(DialogFit, AsHighAsItsContentUntilTheWorkAreaThenTheLinesScrollAndLongTextsAreCut) {
  // A heading of 3 rows and a foot of one around the body lines, with the separator and the
  // buttons.
  auto measure = [](float lines, float head_rows, float foot_rows) {
    // head_rows rows of 20 points each.
    const float head = head_rows * 20.0f;
    const float foot = foot_rows * 17.0f;
    // 19 is the space, separator and space before the lines (6 + 7 + 6) and only counts when there
    // are lines; 8 is the foot's space; 60 is a fixed remainder for everything else.
    const float around = head + (lines > 0.0f ? 19.0f : 0.0f) + 8.0f + foot + 60.0f;
    return DialogMeasure{.content = around + lines, .head = head, .lines = lines, .foot = foot, .head_row = 20.0f,
                         .foot_row = 17.0f};
  };
  const DialogMeasure small = measure(200.0f, 3, 1);
  const DialogMeasure many = measure(2000.0f, 3, 1);
  const DialogMeasure long_head = measure(2000.0f, 40, 1);
  const DialogMeasure long_both = measure(2000.0f, 40, 20);
  const DialogMeasure no_lines = measure(0.0f, 40, 1);
  // The smallest work height at which the small dialog fits whole.
  const float fits = small.content + 85;
  const float rest = many.content - many.lines;  // all but the lines, uncut
  // Cutting a three-row heading to one row saves two rows of 20.
  const float cut_rest = rest - 40.0f;           // with the heading on one row
  struct Case {
    const char* what;
    DialogMeasure measure;
    std::optional<float> work;
    float window;
    std::optional<float> view;
    bool cut_head, cut_foot;
  };
  const Case cases[] = {
      {"work area unknown", long_both, std::nullopt, long_both.content + 85, std::nullopt, false, false},
      {"fits exactly", small, fits, fits, std::nullopt, false, false},
      {"fits with a fraction to spare", small, fits + 0.9f, fits, std::nullopt, false, false},
      {"one point too high: the lines scroll", small, fits - 1, fits - 1, 199.0f, false, false},
      {"a fraction too high: a whole point less", small, fits - 0.5f, fits - 1, 199.0f, false, false},
      {"the lines keep their least view", many, 85 + rest + least_lines_view, 85 + rest + least_lines_view,
       least_lines_view, false, false},
      {"below it the heading is cut first", many, 85 + rest + least_lines_view - 1, 85 + rest + least_lines_view - 1,
       least_lines_view - 1 + 40, true, false},
      {"a long heading is cut and the lines scroll", long_head, 1016.9f, 1016.0f, 1016.0f - 85 - cut_rest, true, false},
      {"the foot is cut too when the heading alone is not enough", long_both, 400.0f, 400.0f,
       400.0f - 85 - cut_rest, true, true},
      {"without lines a cut heading leaves a window as high as the rest", no_lines, 600.0f,
       85 + no_lines.content - 39 * 20, std::nullopt, true, false},
      {"a screen too small for anything still bounds the window", long_both, 150.0f, 150.0f, 1.0f, true, true},
  };
  // Each case checks the window height, whether a lines view exists and its height, and both cut
  // flags.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Window heights are whole points: fits + 0.9 gives fits, and fits − 0.5 gives fits − 1. When
    // too high, the lines view loses exactly the missing amount, so 200 becomes 199. With many
    // lines the heading is cut first, which gives the view back 40.
    const DialogFit fit = fit_dialog(c.measure, c.work);
    EXPECT_FLOAT_EQ(fit.window_height, c.window);
    EXPECT_EQ(fit.shape.lines_view.has_value(), c.view.has_value());
    if (fit.shape.lines_view && c.view) {
      EXPECT_FLOAT_EQ(*fit.shape.lines_view, *c.view);
    }
    EXPECT_EQ(fit.shape.cut_head, c.cut_head);
    EXPECT_EQ(fit.shape.cut_foot, c.cut_foot);
    // Whenever a work height is known, the window never exceeds it, even at 150 points, where the
    // view shrinks to 1.
    if (c.work) {
      EXPECT_LE(fit.window_height, *c.work);
    }
  }
}

namespace {

// Numbered from 1, so path-1 is the first line shown and path-300 the last.
std::vector<Text> many_paths(int count) {
  std::vector<Text> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(vorn::format("C:\\vorn-tests\\many\\path-{}.txt", i));
  return lines;
}

// A 1920 x 1200 pixel screen at zoom 1.18, as under the test display.
constexpr float work_height = 1200.0f / 1.18f;

}  // namespace

// 300 paths cannot fit into about 1016.9 points, so the window takes the whole floored height and
// the lines scroll.
TEST(DialogFit, ThreeHundredPathsScrollBetweenTheHeadingAndTheButtonsThatStayInView) {
  Window w(spec_of(many_paths(300), "Programs holding them are asked to close.", "Keep", "Remove these items?"),
           work_height);
  ASSERT_TRUE(w.app.shape.lines_view);
  // The window takes the full work height, cut down to a whole point.
  EXPECT_EQ(w.app.window_height, std::floor(work_height));
  w.frame();
  w.frame();
  auto drawn = [&](std::string_view text) {
    gui::ContextScope scope(w.h.toolkit);
    return vorn::testing::find_visible_text(w.h.pass([&] { draw_dialog(w.app, w.h.toolkit); },
                                                     ImVec2(window_width, w.app.window_height)),
                                            text);
  };
  // A text counts as visible only if it lies wholly below the 42-point title bar and above the
  // window's bottom, and is not clipped.
  auto inside_window = [&](const vorn::testing::DrawnText& t) {
    return t.rect.Min.y >= 42.0f && t.rect.Max.y <= w.app.window_height && t.whole;
  };
  for (const char* text : {"Remove these items?", "Programs holding them are asked to close.", "Keep", "Delete",
                           "C:\\vorn-tests\\many\\path-1.txt"}) {
    const auto at = drawn(text);
    ASSERT_EQ(at.size(), 1u) << text;
    EXPECT_TRUE(inside_window(at[0])) << text;
  }
  // Before any scrolling the last path is outside the view, so it is not drawn.
  EXPECT_TRUE(drawn("C:\\vorn-tests\\many\\path-300.txt").empty()) << "the last path waits below";
  // The buttons end the window as they do when everything fits (the glyphs sit a little off
  // the button's middle).
  EXPECT_NEAR(drawn("Delete")[0].rect.GetCenter().y, w.buttons_centre_y(), 1.0f);

  // Scrolled to the end, the last path shows and the rest stays where it was.
  const ImVec2 over_lines = drawn("C:\\vorn-tests\\many\\path-1.txt")[0].rect.GetCenter();
  // ImGui cuts positions toward zero, so rows above the screen's top take a point more and the
  // end moves on as the list scrolls: a few turns of the wheel reach it.
  for (int turn = 0; turn < 3; ++turn) {
    w.h.input.push_back(gui::event::PointerMoved{over_lines});
    w.h.input.push_back(gui::event::Wheel{ImVec2(0.0f, -1.0e5f)});
    w.drain();
  }
  const auto last = drawn("C:\\vorn-tests\\many\\path-300.txt");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(inside_window(last[0]));
  // After scrolling, the first path has left the view, while the heading and the Delete button are
  // still drawn, because they are outside the scrolling part.
  EXPECT_TRUE(drawn("C:\\vorn-tests\\many\\path-1.txt").empty());
  EXPECT_EQ(drawn("Delete").size(), 1u);
  EXPECT_EQ(drawn("Remove these items?").size(), 1u);

  // The Delete button still answers after the scroll.
  w.h.click(drawn("Delete")[0].rect.GetCenter());
  w.drain();
  EXPECT_EQ(*w.app.answer, DialogAnswer::Yes);
}

// A heading of over 5000 characters cannot fit at any height, so it is cut to one row and the
// single body line needs no scrolling.
TEST(DialogFit, AHeadingTooLongForTheScreenIsCutToOneLineAndReadInItsHoverBox) {
  Text head = "Start of the heading.";
  while (head.size() < 5000) head += " Remove every item that is listed below.";
  Window w(spec_of({"C:\\vorn-tests\\a"}, "foot", "Keep", head), work_height);
  EXPECT_TRUE(w.app.shape.cut_head);
  EXPECT_FALSE(w.app.shape.lines_view);
  EXPECT_LE(w.app.window_height, work_height);
  // The window loses every heading row but the first: content − (head − head_row) +
  // height_allowance.
  EXPECT_EQ(w.app.window_height, w.content - (w.measure.head - w.measure.head_row) + height_allowance);
  auto pass = [&] {
    gui::ContextScope scope(w.h.toolkit);
    return w.h.pass([&] { draw_dialog(w.app, w.h.toolkit); }, ImVec2(window_width, w.app.window_height));
  };
  // The first pass's draw data is discarded; the checks read the second pass.
  pass();
  const ImDrawData* data = pass();
  gui::ContextScope scope(w.h.toolkit);
  const auto start = vorn::testing::find_visible_text(data, "Start of the heading.", vorn::testing::Match::Part);
  ASSERT_EQ(start.size(), 1u);
  // The cut heading ends within one 20-point row below the title bar (42) and the top margin (18).
  EXPECT_LT(start[0].rect.Max.y, 42.0f + 18.0f + 20.0f) << "one line";
  // An ellipsis marks where the heading was cut.
  EXPECT_TRUE(vorn::testing::find_visible_text(data, "\u2026", vorn::testing::Match::Part).size() == 1u);
  const auto yes = vorn::testing::find_visible_text(data, "Delete");
  ASSERT_EQ(yes.size(), 1u);
  EXPECT_NEAR(yes[0].rect.GetCenter().y, w.buttons_centre_y(), 1.0f);

  // The hover box holds the whole heading, as far as the window can show it: its rows repeat
  // what the one cut line shows only once.
  w.h.input.push_back(gui::event::PointerMoved{start[0].rect.GetCenter()});
  pass();
  const ImDrawData* hovered = pass();
  // The opening phrase appears twice, once in the cut line and once in the hover box, while the
  // repeated sentence appears many times in the box.
  EXPECT_EQ(vorn::testing::find_visible_text(hovered, "Start of the heading.", vorn::testing::Match::Part).size(), 2u);
  EXPECT_GT(vorn::testing::find_visible_text(hovered, "listed below.", vorn::testing::Match::Part).size(), 5u);

  // The button still answers Yes with the heading cut.
  w.h.click(yes[0].rect.GetCenter());
  w.drain();
  EXPECT_EQ(*w.app.answer, DialogAnswer::Yes);
}


// Each case converts the work area from pixels to points, fits the dialog, rounds it back to
// pixels and centres it. The window must keep its height, lie inside the work area and be centred
// within a pixel, wherever the task bar is, including a monitor at negative x.
TEST(DialogFit, LiesWithinTheWorkAreaOfItsMonitorWhereverTheTaskBarIs) {
  // A 1920 x 1080 pixel monitor at 96 dpi and zoom 1.18, its task bar of 48 pixels on each
  // side in turn; the shell fits the dialog to that work area, then centres its window there.
  constexpr float ppp = 1.18f;
  struct Case {
    const char* task_bar;
    RECT work;
  };
  const Case cases[] = {
      {"bottom", {0, 0, 1920, 1032}},
      {"top", {0, 48, 1920, 1080}},
      {"left", {48, 0, 1920, 1080}},
      {"right", {0, 0, 1872, 1080}},
      {"bottom of a second monitor to the left", {-1920, 0, 0, 1032}},
  };
  const Window small(spec_of({"C:\\vorn-tests\\a"}, "foot", "Keep"));
  const Window tall(spec_of(many_paths(300), "Programs holding them are asked to close.", "Keep"));
  for (const auto& c : cases) {
    for (const Window* w : {&small, &tall}) {
      SCOPED_TRACE(::testing::Message() << c.task_bar << ", " << (w == &small ? "small" : "tall"));
      // For the bottom task bar, 1032 pixels / 1.18 ≈ 874.6 points of work height.
      const float work_points = static_cast<float>(c.work.bottom - c.work.top) / ppp;
      const DialogFit fit = fit_dialog(w->measure, work_points);
      // The rounded pixel size here must match the size the centring receives.
      const long width = std::lround(window_width * ppp);
      const long height = std::lround(fit.window_height * ppp);
      EXPECT_LE(height, c.work.bottom - c.work.top);
      const auto place = gui::centred_in_work_area(c.work.left, c.work.top, c.work.right, c.work.bottom, width, height);
      ASSERT_TRUE(place);
      // The centring must not shrink the window; the fit alone must keep it within the work area.
      EXPECT_EQ(place->height, height) << "the window was cut by the centring";
      EXPECT_GE(place->y, c.work.top);
      EXPECT_LE(place->y + place->height, c.work.bottom) << "the buttons lie under the task bar";
      EXPECT_GE(place->x, c.work.left);
      EXPECT_LE(place->x + place->width, c.work.right);
      // Centred within a pixel on both axes, since rounding can leave an odd pixel.
      EXPECT_NEAR(place->x + place->width / 2.0, (c.work.left + c.work.right) / 2.0, 1.0);
      EXPECT_NEAR(place->y + place->height / 2.0, (c.work.top + c.work.bottom) / 2.0, 1.0);
    }
  }
}
