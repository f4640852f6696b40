// The program's console: lines out, one answer in. Output is UTF-8 when standard output is a
// pipe or a file and wide-character console output on a console, so Russian survives both.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "engine/base/text.h"

namespace vorn::cli {

class Console {
 public:
  // The process's own standard handles.
  Console();
  // Given handles, for tests; either may be invalid.
  Console(HANDLE out, HANDLE in);

  void line(std::string_view text);
  // Text that the answer follows on the same line.
  void prompt(std::string_view text);
  // Rewrites the current line in place; only on a console, where a person watches.
  void progress(std::string_view text);
  // Ends a progress line so that the next line starts afresh.
  void end_progress();

  bool output_is_console() const { return out_is_console_; }
  bool input_is_console() const { return in_is_console_; }
  // Can someone answer here? A console, or input that a pipe or file gives.
  bool has_input() const { return in_ != nullptr && in_ != INVALID_HANDLE_VALUE; }

  // One line of input without its line end; absent at the end of input.
  std::optional<Text> read_line();

 private:
  void write(std::string_view text);
  HANDLE out_;
  HANDLE in_;
  bool out_is_console_;
  bool in_is_console_;
  bool progress_shown_ = false;
};

// "y" or "yes" in English, "д" or "да" in Russian, in any letter case, blanks around allowed.
bool is_yes(std::string_view answer);

}  // namespace vorn::cli
