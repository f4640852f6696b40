// The lock-holder helper program (vorn-window-helper.exe beside the test program), started
// and waited for until it is ready; ended when its owner ends if it is still running.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "engine/base/owned.h"

namespace vorn::test {

// Starts a helper program detached, its standard handles on NUL: one that outlives a failed
// test must not hold the test's output open meanwhile. Its process, or none when it could not
// start (GetLastError says why).
KernelHandle start_quiet_process(std::wstring command);

// Whether the helper's windows close when asked to.
enum class CloseRequests { Obeyed, Ignored };

class WindowHelper {
 public:
  // `windows` top-level windows; when `held_file` is given, the helper holds that file open
  // without sharing its deletion until its windows are closed. `program` is a copy of the
  // helper under another name, when the test needs one.
  explicit WindowHelper(int windows, std::wstring_view held_file = {}, std::wstring_view program = {},
                        CloseRequests close_requests = CloseRequests::Obeyed);
  ~WindowHelper();
  WindowHelper(const WindowHelper&) = delete;
  WindowHelper& operator=(const WindowHelper&) = delete;

  DWORD pid() const { return pid_; }
  bool running() const;
  bool ends_within(DWORD ms) const;

 private:
  KernelHandle process_;
  DWORD pid_ = 0;
};

}  // namespace vorn::test
