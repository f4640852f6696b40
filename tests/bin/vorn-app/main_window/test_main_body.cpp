// The main window's column, driven pass by pass: the path field, the list tools, the target
// cards and their entry lists, the preview and delete buttons, and the two modals that stand
// before a removal. Runs work on scratch folders of the prefix only.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "main_window.h"
#include "main_window/view_logic.h"
#include "style.h"
#include "support/reports.h"
#include "support/scratch.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::app;
using vorn::testing::DrawnText;
using vorn::testing::listed_target;
using vorn::testing::MainWindow;
using vorn::testing::refused_target;

namespace {

// Maps a mode to the colour the mode row, its marker and the delete button take in it; the final 0
// is only reached by a value none of the three cases names.
ImU32 mode_colour_of(RemovalMode mode, const gui::Visuals& v) {
  switch (mode) {
    case RemovalMode::RecycleBin: return style::colour::accent(v);
    case RemovalMode::AtNextReboot: return style::colour::warn(v);
    case RemovalMode::Permanent: return style::colour::error(v);
  }
  return 0;
}

bool exists(const vorn::test::ScratchDir& scratch, std::wstring_view relative) {
  // Looks through the long-path form of the scratch entry; any failure of GetFileAttributesW, not
  // only a missing entry, reads as absent.
  return GetFileAttributesW(scratch.long_path(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Targets as a scan of real scratch folders makes them.
void scan(MainWindow& w, std::vector<OsPath> paths) {
  // add_paths hands the paths to the worker, and run_ends passes frames until the state stops
  // being busy, so targets are listed when this returns; a failed ASSERT ends only this helper.
  add_paths(*w.app, w.h.toolkit, std::move(paths));
  ASSERT_TRUE(w.run_ends());
}

// A child area of the last pass by the identifier its parent gave it.
const ImGuiWindow* child_window(const MainWindow& w, std::string_view id) {
  // The toolkit's ImGui context is made current so that GImGui reads this window's list of ImGui
  // windows.
  gui::ContextScope scope(w.h.toolkit);
  // ImGui names a child area after its parent, a slash, the given identifier and an underscore
  // before a hash, so "main-scroll" is found by "/main-scroll_" in the name.
  const Text tail = format("/{}_", id);
  for (const ImGuiWindow* window : GImGui->Windows)
    if (window->WasActive && std::string_view(window->Name).find(tail) != std::string_view::npos) return window;
  return nullptr;
}

// The shortest of twenty frames, in milliseconds.
double best_frame(MainWindow& window) {
  // The minimum of twenty frames is taken so one frame slowed by something outside the test does
  // not decide a comparison.
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    window.frame();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

TEST(MainScroll, ItsBarFollowsTheContentWithoutInput) {
  // A run's report opens or closes the log without any input; the frames that show the scroll
  // bar as the new content needs it are asked for, or a stale bar stays until the pointer moves.
  MainWindow w;
  // Forty log lines and an open entry list make the column taller than the 900-point window, so
  // the main area needs its bar.
  for (int i = 0; i < 40; ++i) w.app->log.push_back(format("line {}", i));
  w.app->log_expanded = true;
  w.add(listed_target(L"C:\\vorn-tests\\gui-scroll\\a"), true, true);
  w.settle();
  auto& repaint = *w.h.toolkit.repaint_signal();
  auto frames_asked_for = [&] {
    int frames = 0;
    do {
      // Clearing every pending deadline first means a deadline after the frame can only have been
      // asked for by that frame.
      repaint.clear_due(gui::Clock::time_point::max());
      w.frame();
    } while (repaint.deadline() && ++frames < 20);
    EXPECT_LT(frames, 20);
  };
  frames_asked_for();
  ASSERT_TRUE(child_window(w, "main-scroll"));
  EXPECT_TRUE(child_window(w, "main-scroll")->ScrollbarY);
  w.app->log_expanded = false;
  // Both the log and the card's entry list close, so the content fits again and the bar must go
  // with no pointer event to prompt it.
  w.app->target_flags[0].expanded = false;
  frames_asked_for();
  EXPECT_FALSE(child_window(w, "main-scroll")->ScrollbarY);
  w.app->log_expanded = true;
  frames_asked_for();
  EXPECT_TRUE(child_window(w, "main-scroll")->ScrollbarY);
}

TEST(DisplayScale, TheModeRowAndBothActionsAreInViewAtEveryScaleAndTheLayoutIsThePartsAt100) {
  struct Case {
    float scale;
    float work_height;  // pixels: a 1080-pixel screen with a task bar 48 pixels high at 100 %
    bool whole_layout;
  };
  // The first four work heights are 1080 less a 48-pixel task bar scaled, for example 48 × 1.25 =
  // 60 gives 1020; the last is a 175 % screen with no task bar at all.
  const Case cases[] = {{1.0f, 1032.0f, true}, {1.25f, 1020.0f, false}, {1.5f, 1008.0f, false},
                        {1.75f, 996.0f, false}, {1.75f, 1080.0f, false}};
  for (const auto& c : cases) {
    for (const int targets : {0, 2, 30}) {
      SCOPED_TRACE(vorn::format("{} % on a work area {} pixels high, {} targets", static_cast<int>(c.scale * 100),
                                static_cast<int>(c.work_height), targets));
      // The window opens at 575 x 900 points, shrunk to the work area at the zoom that fits it.
      const float zoom = style::fitted_zoom(c.scale, c.work_height);
      // Work-area pixels divided by display scale and zoom give points, floored and capped at 900;
      // with a zoom of 1.0 at 125 %, 1020 / 1.25 gives 816 points.
      const float height = std::min(900.0f, std::floor(c.work_height / (c.scale * zoom)));
      MainWindow w(ImVec2(575.0f, height));
      // The window opens with no targets, as it always does, and then gets them.
      w.settle();
      // The targets arrive after the first frames, so any change in layout they cause has to
      // settle on its own.
      for (int i = 0; i < targets; ++i) w.add(listed_target(L"C:\\vorn-tests\\gui-scale\\t" + std::to_wstring(i)));
      // The layout comes to rest: its frames stop asking for more.
      auto& repaint = *w.h.toolkit.repaint_signal();
      int frames = 0;
      do {
        repaint.clear_due(gui::Clock::time_point::max());
        w.frame();
      } while (repaint.deadline() && ++frames < 20);
      // A layout still asking for frames after 20 passes never comes to rest.
      EXPECT_LT(frames, 20) << "the layout keeps changing";
      const bool short_list = targets < 30;
      // Only the whole layout at 100 % with 30 targets pushes the mode row and buttons out of
      // view; every other scale puts the list in a scroll area of its own, keeping them in view.
      const bool in_view_expected = short_list || !c.whole_layout;
      for (const char* text : {"recycle if possible", "preview \u2014 no deletion", "\u25B6 DELETE SELECTED"}) {
        const auto at = w.drawn(text);
        ASSERT_LE(at.size(), 1u) << text;
        // The delete button reaches 16 points below its text; the column ends 66 points above
        // the window's bottom edge (the panel's margin and the footer).
        const bool in_view = at.size() == 1 && at[0].whole && at[0].rect.Max.y + 16.0f <= height - 66.0f;
        EXPECT_EQ(in_view, in_view_expected) << text;
      }
      const ImGuiWindow* scroll = child_window(w, "main-scroll");
      ASSERT_TRUE(scroll);
      // The main area was never scrolled, so in view here means in the first screenful.
      EXPECT_EQ(scroll->Scroll.y, 0.0f);
      // The separate list area exists exactly at the scales that do not use the whole layout.
      EXPECT_EQ(child_window(w, "target-list") != nullptr, !c.whole_layout) << "the list in a scroll area of its own";
      if (c.whole_layout) {
        // Only the whole layout is checked for the tagline; the other scales may leave it out.
        EXPECT_FALSE(w.drawn_part("stubborn files").empty()) << "the wordmark's tagline";
      }
    }
  }
}

TEST(PathField, SubmitsOneTrimmedUnquotedPathOrNothing) {
  const vorn::test::ScratchDir scratch(L"gui-field");
  scratch.make_dir(L"old");
  const Text old = wide_to_text(scratch.path(L"old"));
  struct Case {
    const char* what;
    Text typed;
    bool by_enter;
    std::optional<Text> added;  // the path the scan got
  };
  // Only one pair of outer quotes and the blanks around them go: a quote inside survives as in the
  // third case, and a blank between two paths does not split them.
  const Case cases[] = {
      {"quoted with blanks around, Enter", "  \"" + old + "\"  ", true, old},
      {"plain, the add button", old, false, old},
      {"a quote inside stays", "\"" + old + "\"x\"", true, old + "\"x"},
      {"two paths are one", old + " " + old, false, old + " " + old},
      {"nothing but two quotes", "\"\"", false, std::nullopt},
      {"nothing but blanks, Enter", "   ", true, std::nullopt},
      {"nothing but blanks, the add button", "   ", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.settle();
    // The field is focused by clicking its placeholder text, which the empty field draws.
    w.click_text("C:\\path\\to\\stubborn-folder");
    w.type(c.typed);
    // The field holds exactly what was typed until it is submitted.
    EXPECT_EQ(w.app->path_input, c.typed);
    if (c.by_enter)
      w.key(VK_RETURN);
    else
      w.click_text("add");
    if (!c.added) {
      // A path that trims to nothing starts no scan and logs nothing.
      EXPECT_TRUE(w.idle());
      EXPECT_TRUE(w.app->log.empty());
      EXPECT_EQ(w.app->path_input, c.typed) << "the field keeps what it had";
      continue;
    }
    // A path the scan refuses comes back at once, maybe before these frames end.
    ASSERT_FALSE(w.app->log.empty());
    // A submitted path first logs the scan's start with its count of targets.
    EXPECT_EQ(w.app->log.front(), "Scanning targets: 1…");
    // Only a submitted path clears the field.
    EXPECT_TRUE(w.app->path_input.empty());
    ASSERT_TRUE(w.run_ends());
    ASSERT_EQ(w.app->targets.size(), 1u);
    EXPECT_EQ(w.app->targets[0].path, *c.added);
  }
}

TEST(PathField, AddIsOffForABlankFieldAndTheWholeRowWhileARunIsBusy) {
  MainWindow w;
  w.settle();
  w.click_text("C:\\path\\to\\stubborn-folder");
  w.type("  ");
  const ImU32 off = w.only("add").colour;
  w.type("C:\\x");
  const ImU32 on = w.only("add").colour;
  // A blank field dims "add" by its alpha alone; the RGB part of the colour is unchanged.
  EXPECT_LT(off >> 24, on >> 24) << "blank: drawn dimmed";
  EXPECT_EQ(off & 0x00FFFFFFu, on & 0x00FFFFFFu);

  // A busy state is set directly and one frame redraws the row with it.
  w.app->state = state::Removing{};
  w.frame();
  EXPECT_EQ(w.only("add").colour, off);
  // The folder button's alpha matches the dimmed "add", so the whole row is off, not just the one
  // button.
  EXPECT_EQ(w.only("folder\u2026").colour >> 24, off >> 24);
  w.click_text("add");
  // The field still holds both typed parts, two blanks then the path, since typing appends; the
  // click submitted nothing.
  EXPECT_EQ(w.app->path_input, "  C:\\x");
  EXPECT_TRUE(w.app->log.empty());
}

TEST(ListTools, ClearEmptiesTheListAndTheNoticeButKeepsTheLog) {
  MainWindow w;
  w.add(listed_target(L"C:\\vorn-tests\\gui-clear\\a"));
  w.add(refused_target(L"C:\\windows"), false);
  w.app->notice = "Would remove: 3";
  w.app->log = {"Scan complete. Targets: 2."};
  w.settle();
  // The refused, unselected target goes too: clear empties the list whatever each target's state.
  w.click_text("clear");
  EXPECT_TRUE(w.app->targets.empty());
  EXPECT_TRUE(w.app->target_flags.empty());
  EXPECT_FALSE(w.app->notice);
  // The one log line survives; clear touches only the targets, their flags and the notice.
  EXPECT_EQ(w.app->log.size(), 1u);
  EXPECT_TRUE(w.shows("\u203A targets / 0"));
  EXPECT_TRUE(w.shows("Drop files or folders here"));
}

TEST(ListTools, AllSelectsEverySelectableTargetOrNone) {
  struct Case {
    const char* what;
    std::vector<bool> refused;
    std::vector<bool> selected;
    std::vector<bool> after_one_click;
    std::vector<bool> after_two_clicks;
  };
  // When any selectable target is unselected, "all" selects every selectable one; when all are
  // already selected it clears every flag, refused ones included, and refused targets are never
  // selected by it.
  const Case cases[] = {
      {"one of two selectable selected, one refused", {false, true, false}, {true, false, false}, {true, false, true},
       {false, false, false}},
      {"all selectable already selected", {false, false}, {true, true}, {false, false}, {true, true}},
      {"a refused target that was selected", {true, false}, {true, true}, {false, false}, {false, true}},
      {"only refused targets", {true, true}, {false, true}, {false, false}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      const std::wstring path = L"C:\\vorn-tests\\gui-all\\" + std::to_wstring(i);
      // Only the first target is expanded, so the check at the end can see whether "all" touched
      // the expanders.
      w.add(c.refused[i] ? refused_target(path) : listed_target(path), c.selected[i], i == 0);
    }
    w.settle();
    auto selection = [&] {
      std::vector<bool> s;
      for (const auto& f : w.app->target_flags) s.push_back(f.selected);
      return s;
    };
    w.click_text("all");
    EXPECT_EQ(selection(), c.after_one_click);
    w.click_text("all");
    EXPECT_EQ(selection(), c.after_two_clicks);
    EXPECT_TRUE(w.app->target_flags[0].expanded) << "\"all\" leaves the expanders alone";
  }
}

TEST(ListTools, OffUnlessIdleWithTargets) {
  for (const UiState s : {UiState(state::Scanning{}), UiState(state::Removing{})}) {
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-tools\\a"), false);
    w.app->state = s;
    // The frames that settle the window already run in the busy state, so the tools are drawn off
    // from the start.
    w.settle();
    w.click_text("all");
    w.click_text("clear");
    // Neither click took effect: the target stays listed and unselected.
    EXPECT_EQ(w.app->targets.size(), 1u);
    EXPECT_FALSE(w.app->target_flags[0].selected);
  }
}

TEST(TargetCards, SelectNeedsIdleAndAnUnrefusedTargetWhileTheExpanderWorksDuringARun) {
  struct Case {
    const char* what;
    UiState state;
    bool refused;
    bool select_flips;
    bool expander_flips;
  };
  const Case cases[] = {
      {"idle", state::Idle{}, false, true, true},
      {"scanning", state::Scanning{}, false, false, true},
      {"removing", state::Removing{}, false, false, true},
      {"a refused target", state::Idle{}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    const std::wstring path = L"C:\\vorn-tests\\gui-card\\target";
    w.add(c.refused ? refused_target(path) : listed_target(path), false);
    w.app->state = c.state;
    w.settle();
    // The select text's place is kept, since the expander is found by lying on the same line as
    // it.
    const DrawnText select = w.only("select");
    w.click(select.rect.GetCenter());
    EXPECT_EQ(w.app->target_flags[0].selected, c.select_flips);
    // The expander is the arrow at the end of the card's first line (the log's header has one too).
    auto expander = [&](const char* arrow) {
      for (const auto& t : w.drawn(arrow))
        if (t.rect.Min.y < select.rect.Max.y && t.rect.Max.y > select.rect.Min.y) return t.rect.GetCenter();
      ADD_FAILURE() << "no expander on the card";
      return ImVec2();
    };
    // A closed card shows the right-pointing arrow; an open one shows the down-pointing arrow used
    // below.
    w.click(expander("\u25B8"));
    EXPECT_EQ(w.app->target_flags[0].expanded, c.expander_flips);
    if (c.expander_flips) {
      // The list opened in the frame of the click; the same button closes it.
      EXPECT_TRUE(w.shows("No child entries."));
      w.click(expander("\u25BE"));
      EXPECT_FALSE(w.app->target_flags[0].expanded);
      EXPECT_FALSE(w.shows("No child entries."));
    }
  }
}

TEST(TargetCards, ARefusedCardShowsItsPathAndReasonAndNothingElse) {
  MainWindow w;
  TargetSummary refused = refused_target(L"C:\\windows\\system32");
  // Counts, issues and an entry are given to the refused card so the loop below can show none of
  // them is drawn.
  refused.stats.files = 7;
  refused.stats.issues = 9;
  ScanEntry entry;
  entry.name = "kernel32.dll";
  refused.entries.push_back(entry);
  w.add(std::move(refused), true, true);
  w.settle();
  const gui::Visuals& v = w.h.toolkit.style().visuals;
  const ImU32 error = w.drawn_colour(style::colour::error(v));
  EXPECT_EQ(w.only("system32").colour, error) << "the title";
  EXPECT_TRUE(w.shows("C:\\windows\\system32"));
  EXPECT_EQ(w.only("A system location: C:\\windows").colour, error);
  for (const char* absent : {"7 files", "No child entries.", "kernel32.dll", "issues: 9"})
    EXPECT_FALSE(w.shows_part(absent)) << absent;
  // The word is found once, in the mode row, so a badge on the card would raise the count to two.
  EXPECT_EQ(w.drawn("permanent").size(), 1u) << "only the mode row says permanent: the card has no badge";
  // A refused target adds nothing to the selection's count even while its flag is set.
  EXPECT_EQ(selection_stats(*w.app).count, 0u) << "selected, but not counted";
}

TEST(TargetCards, AListedCardShowsCountsBadgesAndNotes) {
  MainWindow w;
  // Three files at 1024 bytes each make 3072 bytes, shown as 3.0 KB; a target that cannot be
  // recycled carries its reason.
  TargetSummary kept = listed_target(L"C:\\vorn-tests\\gui-badges\\big", 3, false);
  kept.stats.dirs = 2;
  kept.stats.issues = 4;
  kept.stats.incomplete = true;
  kept.stats.not_listed = 12;
  w.add(std::move(kept), false, true);
  w.settle();
  const gui::Visuals& v = w.h.toolkit.style().visuals;
  EXPECT_TRUE(w.shows("3 files \u00B7 2 folders \u00B7 3.0 KB"));
  EXPECT_EQ(w.only("Too large for the Recycle Bin.").colour, w.drawn_colour(style::colour::warn(v)));
  EXPECT_EQ(w.only("issues: 4").colour, w.drawn_colour(style::colour::warn(v)));
  EXPECT_EQ(w.only("Scan is incomplete; counts are partial.").colour, w.drawn_colour(style::colour::warn(v)));
  EXPECT_TRUE(w.shows("No child entries."));
  EXPECT_TRUE(w.shows("\u2026 and 12 more not listed"));
  // The title stands at the end of the first line, directly left of the expander.
  const DrawnText title = w.only("big");
  const DrawnText select = w.only("select");
  const DrawnText expander = w.drawn("\u25BE").front();
  // Four points of vertical slack let the title and arrow glyphs differ in how they sit on the
  // line.
  EXPECT_NEAR(title.rect.GetCenter().y, expander.rect.GetCenter().y, 4.0f);
  EXPECT_LT(expander.rect.Min.x - title.rect.Max.x, 20.0f);
  // More than 300 points between select and the title places the title at the far end of the line
  // rather than after select.
  EXPECT_GT(title.rect.Min.x - select.rect.Max.x, 300.0f);
}

TEST(TargetCards, TheMethodBadgeOpensAHoverBoxOnlyWithAReason) {
  struct Case {
    bool recyclable;
    const char* badge;
  };
  for (const Case& c : {Case{true, "recycle"}, Case{false, "permanent"}}) {
    SCOPED_TRACE(c.badge);
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-badge-hover\\a", 1, c.recyclable));
    w.settle();
    // The badge stands above the mode row, which uses the same word.
    auto places = w.drawn(c.badge);
    ASSERT_FALSE(places.empty());
    // Of the places the word is drawn, the topmost is the card's badge.
    const auto badge = std::min_element(places.begin(), places.end(), [](const DrawnText& a, const DrawnText& b) {
      return a.rect.Min.y < b.rect.Min.y;
    });
    // The pointer is moved onto the badge without a click, so only hovering can open the box.
    w.h.input.push_back(gui::event::PointerMoved{badge->rect.GetCenter()});
    // A hover box shows from the second pass it is asked for.
    w.drain();
    w.frame();
    // ImGui names its first tooltip window "##Tooltip_00"; being active means it was shown in the
    // last pass.
    const ImGuiWindow* box = w.imgui_window("##Tooltip_00");
    const bool shown = box && box->Active;
    EXPECT_EQ(shown, !c.recyclable);
    if (!c.recyclable) {
      // The reason is searched within the tooltip window only, so the card's own note does not
      // count.
      EXPECT_FALSE(w.drawn_in("##Tooltip_00", "Too large for the Recycle Bin.").empty());
    }
  }
}

TEST(TargetCards, TitlesAndPathsInAnyScriptGetTheirGlyphs) {
  // Greek is no part of what the atlas holds from the start.
  const std::wstring title = L"\u0391\u03B8\u03AE\u03BD\u03B1";
  const std::wstring path = L"C:\\vorn-tests\\gui-script\\" + title;
  MainWindow w;
  w.add(listed_target(path));
  w.settle();
  // The title also ends the path, but whole matching keeps it from being found there, since the
  // backslash glyph touches it; each text is therefore found once.
  for (const Text& shown : {wide_to_text(path), wide_to_text(title)}) {
    const auto at = w.drawn(shown);
    ASSERT_EQ(at.size(), 1u) << "drawn in glyphs of its own";
    EXPECT_TRUE(at[0].whole) << "cut at the line's edge";
  }
}

TEST(TargetCards, NamesThatDifferOnlyInWhatTheFontCannotDrawLookDifferentInTheCardsAndTheLog) {
  const std::wstring dir = L"C:\\vorn-tests\\gui-codes\\";
  // The window is made taller so the open log is drawn below the cards and its line can be found.
  MainWindow w(ImVec2(575.0f, 1400.0f));
  w.add(listed_target(dir + L"a\U0001F600"));
  w.add(listed_target(dir + L"a\U0001F603"));
  w.app->log = {wide_to_text(dir + L"a\U0001F600") + " \u2014 permanent: 1 files, 0 folders, 1.0 KB"};
  w.app->log_expanded = true;
  w.settle();
  // A character the font cannot draw is written as its code point between angle brackets, so two
  // names differing only in it still look different.
  for (const char* code : {"a\u27E8U+1F600\u27E9", "a\u27E8U+1F603\u27E9"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(w.drawn(code).size(), 1u) << "the card's title";
    const Text path = wide_to_text(dir) + code;
    // At least once, since whole matching also finds the path at the start of the log line, where
    // a space follows it.
    EXPECT_GE(w.drawn(path).size(), 1u) << "the card's path";
  }
  // The log line matches only as part of a longer text, exactly once.
  EXPECT_EQ(w.drawn_part(wide_to_text(dir) + "a\u27E8U+1F600\u27E9 \u2014 permanent").size(), 1u) << "the log line";
  EXPECT_TRUE(w.drawn("\uFFFD").empty()) << "no replacement glyph anywhere";
}

TEST(EntryList, BuildsOnlyTheRowsInView) {
  auto with_entries = [](std::size_t n) {
    TargetSummary t = listed_target(L"C:\\vorn-tests\\gui-entries\\many", n);
    for (std::size_t i = 0; i < n; ++i) {
      ScanEntry e;
      e.name = format("entry-{}", i);
      e.display = L"C:\\vorn-tests\\gui-entries\\many\\" + text_to_wide(e.name);
      e.size = 10;
      t.entries.push_back(std::move(e));
    }
    return t;
  };
  MainWindow w;
  w.add(with_entries(5000), true, true);
  w.settle();
  const ImGuiWindow* list = child_window(w, "entries0");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Size.y, 220.0f);
  constexpr float pitch = 46.0f + 6.0f;
  // Rows stand 46 points high with 6 points between them and none after the last: 5000 × 52 − 6 =
  // 259,994 points of content.
  EXPECT_EQ(list->ContentSize.y, 5000 * pitch - 6.0f);

  // The rows that show, each at its place in the list.
  auto rows_shown = [&] {
    std::vector<std::size_t> rows;
    const ImGuiWindow* now = child_window(w, "entries0");
    std::optional<float> glyph_offset;
    for (std::size_t i = 0; i < 5000; ++i) {
      const auto at = w.drawn(format("file / entry-{}", i));
      if (at.empty()) continue;
      rows.push_back(i);
      // Its text lies as far below the row's top in the content as in every other row.
      const float offset = at[0].rect.Min.y - now->Pos.y + now->Scroll.y - static_cast<float>(i) * pitch;
      if (!glyph_offset) glyph_offset = offset;
      // Half a point of slack allows for rounding of the glyph position.
      EXPECT_NEAR(offset, *glyph_offset, 0.5f) << i;
    }
    return rows;
  };
  auto contiguous = [](const std::vector<std::size_t>& rows) {
    return !rows.empty() && rows.back() - rows.front() + 1 == rows.size();
  };
  auto rows = rows_shown();
  // A 220-point area shows 220 / 52, about 4.2 rows, so rows 0 to 4 are drawn, the last only in
  // part.
  EXPECT_EQ(rows, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

  const ImVec2 over_list = w.only("file / entry-1").rect.GetCenter();
  // A wheel of −2000 notches and then −1,000,000 both scroll down; the second can only clamp at
  // the end.
  for (const float notches : {-2000.0f, -1.0e6f}) {
    w.h.input.push_back(gui::event::PointerMoved{over_list});
    // The pointer moves over the list first so the wheel reaches the list's area rather than the
    // main one.
    w.h.input.push_back(gui::event::Wheel{ImVec2(0.0f, notches)});
    w.drain();
    rows = rows_shown();
    EXPECT_TRUE(contiguous(rows));
    EXPECT_GE(rows.size(), 4u);
    // Four or five rows are built after a scroll, depending on where the last partly visible row
    // falls.
    EXPECT_LE(rows.size(), 5u);
  }
  EXPECT_EQ(rows.back(), 4999u) << "scrolled to the end";

  // A frame with 5,000 rows costs about what one with five does.
  MainWindow few;
  few.add(with_entries(5), true, true);
  few.settle();
  const double small = best_frame(few);
  const double large = best_frame(w);
  // The large list may cost at most twice the small one plus a millisecond, which holds only if
  // rows out of view are never built.
  EXPECT_LT(large, 2.0 * small + 1.0) << "5 rows: " << small << " ms, 5,000 rows: " << large << " ms";
}

TEST(EntryList, ASingleEntryStillGetsTheFullHeight) {
  MainWindow w;
  TargetSummary t = listed_target(L"C:\\vorn-tests\\gui-entries\\one");
  ScanEntry e;
  e.name = "only";
  e.kind = ObjectKind::Directory;
  t.entries.push_back(e);
  w.add(std::move(t), true, true);
  w.settle();
  const ImGuiWindow* list = child_window(w, "entries0");
  ASSERT_TRUE(list);
  // The list area's height does not shrink to its content: one row gets the same 220 points as
  // 5000.
  EXPECT_EQ(list->Size.y, 220.0f);
  EXPECT_TRUE(w.shows("folder / only"));
  // An entry whose size was never set shows 0 B.
  EXPECT_TRUE(w.shows("0 B"));
}

TEST(DeleteButton, OpensTheConfirmationOfTheModeOnlyWithASelection) {
  struct Case {
    const char* what;
    const char* mode_choice;
    RemovalMode mode;
    bool selected;
  };
  const Case cases[] = {
      {"recycle", "recycle if possible", RemovalMode::RecycleBin, true},
      {"at next reboot", "at next reboot", RemovalMode::AtNextReboot, true},
      {"permanent", "permanent", RemovalMode::Permanent, true},
      {"nothing selected", "permanent", RemovalMode::Permanent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-delete\\a"), c.selected);
    // The refused target is selected too, so the checks below show it is neither counted nor
    // listed in the confirmation.
    w.add(refused_target(L"C:\\windows"), true);
    w.settle();
    // The first place the mode's word is drawn is the mode row's choice; the click must set the
    // mode.
    w.click(w.drawn(c.mode_choice).front().rect.GetCenter());
    EXPECT_EQ(w.app->mode, c.mode);
    w.click_text("\u25B6 DELETE SELECTED");
    // With nothing counted as selected, neither delete nor preview leaves idle or logs anything.
    if (!c.selected) {
      EXPECT_TRUE(w.idle());
      w.click_text("preview \u2014 no deletion");
      EXPECT_TRUE(w.idle());
      EXPECT_TRUE(w.app->log.empty());
      continue;
    }
    const auto* confirm = std::get_if<state::Confirm>(&w.app->state);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->mode, c.mode);
    // The modal is laid out unseen in its first pass, so frames are passed until its title shows.
    EXPECT_TRUE(w.modal_shows("Confirm deletion"));
    // One target of 1024 bytes reads 1.0 KB; the refused one adds to neither number.
    EXPECT_TRUE(w.shows("Targets: 1 \u00B7 1.0 KB")) << "the refused target is not counted";
    // The "###" identifier finds the modal whatever its title says, and its Name then limits
    // searches to texts inside it.
    const ImGuiWindow* modal = w.imgui_window("###delete-confirmation");
    ASSERT_TRUE(modal);
    EXPECT_EQ(w.drawn_in(modal->Name, "C:\\vorn-tests\\gui-delete\\a").size(), 1u);
    EXPECT_TRUE(w.drawn_in(modal->Name, "C:\\windows").empty());
    EXPECT_TRUE(w.app->log.empty()) << "nothing started before the confirmation";
  }
}

TEST(PreviewButton, StartsADryRunWithTheChosenOptionsAndChangesNothing) {
  const vorn::test::ScratchDir scratch(L"gui-preview");
  scratch.make_dir(L"tree");
  scratch.make_file(L"tree\\a.txt", 100);
  MainWindow w;
  w.settle();
  // A real scan gives a target with actual contents, so the preview has something it could delete.
  scan(w, {scratch.path(L"tree")});
  w.frame();
  w.click_text("permanent");
  w.click_text("close programs holding files");
  w.click_text("preview \u2014 no deletion");
  // A preview skips the confirmation and goes straight to removing, with the mode and option taken
  // from the row.
  EXPECT_TRUE(std::holds_alternative<state::Removing>(w.app->state)) << "no confirmation for a preview";
  EXPECT_TRUE(w.app->last_options.dry_run);
  EXPECT_TRUE(w.app->last_options.permanent);
  EXPECT_TRUE(w.app->last_options.close_locks);
  EXPECT_FALSE(w.app->last_options.reboot);
  ASSERT_TRUE(w.run_ends());
  EXPECT_TRUE(w.idle());
  // The dry run leaves the file on disk and the target in the list, and reports what it would have
  // removed.
  EXPECT_TRUE(exists(scratch, L"tree\\a.txt"));
  EXPECT_EQ(w.app->targets.size(), 1u);
  ASSERT_TRUE(w.app->notice);
  EXPECT_TRUE(w.app->notice->starts_with("Would remove: ")) << *w.app->notice;
}

TEST(ConfirmationModal, CancelChangesNothingAndDeleteRunsTheConfirmedMode) {
  const vorn::test::ScratchDir scratch(L"gui-confirm");
  scratch.make_dir(L"gone\\inner");
  scratch.make_file(L"gone\\inner\\b.txt", 10);
  MainWindow w;
  w.settle();
  scan(w, {scratch.path(L"gone")});
  w.app->mode = RemovalMode::Permanent;
  // The confirmation is entered directly with the mode, and the settle frames get the modal past
  // its unseen first pass.
  w.app->state = state::Confirm{RemovalMode::Permanent};
  w.settle();
  // The column behind the modal is drawn dimmed.
  const ImU32 error = w.drawn_colour(style::colour::error(w.h.toolkit.style().visuals));
  const ImU32 behind = w.only("No Recycle Bin. This cannot be undone.").colour;
  EXPECT_EQ(behind & 0x00FFFFFFu, error & 0x00FFFFFFu);
  // The explanation behind the modal keeps its error RGB but a lower alpha than full opacity.
  EXPECT_LT(behind >> 24, error >> 24);
  EXPECT_TRUE(w.shows("\u2192 permanent"));
  const std::size_t log_lines = w.app->log.size();
  w.click_text("cancel");
  EXPECT_TRUE(w.idle());
  // Cancelling goes back to idle without a single new log line.
  EXPECT_EQ(w.app->log.size(), log_lines) << "nothing started";
  EXPECT_TRUE(exists(scratch, L"gone"));

  w.app->state = state::Confirm{RemovalMode::Permanent};
  w.settle();
  // Whole matching finds the modal's button and not the delete button of the column or words such
  // as "deleted".
  w.click_text("delete");
  EXPECT_TRUE(std::holds_alternative<state::Removing>(w.app->state));
  EXPECT_TRUE(w.app->last_options.permanent);
  EXPECT_FALSE(w.app->last_options.dry_run);
  EXPECT_FALSE(w.app->last_options.reboot);
  // Permanent mode never falls back from the bin, so this option stays off.
  EXPECT_FALSE(w.app->last_options.permanent_on_bin_failure);
  ASSERT_TRUE(w.run_ends());
  EXPECT_FALSE(exists(scratch, L"gone"));
  // A target removed by the run leaves the list as well as the disk.
  EXPECT_TRUE(w.app->targets.empty()) << "a removed target leaves the list";
}

TEST(BinRefusedModal, TheBinsRefusalLeadsToLeavingOrDeletingPermanently) {
  if (!vorn::test::running_under_wine())
    GTEST_SKIP() << "relies on a Recycle Bin that refuses every item, as Wine's does";
  const vorn::test::ScratchDir scratch(L"gui-bin-refused");
  scratch.make_dir(L"first");
  scratch.make_file(L"first\\a.txt", 10);
  scratch.make_dir(L"second");
  MainWindow w;
  w.settle();
  scan(w, {scratch.path(L"first"), scratch.path(L"second")});
  ASSERT_EQ(w.app->targets.size(), 2u);
  // Only the first target is to go; the second must appear in neither the refusal nor the removal.
  w.app->target_flags[1].selected = false;
  // Close-programs is turned on here so the permanent retry can be seen to keep the run's options.
  w.app->close_programs = true;
  w.frame();
  w.click_text("\u25B6 DELETE SELECTED");
  ASSERT_TRUE(w.modal_shows("Confirm deletion"));
  w.click_text("delete");
  ASSERT_TRUE(w.run_ends());
  // The last log line is printed on failure to show why the state is not the refusal.
  ASSERT_TRUE(std::holds_alternative<state::BinRefused>(w.app->state)) << w.app->log.back();
  // Only the selected target was refused, so one path is recorded.
  ASSERT_EQ(w.app->bin_refused.size(), 1u);
  w.settle();
  EXPECT_TRUE(w.shows("Recycle Bin refused"));
  EXPECT_TRUE(w.shows("1 target(s) could not be sent to the Recycle Bin. Nothing has been deleted."));
  const ImGuiWindow* modal = w.imgui_window("###bin-refused");
  ASSERT_TRUE(modal);
  EXPECT_EQ(w.drawn_in(modal->Name, wide_to_text(scratch.path(L"first"))).size(), 1u);
  EXPECT_TRUE(w.drawn_in(modal->Name, wide_to_text(scratch.path(L"second"))).empty());

  w.click_text("leave as is");
  EXPECT_TRUE(w.idle());
  EXPECT_TRUE(w.app->bin_refused.empty());
  // Leaving as is clears the refusals and returns to idle with both targets still listed and the
  // first still selected.
  EXPECT_EQ(w.app->targets.size(), 2u);
  EXPECT_TRUE(w.app->target_flags[0].selected);
  EXPECT_TRUE(exists(scratch, L"first\\a.txt"));

  // Once more, and this time the refused target goes for good, with the options of the run.
  w.click_text("\u25B6 DELETE SELECTED");
  ASSERT_TRUE(w.modal_shows("Confirm deletion"));
  w.click_text("delete");
  ASSERT_TRUE(w.run_ends());
  ASSERT_TRUE(std::holds_alternative<state::BinRefused>(w.app->state));
  w.settle();
  // The retry deletes only the refused targets permanently, carrying over close_locks, access
  // repair and three attempts from the run.
  w.click_text("delete permanently");
  EXPECT_TRUE(std::holds_alternative<state::Removing>(w.app->state));
  EXPECT_TRUE(w.app->bin_refused.empty());
  EXPECT_TRUE(w.app->last_options.permanent);
  EXPECT_FALSE(w.app->last_options.permanent_on_bin_failure);
  EXPECT_TRUE(w.app->last_options.close_locks);
  EXPECT_TRUE(w.app->last_options.repair_access);
  EXPECT_EQ(w.app->last_options.attempts, 3u);
  EXPECT_FALSE(w.app->last_options.dry_run);
  ASSERT_TRUE(w.run_ends());
  EXPECT_TRUE(w.idle());
  EXPECT_FALSE(exists(scratch, L"first"));
  EXPECT_TRUE(exists(scratch, L"second"));
  ASSERT_EQ(w.app->targets.size(), 1u);
  // The removed target leaves the list; the unselected one stays.
  EXPECT_EQ(w.app->targets[0].path, wide_to_text(scratch.path(L"second")));
}

TEST(BinRefusedModal, CountsEveryRefusalButListsAndRunsOnlyMatchingTargets) {
  MainWindow w;
  w.add(listed_target(L"C:\\vorn-tests\\gui-refused-count\\kept"), false);
  // The second path matches no listed target: it is counted in the sentence but listed nowhere.
  w.app->bin_refused = {L"C:\\vorn-tests\\gui-refused-count\\kept", L"C:\\vorn-tests\\gui-refused-count\\elsewhere"};
  w.app->state = state::BinRefused{};
  w.settle();
  EXPECT_TRUE(w.shows("2 target(s) could not be sent to the Recycle Bin. Nothing has been deleted."));
  const ImGuiWindow* modal = w.imgui_window("###bin-refused");
  ASSERT_TRUE(modal);
  EXPECT_EQ(w.drawn_in(modal->Name, "C:\\vorn-tests\\gui-refused-count\\kept").size(), 1u);
  EXPECT_FALSE(w.shows_part("elsewhere"));
}

TEST(BinRefusedModal, AFrameOfAFullListCostsAboutWhatTheConfirmationOfItDoes) {
  // Every target of a full list refused by the Recycle Bin: the modal lists each one on every
  // frame, as the confirmation lists each selected one.
  auto full_list = [](UiState modal) {
    auto w = std::make_unique<MainWindow>();
    // Each target is both listed and refused, so the refusal modal has TARGET_LIMIT lines to draw
    // per frame.
    for (std::size_t i = 0; i < TARGET_LIMIT; ++i) {
      const std::wstring path = L"C:\\vorn-tests\\gui-refused-many\\target-" + std::to_wstring(i);
      w->add(listed_target(path));
      w->app->bin_refused.push_back(path);
    }
    w->app->state = modal;
    w->settle();
    return w;
  };
  const auto refused = full_list(state::BinRefused{});
  // A first path drawn shows the modal did come up before the timing starts.
  ASSERT_TRUE(refused->shows("C:\\vorn-tests\\gui-refused-many\\target-0"));
  const auto confirm = full_list(state::Confirm{RemovalMode::RecycleBin});
  const double confirm_ms = best_frame(*confirm);
  const double refused_ms = best_frame(*refused);
  // The refusal's frame may cost at most twice the confirmation's plus a millisecond.
  EXPECT_LT(refused_ms, 2.0 * confirm_ms + 1.0) << "confirmation: " << confirm_ms << " ms, refusal: " << refused_ms
                                                << " ms";
}

TEST(EmptyState, ShowsTheScanAndLightsUpWhileFilesAreDraggedOver) {
  MainWindow w;
  w.settle();
  const gui::Visuals& v = w.h.toolkit.style().visuals;
  EXPECT_TRUE(w.shows("[ + ]"));
  EXPECT_TRUE(w.shows("Drop files or folders here"));
  // Vertices in the accent colour: the symbol, the mode marker, the delete button, the link,
  // and the frame's outline while files are dragged over the window.
  const auto frame_edges = [&] {
    std::size_t accent = 0;
    const ImDrawData* data = w.frame();
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const auto& vertex : data->CmdLists[i]->VtxBuffer)
        if (vertex.col == w.drawn_colour(style::colour::accent(v))) ++accent;
    return accent;
  };
  const std::size_t at_rest = frame_edges();
  // Setting the window's hovered files stands for a drag in progress; only the outline should add
  // accent vertices.
  w.h.toolkit.window_mut().hovered_files = {L"C:\\vorn-tests\\dragged"};
  EXPECT_GT(frame_edges(), at_rest) << "the outline turns to the accent colour";
  w.h.toolkit.window_mut().hovered_files.clear();
  // Clearing them brings the count back exactly to the resting one.
  EXPECT_EQ(frame_edges(), at_rest);

  w.app->state = state::Scanning{};
  w.frame();
  // While scanning, the empty list swaps its symbol for an ellipsis; a removal leaves the symbol.
  EXPECT_TRUE(w.shows("\u2026"));
  EXPECT_FALSE(w.shows("[ + ]"));
  EXPECT_TRUE(w.shows("Scanning\u2026"));
  w.app->state = state::Removing{};
  w.frame();
  EXPECT_TRUE(w.shows("[ + ]"));
}

TEST(BusyStatus, NamesTheRunAndAnimatesOnlyWhileOneIsBusy) {
  struct Case {
    UiState state;
    const char* text;
  };
  const Case cases[] = {{state::Scanning{}, "Scanning\u2026"},
                        {state::Removing{}, "Removing\u2026 Keep the window open."},
                        {state::Idle{}, nullptr},
                        {state::BinRefused{}, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "not busy");
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-busy\\a"));
    // The refused path is set in every case so the BinRefused case has something to show, yet
    // counts as not busy.
    w.app->bin_refused = {L"C:\\vorn-tests\\gui-busy\\a"};
    w.app->state = c.state;
    w.settle();
    auto& repaint = *w.h.toolkit.repaint_signal();
    // All pending deadlines are cleared, so after the frame a deadline can only come from the busy
    // status's animation.
    repaint.clear_due(gui::Clock::time_point::max());
    const auto before = gui::Clock::now();
    w.frame();
    if (!c.text) {
      EXPECT_FALSE(w.shows_part("Scanning\u2026") || w.shows_part("Removing\u2026"));
      EXPECT_FALSE(repaint.deadline()) << "nothing keeps the frames coming";
      continue;
    }
    EXPECT_TRUE(w.shows(c.text));
    ASSERT_TRUE(repaint.deadline());
    // Measured from before the frame, so the frame's own time counts against the upper bound.
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(*repaint.deadline() - before);
    EXPECT_GE(ahead.count(), 60);
    EXPECT_LE(ahead.count(), 66 + 50);
  }
}

namespace {

// A busy window whose run is a stand-in: its signals are set by the test.
void pretend_run(MainWindow& w, UiState state, std::uint64_t total, std::vector<Text> targets) {
  // No worker is started: the run only holds the numbers the busy status reads, and the test sets
  // its signals itself.
  w.app->state = state;
  w.app->run.emplace();
  w.app->run->total = total;
  w.app->run->targets = std::move(targets);
  // Starting 42 seconds back makes the elapsed time read 0:00:42; the expected lines stop at
  // "0:00:4" so a tick to 43 during the test does not matter.
  w.app->run->started = gui::Clock::now() - std::chrono::seconds(42);
}

}  // namespace

TEST(BusyStatus, CountsHowFarTheRunIsInALineAsWideForEveryCount) {
  struct Case {
    const char* what;
    UiState state;
    std::uint64_t total;
    std::uint64_t small, large;  // two counts of the run
    const char* small_line;
    const char* large_line;
  };
  // Each count is padded to the width of the total's text: "20,000" is six characters, so 5
  // becomes five spaces then 5; the scan pads to the seven of "400,000".
  const Case cases[] = {
      {"removal", state::Removing{}, 20'000, 5, 19'999, "objects:      5 of 20,000 \u00B7 0:00:4",
       "objects: 19,999 of 20,000 \u00B7 0:00:4"},
      {"scan", state::Scanning{}, 400'000, 7, 123'456, "entries:       7 \u00B7 0:00:4", "entries: 123,456 \u00B7 0:00:4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-busy\\listed"));
    w.settle();
    pretend_run(w, c.state, c.total, {"C:\\vorn-tests\\gui-busy\\a", "C:\\vorn-tests\\gui-busy\\b"});
    RunSignals& signals = *w.app->run->signals;
    // The target index is zero-based: 1 reads "target 2 of 2".
    signals.target = 1;
    // A removal counts objects handled, a scan counts entries listed; the case's state picks which
    // signal to set.
    auto& count = std::holds_alternative<state::Removing>(c.state) ? signals.objects_handled : signals.entries_listed;
    count = c.small;
    w.settle();  // the fonts of the busy line are made in the first frames that show it
    const auto small = w.drawn_part(c.small_line);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_TRUE(w.shows("target 2 of 2: C:\\vorn-tests\\gui-busy\\b"));
    count = c.large;
    w.frame();
    const auto large = w.drawn_part(c.large_line);
    ASSERT_EQ(large.size(), 1u);
    // Padding makes the line exactly as wide for 5 as for 19,999, and it starts at the same x.
    EXPECT_EQ(small[0].rect.GetWidth(), large[0].rect.GetWidth()) << "the line keeps its width as the count grows";
    EXPECT_EQ(small[0].rect.Min.x, large[0].rect.Min.x);
  }
  vorn::test::Russian ru;
  // In Russian the thousands are grouped with spaces, and 3725 seconds read 1:02:05.
  EXPECT_EQ(removal_progress_line(1'234, 20'000, std::chrono::seconds(3'725)), "объектов:  1 234 из 20 000 \u00B7 1:02:05");
  EXPECT_EQ(scan_progress_line(12, 200'000, std::chrono::seconds(0)), "записей:      12 \u00B7 0:00:00");
  // Index 2 of 12 reads 3, padded to the two characters of 12.
  EXPECT_EQ(target_at_hand_line(2, 12, "C:\\x"), "цель  3 из 12: C:\\x");
}

TEST(BusyStatus, TheStopButtonAndEscapeAskTheRunToStop) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "the stop button");
    MainWindow w;
    w.settle();
    pretend_run(w, state::Removing{}, 10, {"C:\\vorn-tests\\gui-stop\\a"});
    w.frame();
    EXPECT_FALSE(w.app->run->signals->stop);
    // The button's colour while enabled is kept to compare with after the stop.
    const ImU32 enabled = w.only("stop").colour;
    if (escape)
      w.key(VK_ESCAPE);
    else
      w.click_text("stop");
    EXPECT_TRUE(w.app->run->signals->stop);
    // Once a stop is asked, the status reads Stopping and the removal's own text is gone.
    EXPECT_TRUE(w.shows("Stopping\u2026"));
    EXPECT_FALSE(w.shows_part("Removing\u2026"));
    EXPECT_NE(w.only("stop").colour, enabled) << "the button is off once the stop was asked";
  }
  // Not busy, Escape stops nothing (and a modal takes it for itself).
  MainWindow w;
  w.settle();
  // A run object exists but the state stays idle, so only the state can be what keeps Escape from
  // setting the stop.
  w.app->run.emplace();
  w.key(VK_ESCAPE);
  EXPECT_FALSE(w.app->run->signals->stop);
}

TEST(BusyStatus, AStopInTheMiddleOfALargeRemovalLeavesAReportThatMatchesTheDisk) {
  const vorn::test::ScratchDir scratch(L"gui-stop-removal");
  // 100 folders of 199 files make 19,900 files plus 100 folders, the 20,000 objects checked as the
  // run's total.
  constexpr int folders = 100, files_each = 199;
  for (int d = 0; d < folders; ++d)
    for (int f = 0; f < files_each; ++f) scratch.make_file(L"tree\\d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f) + L".txt", 1);
  MainWindow w;
  auto target = listed_target(scratch.path(L"tree"), folders * files_each);
  target.stats.dirs = folders;
  // The target is marked as not recyclable and permanent, matching the permanent mode the run
  // starts in.
  target.recycle.ok = false;
  target.method = RemovalMethod::Permanent;
  w.add(target);
  w.settle();
  start_run(*w.app, w.h.toolkit, new_removal_options(false, RemovalMode::Permanent));
  ASSERT_TRUE(w.app->run);
  EXPECT_EQ(w.app->run->total, 20'000u);
  const auto signals = w.app->run->signals;
  // The stop comes after at least 3000 objects are handled, so the run is well under way but far
  // from done.
  ASSERT_TRUE(w.frames_until([&] { return signals->objects_handled >= 3'000; }));
  w.click_text("stop");
  ASSERT_TRUE(w.run_ends());
  EXPECT_TRUE(w.idle());
  EXPECT_EQ(w.app->notice, std::optional<Text>("Cancelled"));
  // After a stop the target stays listed although part of it is gone.
  ASSERT_EQ(w.app->targets.size(), 1u) << "nothing is pruned after a stop";

  // What the report says went, against what is left.
  int files_left = 0, folders_left = 0;
  // Each child of the tree is a folder left; its own children are the files left in it.
  for (const auto& folder : vorn::test::child_names(scratch.long_path(L"tree"))) {
    ++folders_left;
    files_left += static_cast<int>(vorn::test::child_names(scratch.long_path(L"tree\\" + folder)).size());
  }
  const Text line_start = wide_to_text(scratch.path(L"tree")) + " \u2014 permanent: ";
  const auto line = std::find_if(w.app->log.begin(), w.app->log.end(), [&](const Text& l) { return l.starts_with(line_start); });
  ASSERT_NE(line, w.app->log.end());
  unsigned long long files_gone = 0, folders_gone = 0;
  // sscanf returns 2 only when both counts follow the line's prefix.
  ASSERT_EQ(std::sscanf(line->c_str() + line_start.size(), "%llu files, %llu folders", &files_gone, &folders_gone), 2)
      << *line;
  EXPECT_GT(files_gone, 2'000u);
  EXPECT_LT(files_gone, static_cast<unsigned long long>(folders * files_each)) << "it stopped before the end";
  // The files and folders the report says went, plus those still on disk, add up to exactly what
  // was made.
  EXPECT_EQ(files_gone + files_left, static_cast<unsigned long long>(folders * files_each));
  EXPECT_EQ(folders_gone + folders_left, static_cast<unsigned long long>(folders));
  // The target's own folder survives the stop.
  EXPECT_TRUE(vorn::test::path_exists(scratch.long_path(L"tree")));
  const auto stopped = std::count_if(w.app->log.begin(), w.app->log.end(),
                                     [](const Text& l) { return l.find(" [1223]: ") != Text::npos; });
  EXPECT_EQ(stopped, 1) << "one failure 1223, for the target";
}

TEST(LogHeader, OpensTheLogInTheFrameOfTheClickAndCountsItsLines) {
  MainWindow w;
  w.settle();
  EXPECT_TRUE(w.shows("\u25B8 log"));
  // The header toggles the log in the same frame as the click, changing its arrow and showing the
  // empty text.
  w.click_text("\u25B8 log");
  EXPECT_TRUE(w.app->log_expanded);
  EXPECT_TRUE(w.shows("\u25BE log"));
  EXPECT_TRUE(w.shows("Operations will appear here."));
  const ImGuiWindow* log = child_window(w, "log-scroll");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->Size.y, 160.0f);

  w.app->log = {"Scan complete. Targets: 1.", "Working on targets: 1\u2026", "Removed: 1"};
  w.frame();
  // The header counts the log's lines: three lines show as 3.
  EXPECT_TRUE(w.shows("3"));
  EXPECT_TRUE(w.shows("Removed: 1"));
  EXPECT_FALSE(w.shows("Operations will appear here."));
  w.click_text("\u25BE log");
  EXPECT_FALSE(w.app->log_expanded);
  // Closing the log hides its lines again.
  EXPECT_FALSE(w.shows("Removed: 1"));
}

TEST(LogArea, ItsLastLineShowsWholeAtTheEndInEitherTheme) {
  // The monospace family sits its glyphs lower than the line ImGui gives them; an area that
  // ends at the last line's box takes the descenders off.
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    MainWindow w(ImVec2(575.0f, 1400.0f));  // tall enough to show the log below the rest
    // Forty lines overflow the log area, so it has to scroll to show the last one.
    for (int i = 1; i <= 40; ++i) w.app->log.push_back(format("Skipped: jpg query {}", i));
    w.app->log_expanded = true;
    w.app->dark_theme = dark;
    // The theme is set on both the app and the toolkit, and the settle frames then draw in it.
    style::apply_theme(w.h.toolkit, dark);
    w.settle();
    const ImGuiWindow* log = child_window(w, "log-scroll");
    ASSERT_TRUE(log);
    EXPECT_GT(log->ScrollMax.y, 0.0f);
    // The log area stands scrolled to its very end.
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y) << "the log stands at its end";
    const auto last = w.drawn("Skipped: jpg query 40");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_LE(last[0].rect.Max.y, last[0].clip.Max.y) << "the last line's descenders are cut";
    // The last line's glyphs lie wholly inside the clip they were drawn with, top and bottom.
    EXPECT_GE(last[0].rect.Min.y, last[0].clip.Min.y);
  }
}

TEST(ModeRow, ChoosesTheModeAndExplainsIt) {
  struct Case {
    const char* choice;
    RemovalMode mode;
    bool recyclable;
    const char* explanation;
    ImU32 (*colour)(const gui::Visuals&);
  };
  const Case cases[] = {
      {"recycle if possible", RemovalMode::RecycleBin, true, "The plan will be shown again before deletion.",
       style::colour::weak_text},
      {"recycle if possible", RemovalMode::RecycleBin, false,
       "Cannot be recycled: 2 target(s). These will be deleted permanently.", style::colour::warn},
      {"at next reboot", RemovalMode::AtNextReboot, false,
       "Objects will be deleted at the next Windows restart. Nothing changes until then.", style::colour::warn},
      {"permanent", RemovalMode::Permanent, true, "No Recycle Bin. This cannot be undone.", style::colour::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.explanation);
    MainWindow w;
    for (const wchar_t* name : {L"a", L"b"})
      w.add(listed_target(std::wstring(L"C:\\vorn-tests\\gui-mode\\") + name, 1, c.recyclable));
    // The mode starts on a different one, so the click must be what sets it.
    w.app->mode = c.mode == RemovalMode::RecycleBin ? RemovalMode::Permanent : RemovalMode::RecycleBin;
    w.settle();
    // The last place the choice's word is drawn is the mode row.
    w.click(w.drawn(c.choice).back().rect.GetCenter());
    EXPECT_EQ(w.app->mode, c.mode);
    const gui::Visuals& v = w.h.toolkit.style().visuals;
    EXPECT_EQ(w.only(c.explanation).colour, w.drawn_colour(c.colour(v)));
    // The choice and its marker take the mode's colour; the delete button too.
    EXPECT_EQ(w.drawn(c.choice).back().colour, w.drawn_colour(mode_colour_of(c.mode, v)));
    EXPECT_EQ(w.only("\u25CF").colour, w.drawn_colour(mode_colour_of(c.mode, v)));
    EXPECT_EQ(w.only("\u25B6 DELETE SELECTED").colour, w.drawn_colour(mode_colour_of(c.mode, v)));
    // The two modes not chosen show hollow markers.
    EXPECT_EQ(w.drawn("\u25CB").size(), 2u);

    // While a run is busy the row takes no clicks.
    w.app->state = state::Scanning{};
    w.frame();
    w.click(w.drawn("at next reboot").back().rect.GetCenter());
    w.click_text("close programs holding files");
    EXPECT_EQ(w.app->mode, c.mode);
    // Neither the mode nor the close-programs option changed while busy.
    EXPECT_FALSE(w.app->close_programs);
  }
}

TEST(ConfirmationModal, ThePlanNamesHowEachTargetGoes) {
  struct Case {
    RemovalMode mode;
    bool recyclable;
    const char* arrow;
    ImU32 (*arrow_colour)(const gui::Visuals&);
    const char* consequence;
    ImU32 (*delete_colour)(const gui::Visuals&);
  };
  const Case cases[] = {
      {RemovalMode::RecycleBin, true, "\u2192 Recycle Bin", style::colour::accent,
       "Selected targets will be sent to the Recycle Bin.", style::colour::accent},
      {RemovalMode::RecycleBin, false, "\u2192 permanent", style::colour::error,
       "Permanently deleted objects cannot be restored from the Recycle Bin.", style::colour::error},
      {RemovalMode::AtNextReboot, true, "\u2192 at next reboot", style::colour::warn,
       "Objects will be deleted at the next Windows restart. Until then nothing changes.", style::colour::warn},
      {RemovalMode::Permanent, true, "\u2192 permanent", style::colour::error,
       "Permanently deleted objects cannot be restored from the Recycle Bin.", style::colour::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.consequence);
    MainWindow w;
    w.add(listed_target(L"C:\\vorn-tests\\gui-plan\\a", 1, c.recyclable));
    // The unselected target must not appear in the plan.
    w.add(listed_target(L"C:\\vorn-tests\\gui-plan\\unselected"), false);
    w.app->mode = c.mode;
    w.app->state = state::Confirm{c.mode};
    w.settle();
    const ImGuiWindow* modal = w.imgui_window("###delete-confirmation");
    ASSERT_TRUE(modal);
    const gui::Visuals& v = w.h.toolkit.style().visuals;
    const auto arrows = w.drawn_in(modal->Name, c.arrow);
    // Whole matching counts only lines where the arrow phrase stands alone, one per selected
    // target.
    ASSERT_EQ(arrows.size(), 1u) << "one line for the one selected target";
    EXPECT_EQ(arrows[0].colour, w.drawn_colour(c.arrow_colour(v)));
    EXPECT_TRUE(w.drawn_in(modal->Name, "C:\\vorn-tests\\gui-plan\\unselected").empty());
    EXPECT_EQ(w.drawn_in(modal->Name, c.consequence).size(), 1u);
    // Whole matching leaves out "deleted" in the consequence, so the one match is the modal's
    // button.
    const auto confirm = w.drawn_in(modal->Name, "delete");
    ASSERT_EQ(confirm.size(), 1u);
    // The modal's delete button takes the colour of the way the target goes, not of the chosen
    // mode alone.
    EXPECT_EQ(confirm[0].colour, w.drawn_colour(c.delete_colour(v)));
  }
}
