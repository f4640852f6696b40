// The storage writer helper (vorn-storage-writer.exe beside the test program) as the tests
// start it: processes that save into one storage file beside the test's own, or that hold the
// file's lock as a window stuck in its save would.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "engine/base/owned.h"
#include "support/scratch.h"
#include "support/window_helper_process.h"

namespace vorn::testing {

// Starts the writer helper beside the test program; it waits for the start event.
inline KernelHandle start_writer(const std::filesystem::path& file, const wchar_t* key, int steps, const wchar_t* mode,
                                 const std::wstring& start_event) {
  return vorn::test::start_quiet_process(L"\"" + vorn::test::program_folder() + L"\\vorn-storage-writer.exe\" \"" +
                                         file.wstring() + L"\" " + key + L" " + std::to_wstring(steps) + L" " + mode +
                                         L" " + start_event);
}

// The writer's exit code once it ended; it is ended when it does not end in time.
inline DWORD exit_code_of(const KernelHandle& process) {
  if (WaitForSingleObject(process.get(), 120'000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1000);
    WaitForSingleObject(process.get(), 5'000);
    return 1000;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// Another process that holds the file's lock, as a window stuck in its save: it holds the lock
// from the moment start returns until `ms` later.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& file, int ms) {
    const std::wstring name = L"vorn-storage-held-" + std::to_wstring(GetCurrentProcessId());
    held_.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    process_ = start_writer(file, L"-", ms, L"holding", name);
  }
  bool holds() const { return process_ && WaitForSingleObject(held_.get(), 30'000) == WAIT_OBJECT_0; }
  DWORD exit_code() const { return exit_code_of(process_); }

 private:
  KernelHandle held_;
  KernelHandle process_;
};

}  // namespace vorn::testing
