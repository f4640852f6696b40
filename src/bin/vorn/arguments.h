// The command lines vorn.exe takes: the hand-off from the GUI, the Explorer command's line,
// a person's console use, and the registration of the Explorer command.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "engine/base/language.h"
#include "engine/base/records.h"

namespace vorn::cli {

enum class Use : std::uint8_t { Console, Handoff, FromShell, RegisterShell, UnregisterShell, Help, Version };

struct Invocation {
  Use use = Use::Console;
  RemovalOptions options;  // the Recycle Bin, access repaired, no preview, unless an option says otherwise
  bool yes = false;
  std::optional<UiLanguage> language;
  std::vector<OsPath> paths;
};

// What is wrong with a command line, in the words the usage error prints, in the language of
// the moment it was read.
struct ArgumentError {
  Text why;
};

// The arguments without the program name. A wrong line changes nothing: the caller prints
// the reason and the usage text and ends with exit code 2.
std::expected<Invocation, ArgumentError> parse_arguments(const std::vector<OsPath>& args);

// The short usage text, in the language of this moment.
Text usage_text();

// What --version prints: the product and its version.
Text version_text();

}  // namespace vorn::cli
