// Reading a folder's entries in one pass. Below every module that walks a tree or that asks
// which entry a path names.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/text.h"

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

// An entry's name and the 8.3 short name that also reaches it (empty when it has none).
struct EntryNames {
  std::wstring name;
  std::wstring short_name;
};
// Every entry of the folder with its short name: the same pass with FindExInfoStandard.
std::expected<std::vector<EntryNames>, std::uint32_t> list_names(const WideString& folder);

}  // namespace vorn
