#include "scratch.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/owned.h"

namespace vorn::test {

namespace {

constexpr std::wstring_view scratch_base = L"\\\\?\\C:\\vorn-tests";

std::wstring joined(const std::wstring& base, std::wstring_view relative) {
  if (relative.empty()) return base;
  return base + L"\\" + std::wstring(relative);
}

}  // namespace

std::vector<std::wstring> child_names(const std::wstring& long_path) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  const FindHandle search(FindFirstFileW((long_path + L"\\*").c_str(), &data));
  if (!search) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search.get(), &data));
  return names;
}

void remove_scratch_tree(const std::wstring& long_path) {
  // The trailing backslash keeps the base itself, and siblings such as vorn-tests2, from being
  // removed.
  if (!long_path.starts_with(std::wstring(scratch_base) + L"\\")) {
    ADD_FAILURE() << "refusing to remove outside the scratch base";
    return;
  }
  const DWORD attributes = GetFileAttributesW(long_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Clearing read-only and similar bits first lets the delete calls below succeed.
  SetFileAttributesW(long_path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
  // A folder that is a reparse point is removed as itself and never entered, so removal cannot
  // follow a link out of the tree.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const auto& name : child_names(long_path)) remove_scratch_tree(long_path + L"\\" + name);
    RemoveDirectoryW(long_path.c_str());
  } else if (!DeleteFileW(long_path.c_str())) {
    RemoveDirectoryW(long_path.c_str());
  }
}

ScratchDir::ScratchDir(std::wstring_view name) : root_(joined(std::wstring(scratch_base), name)) {
  // The base may already exist, so this result is not checked.
  CreateDirectoryW(std::wstring(scratch_base).c_str(), nullptr);
  remove_scratch_tree(root_);
  EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr)) << GetLastError();
}

ScratchDir::~ScratchDir() { remove_scratch_tree(root_); }

// substr(4) drops the four characters of \\?\, giving C:\vorn-tests\name.
std::wstring ScratchDir::path(std::wstring_view relative) const { return joined(root_.substr(4), relative); }

std::wstring ScratchDir::long_path(std::wstring_view relative) const { return joined(root_, relative); }

void ScratchDir::make_dir(std::wstring_view relative) const {
  std::wstring partial = root_;
  size_t start = 0;
  // The <= makes the last component run as well. For "a\b" it creates root\a and then root\a\b,
  // and a folder that already exists is not an error.
  while (start <= relative.size()) {
    size_t end = relative.find(L'\\', start);
    if (end == std::wstring_view::npos) end = relative.size();
    partial += L"\\" + std::wstring(relative.substr(start, end - start));
    if (!CreateDirectoryW(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      ADD_FAILURE() << "cannot create folder, error " << GetLastError();
    start = end + 1;
  }
}

void ScratchDir::make_file(std::wstring_view relative, std::uint64_t size, DWORD attributes) const {
  // Parents are made first. A name without a backslash goes straight into the root.
  if (const size_t sep = relative.find_last_of(L'\\'); sep != std::wstring_view::npos) make_dir(relative.substr(0, sep));
  const FileHandle file(
      CreateFileW(long_path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
  if (!file) {
    ADD_FAILURE() << "cannot create file, error " << GetLastError();
    return;
  }
  // Moving the pointer to `size` and setting the end there gives the file its length without
  // writing any bytes.
  if (size > 0) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
  }
}

bool running_under_wine() {
  // Only Wine's ntdll exports this function, so its presence alone tells the two apart.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring program_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, n);
  // Cutting at the last backslash leaves the folder without a trailing separator.
  return path.substr(0, path.find_last_of(L'\\'));
}

}  // namespace vorn::test
