// Opening file-system objects the engine's way, and telling where an open handle really lies.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/text.h"
#include "engine/names/listing.h"

namespace vorn {

// The raw final path of a target as verify_real_location returned it (`\\?\` prefix, no NUL):
// every handle that deletes, repairs or changes something must lie inside it, and a preview
// checks each object against it as the run would. Absent where nothing is checked.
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

// True when the final path is the root or lies below it (unit for unit, case-sensitive).
bool path_within(std::wstring_view root, std::wstring_view path);

// What a walk's listing of one folder tells the check of the objects found in it. A walk
// names each object by that listing, so its check asks the listing instead of listing the
// folder once more for every object; under Wine, whose final path of an object drops the
// trailing dots and spaces of its name, every such object would list the whole folder again.
class ListedFolder {
 public:
  ListedFolder() = default;  // knows no entry
  explicit ListedFolder(const std::vector<ListedItem>& items);
  explicit ListedFolder(const std::vector<EntryNames>& entries);

  // Exactly one entry of the listing has this name once its trailing dots and spaces are
  // dropped, letter case ignored; false when any name of the listing cannot be lower-cased.
  bool only_entry_shortening_to(std::wstring_view bare) const;

  // The folder's own final path, where its children's final paths begin with it instead of
  // the folder's long path (see children_final_alias).
  void set_children_alias(std::optional<std::wstring> folder_final) { children_alias_ = std::move(folder_final); }
  const std::optional<std::wstring>& children_alias() const { return children_alias_; }

 private:
  // Every entry's name without its trailing dots and spaces, lower-cased, sorted; filled only
  // when some name ends in a dot or a space, as no other name can be asked about.
  std::vector<WideString> shortened_;
  bool readable_ = true;
  std::optional<std::wstring> children_alias_;
};

// Wine drops a folder's trailing dots from its own final path and from those of its children,
// so a walk that names the children under the folder's long path would find each of them
// elsewhere. For a folder whose name ends in a dot or a space and which is the object its long
// path names (by `listed_in`, its parent's listing, when a walk found it), the folder's own
// final path where it differs from the long path; absent, without any call, for every other
// name.
std::optional<std::wstring> children_final_alias(const WideString& folder_long_path,
                                                 const ListedFolder* listed_in = nullptr);

// The object (or a folder on its path) does not exist.
bool is_gone_code(std::uint32_t code);

// Whether an object whose open answered "not found" has really gone: the listing of its folder,
// taken now, holds no entry that its name stands for, or that folder has gone as well. A lookup
// can miss an object that is there, for instance while a link that differs from it only in
// letter case comes and goes beside it. Wine lists no link whose destination has gone, so such
// a link counts as gone there.
bool is_gone_from_listing(const WideString& long_path);

// Whether an object opened by its long path is the object that the path names, and not what
// a link at the end of the path leads to: some platforms (Wine) open a link's destination even
// when asked for the link itself, and a folder may hold entries that differ only in letter
// case. Where the final path is not the long path unit for unit, it must be, unit for unit,
// the final path of the folder (links on the way followed) joined with the name of the entry
// that the long path names. That entry comes from a listing of the folder: the entry of that
// very name, else the single entry that the name stands for in other letter case or as its
// short name; where two could be meant, none is. The folders on the way are held to the same
// rule wherever the folder's final path differs from the path as written: each component that
// the platform looked up by another name than its own must be the entry of exactly that name,
// or the only one it stands for. The answer is the object's final path as its children's
// final paths begin (with the entry's trailing dots and spaces, which Wine drops from an
// object's own final path), or absent when the object is not the named one or when anything
// of it cannot be read.
//
// An object that a walk found (`listed_in`, the walk's listing of its folder) is named by that
// listing, under a folder path that is the final path its entries' final paths begin with (or
// the listing's children alias): it must lie exactly there, and the listing, not a fresh one,
// tells whether its name without trailing dots and spaces is its own.
std::optional<std::wstring> named_final_path(const WideString& long_path, std::wstring_view final,
                                             const ListedFolder* listed_in = nullptr);
std::optional<std::wstring> named_final_path(const WideString& long_path, HANDLE handle,
                                             const ListedFolder* listed_in = nullptr);
bool is_named_object(const WideString& long_path, std::wstring_view final, const ListedFolder* listed_in = nullptr);
bool is_named_object(const WideString& long_path, HANDLE handle, const ListedFolder* listed_in = nullptr);

// The guard of every handle that changes an object: it is the object that its long path names,
// and that object lies inside the root.
bool handle_names_within(std::wstring_view root, const WideString& long_path, HANDLE handle,
                         const ListedFolder* listed_in = nullptr);
// The same guard for a handle whose final path was read already.
bool handle_names_within(std::wstring_view root, const WideString& long_path, std::wstring_view final,
                         const ListedFolder* listed_in = nullptr);

}  // namespace vorn
