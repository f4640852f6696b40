/*
 * Starts helper programs without output and manages one helper as a WindowHelper. The constructor
 * makes a manual-reset event whose name is unique per process and per helper, and passes that name
 * on the command line. It then waits until the helper signals the event or exits. The destructor
 * terminates a helper that is still running. running and ends_within poll the process handle that
 * start_quiet_process returns.
 */
#include "window_helper_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "scratch.h"

namespace vorn::test {

namespace {

FileHandle open_nul() {
  // The handle is inheritable so the child can use it for its standard handles, since
  // CreateProcessW is told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return FileHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
}

}  // namespace

KernelHandle start_quiet_process(std::wstring command) {
  const FileHandle nul = open_nul();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si,
                      &started))
    return KernelHandle();
  // The thread handle is wrapped only so that it gets closed; the caller needs just the process.
  const KernelHandle thread(started.hThread);
  return KernelHandle(started.hProcess);
}

WindowHelper::WindowHelper(int windows, std::wstring_view held_file, std::wstring_view program,
                           CloseRequests close_requests) {
  // The counter, together with the pid, keeps event names apart between helpers of one test
  // program and between test programs that run at the same time.
  static std::atomic<int> started{0};
  const std::wstring event_name = L"vorn-window-helper-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(started.fetch_add(1));
  const KernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  const std::wstring exe = program.empty() ? program_folder() + L"\\vorn-window-helper.exe" : std::wstring(program);
  std::wstring command = L"\"" + exe + L"\" ";
  if (close_requests == CloseRequests::Ignored) command += L"--ignore-close ";
  command += std::to_wstring(windows) + L" " + event_name;
  if (!held_file.empty()) command += L" \"" + std::wstring(held_file) + L"\"";
  process_ = start_quiet_process(std::move(command));
  // When the start fails, pid_ stays 0 and running() is false, so the destructor does nothing.
  if (!process_) {
    ADD_FAILURE() << "cannot start the helper, error " << GetLastError();
    return;
  }
  pid_ = GetProcessId(process_.get());
  const HANDLE waits[] = {ready.get(), process_.get()};
  // Waiting on the process as well means a helper that exits before it is ready ends the wait at
  // once. That wait returns WAIT_OBJECT_0 + 1 and fails the expectation, instead of waiting the
  // full 20 seconds.
  EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 20'000), WAIT_OBJECT_0) << "the helper did not get ready";
}

WindowHelper::~WindowHelper() {
  if (running()) {
    TerminateProcess(process_.get(), 1);
    // Waits up to five seconds for the process to end before its handle is closed.
    WaitForSingleObject(process_.get(), 5'000);
  }
}

bool WindowHelper::running() const {
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// True only when the process ended within `ms`; a timeout gives false.
bool WindowHelper::ends_within(DWORD ms) const { return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }

}  // namespace vorn::test
