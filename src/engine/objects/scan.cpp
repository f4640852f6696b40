// What one listed entry is and what stands in the way of removing it: its kind, size and
// attributes, and the probe of its handle that finds links, denied access and unreadable entries.
#include "engine/objects/scan.h"

#include <algorithm>

#include "engine/names/handle.h"
#include "engine/names/path.h"

namespace vorn {

namespace {

void append_attribute_issues(std::vector<Issue>& issues, std::uint32_t attributes) {
  if (attributes & attribute_readonly) issues.emplace_back(issue::ReadOnly{});
  if (attributes & attribute_system) issues.emplace_back(issue::System{});
  if (attributes & attribute_hidden) issues.emplace_back(issue::Hidden{});
  if (attributes & attribute_reparse_point) issues.emplace_back(issue::Link{0});
}

bool has_link_issue(const std::vector<Issue>& issues) {
  return std::ranges::any_of(issues, [](const Issue& i) { return std::holds_alternative<issue::Link>(i); });
}

// The access probe: the entry opened for deletion, then its real attributes and reparse tag.
void probe_entry(ScanEntry& entry, const ListedFolder* listed_in) {
  auto handle = open_for_delete(entry.pair.long_path);
  if (!handle) {
    const std::uint32_t code = handle.error();
    if (code == ERROR_ACCESS_DENIED)
      entry.issues.emplace_back(issue::AccessDenied{});
    else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
      entry.issues.emplace_back(issue::CannotRead{code});
    return;
  }
  // Wine opens what a link leads to even when asked for the link itself: the entry is then a
  // link, and nothing behind it is read, counted or walked.
  if (!is_named_object(entry.pair.long_path, handle->get(), listed_in)) {
    mark_as_link(entry);
    return;
  }
  const auto tag = attribute_tag_info(handle->get());
  if (!tag) return;
  entry.attributes = tag->attributes;
  entry.kind = kind_from_attributes(tag->attributes);
  entry.reparse_tag = tag->reparse_tag;
  if (tag->attributes & attribute_reparse_point) {
    std::erase_if(entry.issues, [](const Issue& i) { return std::holds_alternative<issue::Link>(i); });
    entry.issues.emplace_back(issue::Link{tag->reparse_tag});
  }
}

}  // namespace

void mark_as_link(ScanEntry& entry) {
  entry.kind = ObjectKind::Link;
  entry.size = 0;
  entry.attributes |= attribute_reparse_point;
  if (!has_link_issue(entry.issues)) entry.issues.emplace_back(issue::Link{0});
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

ScanEntry inspect_entry(PathPair pair, Text name, std::uint64_t depth, std::uint32_t attributes, std::uint64_t size,
                        const ListedFolder* listed_in) {
  ScanEntry entry;
  entry.kind = kind_from_attributes(attributes);
  entry.size = entry.kind == ObjectKind::File ? size : 0;
  if (auto reserved = find_reserved_component(pair.long_path)) entry.issues.emplace_back(issue::ReservedName{std::move(*reserved)});
  if (pair.display_path.size() >= 240) entry.issues.emplace_back(issue::LongPath{pair.display_path.size()});
  append_attribute_issues(entry.issues, attributes);
  entry.display = pair.display_path;
  entry.pair = std::move(pair);
  entry.name = std::move(name);
  entry.depth = depth;
  entry.attributes = attributes;
  probe_entry(entry, listed_in);
  return entry;
}

}  // namespace vorn
