// vorn.exe: the product's command-line program. The GUI hands it targets that need
// administrator rights, the Explorer command hands it the chosen items, and a person can run
// it in a console.
#include <windows.h>

#include <vector>

#include "arguments.h"
#include "console.h"
#include "registration.h"
#include "runs.h"

using namespace vorn;
using namespace vorn::cli;

namespace {

int run(const Invocation& inv) {
  Console console;
  switch (inv.use) {
    case Use::Handoff: return run_handoff(inv, console);
    case Use::FromShell: return run_from_shell(inv, console);
    case Use::Console: return run_console(inv, console);
    case Use::RegisterShell: return run_register_shell();
    case Use::UnregisterShell: return run_unregister_shell();
    case Use::Help:
      console.line(usage_text());
      return 0;
    case Use::Version:
      console.line(version_text());
      return 0;
  }
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<OsPath> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The saved or the display language until the line names one: a wrong line and the
  // registration speak it.
  choose_language(std::nullopt);
  const auto inv = parse_arguments(args);
  if (!inv) {
    Console errors(GetStdHandle(STD_ERROR_HANDLE), nullptr);
    errors.line(format("vorn.exe: {}", inv.error().why));
    errors.line(usage_text());
    return 2;
  }
  return run(*inv);
}
