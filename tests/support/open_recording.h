// Records every CreateFileW call of the test program while the owner lives, and passes each
// on to the system: which paths the engine opened, and for what.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "import_patch.h"

namespace vorn::test {

struct RecordedOpen {
  std::wstring path;
  DWORD access = 0;
};

class OpenRecording {
 public:
  OpenRecording();
  ~OpenRecording();
  OpenRecording(const OpenRecording&) = delete;
  OpenRecording& operator=(const OpenRecording&) = delete;

  // In the order of the calls, from the owner's start or the last clear.
  const std::vector<RecordedOpen>& opens() const;
  std::vector<std::wstring> paths() const;
  void clear();

 private:
  ImportPatch patch_;
};

}  // namespace vorn::test
