// The pure rules of the Explorer command: how it names itself, where it finds vorn.exe, and
// how it turns a selection into command lines. No COM and no process here, so tests call
// every rule directly.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// Texts are UTF-8 here and become UTF-16 only when handed to Explorer.
inline constexpr std::string_view title_english = "Delete with VORN";
inline constexpr std::string_view title_russian = "Удалить с помощью VORN";
inline constexpr std::string_view tool_tip = "Remove with VORN";

inline constexpr std::wstring_view cli_file_name = L"vorn.exe";
inline constexpr std::wstring_view from_shell_switch = L" --from-shell";
inline constexpr std::wstring_view mode_switch = L" --mode ";
// One command line may hold this many UTF-16 units, its terminating NUL included; a single
// path longer than that still gets a line of its own.
inline constexpr std::uint64_t command_line_limit = 30'000;
// What Windows starts at most, the NUL included: a longer line, of one path beyond every
// limit, is never started (Windows would refuse it; Wine would start it cut).
inline constexpr std::uint64_t system_command_line_limit = 32'767;

// The title for a user interface language: Russian for every Russian locale (the primary
// language in the low 10 bits), English for every other language.
std::string_view title_for_language(LANGID language);

// The module path with its last component replaced by vorn.exe.
std::wstring cli_exe_path(std::wstring_view module_path);

// Where Explorer takes the command's icon from: the path, a comma and -1. Unpaired surrogates
// of the path become U+FFFD, as they would in any text.
std::wstring icon_location(std::wstring_view exe_path);

// The length in UTF-16 units of the text in the quoted form append_quoted writes.
std::uint64_t quoted_length(std::wstring_view text);

// Appends the text in double quotes, escaped so that CommandLineToArgvW and the C runtime give
// it back unchanged: backslashes before a quote or the closing quote are doubled, quotes get
// a backslash.
void append_quoted(std::wstring& line, std::wstring_view text);

// A run of consecutive paths that share one command line.
struct Batch {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const Batch&) const = default;
};

// Splits the paths, in order, so that each command line stays within command_line_limit; a
// batch is closed only before a path that would take it over the limit, and never empty.
std::vector<Batch> split_into_batches(std::wstring_view exe_path, std::span<const std::wstring> paths);

// The command line for one batch: the quoted vorn.exe, --from-shell, then --mode and the
// quoted path for each path.
std::wstring command_line(std::wstring_view exe_path, std::span<const std::wstring> paths);

// Reads a module's file name into a buffer of 260 units, doubling it (to at most 32,768) for
// as long as the name comes back cut. read behaves as GetModuleFileNameW: it fills the buffer
// and answers the units written, or the buffer length when the name did not fit, or 0.
using ModuleNameReader = std::function<DWORD(wchar_t* buffer, DWORD length)>;
std::optional<std::wstring> read_module_name(const ModuleNameReader& read);

}  // namespace vorn::shell
