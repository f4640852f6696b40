/*
 * Writes to and reads from the console or redirected handles. Result lines go to out_. Messages,
 * prompts and progress go to screen_, which stays the console even when standard output is
 * redirected. Console handles take UTF-16 through WriteConsoleW; other handles take UTF-8 bytes,
 * or bytes converted to the output code page. A progress line is overwritten in place and cleared
 * before any other write, so line, say and prompt call end_progress first.
 */
#include "console.h"

#include <algorithm>
#include <string>

#include "engine/base/language.h"

namespace vorn::cli {

namespace {

bool is_console(HANDLE h) {
  DWORD mode = 0;
  // A handle counts as a console only when GetConsoleMode succeeds on it, so files and pipes count
  // as redirected.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::wstring lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring_view trim(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r' || s.back() == L'\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

UINT redirected_code_page() {
  const UINT code_page = GetConsoleOutputCP();
  // GetConsoleOutputCP gives 0 when the process has no console; UTF-8 is used then.
  return code_page == 0 ? CP_UTF8 : code_page;
}

namespace {

// The console of the process when the standard output goes elsewhere; none when it has none.
FileHandle open_console_output() {
  FileHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  // CONOUT$ reaches the console by name even when standard output is a file. When it cannot be
  // opened, or is not a console, an empty handle is returned.
  return console && is_console(console.get()) ? std::move(console) : FileHandle();
}

}  // namespace

Console::Console() : Console(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE)) {
  // When standard output is the console, the delegated constructor has already made it the screen.
  // Otherwise messages go to CONOUT$, or to standard error when there is no console.
  if (out_is_console_) return;
  own_screen_ = open_console_output();
  screen_ = own_screen_ ? own_screen_.get() : GetStdHandle(STD_ERROR_HANDLE);
  screen_is_console_ = is_console(screen_);
}

Console::Console(HANDLE out, HANDLE in) : Console(out, in, out, redirected_code_page()) {}

Console::Console(HANDLE out, HANDLE in, HANDLE screen, UINT code_page)
    : out_(out),
      in_(in),
      screen_(screen),
      out_is_console_(is_console(out)),
      in_is_console_(is_console(in)),
      screen_is_console_(is_console(screen)),
      code_page_(code_page) {}

void Console::write(HANDLE to, bool to_console, std::string_view text) {
  if (to == nullptr || to == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD written = 0;
  if (to_console) {
    const WideString wide = text_to_wide(text);
    WriteConsoleW(to, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // UTF-8 text is written as it is. Other code pages go through UTF-16, with a first
  // WideCharToMultiByte call that only sizes the buffer.
  if (code_page_ == CP_UTF8) {
    WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const WideString wide = text_to_wide(text);
  const int size = WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  // A failed conversion returns 0, which leaves an empty buffer and writes nothing.
  std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0)
    WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr, nullptr);
  WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Console::line(std::string_view text) {
  end_progress();
  write(out_, out_is_console_, Text(text) + "\r\n");
}

void Console::say(std::string_view text) {
  end_progress();
  write(screen_, screen_is_console_, Text(text) + "\r\n");
}

void Console::prompt(std::string_view text) {
  end_progress();
  write(screen_, screen_is_console_, text);
}

void Console::progress(std::string_view text) {
  if (!screen_is_console_) return;
  // The width is counted in UTF-16 units, the same measure end_progress uses to blank the line.
  const std::size_t units = text_to_wide(text).size();
  Text shown(1, '\r');
  shown += text;
  // A shorter line covers what the longer one before it left.
  if (units < progress_shown_) shown += Text(progress_shown_ - units, ' ') + "\r" + Text(text);
  // For example, after a 10-unit line, a 6-unit one writes \r, the text, 4 spaces, \r and the text
  // again, leaving the cursor after it.
  write(screen_, true, shown);
  progress_shown_ = units;
}

void Console::end_progress() {
  if (progress_shown_ == 0) return;
  // Spaces cover the whole last progress line, and a closing \r sends the next write to column 0
  // on a blank line.
  write(screen_, true, "\r" + Text(progress_shown_, ' ') + "\r");
  progress_shown_ = 0;
}

std::optional<Text> Console::read_line() {
  if (!has_input()) return std::nullopt;
  if (in_is_console_) {
    std::wstring got;
    wchar_t unit = 0;
    DWORD read = 0;
    // Reads one UTF-16 unit at a time, so nothing past the newline is taken from the input. \r is
    // dropped, so CRLF and LF lines read alike.
    while (ReadConsoleW(in_, &unit, 1, &read, nullptr) && read == 1) {
      if (unit == L'\n') return wide_to_text(got);
      if (unit != L'\r') got += unit;
    }
    // At the end of input a last line without a newline is still returned; an empty one means no
    // more input.
    return got.empty() ? std::nullopt : std::optional<Text>(wide_to_text(got));
  }
  Text got;
  char byte = 0;
  DWORD read = 0;
  // Redirected input is read byte by byte and returned with no code-page conversion.
  while (ReadFile(in_, &byte, 1, &read, nullptr) && read == 1) {
    if (byte == '\n') return got;
    if (byte != '\r') got += byte;
  }
  return got.empty() ? std::nullopt : std::optional<Text>(got);
}

bool is_yes(std::string_view answer) {
  // The answer is trimmed and lower-cased first, so " Yes " counts. In Russian the one-letter and
  // two-letter words are accepted.
  const std::wstring word = lower(std::wstring(trim(text_to_wide(answer))));
  if (current_language() == UiLanguage::Russian) return word == L"\u0434" || word == L"\u0434\u0430";
  return word == L"y" || word == L"yes";
}

}  // namespace vorn::cli
