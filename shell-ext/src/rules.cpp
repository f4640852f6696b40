/*
 * Measuring and writing must agree: split_into_batches sizes lines with quoted_length, base_length
 * and path_length, while command_line writes them with append_quoted and the same switches, so a
 * change to the quoting has to be made in both quoted_length and append_quoted.
 */
#include "rules.h"

#include <algorithm>

namespace vorn::shell {

namespace {

// Counted once per line, in base_length, so path_length can be summed per path without it.
constexpr std::uint64_t line_end_units = 1;  // the terminating NUL
constexpr DWORD first_name_buffer = MAX_PATH;
constexpr DWORD last_name_buffer = 32'768;

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::uint64_t base_length(std::wstring_view exe_path) {
  return quoted_length(exe_path) + from_shell_switch.size() + line_end_units;
}

std::uint64_t path_length(const std::wstring& path) { return quoted_length(path) + mode_switch.size(); }

}  // namespace

std::string_view title_for_language(LANGID language) {
  return PRIMARYLANGID(language) == LANG_RUSSIAN ? title_russian : title_english;
}

std::wstring cli_exe_path(std::wstring_view module_path) {
  const auto separator = module_path.find_last_of(L"\\/");
  std::wstring exe{separator == std::wstring_view::npos ? std::wstring_view{} : module_path.substr(0, separator + 1)};
  exe += cli_file_name;
  return exe;
}

std::wstring icon_location(std::wstring_view exe_path) {
  std::wstring location;
  location.reserve(exe_path.size() + 3);
  for (std::size_t i = 0; i < exe_path.size(); ++i) {
    const wchar_t unit = exe_path[i];
    // A valid pair is copied whole and the index skips its low half.
    if (is_high_surrogate(unit) && i + 1 < exe_path.size() && is_low_surrogate(exe_path[i + 1])) {
      location += unit;
      location += exe_path[++i];
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      location += L'\uFFFD';
    } else {
      location += unit;
    }
  }
  location += L",-1";
  return location;
}

// Every unit counts once. A quote adds a backslash for itself plus one per backslash before it,
// and trailing backslashes are doubled before the closing quote: for a\" the count is 2 + 3 + 2 =
// 7, which is the length of "a\\\"" as append_quoted writes it.
std::uint64_t quoted_length(std::wstring_view text) {
  std::uint64_t length = 2;
  std::uint64_t backslashes = 0;
  for (const wchar_t unit : text) {
    length += 1;
    if (unit == L'\\') {
      ++backslashes;
    } else {
      if (unit == L'"') length += backslashes + 1;
      backslashes = 0;
    }
  }
  return length + backslashes;
}

void append_quoted(std::wstring& line, std::wstring_view text) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t unit : text) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes wait until the next unit shows whether they precede a quote.
    line.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    line += unit;
    backslashes = 0;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::vector<Batch> split_into_batches(std::wstring_view exe_path, std::span<const std::wstring> paths) {
  std::vector<Batch> batches;
  if (paths.empty()) return batches;
  const std::uint64_t base = base_length(exe_path);
  std::uint64_t total = base;
  batches.push_back({0, 0});
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::uint64_t added = path_length(paths[i]);
    total += added;
    // The count check lets a first path join its batch even when it alone exceeds the limit, so no
    // batch is ever empty.
    if (batches.back().count > 0 && total > command_line_limit) {
      batches.push_back({i, 0});
      // The new batch starts with just the fixed part and the path that overflowed.
      total = base + added;
    }
    ++batches.back().count;
  }
  return batches;
}

std::wstring command_line(std::wstring_view exe_path, std::span<const std::wstring> paths) {
  std::uint64_t length = base_length(exe_path);
  for (const auto& path : paths) length += path_length(path);
  std::wstring line;
  line.reserve(length);
  append_quoted(line, exe_path);
  line += from_shell_switch;
  for (const auto& path : paths) {
    line += mode_switch;
    append_quoted(line, path);
  }
  return line;
}

std::optional<std::wstring> read_module_name(const ModuleNameReader& read) {
  // The length runs 260, 520, …, 16,640, then is capped at 32,768. A result equal to the length
  // means the name was cut, so at the cap that gives up.
  for (DWORD length = first_name_buffer;; length = std::min(2 * length, last_name_buffer)) {
    std::wstring buffer(length, L'\0');
    const DWORD written = read(buffer.data(), length);
    if (written == 0) return std::nullopt;
    if (written < length) {
      buffer.resize(written);
      return buffer;
    }
    if (length == last_name_buffer) return std::nullopt;
  }
}

}  // namespace vorn::shell
