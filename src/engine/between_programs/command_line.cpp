// Command lines that one VORN program writes for another and the other reads: quoting as the
// system parses it, the removal options, the hand-off lines to an elevated vorn.exe, and the
// programs found beside this one.
#include "engine/between_programs/command_line.h"

#include "engine/base/executable_path.h"
#include "engine/base/language.h"

namespace vorn {

void append_argument(WideString& out, std::wstring_view arg) {
  const bool plain = !arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos;
  if (plain) {
    out += arg;
    return;
  }
  out += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
}

std::optional<OsPath> path_beside_program(std::wstring_view name) {
  const auto program = executable_path();
  if (!program) return std::nullopt;
  const size_t cut = program->find_last_of(L"\\/");
  return (cut == OsPath::npos ? OsPath() : program->substr(0, cut + 1)) + OsPath(name);
}

WideString join_command_line(const std::vector<OsPath>& arguments) {
  WideString line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += L' ';
    append_argument(line, arguments[i]);
  }
  return line;
}

bool apply_removal_option(std::wstring_view arg, RemovalOptions& options) {
  if (arg == L"--permanent")
    options.permanent = true;
  else if (arg == L"--reboot")
    options.reboot = true;
  else if (arg == L"--permanent-on-bin-failure")
    options.permanent_on_bin_failure = true;
  else if (arg == L"--close-locks")
    options.close_locks = true;
  else if (arg == L"--keep-owners")
    options.repair_access = false;
  else
    return false;
  return true;
}

std::vector<OsPath> handoff_arguments(const RemovalOptions& options, const std::vector<OsPath>& paths) {
  std::vector<OsPath> args{L"--elevated", L"--yes"};
  if (options.permanent) args.push_back(L"--permanent");
  if (options.reboot) args.push_back(L"--reboot");
  if (options.permanent_on_bin_failure) args.push_back(L"--permanent-on-bin-failure");
  if (options.close_locks) args.push_back(L"--close-locks");
  if (!options.repair_access) args.push_back(L"--keep-owners");
  args.push_back(L"--lang");
  args.push_back(current_language() == UiLanguage::Russian ? L"ru" : L"en");
  args.push_back(L"--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

std::vector<HandoffLine> handoff_command_lines(std::wstring_view program, const RemovalOptions& options,
                                               const std::vector<OsPath>& paths) {
  const WideString leading = join_command_line(handoff_arguments(options, {}));
  // The quotes around the program's path, the space after it and the NUL at the end.
  const std::size_t base = program.size() + 2 + 1 + leading.size() + 1;
  std::vector<HandoffLine> lines;
  std::size_t length = 0;
  for (const auto& path : paths) {
    WideString piece(1, L' ');
    append_argument(piece, path);
    // Every line holds at least one path, so a path too long to share one goes alone.
    if (lines.empty() || length + piece.size() > command_line_limit) {
      lines.push_back({leading, 0});
      length = base;
    }
    lines.back().parameters += piece;
    ++lines.back().path_count;
    length += piece.size();
  }
  return lines;
}

}  // namespace vorn
