// Replaces one function that the test program (or a library it loaded) imports from a system
// library, for the owner's lifetime. The engine is linked into the program, so its calls reach
// the replacement: a test can count or fail a system call that the system itself would never
// count or fail on cue.
#pragma once

#include <windows.h>

namespace vorn::test {

class ImportPatch {
 public:
  // Fails the test when the program imports no function of that name.
  ImportPatch(const char* function, void* replacement);
  // The same for the imports of a loaded module.
  ImportPatch(HMODULE module, const char* function, void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // The system's own function, for a replacement that passes calls on.
  template <class F>
  F original() const {
    return reinterpret_cast<F>(original_);
  }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace vorn::test
