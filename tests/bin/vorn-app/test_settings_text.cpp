#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "settings.h"

using namespace vorn;
using namespace vorn::app;

namespace {

// The literal's units without its own terminator, little-endian; NULs inside are kept.
template <std::size_t N>
std::vector<std::uint8_t> utf16_bytes(const char16_t (&literal)[N], bool odd_extra = false) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const char16_t u = literal[i];
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (odd_extra) out.push_back(0x41);
  return out;
}

}  // namespace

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

TEST(WindowSizeText, EveryFloatReadsBackExactly) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sizes(64.0f, 32768.0f);
  for (int i = 0; i < 2000; ++i) {
    const ImVec2 size(sizes(random), sizes(random));
    const auto text = window_size_text(size);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->find('e'), Text::npos) << *text;
    const auto back = parse_window_size(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->x), std::bit_cast<std::uint32_t>(size.x)) << *text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->y), std::bit_cast<std::uint32_t>(size.y)) << *text;
  }
}

TEST(WindowSizeText, ValueWithoutTextIsNotWritten) {
  EXPECT_FALSE(float_text(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(float_text(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(window_size_text(ImVec2(575.0f, std::numeric_limits<float>::infinity())));
}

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
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->x, c.size->first) << c.text;
      EXPECT_EQ(got->y, c.size->second) << c.text;
    }
  }
}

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
  const Case cases[] = {
      {"(800,600)", "true", {800, 600}, true},
      {"(63,600)", "false", {575, 900}, false},
      {"(800,40000)", "TRUE", {575, 900}, false},
      {"[800,600]", "yes", {575, 900}, false},
      {"(nan,nan)", " true", {575, 900}, false},
  };
  for (const auto& c : cases) {
    storage.set(window_size_key, c.size);
    storage.set(window_maximized_key, c.maximized);
    EXPECT_EQ(stored_window_size(&storage).x, c.want_size.x) << c.size;
    EXPECT_EQ(stored_window_size(&storage).y, c.want_size.y) << c.size;
    EXPECT_EQ(stored_window_maximized(&storage), c.want_maximized) << c.maximized;
  }
}

TEST(LanguageValue, OnlyEnOrRuInAStringType) {
  struct Case {
    DWORD type;
    std::vector<std::uint8_t> data;
    std::optional<UiLanguage> language;
    const char* error;  // the whole description, or a suffix of it for Win32 errors
  };
  const Case cases[] = {
      {REG_SZ, utf16_bytes(u"ru\0"), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"en\0"), UiLanguage::English, nullptr},
      {REG_SZ, utf16_bytes(u"ru"), UiLanguage::Russian, nullptr},
      {REG_EXPAND_SZ, utf16_bytes(u"ru\0"), UiLanguage::Russian, nullptr},
      {REG_MULTI_SZ, utf16_bytes(u"ru\0\0"), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"ru\0", true), UiLanguage::Russian, nullptr},
      {REG_SZ, utf16_bytes(u"RU\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"ru \0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u" ru\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"r\0u\0"), std::nullopt, "expected en or ru"},
      {REG_MULTI_SZ, utf16_bytes(u"ru\0en\0\0"), std::nullopt, "expected en or ru"},
      {REG_SZ, utf16_bytes(u"\xD800u\0"), std::nullopt, "expected en or ru"},
      {REG_DWORD, {1, 0, 0, 0}, std::nullopt, " (os error 222)"},
      {REG_BINARY, utf16_bytes(u"ru\0"), std::nullopt, " (os error 222)"},
      {REG_NONE, {}, std::nullopt, " (os error 222)"},
  };
  for (const auto& c : cases) {
    const auto got = language_of_value(c.type, c.data);
    if (c.language) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.language);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().ends_with(c.error)) << got.error();
    }
  }
}

TEST(Win32ErrorDescription, SystemTextThenTheCode) {
  const Text described = describe_win32_error(5);
  EXPECT_TRUE(described.ends_with(" (os error 5)")) << described;
  EXPECT_GT(described.size(), Text(" (os error 5)").size());
  EXPECT_NE(described[described.size() - Text(" (os error 5)").size() - 1], '\n');
  EXPECT_EQ(describe_win32_error(0xE0A5FFFF), "unknown error (os error 3768975359)");
}
