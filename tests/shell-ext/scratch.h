// A scratch folder of the test prefix, C:\vorn-tests\<name>, made empty for a test and emptied
// again afterwards. Nothing outside C:\vorn-tests is ever touched.
#pragma once

#include <string>
#include <vector>

namespace vorn::shell::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's path in its plain drive form, without a trailing backslash.
  const std::wstring& path() const { return path_; }
  bool ready() const { return ready_; }

  // Makes path()\relative as a folder (and its parents) and answers its plain path.
  std::wstring make_folder(const std::wstring& relative) const;
  // Makes an empty file path()\relative and answers its plain path.
  std::wstring make_file(const std::wstring& relative) const;

 private:
  std::wstring path_;
  bool ready_ = false;
};

// The full paths of the files matching a FindFirstFileW pattern such as C:\dir\*.txt.
std::vector<std::wstring> files_matching(const std::wstring& folder, const std::wstring& pattern);

// The \\?\ form of a plain drive path, for paths beyond MAX_PATH.
std::wstring long_form(const std::wstring& path);

}  // namespace vorn::shell::testing
