// Whether the Recycle Bin can take a target, decided before anything is removed: its volume,
// file system, drive type, the bin's settings and the names the bin cannot hold.
#include "engine/objects/recycle_check.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/base/owned.h"
#include "engine/names/handle.h"
#include "engine/names/path.h"
#include "engine/objects/scan.h"

namespace vorn {

namespace {

constexpr std::wstring_view policy_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr std::string_view bit_bucket_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket";
constexpr size_t shell_path_limit = 260;
constexpr std::size_t longest_path_units = 32'767;

// A 32-bit value stored as REG_DWORD, or as REG_DWORD_BIG_ENDIAN with its bytes reversed, of
// exactly 4 bytes; anything else is unreadable.
std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  std::array<std::uint8_t, 4> bytes{};
  DWORD size = static_cast<DWORD>(bytes.size());
  if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS || size != 4) return std::nullopt;
  if (type == REG_DWORD) return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  if (type == REG_DWORD_BIG_ENDIAN)
    return bytes[3] | (bytes[2] << 8) | (bytes[1] << 16) | (static_cast<std::uint32_t>(bytes[0]) << 24);
  return std::nullopt;
}

bool is_set(HKEY key, const wchar_t* name) {
  const auto value = read_dword(key, name);
  return value && *value != 0;
}

RegKey open_key(HKEY hive, const WideString& path) {
  RegKey key;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return RegKey{};
  return key;
}

bool ends_in_dot_or_space(std::wstring_view component) {
  return !component.empty() && (component.back() == L'.' || component.back() == L' ');
}

bool has_component_ending_in_dot_or_space(std::wstring_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (ends_in_dot_or_space(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A link as the disk shows it, or one that the platform followed although it was asked for the
// link itself (Wine does): its open reached another object than the one its path names.
bool is_link_on_disk(const WideString& long_path) {
  auto handle = open_for_attributes(long_path);
  if (!handle) return false;
  const auto tag = attribute_tag_info(handle->get());
  return (tag && (tag->attributes & attribute_reparse_point)) || !is_named_object(long_path, handle->get());
}

Text volume_unknown(std::uint32_t code) { return format(tr("volume type is unknown ({})", "тип тома неизвестен ({})"), code); }

// What the volume is looked up by: the final path of the object when it opens, else its path.
// Wine's GetVolumePathNameW reads through a null string when the path it was given is a link
// that goes away during the call; the final path of an open object is no such link.
WideString volume_lookup_name(const WideString& long_path, const std::optional<FileHandle>& handle) {
  if (!handle) return long_path;
  auto final = final_path(handle->get());
  return final ? std::move(*final) : long_path;
}

std::optional<FileHandle> open_object(const WideString& long_path) {
  auto handle = open_for_attributes(long_path);
  if (!handle) return std::nullopt;
  return std::move(*handle);
}

// The name of the file system that holds the object: asked of the object's own handle when it
// opens, of the volume's mount point otherwise.
std::expected<std::wstring, std::uint32_t> file_system_of(const std::optional<FileHandle>& handle,
                                                          const WideString& volume) {
  std::array<wchar_t, 64> name{};
  const BOOL read = handle ? GetVolumeInformationByHandleW(handle->get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                           name.data(), static_cast<DWORD>(name.size()))
                           : GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                                   static_cast<DWORD>(name.size()));
  if (!read) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return std::wstring(name.data(), std::find(name.begin(), name.end(), L'\0'));
}

Text guid_of_volume(const WideString& volume) {
  std::array<wchar_t, 64> name{};
  if (!GetVolumeNameForVolumeMountPointW(volume.c_str(), name.data(), static_cast<DWORD>(name.size()))) return {};
  const auto end = std::find(name.begin(), name.end(), L'\0');
  const Text text = wide_to_text(std::wstring_view(name.data(), static_cast<size_t>(end - name.begin())));
  const size_t open = text.find('{');
  const size_t close = text.find('}');
  if (open == Text::npos || close == Text::npos || close < open) return {};
  return text.substr(open, close - open + 1);
}

// The tests on the volume: its path, its file system, its drive type, its settings. The volume
// is looked up by name once and that answer serves every later test.
std::optional<Text> volume_reason(const WideString& long_path, std::uint64_t bytes) {
  const auto handle = open_object(long_path);
  const auto volume = volume_path_of(volume_lookup_name(long_path, handle));
  if (!volume) return volume_unknown(volume.error());
  const auto file_system = file_system_of(handle, *volume);
  if (!file_system) return volume_unknown(file_system.error());
  if (!file_system_has_recycle_bin(*file_system))
    return format(tr("{} has no Recycle Bin", "у {} нет Корзины"), wide_to_text(*file_system));
  const UINT type = GetDriveTypeW(volume->c_str());
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
    return tr("only local disks can use the Recycle Bin", "Корзина доступна только на локальных дисках");
  return capacity_verdict(read_recycle_settings(guid_of_volume(*volume)), bytes);
}

}  // namespace

bool file_system_has_recycle_bin(std::wstring_view name) {
  static constexpr std::wstring_view listed[] = {L"ntfs", L"refs", L"fat", L"fat32", L"exfat"};
  return std::any_of(std::begin(listed), std::end(listed), [&](std::wstring_view fs) { return equals_ci(fs, name); });
}

std::expected<WideString, std::uint32_t> volume_path_of(const WideString& long_path) {
  // No answer is longer than the longest path Windows knows, whatever the path asked about
  // resolves to by the time the system reads it.
  std::vector<wchar_t> buffer(std::max<std::size_t>(long_path.size() + 2, longest_path_units + 1), L'\0');
  if (!GetVolumePathNameW(long_path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
    return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return WideString(buffer.data());
}

Text volume_guid_of(const WideString& long_path) {
  const auto volume = volume_path_of(volume_lookup_name(long_path, open_object(long_path)));
  return volume ? guid_of_volume(*volume) : Text{};
}

RecycleSettings read_recycle_settings(const Text& volume_guid) {
  RecycleSettings settings;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const RegKey policy = open_key(hive, WideString(policy_key));
    if (policy && is_set(policy.get(), L"NoRecycleFiles")) settings.delete_immediately = true;
  }
  const RegKey volume = open_key(HKEY_CURRENT_USER, text_to_wide(format("{}\\Volume\\{}", bit_bucket_key, volume_guid)));
  if (!volume) return settings;
  if (is_set(volume.get(), L"NukeOnDelete")) settings.delete_immediately = true;
  if (const auto mb = read_dword(volume.get(), L"MaxCapacity"); mb && *mb != 0) {
    settings.has_max_capacity = true;
    settings.max_capacity_mb = *mb;
  }
  return settings;
}

std::optional<Text> capacity_verdict(const RecycleSettings& settings, std::uint64_t bytes) {
  if (settings.delete_immediately)
    return tr("the Recycle Bin is set to delete immediately on this drive",
              "для этого диска Корзина настроена на немедленное удаление");
  if (settings.has_max_capacity && bytes > static_cast<std::uint64_t>(settings.max_capacity_mb) * 1'048'576u)
    return format(tr("{} is over the Recycle Bin limit of {} MB for this drive",
                     "{} больше предела Корзины этого диска ({} МБ)"),
                  format_size(bytes), settings.max_capacity_mb);
  return std::nullopt;
}

RecycleCheck recycle_eligibility(const PathPair& pair, std::uint64_t bytes) {
  auto refused = [](Text reason) { return RecycleCheck{std::move(reason), false}; };
  if (auto reserved = find_reserved_component(pair.long_path))
    return refused(format(tr("reserved name {}: the Recycle Bin cannot address it",
                             "зарезервированное имя {}: Корзина к нему не обращается"),
                          *reserved));
  if (has_component_ending_in_dot_or_space(pair.long_path))
    return refused(tr("names ending in a dot or space cannot be safely sent to the Recycle Bin",
                      "имена с точкой или пробелом в конце нельзя безопасно отправить в Корзину"));
  if (pair.display_path.size() >= shell_path_limit)
    return refused(format(tr("path is {} chars, the shell limit is {}", "путь в {} симв., лимит оболочки — {}"),
                          pair.display_path.size(), shell_path_limit));
  if (wide_to_text(pair.display_path).starts_with("\\\\"))
    return refused(tr("network paths have no Recycle Bin", "для сетевых путей Корзины нет"));
  if (is_link_on_disk(pair.long_path))
    return refused(tr("links are removed as links, not through the Recycle Bin", "ссылки удаляются как ссылки, мимо Корзины"));
  if (auto reason = volume_reason(pair.long_path, bytes)) return refused(std::move(*reason));
  return RecycleCheck{{}, true};
}

}  // namespace vorn
