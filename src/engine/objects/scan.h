// The handle probes that every walk shares, and the inspection of one listed entry into a
// ScanEntry with its issues.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/records.h"
#include "engine/names/handle.h"
#include "engine/names/listing.h"

namespace vorn {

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

// An entry whose open reached another object than the one it names: a link, whatever its
// listing or its handle said, with nothing behind it counted.
void mark_as_link(ScanEntry& entry);

// Never fails: what goes wrong becomes an Issue. Opens the entry once, for deletion, to see
// whether access is denied and whether the open reached the object that the path names (by the
// walk's listing of its folder when a walk found it).
ScanEntry inspect_entry(PathPair pair, Text name, std::uint64_t depth, std::uint32_t attributes, std::uint64_t size,
                        const ListedFolder* listed_in = nullptr);

}  // namespace vorn
