/*
 * Checks the text forms used for window settings. float_text writes a float as the shortest
 * decimal that reads back exactly, never with an exponent, and always with a fractional part.
 * window_size_text joins two such texts as "(w,h)". parse_window_size reads a pair back only when
 * both numbers are finite and within 64 to 32768. stored_window_size and stored_window_maximized
 * read a Storage, or no storage at all, and fall back to 575 × 900 and not maximized.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "settings.h"

using namespace vorn;
using namespace vorn::app;

// Whole numbers gain ".0". 1e-7f is written positionally as 0.0000001. 3e38f is spelled out in all
// 39 integer digits.
TEST(WindowSizeText, WritesShortestRoundTripDecimalsWithoutExponent) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {575.0f, "575.0"},       {900.0f, "900.0"}, {612.5f, "612.5"}, {833.0f, "833.0"},
      {0.1f, "0.1"},           {64.0f, "64.0"},   {32768.0f, "32768.0"},
      {1e-7f, "0.0000001"},    {3e38f, "300000000000000000000000000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), std::optional<Text>(c.text)) << c.value;
  EXPECT_EQ(window_size_text(ImVec2(575.0f, 900.0f)), std::optional<Text>("(575.0,900.0)"));
  EXPECT_EQ(window_size_text(ImVec2(612.5f, 833.0f)), std::optional<Text>("(612.5,833.0)"));
}

// The fixed seed makes any failure repeat on every run. Comparing bit patterns demands that the
// text restore the exact float.
TEST(WindowSizeText, EveryFloatReadsBackExactly) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sizes(64.0f, 32768.0f);
  for (int i = 0; i < 2000; ++i) {
    const ImVec2 size(sizes(random), sizes(random));
    const auto text = window_size_text(size);
    ASSERT_TRUE(text);
    // No 'e' in the text means no exponent was written.
    ASSERT_EQ(text->find('e'), Text::npos) << *text;
    const auto back = parse_window_size(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->x), std::bit_cast<std::uint32_t>(size.x)) << *text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->y), std::bit_cast<std::uint32_t>(size.y)) << *text;
  }
}

// A size with one component that has no text gives no text for the whole pair.
TEST(WindowSizeText, ValueWithoutTextIsNotWritten) {
  EXPECT_FALSE(float_text(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(float_text(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(window_size_text(ImVec2(575.0f, std::numeric_limits<float>::infinity())));
}

// Blanks around the parentheses and the comma are allowed, and plain integers are read. 63 and
// 40000 lie outside the bounds. NaN, infinity and the exponent form are refused, as is any shape
// other than one parenthesized pair.
TEST(WindowSizeText, ReadsOnlyValidPairs) {
  struct Case {
    const char* text;
    std::optional<std::pair<float, float>> size;
  };
  const Case cases[] = {
      {"(800,600)", std::pair{800.0f, 600.0f}},
      {"(575.0,900.0)", std::pair{575.0f, 900.0f}},
      {" ( 612.5 , 833 ) ", std::pair{612.5f, 833.0f}},
      {"(64,32768)", std::pair{64.0f, 32768.0f}},
      {"(63,700)", std::nullopt},
      {"(700,40000)", std::nullopt},
      {"(nan,700)", std::nullopt},
      {"(inf,700)", std::nullopt},
      {"(1e9,700)", std::nullopt},
      {"(700,)", std::nullopt},
      {"(700 700)", std::nullopt},
      {"700,700", std::nullopt},
      {"(700,700", std::nullopt},
      {"(700,700,700)", std::nullopt},
      {"", std::nullopt},
      {"not a pair", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_window_size(c.text);
    // ASSERT stops before c.size is dereferenced when the two disagree.
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->x, c.size->first) << c.text;
      EXPECT_EQ(got->y, c.size->second) << c.text;
    }
  }
}

// Both bounds are inclusive: 64 and 32768 pass, while 63.9, 63.99 and 32768.1 fail. NaN and either
// infinity fail in either dimension.
TEST(WindowSize, BoundsAreFiniteAnd64To32768) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float w, h;
    bool valid;
  };
  const Case cases[] = {{64, 32768, true}, {575, 900, true},  {63.9f, 100, false}, {100, inf, false},
                        {nan, 100, false}, {100, nan, false}, {-inf, 100, false},  {32768.1f, 100, false},
                        {100, 63.99f, false}};
  for (const auto& c : cases) EXPECT_EQ(is_valid_window_size(c.w, c.h), c.valid) << c.w << " x " << c.h;
}

// The folder is removed first, so the storage starts with no saved values. A null storage gives
// the defaults directly.
TEST(StoredWindowState, FallsBackToDefaults) {
  const auto dir = std::filesystem::temp_directory_path() / "vorn-tests" / "stored-window-state";
  std::filesystem::remove_all(dir);
  gui::Storage storage(dir / "app.json");
  EXPECT_EQ(stored_window_size(nullptr).x, 575.0f);
  EXPECT_FALSE(stored_window_maximized(nullptr));
  EXPECT_EQ(stored_window_size(&storage).y, 900.0f);

  struct Case {
    const char* size;
    const char* maximized;
    ImVec2 want_size;
    bool want_maximized;
  };
  // Only exactly "true" counts as maximized, so "TRUE", " true" and "yes" give false. A size with
  // either part out of range, or the wrong brackets, falls back to 575 × 900 as a whole.
  const Case cases[] = {
      {"(800,600)", "true", {800, 600}, true},
      {"(63,600)", "false", {575, 900}, false},
      {"(800,40000)", "TRUE", {575, 900}, false},
      {"[800,600]", "yes", {575, 900}, false},
      {"(nan,nan)", " true", {575, 900}, false},
  };
  // One storage serves every case, and each set overwrites the previous case's values.
  for (const auto& c : cases) {
    storage.set(window_size_key, c.size);
    storage.set(window_maximized_key, c.maximized);
    EXPECT_EQ(stored_window_size(&storage).x, c.want_size.x) << c.size;
    EXPECT_EQ(stored_window_size(&storage).y, c.want_size.y) << c.size;
    EXPECT_EQ(stored_window_maximized(&storage), c.want_maximized) << c.maximized;
  }
}
