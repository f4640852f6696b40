// The --dialog window: a heading, optional body lines and foot line, one or two buttons, and
// an answer given back through the exit code (0 confirmed, 1 declined or closed, 2 nothing
// could be shown). The window is exactly as high as its content, measured before it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/dialog_args.h"
#include "shell/app.h"
#include "shell/widgets.h"

namespace vorn::dialog {

enum class DialogAnswer : std::uint8_t { No = 0, Yes = 1, None = 2 };
using AnswerCell = std::shared_ptr<DialogAnswer>;

inline constexpr float window_width = 575.0f;
inline const ImVec2 measuring_screen{575.0f, 4000.0f};
inline constexpr int measuring_passes = 2;
// Title bar, the central panel's margins and room below: window height = content + 79 + 6.
inline constexpr float height_allowance = 79.0f + 6.0f;

int exit_code_of(DialogAnswer answer);

class DialogApp final : public gui::App {
 public:
  DialogApp(DialogSpec spec_value, AnswerCell cell, float height)
      : spec(std::move(spec_value)), answer(std::move(cell)), window_height(height) {}

  void step_frame(gui::Toolkit&, gui::Frame&) override {}
  void paint_frame(gui::Toolkit& toolkit, gui::Frame& frame) override;
  void store_state(gui::Storage&) override {}
  void shutdown_hook() override {}
  std::chrono::milliseconds autosave_period() const override { return std::chrono::seconds(30); }
  std::array<float, 4> background_rgba(const gui::Visuals&) const override { return gui::default_background_rgba(); }
  bool keep_ui_memory() const override { return true; }
  void edit_input(gui::RawInput&) override {}

  DialogSpec spec;
  AnswerCell answer;
  float window_height;
  std::uint32_t frame_counter = 0;
};

struct Layout {
  DialogAnswer answer = DialogAnswer::None;
  float height = 0.0f;
};

struct ButtonRow {
  std::optional<gui::Response> no;
  gui::Response yes;
};

// Shows the dialog for the parsed arguments and returns the exit code.
int run_dialog(const std::optional<DialogSpec>& spec);
// The content height of the dialog, laid out twice in a context of its own that is never shown.
float measure_dialog(const DialogSpec& spec, float native_pixels_per_point);
void measure_pass(gui::Toolkit& toolkit, const DialogSpec& spec, float& height);

std::unique_ptr<DialogApp> create_dialog_app(gui::CreationContext& context, DialogSpec spec, AnswerCell answer,
                                             float window_height);
void draw_dialog(DialogApp& app, gui::Toolkit& toolkit);
Layout dialog_layout(gui::Toolkit& toolkit, const DialogSpec& spec);
void draw_dialog_title_bar(gui::Toolkit& toolkit, DialogAnswer& answer);
void draw_dialog_body(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, float& height);
ButtonRow draw_dialog_buttons(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, ImU32 tone);

}  // namespace vorn::dialog
