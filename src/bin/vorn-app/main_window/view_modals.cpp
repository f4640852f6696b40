// The bodies of the two modal windows: the confirmation of a removal against its plan, and
// the targets the Recycle Bin refused, to delete permanently or to leave.
#include <algorithm>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "main_window/run_control.h"
#include "main_window/view.h"
#include "style.h"
#include "view_parts.h"

namespace vorn::view {

namespace {

using style::colour::weak_text;

// A scroll area at most `limit` high that shrinks to its content, which it measured on the
// previous frame.
void shrinking_list(gui::Toolkit& toolkit, const char* id, float limit, const std::function<void()>& content) {
  // The last measured content height is kept in the current window's state storage under a key
  // made from `id`, so it lasts from frame to frame; before any measurement the default is
  // `limit`, so a new list first shows at full height and then shrinks.
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  const float measured = memory.GetFloat(key, limit);
  // Never less than 1 point or more than `limit`: content measured at 300 with a limit of 200
  // gives a 200-point area that scrolls.
  const float height = std::clamp(measured, 1.0f, limit);
  float content_height = measured;
  style::with_scroll_colours(toolkit, style::ScrollArea{id, ImVec2(0.0f, height), 0}, [&] {
    content();
    // The cursor's y inside the area, once the content is drawn, is the content's height in the
    // area's own coordinates.
    content_height = ImGui::GetCursorPosY();
  });
  // A new height only shows on the next frame, so it is stored and a repaint asked for. Once the
  // content stops changing, the exact comparison holds and the repaints stop: limit 200, content
  // 87 stores 87; the next frame draws 87 and measures 87.
  if (content_height != measured) {
    memory.SetFloat(key, content_height);
    toolkit.request_repaint();
    gui::layout_moving();
  }
}

// The button of the modal's row that the keyboard is on, kept in the modal's own memory, which
// each opening clears: the declining button, the first, is where it starts. Keys move it only
// once the modal takes input.
gui::ButtonRowKeys row_keys() {
  // The int lives in the current window's storage, so each modal has its own focus, starting at 0
  // unless set.
  int& focus = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("keyboard-focus"), 0);
  // While the current items are disabled, an empty set of key presses is passed, so the focus
  // stays where it is.
  const bool takes_input = !(ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled);
  // The row has two buttons, 0 and 1; `pressed` names the one the keyboard activated this frame.
  const gui::ButtonRowKeys row = gui::move_button_focus(2, focus, takes_input ? gui::read_key_presses() : gui::KeyPresses{});
  focus = row.focus;
  return row;
}

// The modal buttons are 40 points high; `focused` draws the keyboard's mark on this one.
gui::Response plain_button(gui::Toolkit& toolkit, const char* text, float width, bool focused) {
  gui::ButtonLook look;
  look.focused = focused;
  return gui::button(toolkit, text, ImVec2(width, 40.0f), style::text_style(toolkit, gui::TextStyle::Button), look);
}

// The path is cut to the width, with the whole path shown on hover.
void path_line(gui::Toolkit& toolkit, const TargetSummary& target) {
  cut_label(toolkit, target.path, body_font(), style::colour::ordinary_text(toolkit.style().visuals));
  hover_text(toolkit, target.path);
}

void draw_plan_lines(app::MainApp& app, gui::Toolkit& toolkit, app::RemovalMode mode) {
  const gui::Visuals& v = toolkit.style().visuals;
  // Bounded by both vectors, so a length mismatch never indexes past either end.
  for (size_t i = 0; i < app.targets.size() && i < app.target_flags.size(); ++i) {
    const TargetSummary& t = app.targets[i];
    // Unselected and refused targets are left out of the plan.
    if (!app.target_flags[i].selected || t.refusal) continue;
    // The index keeps the ids of the repeated widgets distinct on each line.
    ImGui::PushID(static_cast<int>(i));
    path_line(toolkit, t);
    const char* arrow = nullptr;
    ImU32 colour = 0;
    switch (mode) {
      case app::RemovalMode::RecycleBin:
        // In Recycle Bin mode, a target whose recycle check failed is marked permanent, in the
        // error colour.
        arrow = t.recycle.ok ? tr("→ Recycle Bin", "→ в Корзину") : tr("→ permanent", "→ навсегда");
        colour = t.recycle.ok ? style::colour::accent(v) : style::colour::error(v);
        break;
      case app::RemovalMode::AtNextReboot:
        arrow = tr("→ at next reboot", "→ при следующей перезагрузке");
        colour = style::colour::warn(v);
        break;
      case app::RemovalMode::Permanent:
        arrow = tr("→ permanent", "→ навсегда");
        colour = style::colour::error(v);
        break;
    }
    gui::label(toolkit, arrow, body_font(11.5f), colour);
    gui::add_space(4.0f);
    ImGui::PopID();
  }
}

void draw_confirm_buttons(app::MainApp& app, gui::Toolkit& toolkit, app::RemovalMode mode, bool some_not_recyclable) {
  const gui::Visuals& v = toolkit.style().visuals;
  // Two equal buttons with an 8-point gap: 408 points available gives 200 each.
  const float width = (ImGui::GetContentRegionAvail().x - 8.0f) / 2.0f;
  const gui::ButtonRowKeys keys = row_keys();
  // Cancel returns to Idle and leaves at once, so the delete button is not drawn this frame.
  if (plain_button(toolkit, tr("cancel", "отмена"), width, keys.focus == 0).clicked || keys.pressed == 0) {
    app.state = app::state::Idle{};
    return;
  }
  ImGui::SameLine(0.0f, 8.0f);
  // A removal to the Recycle Bin that deletes some targets for good warns as a permanent one.
  const ImU32 colour = mode == app::RemovalMode::RecycleBin && some_not_recyclable ? style::colour::error(v)
                                                                                    : mode_colour(v, mode);
  if (style::colored_button_text(toolkit, tr("delete", "удалить"), colour, ImVec2(width, 40.0f), keys.focus == 1)
          .clicked ||
      keys.pressed == 1) {
    // Only Permanent mode sets `permanent` here, overriding whatever the new options hold.
    RemovalOptions options = app::new_removal_options(app.close_programs, app.mode);
    options.permanent = mode == app::RemovalMode::Permanent;
    app::start_run(app, toolkit, options);
  }
}

void draw_refused_lines(app::MainApp& app, gui::Toolkit& toolkit) {
  // The positions index `app.targets` and also serve as the widget ids.
  for (const size_t i : app::bin_refused_positions(app)) {
    ImGui::PushID(static_cast<int>(i));
    path_line(toolkit, app.targets[i]);
    gui::add_space(4.0f);
    ImGui::PopID();
  }
}

void draw_bin_refused_buttons(app::MainApp& app, gui::Toolkit& toolkit) {
  const float width = (ImGui::GetContentRegionAvail().x - 8.0f) / 2.0f;
  const gui::ButtonRowKeys keys = row_keys();
  if (plain_button(toolkit, tr("leave as is", "оставить как есть"), width, keys.focus == 0).clicked ||
      keys.pressed == 0) {
    app::dismiss_bin_refused(app);
    return;
  }
  ImGui::SameLine(0.0f, 8.0f);
  if (style::colored_button_text(toolkit, tr("delete permanently", "удалить безвозвратно"),
                                 style::colour::error(toolkit.style().visuals), ImVec2(width, 40.0f), keys.focus == 1)
          .clicked ||
      keys.pressed == 1) {
    // The targets are gathered from the app before its refused list is cleared and the state
    // returns to Idle.
    auto targets = app::bin_refused_targets(app);
    app.bin_refused.clear();
    app.state = app::state::Idle{};
    // The last run's options are reused with `permanent` forced on and `permanent_on_bin_failure`
    // off, and the worker is spawned directly on just these targets.
    RemovalOptions options = app.last_options;
    options.permanent = true;
    options.permanent_on_bin_failure = false;
    app::spawn_removal_worker(app, toolkit, std::move(targets), options);
  }
}

}  // namespace

// Draws the count and total size, the plan list (at most `modal_list_height_limit(content)` high),
// the consequence text for the mode, and then the button row.
void draw_confirm_modal(app::MainApp& app, gui::Toolkit& toolkit, const app::SelectionStats& totals,
                        const ImRect& content, app::RemovalMode mode) {
  const gui::Visuals& v = toolkit.style().visuals;
  gui::label(toolkit, format(tr("Targets: {} · {}", "Целей: {} · {}"), totals.count, format_size(totals.bytes)),
             body_font(15.0f), style::colour::ordinary_text(v));
  gui::add_space(8.0f);
  shrinking_list(toolkit, "confirm-targets", modal_list_height_limit(content), [&] { draw_plan_lines(app, toolkit, mode); });
  gui::add_space(8.0f);
  const char* consequence = nullptr;
  ImU32 colour = 0;
  switch (mode) {
    case app::RemovalMode::RecycleBin:
      // A single non-recyclable target is enough to switch to the permanent warning.
      if (totals.not_recyclable == 0) {
        consequence = tr("Selected targets will be sent to the Recycle Bin.", "Выбранные цели будут отправлены в Корзину.");
        colour = weak_text(v);
      } else {
        consequence = tr("Permanently deleted objects cannot be restored from the Recycle Bin.",
                         "Удалённые навсегда объекты нельзя восстановить из Корзины.");
        colour = style::colour::error(v);
      }
      break;
    case app::RemovalMode::AtNextReboot:
      consequence = tr("Objects will be deleted at the next Windows restart. Until then nothing changes.",
                       "Объекты будут удалены при следующей перезагрузке Windows. До неё ничего не меняется.");
      colour = style::colour::warn(v);
      break;
    case app::RemovalMode::Permanent:
      consequence = tr("Permanently deleted objects cannot be restored from the Recycle Bin.",
                       "Удалённые навсегда объекты нельзя восстановить из Корзины.");
      colour = style::colour::error(v);
      break;
  }
  gui::label(toolkit, consequence, body_font(), colour);
  gui::add_space(12.0f);
  // The same condition turns the delete button to the error colour in Recycle Bin mode.
  draw_confirm_buttons(app, toolkit, mode, totals.not_recyclable > 0);
}

void draw_bin_refused_modal(app::MainApp& app, gui::Toolkit& toolkit, const ImRect& content) {
  const gui::Visuals& v = toolkit.style().visuals;
  // The count is the size of `bin_refused`, the same set the list below draws.
  gui::label(toolkit,
             format(tr("{} target(s) could not be sent to the Recycle Bin. Nothing has been deleted.",
                       "{} целей не удалось отправить в Корзину. Ничего не удалено."),
                    app.bin_refused.size()),
             body_font(15.0f), style::colour::ordinary_text(v));
  gui::add_space(8.0f);
  shrinking_list(toolkit, "fallback-targets", modal_list_height_limit(content), [&] { draw_refused_lines(app, toolkit); });
  gui::add_space(8.0f);
  gui::label(toolkit, tr("Deleting them permanently cannot be undone.", "Безвозвратное удаление отменить нельзя."),
             body_font(), style::colour::error(v));
  gui::add_space(12.0f);
  draw_bin_refused_buttons(app, toolkit);
}

}  // namespace vorn::view
