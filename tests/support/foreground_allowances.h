// Records the processes that a module lets take the foreground, instead of letting them: the
// foreground itself is the desktop's, which Wine's X server does not guard.
#pragma once

#include <windows.h>

#include <vector>

#include "support/import_patch.h"

namespace vorn::test {

class ForegroundAllowances {
 public:
  // The calls of the module (the test program by default) to AllowSetForegroundWindow.
  explicit ForegroundAllowances(HMODULE module = GetModuleHandleW(nullptr))
      : patch_(module, "AllowSetForegroundWindow", reinterpret_cast<void*>(&record)) {
    allowed().clear();
  }
  ~ForegroundAllowances() { allowed().clear(); }
  ForegroundAllowances(const ForegroundAllowances&) = delete;
  ForegroundAllowances& operator=(const ForegroundAllowances&) = delete;

  // The process identifiers allowed so far, in order.
  std::vector<DWORD>& pids() const { return allowed(); }

 private:
  static std::vector<DWORD>& allowed() {
    static std::vector<DWORD> pids;
    return pids;
  }
  static BOOL WINAPI record(DWORD pid) {
    allowed().push_back(pid);
    return TRUE;
  }
  ImportPatch patch_;
};

}  // namespace vorn::test
