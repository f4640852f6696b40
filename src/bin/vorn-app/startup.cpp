/*
 * Splits the Windows command line into arguments, and sends every unrecoverable failure (a C++
 * exception that reaches std::terminate, a structured exception no handler took, or a call to
 * fatal) to one error box, after which the process ends by fail-fast with no unwinding. Each error
 * text is built with format and carries an English and a Russian wording passed through tr.
 */
#include "startup.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "engine/base/language.h"

namespace vorn::app {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

[[noreturn]] void fail_fast() {
  // Ends the process at once with no handlers or destructors run; TerminateProcess follows only in
  // case the fail-fast call returns.
  RaiseFailFastException(nullptr, nullptr, 0);
  TerminateProcess(GetCurrentProcess(), 3);
  __builtin_unreachable();
}

void on_terminate() {
  Text message = "an exception left its thread";
  // With no exception in flight the plain message stays; rethrowing is the only way to reach
  // what() through an exception_ptr, and an exception not derived from std::exception also keeps
  // the plain message.
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = format("an exception left its thread: {}", e.what());
    } catch (...) {
    }
  }
  show_internal_error(message);
  fail_fast();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  // Both pointers are checked, so a missing record still yields a box, reading code 0 and a null
  // address.
  const auto* record = info ? info->ExceptionRecord : nullptr;
  char text[96];
  std::snprintf(text, sizeof text, "unhandled exception 0x%08lX at %p", record ? record->ExceptionCode : 0ul,
                record ? record->ExceptionAddress : nullptr);
  show_internal_error(text);
  fail_fast();
}

}  // namespace

std::vector<OsPath> split_command_line(std::wstring_view line) {
  std::size_t i = 0;
  bool quoted = false;
  // The program name is skipped by quotes alone, with no backslash rules: for "C:\my app\x.exe" -v
  // the scan stops at the blank after the closing quote, and only -v is returned.
  for (; i < line.size(); ++i) {
    if (line[i] == L'"') quoted = !quoted;
    else if (!quoted && is_blank(line[i])) break;
  }
  std::vector<OsPath> args;
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    OsPath arg;
    quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        // For a\\\"b the three backslashes before the quote give one backslash and a literal
        // quote, so the argument is a\"b; with two backslashes the quote would toggle quoting
        // instead.
        if (backslashes % 2 == 1) {
          arg.push_back(L'"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg.push_back(L'"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // Backslashes not followed by a quote are kept as written; at a blank outside quotes, or
        // at the end, nothing more is taken and the argument ends.
        arg.append(backslashes, L'\\');
        if (i < line.size() && (quoted || !is_blank(line[i]))) arg.push_back(line[i++]);
      }
    }
    // An argument is pushed even when empty, so "" on its own gives one empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

void show_error_box(std::string_view caption, std::string_view body) {
  const WideString wide_caption = text_to_wide(caption);
  const WideString wide_body = text_to_wide(body);
  MessageBoxW(nullptr, wide_body.c_str(), wide_caption.c_str(), MB_ICONERROR);
}

Text describe_failure(const std::source_location& where, std::optional<std::string_view> message) {
  Text text = format("{}:{}:{}", where.file_name(), where.line(), where.column());
  if (message) text += format(":\n{}", *message);
  return text;
}

Text internal_error_body(std::string_view description) {
  return format(tr("VORN could not continue.\n\n{}", "VORN не смог продолжить работу.\n\n{}"), description);
}

void show_internal_error(std::string_view description) {
  show_error_box(tr("VORN — internal error", "VORN — внутренняя ошибка"), internal_error_body(description));
}

void install_failure_handler() {
  std::set_terminate(on_terminate);
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

void fatal(std::string_view message, std::source_location where) {
  show_internal_error(describe_failure(where, message));
  fail_fast();
}

Text window_failure_caption() { return tr("VORN — could not open window", "VORN — не удалось открыть окно"); }

Text window_failure_body(std::string_view description) {
  return format(tr("{}\n\nThe GUI needs OpenGL 2.1+. The CLI (vorn.exe) does not require graphics.",
                   "{}\n\nОкну нужен OpenGL 2.1+. CLI (vorn.exe) не требует графики."),
                description);
}

}  // namespace vorn::app
