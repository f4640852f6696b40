// What a folder tree holds, read without changing it, so a test can compare a tree before and
// after an operation byte for byte.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace vorn::test {

struct TreeEntry {
  DWORD attributes = 0;
  std::string content;  // a file's bytes; empty for folders and links
  bool operator==(const TreeEntry&) const = default;
};

// Every object below the long path (relative names), links not entered; the root itself as "".
std::map<std::wstring, TreeEntry> snapshot_tree(const std::wstring& long_path);

bool path_exists(const std::wstring& long_path);

// Writes a file with the given bytes (through the long form), replacing any file there.
void write_file(const std::wstring& long_path, const std::string& content, DWORD attributes = FILE_ATTRIBUTE_NORMAL);

}  // namespace vorn::test
