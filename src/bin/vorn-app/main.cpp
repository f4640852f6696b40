// vorn-app: the main window, or with --dialog first on the command line the message dialog.
#include <windows.h>

#include <cstdio>

#include "dialog.h"
#include "engine/between_programs/dialog_args.h"
#include "icon.h"
#include "main_window/main_app.h"
#include "settings.h"
#include "shell/native.h"
#include "startup.h"
#include "style.h"
#include "view_parts.h"

int wmain() {
  using namespace vorn;
  const auto args = app::split_command_line(GetCommandLineW());
  if (!args.empty() && args.front() == L"--dialog") return dialog::run_dialog(parse_dialog_args(args));

  app::install_failure_handler();
  gui::WindowOptions window;
  window.title = text_to_wide(view::credit_line);
  window.decorations = false;
  window.inner_size = app::default_window_size;
  // Made at the zoom its first frame holds, which fits the monitor it opens on.
  const float scale = gui::primary_monitor_scale();
  window.zoom = style::fitted_zoom(scale, gui::primary_work_area_height());
  // Opened at the size the last window saved, so that the second frame's resize finds it there.
  window.saved_inner_size = [](const gui::Storage& storage) {
    return std::optional<ImVec2>(app::stored_window_size(&storage));
  };
  window.min_inner_size = style::least_window_size(scale, gui::primary_work_area_height());
  window.icon = app::load_window_icon();
  gui::ShellOptions shell;
  shell.centered = true;
  shell.persist_window = false;

  const auto shown = gui::run_native("VORN", window, shell, [](gui::CreationContext& context) {
    return std::unique_ptr<gui::App>(app::create_main_app(context));
  });
  if (shown) return 0;
  app::show_error_box(app::window_failure_caption(), app::window_failure_body(shown.error()));
  std::fprintf(stderr, "Error: %s\n", shown.error().c_str());
  return 1;
}
