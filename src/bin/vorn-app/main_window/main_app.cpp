/*
 * Builds the main window's application object and the few operations on it: removal options from
 * the mode row, the borderless window's look, the capped log and the saved window state.
 * create_main_app loads the language, then installs fonts, theme and zoom, then opens the worker
 * channel whose two ends the app keeps. It then reads the stored size and maximised flag.
 * store_state and save_window_state write those same two values back, so the window's geometry
 * round-trips through the two storage keys.
 */
#include "main_window/main_app.h"

#include <dwmapi.h>

#include "settings.h"
#include "style.h"

namespace vorn::app {

// Only Permanent sets permanent and only AtNextReboot sets reboot, so RecycleBin leaves both
// false. Every mode gets three attempts and access repair, with no dry run and no fallback to
// permanent removal when the bin fails.
RemovalOptions new_removal_options(bool close_locks, RemovalMode mode) {
  RemovalOptions options;
  options.attempts = 3;
  options.permanent = mode == RemovalMode::Permanent;
  options.reboot = mode == RemovalMode::AtNextReboot;
  options.permanent_on_bin_failure = false;
  options.repair_access = true;
  options.close_locks = close_locks;
  options.dry_run = false;
  return options;
}

void apply_window_attributes(HWND window) {
  // The values of DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_DONOTROUND, DWMWA_BORDER_COLOR and
  // DWMWA_COLOR_NONE, which older SDK headers lack.
  constexpr DWORD corner_preference = 33;
  constexpr DWORD do_not_round = 1;
  constexpr DWORD border_color = 34;
  constexpr DWORD color_none = 0xFFFFFFFE;
  DwmSetWindowAttribute(window, corner_preference, &do_not_round, sizeof(do_not_round));
  DwmSetWindowAttribute(window, border_color, &color_none, sizeof(color_none));
}

std::unique_ptr<MainApp> create_main_app(gui::CreationContext& context) {
  if (context.window) apply_window_attributes(context.window);
  auto notice = load_language();
  style::install_fonts(context.toolkit);
  style::apply_theme(context.toolkit, true);
  style::ensure_zoom(context.toolkit);
  auto [sender, receiver] = make_channel<WorkerMessage>();
  auto app = std::make_unique<MainApp>(std::move(sender), std::move(receiver));
  app->normal_window_size = stored_window_size(context.storage);
  app->window_maximized = stored_window_maximized(context.storage);
  // Any notice load_language returns is shown as an error, and it is tested before the move below
  // takes its contents.
  app->notice_is_error = notice.has_value();
  app->notice = std::move(notice);
  return app;
}

void MainApp::store_state(gui::Storage& storage) { save_window_state(*this, storage); }

void push_log(MainApp& app, Text line) {
  app.log.push_back(std::move(line));
  // Only the surplus goes from the front: with 501 lines and LOG_LIMIT 500, the one oldest line is
  // erased.
  if (app.log.size() > LOG_LIMIT)
    app.log.erase(app.log.begin(), app.log.begin() + static_cast<std::ptrdiff_t>(app.log.size() - LOG_LIMIT));
}

void save_window_state(const MainApp& app, gui::Storage& storage) {
  // The size is written only when window_size_text yields text; the maximised flag is always
  // written, as "true" or "false".
  if (auto text = window_size_text(app.normal_window_size)) storage.set(window_size_key, std::move(*text));
  storage.set(window_maximized_key, app.window_maximized ? "true" : "false");
}

}  // namespace vorn::app
