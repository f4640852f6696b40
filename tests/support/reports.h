// Small removal reports and the runtime's own split of a command line, for the tests of the
// texts and lines made from reports.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/base/records.h"

namespace vorn::test {

// Russian for the scope of one test, English again after it.
struct Russian {
  Russian() { set_language(UiLanguage::Russian); }
  ~Russian() { set_language(UiLanguage::English); }
};

inline TargetReport result(Text path, RemovalMethod method, Tally tally, bool dry_run = false) {
  TargetReport r;
  r.path = path;
  r.display = text_to_wide(path);
  r.method = method;
  r.tally = tally;
  r.dry_run = dry_run;
  return r;
}

inline RemoveFailure failure(Text path, std::uint32_t code) { return RemoveFailure{path, "message " + path, {}, code}; }

// The arguments that CommandLineToArgvW finds in the line, as the started program's runtime would.
inline std::vector<std::wstring> split_like_the_runtime(const std::wstring& command_line) {
  int count = 0;
  LocalMemory<LPWSTR> argv(CommandLineToArgvW((L"vorn.exe " + command_line).c_str(), &count));
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

}  // namespace vorn::test
