// The --dialog window: a heading, optional body lines and foot line, one or two buttons, and
// an answer given back through the exit code (0 confirmed, 1 declined or closed, 2 nothing
// could be shown). The window is exactly as high as its content, measured before it opens, as
// long as that fits the work area of its monitor; a longer dialog scrolls its body lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/between_programs/dialog_args.h"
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

// What a layout of the whole dialog measures, in points: the content, and the parts of it that
// can give way when it is too high for the screen.
struct DialogMeasure {
  float content = 0.0f;   // from the heading's top to below the button row and its spacing
  float head = 0.0f;      // the heading's rows and the spacing after them
  float lines = 0.0f;     // the body lines' rows and their spacing (0 without lines)
  float foot = 0.0f;      // the foot's rows and the spacing after them (0 without a foot)
  float head_row = 0.0f;  // what one row of the heading takes, as when it is cut to one
  float foot_row = 0.0f;  // what one row of the foot takes
};

// How the dialog is shown within the height it may take.
struct DialogShape {
  std::optional<float> lines_view;  // the room of the scrolled body lines, with the spacing after
                                    // them; none: they are shown whole
  bool cut_head = false;            // the heading on one line, cut with an ellipsis
  bool cut_foot = false;            // the foot on one line, cut with an ellipsis
};

struct DialogFit {
  float window_height = 0.0f;  // inner height
  DialogShape shape;
};

// The body lines keep at least this much of the window, or all of them when they take less,
// before the heading and then the foot are cut to one line.
inline constexpr float least_lines_view = 120.0f;

// The window for what was measured: as high as its content, unless that is higher than the
// work area (in points; none when unknown). Then it is the work area's height, its body lines
// scroll in what the rest leaves them, and a heading or foot that would leave them less than
// least_lines_view is cut to one line.
DialogFit fit_dialog(const DialogMeasure& measure, std::optional<float> work_height);

class DialogApp final : public gui::App {
 public:
  DialogApp(DialogSpec spec_value, AnswerCell cell, const DialogFit& fit)
      : spec(std::move(spec_value)), answer(std::move(cell)), window_height(fit.window_height), shape(fit.shape) {}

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
  DialogShape shape;
  // The button the keyboard is on, in the row's order: the declining one of two, else the one.
  int focus = 0;
};

struct Layout {
  DialogAnswer answer = DialogAnswer::None;
  DialogMeasure measure;
};

struct ButtonRow {
  std::optional<gui::Response> no;
  gui::Response yes;
};

// Shows the dialog for the parsed arguments and returns the exit code.
int run_dialog(const std::optional<DialogSpec>& spec);
// The dialog laid out whole twice in a context of its own that is never shown, at the window's
// width, and what the second pass measured.
DialogMeasure measure_dialog(const DialogSpec& spec, float native_pixels_per_point);
void measure_pass(gui::Toolkit& toolkit, const DialogSpec& spec, DialogMeasure& measure);

std::unique_ptr<DialogApp> create_dialog_app(gui::CreationContext& context, DialogSpec spec, AnswerCell answer,
                                             const DialogFit& fit);
void draw_dialog(DialogApp& app, gui::Toolkit& toolkit);
// `focus` is the button the keyboard is on, none while measuring.
Layout dialog_layout(gui::Toolkit& toolkit, const DialogSpec& spec, const DialogShape& shape = {},
                     std::optional<int> focus = std::nullopt);
void draw_dialog_title_bar(gui::Toolkit& toolkit, DialogAnswer& answer);
void draw_dialog_body(gui::Toolkit& toolkit, const DialogSpec& spec, const DialogShape& shape, DialogAnswer& answer,
                      DialogMeasure& measure, std::optional<int> focus = std::nullopt);
ButtonRow draw_dialog_buttons(gui::Toolkit& toolkit, const DialogSpec& spec, DialogAnswer& answer, ImU32 tone,
                              std::optional<int> focus = std::nullopt);
// The answer of the button at this place of the row: "no" first when there is one.
DialogAnswer answer_of_button(const DialogSpec& spec, int position);

}  // namespace vorn::dialog
