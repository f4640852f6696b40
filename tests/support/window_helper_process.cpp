#include "window_helper_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "scratch.h"

namespace vorn::test {

namespace {

HANDLE open_nul() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                     0, nullptr);
}

}  // namespace

WindowHelper::WindowHelper(int windows, std::wstring_view held_file, std::wstring_view program) {
  static std::atomic<int> started{0};
  const std::wstring event_name = L"vorn-window-helper-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(started.fetch_add(1));
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  const std::wstring exe = program.empty() ? program_folder() + L"\\vorn-window-helper.exe" : std::wstring(program);
  std::wstring command = L"\"" + exe + L"\" " + std::to_wstring(windows) + L" " + event_name;
  if (!held_file.empty()) command += L" \"" + std::wstring(held_file) + L"\"";
  // The helper can outlive a failed test; it must not hold the test's output open meanwhile.
  HANDLE nul = open_nul();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  const BOOL created =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &process_);
  CloseHandle(nul);
  if (!created) {
    ADD_FAILURE() << "cannot start the helper, error " << GetLastError();
  } else {
    const HANDLE waits[] = {ready, process_.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 20'000), WAIT_OBJECT_0) << "the helper did not get ready";
  }
  CloseHandle(ready);
}

WindowHelper::~WindowHelper() {
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5'000);
  }
  if (process_.hProcess) CloseHandle(process_.hProcess);
  if (process_.hThread) CloseHandle(process_.hThread);
}

bool WindowHelper::running() const {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool WindowHelper::ends_within(DWORD ms) const { return WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0; }

}  // namespace vorn::test
