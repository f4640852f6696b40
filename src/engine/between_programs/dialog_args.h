// The command line of `vorn-app --dialog`: a warning or error window with one or two buttons.
#pragma once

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

// The arguments that parse_dialog_args reads back as this spec, `--dialog` first.
std::vector<OsPath> dialog_arguments(const DialogSpec& spec);

}  // namespace vorn
