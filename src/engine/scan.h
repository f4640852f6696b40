// Listing a folder in one pass, the handle probes that every walk shares, and the inspection
// of one listed entry into a ScanEntry with its issues.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "owned.h"
#include "records.h"

namespace vorn {

struct ListedItem {
  std::wstring name;  // as listed, at most 260 units, no NUL
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
};

struct Listing {
  std::vector<ListedItem> items;  // in the order the file system returns them
  bool truncated = false;         // stopped at the limit while a further child existed
};

inline constexpr std::uint64_t no_listing_limit = std::numeric_limits<std::uint64_t>::max();

// FindFirstFileExW (FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH) and FindNextFileW; `.` and
// `..` skipped; fails with the Win32 code of the failing call, never with partial items.
std::expected<Listing, std::uint32_t> list_dir(const WideString& folder, std::uint64_t limit);
// The same listing of the entries that a search pattern matches (a folder's path and `\*`
// for list_dir; a path alone finds the entry under its long name, also when it is written
// with its short one).
std::expected<Listing, std::uint32_t> list_matching(const WideString& pattern, std::uint64_t limit);

// FILE_READ_ATTRIBUTES, and DELETE | FILE_READ_ATTRIBUTES, through open_path.
std::expected<FileHandle, std::uint32_t> open_for_attributes(const WideString& path);
std::expected<FileHandle, std::uint32_t> open_for_delete(const WideString& path);

struct AttributeTag {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
};
std::expected<AttributeTag, std::uint32_t> attribute_tag_info(HANDLE handle);

// GetFileInformationByHandleEx: 0 on success, else the code from GetLastError.
std::uint32_t file_info_by_handle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, void* buffer,
                                  std::uint32_t size);

// Never fails: what goes wrong becomes an Issue. Opens the entry once, for deletion, to see
// whether access is denied.
ScanEntry inspect_entry(PathPair pair, Text name, std::uint64_t depth, std::uint32_t attributes, std::uint64_t size);

}  // namespace vorn
