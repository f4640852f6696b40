/*
 * Parses numeric arguments, prints JSON values one per line on standard output, and reports usage
 * errors with exit code 2, which the command files rely on.
 */
#include <cstdio>
#include <cwchar>

#include "driver.h"

namespace vorn::driver {

std::optional<std::uint64_t> parse_number(const OsPath& arg) {
  if (arg.empty()) return std::nullopt;
  // The length check makes "0x" alone parse as decimal: wcstoull stops at 'x' after "0", and the
  // trailing check rejects it.
  const bool hex = arg.size() > 2 && arg[0] == L'0' && (arg[1] == L'x' || arg[1] == L'X');
  const wchar_t* start = arg.c_str() + (hex ? 2 : 0);
  // wcstoull would accept a sign or leading spaces, and "-1" would wrap to 18446744073709551615,
  // so these are refused first.
  if (*start == L'-' || *start == L'+' || *start == L' ') return std::nullopt;
  wchar_t* end = nullptr;
  // errno is cleared so an overflow such as "18446744073709551616" shows as ERANGE.
  errno = 0;
  const unsigned long long n = std::wcstoull(start, &end, hex ? 16 : 10);
  // No digits at all, or leftover characters such as "12k", reject the whole argument.
  if (errno != 0 || end == start || *end != L'\0') return std::nullopt;
  return n;
}

void print(const nlohmann::ordered_json& value) {
  // Compact output, with invalid UTF-8 replaced instead of throwing, and one newline per object;
  // the flush lets a reading script see each line at once.
  const std::string line = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int usage_error(const char* usage) {
  std::fprintf(stderr, "usage: vorn-driver [--lang en|ru] %s\n", usage);
  return 2;
}

nlohmann::ordered_json pair_json(const PathPair& pair) {
  return {{"long_path", text(pair.long_path)}, {"display_path", text(pair.display_path)}};
}

}  // namespace vorn::driver
