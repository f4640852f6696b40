#include "console.h"

#include <string>

#include "engine/base/language.h"

namespace vorn::cli {

namespace {

bool is_console(HANDLE h) {
  DWORD mode = 0;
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

Console::Console() : Console(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_INPUT_HANDLE)) {}

Console::Console(HANDLE out, HANDLE in)
    : out_(out), in_(in), out_is_console_(is_console(out)), in_is_console_(is_console(in)) {}

void Console::write(std::string_view text) {
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) return;
  if (out_is_console_) {
    const WideString wide = text_to_wide(text);
    DWORD written = 0;
    WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Console::line(std::string_view text) {
  end_progress();
  write(Text(text) + "\r\n");
}

void Console::prompt(std::string_view text) {
  end_progress();
  write(text);
}

void Console::progress(std::string_view text) {
  if (!out_is_console_) return;
  Text shown(1, '\r');
  shown += text;
  write(shown);
  progress_shown_ = true;
}

void Console::end_progress() {
  if (!progress_shown_) return;
  progress_shown_ = false;
  write("\r\n");
}

std::optional<Text> Console::read_line() {
  if (!has_input()) return std::nullopt;
  if (in_is_console_) {
    std::wstring got;
    wchar_t unit = 0;
    DWORD read = 0;
    while (ReadConsoleW(in_, &unit, 1, &read, nullptr) && read == 1) {
      if (unit == L'\n') return wide_to_text(got);
      if (unit != L'\r') got += unit;
    }
    return got.empty() ? std::nullopt : std::optional<Text>(wide_to_text(got));
  }
  Text got;
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(in_, &byte, 1, &read, nullptr) && read == 1) {
    if (byte == '\n') return got;
    if (byte != '\r') got += byte;
  }
  return got.empty() ? std::nullopt : std::optional<Text>(got);
}

bool is_yes(std::string_view answer) {
  const std::wstring word = lower(std::wstring(trim(text_to_wide(answer))));
  if (current_language() == UiLanguage::Russian) return word == L"\u0434" || word == L"\u0434\u0430";
  return word == L"y" || word == L"yes";
}

}  // namespace vorn::cli
