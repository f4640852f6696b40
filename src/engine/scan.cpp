/*
 * Lists a folder through the Win32 find calls into name, size and attribute items, and turns one
 * listed entry into a ScanEntry. Issues from its path and listed attributes come first. Then an
 * open for deletion adds any access issue and replaces the listed attributes, kind and reparse tag
 * with those read from the handle. A listing is all or nothing, cut short only at the caller's
 * limit, while inspecting an entry never fails and turns each problem into an Issue.
 */
#include "scan.h"

#include <algorithm>

#include "handle.h"
#include "path.h"

namespace vorn {

namespace {

// The search is bounded by MAX_PATH, so a record whose name lacks a NUL still yields at most
// MAX_PATH units.
std::wstring listed_name(const WIN32_FIND_DATAW& data) {
  const wchar_t* name = data.cFileName;
  const auto end = std::find(name, name + MAX_PATH, L'\0');
  return std::wstring(name, end);
}

// Adds one issue per set bit, in this order. A reparse point gets Link with tag 0 here because the
// listing carries no tag; probe_entry swaps it for the real tag once it reads one.
void append_attribute_issues(std::vector<Issue>& issues, std::uint32_t attributes) {
  if (attributes & attribute_readonly) issues.emplace_back(issue::ReadOnly{});
  if (attributes & attribute_system) issues.emplace_back(issue::System{});
  if (attributes & attribute_hidden) issues.emplace_back(issue::Hidden{});
  if (attributes & attribute_reparse_point) issues.emplace_back(issue::Link{0});
}

// The access probe: the entry opened for deletion, then its real attributes and reparse tag.
void probe_entry(ScanEntry& entry) {
  auto handle = open_for_delete(entry.pair.long_path);
  // A missing entry, one gone since it was listed, adds no issue. Access denied and every other
  // failure each add one, and the entry keeps its listed attributes.
  if (!handle) {
    const std::uint32_t code = handle.error();
    if (code == ERROR_ACCESS_DENIED)
      entry.issues.emplace_back(issue::AccessDenied{});
    else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
      entry.issues.emplace_back(issue::CannotRead{code});
    return;
  }
  const auto tag = attribute_tag_info(handle->get());
  if (!tag) return;
  entry.attributes = tag->attributes;
  entry.kind = kind_from_attributes(tag->attributes);
  entry.reparse_tag = tag->reparse_tag;
  // Drops the tag-0 Link taken from the listed attributes, so the entry ends with a single Link
  // holding the tag that the handle reports.
  if (tag->attributes & attribute_reparse_point) {
    std::erase_if(entry.issues, [](const Issue& i) { return std::holds_alternative<issue::Link>(i); });
    entry.issues.emplace_back(issue::Link{tag->reparse_tag});
  }
}

}  // namespace

std::expected<Listing, std::uint32_t> list_dir(const WideString& folder, std::uint64_t limit) {
  return list_matching(append_component(folder, L"*"), limit);
}

std::expected<Listing, std::uint32_t> list_matching(const WideString& pattern, std::uint64_t limit) {
  WIN32_FIND_DATAW data{};
  FindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
  if (!search || search.get() == nullptr) {
    const auto code = static_cast<std::uint32_t>(GetLastError());
    search.release();  // nothing to close
    return std::unexpected(code);
  }
  Listing listing;
  for (;;) {
    std::wstring name = listed_name(data);
    if (name != L"." && name != L"..") {
      // The check comes before the add, so truncated is set only when one more child exists. With
      // limit 2, three children stop at the third with truncated set, while exactly two end at
      // ERROR_NO_MORE_FILES with it unset.
      if (listing.items.size() == limit) {
        listing.truncated = true;
        return listing;
      }
      // Joins the high and low halves: high 1 and low 5 give 4294967301.
      const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      listing.items.push_back({std::move(name), size, data.dwFileAttributes});
    }
    data = WIN32_FIND_DATAW{};
    if (!FindNextFileW(search.get(), &data)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return listing;
      // Any other failure discards the items gathered so far.
      return std::unexpected(static_cast<std::uint32_t>(code));
    }
  }
}

std::expected<FileHandle, std::uint32_t> open_for_attributes(const WideString& path) {
  return open_path(path, FILE_READ_ATTRIBUTES);
}

std::expected<FileHandle, std::uint32_t> open_for_delete(const WideString& path) {
  return open_path(path, DELETE | FILE_READ_ATTRIBUTES);
}

std::expected<AttributeTag, std::uint32_t> attribute_tag_info(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return AttributeTag{info.FileAttributes, info.ReparseTag};
}

std::uint32_t file_info_by_handle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, void* buffer,
                                  std::uint32_t size) {
  if (GetFileInformationByHandleEx(handle, info_class, buffer, size)) return 0;
  return static_cast<std::uint32_t>(GetLastError());
}

ScanEntry inspect_entry(PathPair pair, Text name, std::uint64_t depth, std::uint32_t attributes, std::uint64_t size) {
  ScanEntry entry;
  entry.kind = kind_from_attributes(attributes);
  // Only files carry a size; a folder or link counts 0 bytes whatever the listing said.
  entry.size = entry.kind == ObjectKind::File ? size : 0;
  if (auto reserved = find_reserved_component(pair.long_path)) entry.issues.emplace_back(issue::ReservedName{std::move(*reserved)});
  if (pair.display_path.size() >= 240) entry.issues.emplace_back(issue::LongPath{pair.display_path.size()});
  append_attribute_issues(entry.issues, attributes);
  entry.display = pair.display_path;
  entry.pair = std::move(pair);
  entry.name = std::move(name);
  entry.depth = depth;
  entry.attributes = attributes;
  // The probe runs last, so its attributes overwrite the listed ones and its issues follow those
  // added above.
  probe_entry(entry);
  return entry;
}

}  // namespace vorn
