// A folder's entries in one pass of the system's search, with each entry's short name and
// attributes, for the walks and for the question which entry a name stands for.
#include "engine/names/listing.h"

#include <windows.h>

#include <algorithm>

#include "engine/base/owned.h"
#include "engine/names/path.h"

namespace vorn {

namespace {

template <std::size_t N>
std::wstring name_field(const wchar_t (&field)[N]) {
  return std::wstring(field, std::find(field, field + N, L'\0'));
}

// One pass over the folder: `take` sees every entry but `.` and `..` and answers false to stop
// the pass early. The search ends as a success at ERROR_NO_MORE_FILES or when `take` stops it.
template <class Take>
std::expected<void, std::uint32_t> for_each_entry(const WideString& folder, FINDEX_INFO_LEVELS level, Take take) {
  WIN32_FIND_DATAW data{};
  const WideString pattern = append_component(folder, L"*");
  FindHandle search(
      FindFirstFileExW(pattern.c_str(), level, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!search || search.get() == nullptr) {
    const auto code = static_cast<std::uint32_t>(GetLastError());
    search.release();  // nothing to close
    return std::unexpected(code);
  }
  for (;;) {
    std::wstring name = name_field(data.cFileName);
    if (name != L"." && name != L".." && !take(std::move(name), data)) return {};
    data = WIN32_FIND_DATAW{};
    if (!FindNextFileW(search.get(), &data)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return {};
      return std::unexpected(static_cast<std::uint32_t>(code));
    }
  }
}

}  // namespace

std::expected<Listing, std::uint32_t> list_dir(const WideString& folder, std::uint64_t limit) {
  Listing listing;
  const auto pass = for_each_entry(folder, FindExInfoBasic, [&](std::wstring name, const WIN32_FIND_DATAW& data) {
    // The limit is tested in front of the append: a folder of exactly `limit` entries is whole.
    if (listing.items.size() == limit) {
      listing.truncated = true;
      return false;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    listing.items.push_back({std::move(name), size, data.dwFileAttributes});
    return true;
  });
  if (!pass) return std::unexpected(pass.error());
  return listing;
}

std::expected<std::vector<EntryNames>, std::uint32_t> list_names(const WideString& folder) {
  std::vector<EntryNames> names;
  const auto pass = for_each_entry(folder, FindExInfoStandard, [&](std::wstring name, const WIN32_FIND_DATAW& data) {
    names.push_back({std::move(name), name_field(data.cAlternateFileName)});
    return true;
  });
  if (!pass) return std::unexpected(pass.error());
  return names;
}

}  // namespace vorn
