#include "scratch.h"

#include <windows.h>

#include <memory>

#include "owned.h"

namespace vorn::shell::testing {

namespace {

const std::wstring scratch_root = L"C:\\vorn-tests\\";

struct SearchCloser {
  void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, SearchCloser>;

// Removes everything below folder (a \\?\ path), never following links.
void empty_folder(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE first = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return;
  const Search search{first};
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + name;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Clearing the attributes first lets read-only entries be deleted.
    SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A linked folder is removed as an entry but never descended into, so what it points at is
    // left alone.
    if (is_folder && !is_link) empty_folder(child);
    if (is_folder) {
      RemoveDirectoryW(child.c_str());
    } else {
      DeleteFileW(child.c_str());
    }
  } while (FindNextFileW(search.get(), &found));
}

}  // namespace

std::vector<std::wstring> files_matching(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found{};
  const HANDLE first = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return files;
  const Search search{first};
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  return files;
}

std::wstring long_form(const std::wstring& path) { return L"\\\\?\\" + path; }

ScratchFolder::ScratchFolder(const std::wstring& name) : path_(scratch_root + name) {
  // An empty name, or one containing "..", creates nothing and leaves ready_ false, so the
  // destructor does nothing.
  if (name.empty() || name.find(L"..") != std::wstring::npos) return;
  CreateDirectoryW(scratch_root.c_str(), nullptr);
  CreateDirectoryW(path_.c_str(), nullptr);
  empty_folder(long_form(path_));
  ready_ = (GetFileAttributesW(path_.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ScratchFolder::~ScratchFolder() {
  if (!ready_) return;
  empty_folder(long_form(path_));
  RemoveDirectoryW(path_.c_str());
}

std::wstring ScratchFolder::make_folder(const std::wstring& relative) const {
  std::wstring made = path_;
  std::size_t start = 0;
  // Creates each prefix in turn: for a\b it makes path\a, then path\a\b. The loop breaks after the
  // piece with no following backslash, and folders that already exist just make the ignored call
  // fail.
  while (start <= relative.size()) {
    const std::size_t end = relative.find(L'\\', start);
    made += L"\\" + relative.substr(start, end - start);
    CreateDirectoryW(long_form(made).c_str(), nullptr);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return made;
}

std::wstring ScratchFolder::make_file(const std::wstring& relative) const {
  const std::wstring file = path_ + L"\\" + relative;
  // CREATE_ALWAYS empties a file that already exists, so the result is always a zero-length file.
  KernelHandle made{CreateFileW(long_form(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  // On failure the handle is released, so KernelHandle never closes INVALID_HANDLE_VALUE;
  // otherwise the file is closed at scope end.
  if (made.get() == INVALID_HANDLE_VALUE) made.release();
  return file;
}

}  // namespace vorn::shell::testing
