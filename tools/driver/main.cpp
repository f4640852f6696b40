// vorn-driver [--lang en|ru] COMMAND ARGS...: sets the language, runs one engine call and
// prints JSON, one object per line.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "driver.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"

namespace {

// argv[0], the program itself, is skipped. If CommandLineToArgvW fails, argv is null and the list
// stays empty, which leads to the general usage.
std::vector<vorn::OsPath> command_line_arguments() {
  int count = 0;
  vorn::LocalMemory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<vorn::OsPath> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
  return args;
}

// Lookup takes the first match, so on a duplicate name the earlier group wins; usage lists
// commands in this order too.
std::vector<vorn::driver::Command> all_commands() {
  auto commands = vorn::driver::basic_commands();
  for (auto& c : vorn::driver::scan_commands()) commands.push_back(c);
  for (auto& c : vorn::driver::window_commands()) commands.push_back(c);
  for (auto& c : vorn::driver::remove_commands()) commands.push_back(c);
  return commands;
}

int general_usage(const std::vector<vorn::driver::Command>& commands) {
  std::fprintf(stderr, "usage: vorn-driver [--lang en|ru] COMMAND ARGS...\ncommands:\n");
  for (const auto& c : commands) std::fprintf(stderr, "  %s\n", c.usage);
  return 2;
}

}  // namespace

int wmain() {
  // Binary mode keeps each "\n" from being written as CRLF.
  _setmode(_fileno(stdout), _O_BINARY);
  const auto commands = all_commands();
  auto args = command_line_arguments();

  size_t next = 0;
  // --lang is honoured only before the command name.
  if (next < args.size() && args[next] == L"--lang") {
    if (next + 1 >= args.size()) return general_usage(commands);
    const auto& code = args[next + 1];
    if (code == L"en")
      vorn::set_language(vorn::UiLanguage::English);
    else if (code == L"ru")
      vorn::set_language(vorn::UiLanguage::Russian);
    else
      return general_usage(commands);
    next += 2;
  }
  if (next >= args.size()) return general_usage(commands);

  // The name is turned into UTF-8 to compare with the char names of the commands.
  const auto name = vorn::wide_to_text(args[next]);
  const vorn::driver::Args rest(args.begin() + static_cast<std::ptrdiff_t>(next) + 1, args.end());
  for (const auto& c : commands)
    if (name == c.name) return c.run(rest);
  // An unknown command name prints the full command list and exits with 2.
  return general_usage(commands);
}
