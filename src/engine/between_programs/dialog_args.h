// The command line of `vorn-app --dialog`: a warning or error window with one or two buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/text.h"

namespace vorn {

enum class DialogTone : std::uint8_t { Warning, Error };

struct DialogSpec {
  Text head;
  std::vector<Text> lines;
  Text foot;
  Text yes;
  std::optional<Text> no;
  DialogTone tone = DialogTone::Warning;
};

// The arguments without the program name, `--dialog` first. Absent when they are not valid:
// an unknown option, an option without its value, a tone other than "warning" or "error", an
// option name that is not valid Unicode, or a missing --tone, --head, --foot or --yes.
std::optional<DialogSpec> parse_dialog_args(const std::vector<OsPath>& args);

// The whole command line that starts the dialog program with this spec: the program, then the
// arguments that parse_dialog_args reads back, `--dialog` first. It never holds more than the
// system takes (system_command_line_units, its NUL included): the body lines are kept whole,
// in order, while they fit, and one line "… and N more" stands for the rest; the head, the
// foot and the labels, which carry the totals, stay whole unless they alone cannot fit.
WideString dialog_command_line(std::wstring_view program, const DialogSpec& spec);

// The body line that stands for the lines a dialog's command line had no room for.
Text more_lines_line(std::size_t count);

}  // namespace vorn
