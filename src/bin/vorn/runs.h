// The three ways vorn.exe removes: the hand-off from the GUI (confirmed already), the Explorer
// command's line (asks with the GUI's message dialog) and a person's console use.
#pragma once

#include <windows.h>

#include <expected>
#include <vector>

#include "arguments.h"
#include "console.h"
#include "engine/base/owned.h"
#include "engine/base/records.h"
#include "engine/between_programs/dialog_args.h"

namespace vorn::cli {

// What a dialog answered: vorn-app's exit codes, 0 yes, 1 no; 2 when none could be shown.
enum class Answer : std::uint8_t { Yes, No, NoDialog };

// What the runs ask of the system, replaceable by tests: Wine counts every process as
// elevated and never shows the consent prompt, and a test reads a dialog's command line as
// the dialog program would.
struct SystemApi {
  Answer (*run_dialog)(const OsPath& program, WideString command_line);
  bool (*is_elevated)();
  std::expected<KernelHandle, DWORD> (*start_as_administrator)(const OsPath& program, const WideString& parameters);
};
SystemApi& system_api();

// The dialog of the spec, shown by `vorn-app.exe --dialog` beside this program and waited for;
// its command line is never longer than the system takes.
Answer show_dialog(const DialogSpec& spec);

// Starts the dialog program with the command line, lets it take the foreground (the question
// must not open behind Explorer) and waits for its answer.
Answer run_dialog_program(const OsPath& program, WideString command_line);

// The dialog program's exit code as an answer: 0 yes, 1 no, any other code (a crash among
// them) no answer at all.
Answer answer_of_exit_code(DWORD code);

// The language of the run: the one asked for, else the one the GUI saved, else the user's
// display language.
void choose_language(std::optional<UiLanguage> asked);

// What Ctrl+C, Ctrl+Break and the closing of the console do: ask the removal at hand to stop
// between two objects, waiting for its report when the console closes (true: handled), or,
// while nothing is being removed, nothing (false: the system's own ending, which changes
// nothing on disk).
bool console_event(DWORD event);

// Each returns the exit code: 0 when everything asked went (or a preview found nothing
// wrong), 1 for a failure, a refusal or a "no".
int run_handoff(const Invocation& inv, Console& console);
int run_from_shell(const Invocation& inv, Console& console);
int run_console(const Invocation& inv, Console& console);

// Hands the targets that failed for lack of rights to an elevated copy of this program, once,
// when this process is not elevated: the exit code of the copies (1 when one failed), or
// absent when nothing was handed off (the user refused at the consent prompt).
std::optional<int> hand_off_rights_failures(const RemovalReport& report, const RemovalOptions& options,
                                            std::vector<OsPath>& handed);
// Hands these paths to elevated copies with the options, whatever this process is; the paths
// taken are added to `handed`.
std::optional<int> hand_off_paths(const std::vector<OsPath>& paths, const RemovalOptions& options,
                                  std::vector<OsPath>& handed);

}  // namespace vorn::cli
