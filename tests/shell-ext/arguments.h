// The arguments a program reads back from its command line, as CommandLineToArgvW splits it.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace vorn::shell::testing {

inline std::vector<std::wstring> arguments_of(const std::wstring& line) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv{CommandLineToArgvW(line.c_str(), &count), &LocalFree};
  if (!argv) return {};
  return {argv.get(), argv.get() + count};
}

}  // namespace vorn::shell::testing
