// The program's console: the report on the standard output, the question and the progress on
// the console itself, one answer in. A report that goes to a pipe or a file is written in the
// console's output code page (UTF-8 when there is no console), so that cmd and PowerShell show
// it right; the console itself gets wide characters, so Russian survives both.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "engine/base/owned.h"
#include "engine/base/text.h"

namespace vorn::cli {

class Console {
 public:
  // The process's own handles: the report on the standard output; the question and the
  // progress on the console even when the standard output is redirected (on the standard
  // error when the process has no console at all).
  Console();
  // Given handles, for tests and for the usage error; either may be invalid. The question
  // goes where the report goes, in the system's code page for redirected text.
  Console(HANDLE out, HANDLE in);
  // Given handles for the report, the answer and the question, and the code page of text that
  // goes to a pipe or a file (CP_UTF8 for UTF-8).
  Console(HANDLE out, HANDLE in, HANDLE screen, UINT code_page);

  // A line of the report.
  void line(std::string_view text);
  // A line of the question, before its prompt.
  void say(std::string_view text);
  // Text that the answer follows on the same line.
  void prompt(std::string_view text);
  // Rewrites the progress line in place; only on a console, where a person watches.
  void progress(std::string_view text);
  // Clears the progress line, so that the next line starts where it stood.
  void end_progress();

  bool output_is_console() const { return out_is_console_; }
  bool screen_is_console() const { return screen_is_console_; }
  bool input_is_console() const { return in_is_console_; }
  // Can someone answer here? A console, or input that a pipe or file gives.
  bool has_input() const { return in_ != nullptr && in_ != INVALID_HANDLE_VALUE; }

  // One line of input without its line end; absent at the end of input.
  std::optional<Text> read_line();

 private:
  void write(HANDLE to, bool to_console, std::string_view text);
  FileHandle own_screen_;  // the console opened when the standard output is redirected
  HANDLE out_;
  HANDLE in_;
  HANDLE screen_;
  bool out_is_console_;
  bool in_is_console_;
  bool screen_is_console_;
  UINT code_page_;
  std::size_t progress_shown_ = 0;  // the units of the progress line on the screen
};

// The code page of text that goes to a pipe or a file: the console's output code page, and
// UTF-8 (CP_UTF8) when the process has no console or that code page is UTF-8.
UINT redirected_code_page();

// "y" or "yes" in English, "д" or "да" in Russian, in any letter case, blanks around allowed.
bool is_yes(std::string_view answer);

}  // namespace vorn::cli
