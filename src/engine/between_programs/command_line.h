// Command lines that one VORN program gives another: the hand-off of targets to `vorn.exe`
// with administrator rights, split so that no line exceeds what the system takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/records.h"

namespace vorn {

// The file of this name in the folder of the running program: the programs of the product
// find each other there. Absent when the running program's path cannot be had.
std::optional<OsPath> path_beside_program(std::wstring_view name);

// Joined so that the Microsoft C runtime splits them back unchanged: an argument is quoted
// when it is empty or holds a space, a tab or a double quote.
WideString join_command_line(const std::vector<OsPath>& arguments);
// Appends one argument as join_command_line writes it, without a separator before it.
void append_argument(WideString& line, std::wstring_view argument);

// The most a command line may hold for the system to start a program with it: 32,767 UTF-16
// units, its terminating NUL included. A longer line is refused, and nothing starts.
inline constexpr std::size_t system_command_line_units = 32'767;

// Reads one of the options that handoff_arguments writes for the run options (--permanent,
// --reboot, --permanent-on-bin-failure, --close-locks, --keep-owners) into the options; false
// for any other argument.
bool apply_removal_option(std::wstring_view arg, RemovalOptions& options);

// The arguments for `vorn.exe`, in the language of this moment.
std::vector<OsPath> handoff_arguments(const RemovalOptions& options, const std::vector<OsPath>& paths);

// A command line the system is given stays far enough below its limit of 32,767 UTF-16 units.
inline constexpr std::size_t command_line_limit = 30'000;

// One start of the administrator CLI: its parameters and how many paths they carry.
struct HandoffLine {
  WideString parameters;
  std::size_t path_count = 0;
};

// The parameters of each start of the program: every one holds the leading arguments up to
// "--", then the paths follow in order, a start's line closed only before a path that would
// take it above command_line_limit. The line counted is the one the started program gets: its
// quoted path, a space, the parameters and the terminating NUL. A path too long to share a line
// goes alone.
std::vector<HandoffLine> handoff_command_lines(std::wstring_view program, const RemovalOptions& options,
                                               const std::vector<OsPath>& paths);

}  // namespace vorn
