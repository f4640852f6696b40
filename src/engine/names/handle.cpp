// Opening objects without following links, and the one answer to "is the object this handle
// holds the one its path names, inside the root": its final path, checked against the listings.
#include "engine/names/handle.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "engine/names/listing.h"
#include "engine/names/path.h"

namespace vorn {

namespace {

std::expected<FileHandle, std::uint32_t> open_existing(const WideString& path, std::uint32_t access, DWORD flags) {
  FileHandle handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
  if (!handle) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return handle;
}

// GetFinalPathNameByHandleW, failing with its code; a path that outgrew both buffers is 234.
std::expected<std::wstring, std::uint32_t> system_final_path(HANDLE handle) {
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (got == 0) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  if (got < buffer.size()) return std::wstring(buffer.data(), got);
  // The first answer was the size needed, NUL included; the path may still grow in between.
  buffer.assign(static_cast<size_t>(got) + 1, L'\0');
  got = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (got == 0) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  if (got >= buffer.size()) return std::unexpected(std::uint32_t{ERROR_MORE_DATA});
  return std::wstring(buffer.data(), got);
}

// A name is at most 32,767 units, so one buffer of the largest UNICODE_STRING always suffices.
std::optional<std::wstring> object_name(HANDLE handle) {
  constexpr ULONG size = sizeof(OBJECT_NAME_INFORMATION) + 65'536;
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
  ULONG returned = 0;
  if (!NT_SUCCESS(NtQueryObject(handle, ObjectNameInformation, buffer.data(), size, &returned))) return std::nullopt;
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
  if (!info->Name.Buffer) return std::nullopt;
  return std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
}

std::wstring_view without_trailing_dots_and_spaces(std::wstring_view name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  return name;
}

bool stands_for(const EntryNames& entry, std::wstring_view name) {
  return same_name_ignoring_case(entry.name, name) ||
         (!entry.short_name.empty() && same_name_ignoring_case(entry.short_name, name));
}

// The entry that a written name names: the one of exactly that name, else the only one it can
// stand for. Under Wine a lookup by name may answer with either of two entries that differ in
// letter case, so only the whole listing can tell.
const EntryNames* entry_named(const std::vector<EntryNames>& entries, std::wstring_view name) {
  const auto exact = std::ranges::find(entries, name, &EntryNames::name);
  if (exact != entries.end()) return &*exact;
  const EntryNames* found = nullptr;
  for (const EntryNames& entry : entries) {
    if (!stands_for(entry, name)) continue;
    if (found) return nullptr;
    found = &entry;
  }
  return found;
}

template <class Entry>
void index_shortened_names(const std::vector<Entry>& entries, std::vector<WideString>& shortened, bool& readable) {
  const auto shortens = [](const Entry& entry) { return without_trailing_dots_and_spaces(entry.name) != entry.name; };
  if (std::ranges::none_of(entries, shortens)) return;
  shortened.reserve(entries.size());
  for (const Entry& entry : entries) {
    auto lowered = lower_case(without_trailing_dots_and_spaces(entry.name));
    if (!lowered) {
      readable = false;
      shortened.clear();
      return;
    }
    shortened.push_back(std::move(*lowered));
  }
  std::ranges::sort(shortened);
}

// Whether the final path is that of the entry `name` of the folder whose children's final
// paths begin with `folder`: unit for unit, or without the trailing dots and spaces that Wine
// drops from an object's own final path. The shorter name stands for the entry only when no
// other entry of its folder shortens to it, so that a link `x.` which leads to its neighbour
// `x` still fails.
bool lies_as_entry(std::wstring_view folder, std::wstring_view name, std::wstring_view final,
                   const ListedFolder& listing) {
  if (final == append_component(folder, name)) return true;
  const std::wstring_view bare = without_trailing_dots_and_spaces(name);
  return !bare.empty() && bare.size() < name.size() && final == append_component(folder, bare) &&
         listing.only_entry_shortening_to(bare);
}

// The object's final path as its children's final paths begin, when its own final path shows
// that it is the entry `name` of the folder `folder`, under the folder's path or under the
// path that the listing says its children show instead.
std::optional<std::wstring> final_path_as_entry(std::wstring_view folder, std::wstring_view name,
                                                std::wstring_view final, const ListedFolder& listing) {
  const auto& alias = listing.children_alias();
  if (lies_as_entry(folder, name, final, listing) || (alias && lies_as_entry(*alias, name, final, listing)))
    return append_component(folder, name);
  return std::nullopt;
}

// The final path of a folder opened by a path that follows a link or mount point at its end:
// opened as itself, a junction's final path would be its own, not that of the folder its
// children lie in. The handle only reads, it changes nothing.
std::optional<std::wstring> folder_final_path(const WideString& path) {
  const auto folder = open_existing(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  return folder ? final_path(folder->get()) : std::nullopt;
}

// Whether the lookup of the written folder took, at every component, the entry of exactly that
// name or the only one the name stands for: Wine looks a name in other letter case or a short
// name up as the first entry it lists that matches, and two may match. Only the components from
// where the folder's final path (`reached`) parts from the written path are listed; a path
// written exactly costs one comparison. The folder that the checked components lead to must be
// the one that the lookup reached.
bool middle_components_named(const WideString& written, std::wstring_view reached) {
  if (same_path(written, reached)) return true;
  std::vector<WideString> names;
  WideString root = written;
  while (auto split = split_parent(root)) {
    names.push_back(std::move(split->name));
    root = std::move(split->parent);
  }
  std::optional<std::wstring> folder;
  if (reached.size() >= root.size() && same_path(reached.substr(0, root.size()), root))
    folder = std::wstring(reached.substr(0, root.size()));
  else
    folder = folder_final_path(root);
  for (auto name = names.rbegin(); folder && name != names.rend(); ++name) {
    std::wstring next = append_component(*folder, *name);
    if (path_within(next, reached)) {
      folder = std::move(next);
      continue;
    }
    const auto entries = list_names(*folder);
    const EntryNames* entry = entries ? entry_named(*entries, *name) : nullptr;
    folder = entry ? folder_final_path(append_component(*folder, entry->name)) : std::nullopt;
  }
  return folder && same_path(*folder, reached);
}

}  // namespace

std::expected<FileHandle, std::uint32_t> open_path(const WideString& path, std::uint32_t access) {
  return open_existing(path, access, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<std::wstring> final_path(HANDLE handle) {
  auto path = system_final_path(handle);
  if (path) return std::move(*path);
  if (path.error() != ERROR_MORE_DATA) return std::nullopt;
  const auto name = object_name(handle);
  return name ? final_path_from_object_name(*name) : std::nullopt;
}

std::optional<std::wstring> final_path_from_object_name(std::wstring_view name) {
  constexpr std::wstring_view dos_devices = L"\\??\\";
  if (!name.starts_with(dos_devices)) return std::nullopt;
  const std::wstring_view rest = name.substr(dos_devices.size());
  if (rest.size() < 3 || !is_drive_start(rest) || rest[2] != L'\\') return std::nullopt;
  return L"\\\\?\\" + std::wstring(rest);
}

bool path_within(std::wstring_view root, std::wstring_view path) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == L'\\' || root.ends_with(L'\\');
}

ListedFolder::ListedFolder(const std::vector<ListedItem>& items) { index_shortened_names(items, shortened_, readable_); }

ListedFolder::ListedFolder(const std::vector<EntryNames>& entries) {
  index_shortened_names(entries, shortened_, readable_);
}

bool ListedFolder::only_entry_shortening_to(std::wstring_view bare) const {
  if (!readable_) return false;
  const auto lowered = lower_case(bare);
  if (!lowered) return false;
  const auto [first, last] = std::ranges::equal_range(shortened_, *lowered);
  return last - first == 1;
}

std::optional<std::wstring> named_final_path(const WideString& long_path, std::wstring_view final,
                                             const ListedFolder* listed_in) {
  // Nothing on the way was a link: the object lies exactly where its path says.
  if (same_path(final, long_path) || same_path(final, without_trailing_separators(long_path)))
    return std::wstring(final);
  const auto split = split_parent(long_path);
  if (!split) return std::nullopt;
  if (listed_in) return final_path_as_entry(split->parent, split->name, final, *listed_in);
  const auto parent_final = folder_final_path(split->parent);
  if (!parent_final || !middle_components_named(split->parent, *parent_final)) return std::nullopt;
  // Listed by its written path, which the check above showed to lead where its final path
  // says: Wine cannot look up a final path from which it dropped a folder's trailing dot.
  const auto entries = list_names(split->parent);
  if (!entries) return std::nullopt;
  const EntryNames* entry = entry_named(*entries, split->name);
  if (!entry) return std::nullopt;
  return final_path_as_entry(*parent_final, entry->name, final, ListedFolder(*entries));
}

std::optional<std::wstring> named_final_path(const WideString& long_path, HANDLE handle,
                                             const ListedFolder* listed_in) {
  const auto final = final_path(handle);
  return final ? named_final_path(long_path, *final, listed_in) : std::nullopt;
}

std::optional<std::wstring> children_final_alias(const WideString& folder_long_path, const ListedFolder* listed_in) {
  const auto split = split_parent(folder_long_path);
  if (!split || without_trailing_dots_and_spaces(split->name) == split->name) return std::nullopt;
  const auto folder = open_existing(folder_long_path, FILE_READ_ATTRIBUTES,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  const auto final = folder ? final_path(folder->get()) : std::nullopt;
  if (!final || same_path(*final, without_trailing_separators(folder_long_path))) return std::nullopt;
  if (!is_named_object(folder_long_path, *final, listed_in)) return std::nullopt;
  return final;
}

bool is_gone_code(std::uint32_t code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool is_gone_from_listing(const WideString& long_path) {
  const auto split = split_parent(long_path);
  if (!split) return false;
  // A folder on the way that two entries could stand for may lead the listing elsewhere.
  const auto parent = open_existing(split->parent, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!parent) return is_gone_code(parent.error()) && is_gone_from_listing(split->parent);
  const auto parent_final = final_path(parent->get());
  if (!parent_final || !middle_components_named(split->parent, *parent_final)) return false;
  const auto entries = list_names(split->parent);
  if (!entries) return false;
  return std::ranges::none_of(*entries, [&](const EntryNames& entry) { return stands_for(entry, split->name); });
}

bool is_named_object(const WideString& long_path, std::wstring_view final, const ListedFolder* listed_in) {
  return named_final_path(long_path, final, listed_in).has_value();
}

bool is_named_object(const WideString& long_path, HANDLE handle, const ListedFolder* listed_in) {
  return named_final_path(long_path, handle, listed_in).has_value();
}

bool handle_names_within(std::wstring_view root, const WideString& long_path, HANDLE handle,
                         const ListedFolder* listed_in) {
  const auto final = final_path(handle);
  return final && handle_names_within(root, long_path, *final, listed_in);
}

bool handle_names_within(std::wstring_view root, const WideString& long_path, std::wstring_view final,
                         const ListedFolder* listed_in) {
  const auto named = named_final_path(long_path, final, listed_in);
  return named && path_within(root, *named);
}

}  // namespace vorn
