/*
 * Routes the program's CreateFileW calls through recording_create_file by way of an ImportPatch.
 * Each call's name and access mask is appended to a list at file scope before the call goes on to
 * the saved system function. The constructor takes that function from the patch and then clears
 * the list, and the destructor clears it again.
 */
#include "open_recording.h"

namespace vorn::test {

namespace {

std::vector<RecordedOpen> recorded;
decltype(&CreateFileW) system_create_file = nullptr;

HANDLE WINAPI recording_create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE template_file) {
  recorded.push_back({name, access});
  return system_create_file(name, access, share, security, disposition, flags, template_file);
}

}  // namespace

OpenRecording::OpenRecording() : patch_("CreateFileW", reinterpret_cast<void*>(&recording_create_file)) {
  system_create_file = patch_.original<decltype(&CreateFileW)>();
  recorded.clear();
}

OpenRecording::~OpenRecording() { recorded.clear(); }

const std::vector<RecordedOpen>& OpenRecording::opens() const { return recorded; }

// Copies only the path of each recorded open, in call order.
std::vector<std::wstring> OpenRecording::paths() const {
  std::vector<std::wstring> paths;
  for (const auto& open : recorded) paths.push_back(open.path);
  return paths;
}

void OpenRecording::clear() { recorded.clear(); }

}  // namespace vorn::test
