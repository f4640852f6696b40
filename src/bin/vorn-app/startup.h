// Start-up of vorn-app: the command line, the handler for unrecoverable internal failures and
// the error boxes.
#pragma once

#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "engine/base/text.h"

namespace vorn::app {

// Splits a command line by the rules of the Microsoft C runtime and drops the program name:
// whitespace separates arguments, double quotes group, 2n backslashes before a quote give n
// and the quote groups, 2n+1 give n and a literal quote, a doubled quote inside quotes is a
// literal quote; the program name runs to the first space or tab outside quotes.
std::vector<OsPath> split_command_line(std::wstring_view line);

// MessageBoxW with no owner, the body, the caption and MB_ICONERROR; waits for the user.
void show_error_box(std::string_view caption, std::string_view body);

// "{file}:{line}:{column}" and, with a message, ":\n{message}".
Text describe_failure(const std::source_location& where, std::optional<std::string_view> message);
// The body of the internal-error box in the language of this moment.
Text internal_error_body(std::string_view description);

// Shows the internal-error box; its caller then ends the process.
void show_internal_error(std::string_view description);

// Makes show_internal_error the handler of every unrecoverable failure of the process:
// std::terminate, a structured exception no one handled, and fatal() below.
void install_failure_handler();

// An internal failure that cannot be handled: the box, then fail-fast termination with no
// unwinding and no clean-up.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// The two texts of the box shown when the main window cannot be opened.
Text window_failure_caption();
Text window_failure_body(std::string_view description);

}  // namespace vorn::app
