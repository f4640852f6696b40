// The Explorer line's system calls replaced for a test: each dialog read back from the command
// line that would start it, answered from a list; the elevation and the elevated start as the
// test sets them; the invocations the tests build.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/dialog_args.h"
#include "engine/between_programs/saved_language.h"
#include "joining.h"
#include "runs.h"
#include "support/scratch.h"
#include "support/window_helper_process.h"

namespace vorn::test {

using cli::Answer;
using cli::Console;
using cli::Invocation;

struct Recorded {
  std::vector<DialogSpec> dialogs;
  std::vector<std::size_t> line_units;  // of each dialog's command line, its NUL included
  std::deque<Answer> answers;
  std::vector<std::pair<OsPath, WideString>> starts;
  DWORD start_error = 0;
  // What a started copy is, when the test gives one: a process of its own that it waits for.
  std::function<KernelHandle()> started_copy;
  bool elevated = true;
};
inline Recorded* recorded = nullptr;

// The dialog a command line asks for, read as the dialog program reads it.
inline std::optional<DialogSpec> dialog_of(const WideString& line) {
  int count = 0;
  LocalMemory<LPWSTR> argv(CommandLineToArgvW(line.c_str(), &count));
  std::vector<OsPath> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
  return parse_dialog_args(args);
}

// Puts the system's calls back when the test ends. The language is the one the window saved,
// English unless the test saves another, whatever the display language of the machine. Each
// dialog is read back from the command line that would start it, which Windows takes only
// within its limit. Copies that join take a moment only: a test of joining gives them longer.
class ReplacedSystem {
 public:
  ReplacedSystem() : saved_(cli::system_api()), saved_join_(cli::join_api()) {
    EXPECT_TRUE(save_language(UiLanguage::English));
    recorded = &r;
    cli::join_api().quiet = std::chrono::milliseconds(50);
    cli::system_api().run_dialog = [](const OsPath&, WideString line) {
      EXPECT_LE(line.size() + 1, system_command_line_units) << "a line Windows would not start";
      recorded->line_units.push_back(line.size() + 1);
      const auto spec = dialog_of(line);
      EXPECT_TRUE(spec) << "a line the dialog cannot read";
      if (spec) recorded->dialogs.push_back(*spec);
      if (recorded->answers.empty()) return Answer::NoDialog;
      const Answer a = recorded->answers.front();
      recorded->answers.pop_front();
      return a;
    };
    cli::system_api().is_elevated = [] { return recorded->elevated; };
    cli::system_api().start_as_administrator = [](const OsPath& program,
                                             const WideString& parameters) -> std::expected<KernelHandle, DWORD> {
      recorded->starts.emplace_back(program, parameters);
      if (recorded->start_error != 0) return std::unexpected(recorded->start_error);
      return recorded->started_copy ? recorded->started_copy() : KernelHandle{};
    };
  }
  ~ReplacedSystem() {
    cli::system_api() = saved_;
    cli::join_api() = saved_join_;
    recorded = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key);
    set_language(UiLanguage::English);
  }
  Recorded r;

 private:
  cli::SystemApi saved_;
  cli::JoinApi saved_join_;
};

// A copy of vorn.exe beside this test that ends with its own exit code: 2 (`code` not 0, a
// wrong command line) or 0 (its help).
inline KernelHandle copy_ending_with(int code) {
  const std::wstring line = L"\"" + program_folder() + L"\\vorn.exe\" " + (code == 0 ? L"--help" : L"--frobnicate");
  return start_quiet_process(line);
}

inline Invocation from_shell(std::vector<OsPath> paths) {
  Invocation inv;
  inv.use = cli::Use::FromShell;
  inv.paths = std::move(paths);
  return inv;
}

// The line the window's hand-off gives: confirmed, in English, with the options set here.
inline Invocation handoff(std::vector<OsPath> paths, void (*set)(RemovalOptions&)) {
  Invocation inv;
  inv.use = cli::Use::Handoff;
  inv.yes = true;
  inv.language = UiLanguage::English;
  set(inv.options);
  inv.paths = std::move(paths);
  return inv;
}

inline Console quiet() { return Console(nullptr, nullptr); }

}  // namespace vorn::test
