#include "handle.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "listing.h"
#include "path.h"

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

// The object's final path as its children's final paths begin, when its own final path shows
// that it is the entry `name` of the folder whose final path is `folder`: unit for unit, or
// without the trailing dots and spaces that Wine drops from an object's own final path. The
// shorter name stands for the entry only when no other entry of its folder shortens to it, so
// that a link `x.` which leads to its neighbour `x` still fails.
std::optional<std::wstring> final_path_as_entry(std::wstring_view folder, std::wstring_view name,
                                                std::wstring_view final, const ListedFolder& listing) {
  std::wstring named = append_component(folder, name);
  if (final == named) return named;
  const std::wstring_view bare = without_trailing_dots_and_spaces(name);
  if (!bare.empty() && bare.size() < name.size() && final == append_component(folder, bare) &&
      listing.only_entry_shortening_to(bare))
    return named;
  return std::nullopt;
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
  if (final == long_path || final == without_trailing_separators(long_path)) return std::wstring(final);
  const auto split = split_parent(long_path);
  if (!split) return std::nullopt;
  if (listed_in) return final_path_as_entry(split->parent, split->name, final, *listed_in);
  // The folder in which the name is looked up, so a link or mount point that the folder's
  // own path ends in is followed: opened as itself, a junction's final path would be its own,
  // not that of the folder its children lie in. The handle only reads, it changes nothing.
  const auto parent = open_existing(split->parent, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!parent) return std::nullopt;
  const auto parent_final = final_path(parent->get());
  if (!parent_final) return std::nullopt;
  const auto entries = list_names(*parent_final);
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

bool is_named_object(const WideString& long_path, std::wstring_view final, const ListedFolder* listed_in) {
  return named_final_path(long_path, final, listed_in).has_value();
}

bool is_named_object(const WideString& long_path, HANDLE handle, const ListedFolder* listed_in) {
  return named_final_path(long_path, handle, listed_in).has_value();
}

bool handle_names_within(std::wstring_view root, const WideString& long_path, HANDLE handle,
                         const ListedFolder* listed_in) {
  const auto named = named_final_path(long_path, handle, listed_in);
  return named && path_within(root, *named);
}

}  // namespace vorn
