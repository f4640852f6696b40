// The views of the main window: the title bar and footer, the scrolled body with the target
// input, the target list, the mode and actions, the busy status and the log, and the bodies of
// the two modal windows.
#pragma once

#include <functional>
#include <optional>

#include "main_window/main_app.h"
#include "main_window/run_control.h"
#include "product/version.h"
#include "shell/toolkit.h"
#include "shell/widgets.h"
#include "view_parts.h"

namespace vorn::view {

// The maker's channel: the short form is shown, the full form opened.
inline constexpr const char* channel_short = "t.me/dovrel";
inline constexpr const wchar_t* channel_url = L"https://t.me/dovrel";

// Title bar and footer.
void draw_title_bar(app::MainApp& app, gui::Toolkit& toolkit);
void toggle_maximized(app::MainApp& app, gui::Toolkit& toolkit);
void draw_footer(gui::Toolkit& toolkit, std::optional<Text>& notice, bool& notice_is_error);
void draw_channel_link(gui::Toolkit& toolkit, std::optional<Text>& notice, bool& notice_is_error);

// The body column.
void draw_main_scroll(app::MainApp& app, gui::Toolkit& toolkit);
void draw_main_body(app::MainApp& app, gui::Toolkit& toolkit);
void draw_wordmark(gui::Toolkit& toolkit);
void draw_input_row(app::MainApp& app, gui::Toolkit& toolkit, bool idle, bool& submitted);
void draw_empty_state(app::MainApp& app, gui::Toolkit& toolkit);
// The lines of the wordmark as the column shows them, split once.
const std::vector<std::string_view>& wordmark_lines();

// The target list.
void draw_targets_header(app::MainApp& app, gui::Toolkit& toolkit);
void draw_target_cards(app::MainApp& app, gui::Toolkit& toolkit);

// Mode, actions, status and log.
void draw_mode_row(gui::Toolkit& toolkit, bool idle, app::RemovalMode& mode, bool& close_programs);
void draw_selection_line(gui::Toolkit& toolkit, const app::SelectionStats& totals);
gui::Response draw_delete_button(gui::Toolkit& toolkit, bool enabled, ImU32 colour);
// The spinner, what the run does, its stop button, and how far it is.
void draw_busy_status(app::MainApp& app, gui::Toolkit& toolkit);
void draw_log_header(gui::Toolkit& toolkit, const std::vector<Text>& log, bool& log_expanded);
void draw_log_scroll(gui::Toolkit& toolkit, const std::vector<Text>& log);
void draw_list_tools(app::MainApp& app, gui::Toolkit& toolkit);
// The colour of a mode's choice and of the delete button in that mode.
ImU32 mode_colour(const gui::Visuals& visuals, app::RemovalMode mode);

// The bodies of the two modal windows.
void draw_confirm_modal(app::MainApp& app, gui::Toolkit& toolkit, const app::SelectionStats& totals,
                        const ImRect& content, app::RemovalMode mode);
void draw_bin_refused_modal(app::MainApp& app, gui::Toolkit& toolkit, const ImRect& content);
// Both modal lists are at most a quarter of the window high, and never above 180 points.
float modal_list_height_limit(const ImRect& content);

}  // namespace vorn::view
