/*
 * Draws the borderless window's title bar and footer, along with helpers other views call.
 * draw_title_bar lays out a drag area that fills the bar except for the fixed button strip. A drag
 * on it moves the window and a double-click toggles maximise. Five buttons follow it on the same
 * row: language, disabled while busy, then theme, minimise, maximise and close. toggle_maximized
 * serves both the double-click and the maximise button. draw_footer places the version at the left
 * and the channel link at the right. A failure to open the link reaches the caller through the
 * notice references it is given.
 */
#include "main_window/view.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "engine/base/language.h"
#include "settings.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::view {

namespace {

const ImVec2 title_button{40.0f, 38.0f};
const ImVec2 theme_button{56.0f, 38.0f};
// The strip holds four 40-wide buttons and the 56-wide theme button: 4 × 40 + 56 = 216.
constexpr float title_buttons_width = 216.0f;

// The language switches in memory first; if saving fails, an error notice appears but the switch
// stays.
void toggle_language(app::MainApp& app) {
  const UiLanguage next = current_language() == UiLanguage::Russian ? UiLanguage::English : UiLanguage::Russian;
  set_language(next);
  if (auto saved = save_language(next); !saved) {
    app.notice = format(tr("Could not save language: {}", "Не удалось сохранить язык: {}"),
                        describe_win32_error(saved.error()));
    app.notice_is_error = true;
  }
}

// A title-bar button, vertically centred in the bar.
gui::Response title_bar_button(gui::Toolkit& toolkit, std::string_view text, ImVec2 size, float row_top) {
  // Zero spacing makes the buttons abut; each is raised by half the difference between the bar
  // height and its own 38-pixel height.
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosY(row_top + (title_bar_height - size.y) / 2.0f);
  return frameless_button(toolkit, text, size, style::text_style(toolkit, gui::TextStyle::Button));
}

}  // namespace

void draw_title_bar(app::MainApp& app, gui::Toolkit& toolkit) {
  const gui::Style& style = toolkit.style();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, style.spacing.item_spacing.y));
  const float row_top = ImGui::GetCursorPosY();
  const float available = ImGui::GetContentRegionAvail().x;
  // In a window narrower than the button strip, the drag area's width clamps to zero instead of
  // going negative.
  const gui::Response drag =
      gui::interact_area("drag", ImVec2(std::max(available - title_buttons_width, 0.0f), title_bar_height));
  paint_credit(toolkit, *ImGui::GetWindowDrawList(), ImVec2(drag.rect.Min.x, drag.rect.GetCenter().y),
               gui::FontId{"title", 13.0f}, style::colour::weak_text(style.visuals));
  // The double-click is tested first, so a double-click never also starts a drag.
  if (drag.double_clicked)
    toggle_maximized(app, toolkit);
  else if (drag.drag_started)
    toolkit.send(gui::command::StartDrag{});

  const bool busy = app::is_busy(app.state);
  {
    // Only the language button is disabled during a run; theme, window buttons and close stay
    // live.
    DisabledScope disabled(busy);
    const bool russian = current_language() == UiLanguage::Russian;
    if (title_bar_button(toolkit, russian ? "EN" : "RU", title_button, row_top).clicked) toggle_language(app);
    hover_text(toolkit, tr("Switch to Russian", "Переключить на английский"));
  }
  // The theme button names the theme that a click switches to.
  const bool dark = app.dark_theme;
  if (title_bar_button(toolkit, dark ? tr("light", "день") : tr("dark", "ночь"), theme_button, row_top).clicked) {
    app.dark_theme = !app.dark_theme;
    style::apply_theme(toolkit, app.dark_theme);
  }
  hover_text(toolkit, dark ? tr("Light theme", "Светлая тема") : tr("Dark theme", "Тёмная тема"));
  if (title_bar_button(toolkit, "\u2500", title_button, row_top).clicked) toolkit.send(gui::command::Minimize{});
  hover_text(toolkit, tr("Minimize", "Свернуть"));
  if (title_bar_button(toolkit, "\u25A1", title_button, row_top).clicked) toggle_maximized(app, toolkit);
  hover_text(toolkit, tr("Maximize / restore", "Развернуть / восстановить"));
  // While a run is busy a close waits for its end, as the hover text says.
  if (title_bar_button(toolkit, "\u00D7", title_button, row_top).clicked) toolkit.send(gui::command::Close{});
  hover_text(toolkit, tr("Close (after the current operation)", "Закрыть (после текущей операции)"));
  ImGui::PopStyleVar();
}

void toggle_maximized(app::MainApp& app, gui::Toolkit& toolkit) {
  // The window's reported state is preferred; when none is reported, the last toggled value stands
  // in its place.
  const bool now = toolkit.window().maximized.value_or(app.maximized_toggle);
  app.maximized_toggle = !now;
  toolkit.send(gui::command::Maximize{app.maximized_toggle});
}

void draw_footer(gui::Toolkit& toolkit, std::optional<Text>& notice, bool& notice_is_error) {
  const gui::Visuals& v = toolkit.style().visuals;
  const float row_top = ImGui::GetCursorPosY();
  const float row_height = toolkit.style().spacing.interact_size.y;
  const gui::FontId small = body_font(11.0f);
  // Raises the 11-point version text by half of what the row height exceeds it by, so the text
  // sits centred in the row.
  ImGui::SetCursorPosY(row_top + (row_height - small.size) / 2.0f);
  gui::label(toolkit, product::version, small, style::colour::weak_text(v), gui::Wrap::None);
  // The link stands at the right end of the row.
  const float link_width = frameless_width(toolkit, channel_short, small);
  ImGui::SameLine();
  // The max keeps the link from moving left over the version text when the row is narrow.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - link_width));
  ImGui::SetCursorPosY(row_top);
  draw_channel_link(toolkit, notice, notice_is_error);
}

void draw_channel_link(gui::Toolkit& toolkit, std::optional<Text>& notice, bool& notice_is_error) {
  const gui::FontId small = body_font(11.0f);
  const gui::Response link =
      frameless_button(toolkit, channel_short, ImVec2(0, 0), small, style::colour::accent(toolkit.style().visuals));
  if (link.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  hover_text(toolkit, tr("Open the dovrel channel in a browser", "Открыть канал dovrel в браузере"));
  if (!link.clicked) return;
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", channel_url, nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value of 32 or less on failure, and the notice then gives the address
  // so it can be copied by hand.
  if (result <= 32) {
    notice_is_error = true;
    notice = Text(tr("Could not open the browser. Address: ", "Не удалось открыть браузер. Адрес: ")) + channel_short;
  }
}

// A quarter of the content height, capped at 180: 600 gives 150 and 1,000 gives 180.
float modal_list_height_limit(const ImRect& content) { return std::min(content.GetHeight() * 0.25f, 180.0f); }

}  // namespace vorn::view
