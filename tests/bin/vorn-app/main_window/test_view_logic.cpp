/*
 * Checks the main window's pure view helpers against fixed inputs: titles taken from paths, the
 * detail text of scan entries, parsing of the path field, resize edges, centring in a work area,
 * spinner geometry, wordmark sizing, line splitting, visible-row ranges and the column layout fit.
 * Only the entry-detail test changes global state, the UI language, and it sets English back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/base/language.h"
#include "main_window/view_logic.h"
#include "shell/native.h"

using namespace vorn;
using namespace vorn::app;

TEST(ViewLogic, TargetTitle) {
  // Trailing separators are skipped before the last component is taken; a drive root keeps "C:",
  // and a path made only of separators gives an empty title.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\old\\", "old"}, {"C:\\Data\\old", "old"}, {"\\\\srv\\share", "share"}, {"C:\\", "C:"},
      {"\\\\//", ""},            {"name", "name"},        {"C:/a/b//", "b"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(target_title(path), title) << path;
}

TEST(ViewLogic, EntryDetailJoinsIssueWordsOrShowsTheSize) {
  ScanEntry e;
  e.size = 2048;
  // With no issues the size is shown: 2048 bytes as 2.0 KB.
  EXPECT_EQ(entry_detail(e), "2.0 KB");
  e.issues = {issue::ReadOnly{}, issue::Hidden{}};
  EXPECT_EQ(entry_detail(e), "read-only · hidden attribute");
  e.issues = {issue::ReservedName{"CON"}, issue::LongPath{301}, issue::AccessDenied{}, issue::System{},
              issue::Link{0xA000000C}, issue::CannotRead{5}};
  EXPECT_EQ(entry_detail(e),
            "reserved name CON · long path (301 chars) · access denied · system attribute · link or junction · cannot be read");
  // The language is global, so it is set back to English right after the check.
  set_language(UiLanguage::Russian);
  EXPECT_EQ(entry_detail(e), "зарезервированное имя CON · длинный путь (301 симв.) · нет доступа · системный атрибут · "
                             "ссылка или junction · не читается");
  set_language(UiLanguage::English);
}

TEST(ViewLogic, SubmittedPath) {
  // White space is trimmed, then one pair of surrounding quotes removed; what lies inside the
  // quotes is kept as is, inner quotes and spaces included, and an empty result gives nullopt.
  const std::pair<const char*, std::optional<Text>> cases[] = {
      {"  \"C:\\Data\\old\"  ", "C:\\Data\\old"},
      {"\"\"", std::nullopt},
      {"   ", std::nullopt},
      {"C:\\a\"b\\c", "C:\\a\"b\\c"},
      {"C:\\one C:\\two", "C:\\one C:\\two"},
      {"\xe3\x80\x80 C:\\x\xc2\xa0", "C:\\x"},  // ideographic and no-break spaces are white space
      {"\"  C:\\spaced  \"", "  C:\\spaced  "},
  };
  for (const auto& [field, path] : cases) EXPECT_EQ(submitted_path(field), path) << field;
  // field_has_text only looks for non-white-space, so a bare pair of quotes counts though
  // submitted_path rejects it.
  EXPECT_TRUE(field_has_text("\"\""));
  EXPECT_FALSE(field_has_text(" \t "));
}

TEST(ViewLogic, ResizeDirection) {
  // In a 500 x 800 rect, the cases show 5 points from an edge grabs it and 6 does not; the far
  // corner point (500, 800) itself still counts as SouthEast.
  const ImRect r(0, 0, 500, 800);
  using enum gui::ResizeDirection;
  struct Case {
    float x, y;
    std::optional<gui::ResizeDirection> dir;
  } cases[] = {
      {5, 5, NorthWest},   {5, 795, SouthWest},   {5, 400, West},        {495, 5, NorthEast},
      {495, 795, SouthEast}, {495, 400, East},    {250, 5, North},       {250, 795, South},
      {6, 100, std::nullopt}, {250, 400, std::nullopt}, {-1, 5, std::nullopt}, {500, 800, SouthEast},
  };
  for (const auto& c : cases) EXPECT_EQ(resize_direction(r, ImVec2(c.x, c.y)), c.dir) << c.x << "," << c.y;
}

TEST(ViewLogic, CentredInWorkArea) {
  // (1920 - 679) / 2 = 620.5, kept as 620; (1160 - 1062) / 2 = 49.
  auto p = gui::centred_in_work_area(0, 0, 1920, 1160, 679, 1062);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 620);
  EXPECT_EQ(p->y, 49);
  EXPECT_EQ(p->width, 679);
  // Larger than the work area: shrunk to it and placed at its corner.
  auto big = gui::centred_in_work_area(100, 50, 1100, 850, 3000, 3000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->x, 100);
  EXPECT_EQ(big->y, 50);
  EXPECT_EQ(big->width, 1000);
  EXPECT_EQ(big->height, 800);
  // A work area of zero width gives no placement.
  EXPECT_FALSE(gui::centred_in_work_area(0, 0, 0, 100, 50, 50));
}

TEST(ViewLogic, SpinnerArc) {
  // At time 0 every point sits at the centre plus the radius on x: 100 + 12, 50.
  const auto collapsed = spinner_points(0.0, 100, 50, 12);
  for (const auto& pt : collapsed) {
    EXPECT_FLOAT_EQ(pt[0], 112);
    EXPECT_FLOAT_EQ(pt[1], 50);
  }
  const auto quarter = spinner_points(0.25, 0, 0, 12);
  EXPECT_NEAR(std::atan2(quarter[0][1], quarter[0][0]), std::numbers::pi / 2, 1e-5);
  const double last = std::atan2(quarter[19][1], quarter[19][0]) - std::numbers::pi / 2;
  // Index 19 is the last of 20 points, 19/20 along an arc of 240 * sin(0.25) degrees.
  EXPECT_NEAR(last * 180 / std::numbers::pi, 19.0 / 20 * 240 * std::sin(0.25), 1e-3);  // about 56.4°
}

TEST(ViewLogic, WordmarkFitsInHalfPointSteps) {
  auto width_at = [](float size) { return size * 40.0f; };  // a block 40 em wide
  // Sizes run from 11 down in steps of 0.5; at 400 wide, 10 * 40 = 400 fits, so a width equal to
  // the room counts as fitting.
  EXPECT_FLOAT_EQ(fit_wordmark_size(1000, width_at), 11.0f);
  EXPECT_FLOAT_EQ(fit_wordmark_size(400, width_at), 10.0f);
  EXPECT_FLOAT_EQ(fit_wordmark_size(10, width_at), 5.0f);  // never below 5, even when it does not fit
  int calls = 0;
  fit_wordmark_size(10, [&](float s) { ++calls; return width_at(s); });
  EXPECT_EQ(calls, 12);  // 11.0 down to 5.5; at 5.0 nothing more is measured
}

TEST(ViewLogic, SplitLines) {
  // CR LF and LF both end a line; the leading line break yields no line, an inner empty line is
  // kept, and the final newline adds none.
  EXPECT_EQ(split_lines("\r\n a\r\nbb\n\nc \n"), (std::vector<std::string_view>{" a", "bb", "", "c "}));
  EXPECT_EQ(split_lines("one"), std::vector<std::string_view>{"one"});
}

TEST(ViewLogic, VisibleRows) {
  // A count of zero gives an empty range.
  EXPECT_EQ(visible_rows(0, 52, 0, 220).end, 0u);
  auto top = visible_rows(100, 52, 0, 220);
  EXPECT_EQ(top.first, 0u);
  EXPECT_EQ(top.end, 6u);  // ceil(220 / 52) + 1
  // Scrolled to 520, the first row is 520 / 52 = 10 and the span of 6 ends at 16.
  auto mid = visible_rows(100, 52, 520, 740);
  EXPECT_EQ(mid.first, 10u);
  EXPECT_EQ(mid.end, 16u);
  auto tail = visible_rows(12, 52, 400, 620);
  // From 400 the range would be rows 7 to 13; end is clamped to the count of 12 and first moves
  // back by the same span of 6.
  EXPECT_EQ(tail.end, 12u);
  EXPECT_EQ(tail.first, 12u - (13u - 7u));
  auto one = visible_rows(1, 52, 0, 220);
  EXPECT_EQ(one.first, 0u);
  EXPECT_EQ(one.end, 1u);
}

TEST(ColumnFit, TheWholeLayoutUnlessTheActionsWouldLieBelowTheFoldWithAShortList) {
  // wordmark 118, fixed 407, the empty state 108: the whole layout needs 633 points.
  struct Case {
    const char* what;
    float list, room;
    bool wordmark, tight;
    std::optional<float> list_height;
  };
  const Case cases[] = {
      {"all of it fits", 300.0f, 900.0f, true, false, std::nullopt},
      {"a long list in a window that fits a short one scrolls the column", 3000.0f, 700.0f, true, false, std::nullopt},
      {"the list gets what the rest leaves", 300.0f, 600.0f, true, false, 600.0f - 407.0f - 118.0f},
      {"a list shorter than the empty state fits where that would not", 60.0f, 590.0f, true, false, std::nullopt},
      {"too little room for it beside the wordmark", 300.0f, 560.0f, false, false, 560.0f - 407.0f},
      {"too little room even without it", 300.0f, 440.0f, false, true, 440.0f - 407.0f + tight_saving},
      {"never less than the least list", 300.0f, 200.0f, false, true, least_list_height},
  };
  for (const auto& c : cases) {
    // Measures are wordmark, fixed parts, list and empty state; list_height is nullopt when no
    // fixed list height is needed.
    const ColumnFit fit = fit_column(ColumnMeasure{118.0f, 407.0f, c.list, 108.0f}, c.room);
    EXPECT_EQ(fit.wordmark, c.wordmark) << c.what;
    EXPECT_EQ(fit.tight, c.tight) << c.what;
    EXPECT_EQ(fit.list_height, c.list_height) << c.what;
  }
  // Before the empty state was measured, a short list is the least one.
  EXPECT_FALSE(fit_column(ColumnMeasure{118.0f, 407.0f, 3000.0f, 0.0f}, 118.0f + 407.0f + least_list_height).list_height);
  EXPECT_TRUE(fit_column(ColumnMeasure{118.0f, 407.0f, 3000.0f, 0.0f}, 118.0f + 407.0f + least_list_height - 1.0f).list_height);
}
