// Scratch folders of the tests: each lives under C:\vorn-tests\<name> in the test prefix and
// is removed, with everything in it, when its owner ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

class ScratchDir {
 public:
  // Starts empty: whatever an earlier run left there is removed first.
  explicit ScratchDir(std::wstring_view name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Display form (C:\vorn-tests\name) and long form (\\?\C:\vorn-tests\name) of a child path.
  std::wstring path(std::wstring_view relative = {}) const;
  std::wstring long_path(std::wstring_view relative = {}) const;

  // Creates the folder, or a file of `size` bytes, with their parents, through the long form.
  void make_dir(std::wstring_view relative) const;
  void make_file(std::wstring_view relative, std::uint64_t size = 0, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;

 private:
  std::wstring root_;
};

// The names in a folder, without `.` and `..`; none when it cannot be listed.
std::vector<std::wstring> child_names(const std::wstring& long_path);

// Removes a tree below C:\vorn-tests, clearing attributes on the way; refuses anything else.
void remove_scratch_tree(const std::wstring& long_path);

// True when the tests run under Wine rather than on Windows.
bool running_under_wine();

// The folder of the running test program (for helper programs built beside it).
std::wstring program_folder();

}  // namespace vorn::test
