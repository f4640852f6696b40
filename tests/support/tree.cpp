/*
 * Reads a folder tree into a map keyed by relative path, so a test can compare a tree before and
 * after an operation. collect walks depth first through child_names and stores each object's
 * attributes. It also stores a file's bytes. Reparse points are recorded but never entered.
 * write_file creates the files that tests then snapshot.
 */
#include "tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/owned.h"
#include "scratch.h"

namespace vorn::test {

namespace {

std::string read_file(const std::wstring& long_path) {
  // FILE_FLAG_OPEN_REPARSE_POINT reads a file link itself rather than its target. Full sharing
  // lets the read succeed while other processes hold the file.
  const FileHandle file(CreateFileW(long_path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // This marker keeps a file that cannot be opened distinct from an empty one in comparisons.
  if (!file) return "<unreadable>";
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  return content;
}

void collect(const std::wstring& long_path, const std::wstring& relative, std::map<std::wstring, TreeEntry>& out) {
  const DWORD attributes = GetFileAttributesW(long_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  TreeEntry entry{attributes, {}};
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // Directories, links or not, keep empty content. File links are read as themselves.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) entry.content = read_file(long_path);
  out[relative] = entry;
  if (!folder) return;
  for (const auto& name : child_names(long_path))
    collect(long_path + L"\\" + name, relative.empty() ? name : relative + L"\\" + name, out);
}

}  // namespace

std::map<std::wstring, TreeEntry> snapshot_tree(const std::wstring& long_path) {
  std::map<std::wstring, TreeEntry> out;
  collect(long_path, L"", out);
  return out;
}

bool path_exists(const std::wstring& long_path) { return GetFileAttributesW(long_path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void write_file(const std::wstring& long_path, const std::string& content, DWORD attributes) {
  const FileHandle file(CreateFileW(long_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
  if (!file) {
    ADD_FAILURE() << "cannot create file, error " << GetLastError();
    return;
  }
  DWORD written = 0;
  // With empty content nothing is written; CREATE_ALWAYS has already left the file at zero bytes.
  if (!content.empty()) WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

}  // namespace vorn::test
