// Opening file-system objects the engine's way, and telling where an open handle really lies.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "owned.h"
#include "text.h"

namespace vorn {

// The raw final path of a target as verify_real_location returned it (`\\?\` prefix, no NUL):
// every handle that deletes, repairs or changes something must lie inside it. Absent in a
// preview, where nothing is changed and no check is made.
using AllowedRoot = std::optional<std::wstring_view>;

// CreateFileW with the given access, share read, write and delete, OPEN_EXISTING and
// FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT: folders open like files and a
// link is always the link itself. Fails with the Win32 code.
std::expected<FileHandle, std::uint32_t> open_path(const WideString& path, std::uint32_t access);

// The raw final path of the handle (GetFinalPathNameByHandleW, flags 0): a first call with
// 1,024 units, one retry with the size it asks for. Where the call cannot return a path that
// long (Wine answers 234 beyond about 262 units, whatever the buffer), the object manager's
// name of the handle stands in for it.
std::optional<std::wstring> final_path(HANDLE handle);

// The object manager's name of a file in the `\??\X:\…` form as the raw final path
// `\\?\X:\…`; absent for every other form.
std::optional<std::wstring> final_path_from_object_name(std::wstring_view name);

// True when the handle's final path is the root or lies below it (unit for unit, case-sensitive).
bool handle_within(std::wstring_view root, HANDLE handle);
// The same test on a final path already read.
bool path_within(std::wstring_view root, std::wstring_view path);

// Whether an object opened by its long path is the object that the path names, and not what
// a link at the end of the path leads to: some platforms (Wine) open a link's destination even
// when asked for the link itself. Its final path must be the final path of its parent folder
// (as the path resolves it, links on the way followed) joined with its own name, compared
// ignoring letter case as the protection rules compare, so a short name or another letter
// case in the path still names the object. A link opened as a link passes. False whenever
// any part of it cannot be read or lower-cased.
bool is_named_object(const WideString& long_path, std::wstring_view final);
bool is_named_object(const WideString& long_path, HANDLE handle);

// The guard of every handle that changes an object: it lies inside the root and is the object
// that its long path names.
bool handle_names_within(std::wstring_view root, const WideString& long_path, HANDLE handle);

}  // namespace vorn
