/*
 * Tests the main application object without a window: it is made by create_main_app from a toolkit
 * and an optional storage, then checked for its defaults on a clean account, for window state and
 * language read back from storage and the registry, for how it writes its window state, for its
 * capped log and for one painted pass. The fixture deletes the settings registry key before and
 * after each test and puts the language back to English, so a language saved or switched by one
 * test never reaches the next. Each test gets a temp directory under vorn-tests named after the
 * test. The removal-options test stands alone and needs no fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <limits>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "headless.h"
#include "main_window/main_app.h"
#include "settings.h"

using namespace vorn;
using namespace vorn::app;

namespace {

class MainAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deleting the whole key before the test makes creation read the registry as on an account
    // that never ran the program.
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key);
    dir_ = std::filesystem::temp_directory_path() / "vorn-tests" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Only removed here: a file left by an earlier run of the same test would otherwise feed its
    // saved window state into this one.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key);
    // A test that reads or sets a language leaves the process-wide choice behind; English again
    // keeps later tests' expected texts valid.
    set_language(UiLanguage::English);
  }
  // Passes no window handle; storage may be null, which is the clean start that
  // FirstStartOnACleanAccount checks.
  std::unique_ptr<MainApp> create(gui::Storage* storage) {
    gui::CreationContext context{toolkit_, nullptr, storage};
    return create_main_app(context);
  }
  gui::Toolkit toolkit_;
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(MainAppTest, FirstStartOnACleanAccount) {
  const auto app = create(nullptr);
  EXPECT_EQ(current_language(), UiLanguage::English);
  EXPECT_FALSE(app->notice);
  EXPECT_FALSE(app->notice_is_error);
  EXPECT_EQ(app->normal_window_size.x, 575.0f);
  EXPECT_EQ(app->normal_window_size.y, 900.0f);
  EXPECT_FALSE(app->window_maximized);
  EXPECT_TRUE(app->dark_theme);
  EXPECT_TRUE(std::holds_alternative<state::Idle>(app->state));
  EXPECT_TRUE(app->log.empty());
  EXPECT_TRUE(app->targets.empty());
  EXPECT_TRUE(app->target_flags.empty());
  EXPECT_TRUE(app->bin_refused.empty());
  EXPECT_TRUE(app->path_input.empty());
  EXPECT_EQ(app->frame_counter, 0);
  EXPECT_FALSE(app->maximized_toggle || app->log_expanded || app->close_programs);
  EXPECT_EQ(app->mode, RemovalMode::RecycleBin);
  EXPECT_EQ(app->last_options.attempts, 3u);
  EXPECT_TRUE(app->last_options.repair_access);
  EXPECT_FALSE(app->last_options.permanent || app->last_options.reboot || app->last_options.close_locks ||
               app->last_options.dry_run || app->last_options.permanent_on_bin_failure);
  EXPECT_FALSE(app->keep_ui_memory());
  EXPECT_EQ(app->autosave_period(), std::chrono::seconds(30));

  // Fonts, dark theme and the zoom are in the toolkit; the minimum size went to the window.
  EXPECT_EQ(toolkit_.theme(), gui::Theme::Dark);
  EXPECT_EQ(toolkit_.fonts().families.at(gui::family_proportional).front(), "cascadia-body");
  EXPECT_EQ(toolkit_.zoom_factor(), 1.18f);
  // Creation sends exactly one window command, the minimum inner size, and nothing else, so any
  // new command at startup shows up here as a count of two.
  const auto commands = toolkit_.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<gui::command::MinInnerSize>(commands[0]));

  // The channel's two ends belong together.
  ASSERT_TRUE(app->sender.send(ScanDone{}));
  EXPECT_TRUE(app->receiver.try_receive());
}

// The window size and maximized flag still load from storage when the language value fails; the
// failure only turns into an error notice.
TEST_F(MainAppTest, SavedStateAndAnUnreadableLanguage) {
  gui::Storage storage(dir_ / "app.json");
  storage.set(window_size_key, "(800,600)");
  storage.set(window_maximized_key, "true");
  RegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  // An upper-case code is refused: the notice lists the accepted forms as en and ru.
  const wchar_t value[] = L"RU";
  // sizeof(value) counts the terminating null as well, as a REG_SZ value's byte size is meant to.
  ASSERT_EQ(RegSetValueExW(key.get(), language_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value)),
            ERROR_SUCCESS);

  const auto app = create(&storage);
  EXPECT_EQ(app->normal_window_size.x, 800.0f);
  EXPECT_EQ(app->normal_window_size.y, 600.0f);
  EXPECT_TRUE(app->window_maximized);
  EXPECT_EQ(app->notice, std::optional<Text>("Could not load saved language: expected en or ru"));
  EXPECT_TRUE(app->notice_is_error);
}

TEST_F(MainAppTest, StoresBothKeysInTheirTextForms) {
  gui::Storage storage(dir_ / "app.json");
  auto app = create(&storage);
  // store_state and save_window_state write the same two keys; each size component gets one
  // decimal, so 575 becomes 575.0 and 612.5 stays 612.5.
  app->store_state(storage);
  EXPECT_EQ(storage.get(window_size_key), std::optional<Text>("(575.0,900.0)"));
  EXPECT_EQ(storage.get(window_maximized_key), std::optional<Text>("false"));

  app->normal_window_size = ImVec2(612.5f, 833.0f);
  app->window_maximized = true;
  save_window_state(*app, storage);
  EXPECT_EQ(storage.get(window_size_key), std::optional<Text>("(612.5,833.0)"));
  EXPECT_EQ(storage.get(window_maximized_key), std::optional<Text>("true"));

  // Written unchanged even when it would not pass on reading; a size with no text leaves the key.
  app->normal_window_size = ImVec2(20.0f, 40000.0f);
  save_window_state(*app, storage);
  EXPECT_EQ(storage.get(window_size_key), std::optional<Text>("(20.0,40000.0)"));
  // A NaN width has no text form, so the key keeps the earlier "(20.0,40000.0)" rather than being
  // cleared.
  app->normal_window_size = ImVec2(std::numeric_limits<float>::quiet_NaN(), 900.0f);
  save_window_state(*app, storage);
  EXPECT_EQ(storage.get(window_size_key), std::optional<Text>("(20.0,40000.0)"));
}

TEST_F(MainAppTest, LogKeepsTheNewest500Lines) {
  auto app = create(nullptr);
  for (int i = 1; i <= 501; ++i) push_log(*app, format("line {}", i));
  ASSERT_EQ(app->log.size(), 500u);
  EXPECT_EQ(app->log.front(), "line 2");
  EXPECT_EQ(app->log.back(), "line 501");
  push_log(*app, "line 502");
  EXPECT_EQ(app->log.front(), "line 3");
}

TEST_F(MainAppTest, PaintsTheCentralPanelAndKeepsTheZoom) {
  vorn::testing::Headless h;
  gui::CreationContext context{h.toolkit, nullptr, nullptr};
  auto app = create_main_app(context);
  // Creation's own command is taken first, so the empty check after the pass covers only what
  // painting sent.
  h.toolkit.take_commands();
  gui::Frame frame;
  const ImDrawData* data = h.pass([&] {
    app->step_frame(h.toolkit, frame);
    app->paint_frame(h.toolkit, frame);
  });
  EXPECT_TRUE(vorn::testing::draws_colour(data, gui::rgb(0x0B, 0x0B, 0x0E)));
  EXPECT_TRUE(h.toolkit.take_commands().empty());
  // At a native scale of 1.0 the pixels per point equal the 1.18 zoom that creation put into the
  // toolkit.
  EXPECT_NEAR(h.toolkit.pixels_per_point(), 1.18f, 1e-6f);
}

TEST(RemovalOptions, ModeSetsPermanentOrReboot) {
  // The mode alone picks permanent or reboot; repair_access and three attempts are kept whatever
  // the mode.
  const auto reboot = new_removal_options(false, RemovalMode::AtNextReboot);
  EXPECT_TRUE(reboot.reboot);
  EXPECT_FALSE(reboot.permanent);
  EXPECT_TRUE(reboot.repair_access);
  EXPECT_EQ(reboot.attempts, 3u);
  const auto permanent = new_removal_options(true, RemovalMode::Permanent);
  EXPECT_TRUE(permanent.permanent);
  EXPECT_FALSE(permanent.reboot);
  // With true as its first argument the permanent options also close locks.
  EXPECT_TRUE(permanent.close_locks);
  const auto bin = new_removal_options(false, RemovalMode::RecycleBin);
  EXPECT_FALSE(bin.permanent || bin.reboot || bin.dry_run || bin.permanent_on_bin_failure);
}
