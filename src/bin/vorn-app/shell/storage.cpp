#include "shell/storage.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/base/owned.h"

namespace vorn::gui {

namespace {

using namespace std::chrono_literals;

// Larger content is no storage this program wrote.
constexpr std::uint64_t max_file_size = 16u << 20;
// The first read waits this long at most for a window that holds the file.
constexpr DWORD lock_wait_ms = 5'000;
constexpr auto move_retry_pause = 10ms;
// A copy of the file that a process began and never moved into place (it ended on the way)
// is this old before anyone removes it; a younger one may still be moving.
constexpr auto leftover_age = 24h;

using Values = std::map<std::string, Text, std::less<>>;

// The same name for the same file in every process of this user's session, whatever the case
// of the path: the name of a mutex cannot hold the path's backslashes, so it holds its hash.
std::wstring lock_name(const std::filesystem::path& file) {
  std::wstring path = file.wstring();
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t unit : path) {
    hash ^= static_cast<std::uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  wchar_t digits[17];
  swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return L"Local\\vorn-storage-" + std::wstring(digits);
}

// Every process of the session may take the lock, whoever made it first: an elevated copy
// would otherwise make it under its own default access list, which admits administrators
// only. Taking it needs no more than waiting for it and releasing it.
constexpr DWORD lock_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr wchar_t lock_security[] = L"D:(A;;0x00100001;;;WD)";

}  // namespace

std::optional<NamedMutexLock> lock_storage_file(const std::filesystem::path& file, DWORD wait_ms) {
  LocalMemory<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(lock_security, SDDL_REVISION_1, descriptor.put(), nullptr))
    return std::nullopt;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  return NamedMutexLock::acquire(lock_name(file).c_str(), wait_ms, &security, lock_access);
}

namespace {

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The file's content; empty when there is no file, absent when it could not be read.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  FileHandle in(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    if (is_missing(GetLastError())) return std::string();
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.get(), &size)) return std::nullopt;
  if (static_cast<std::uint64_t>(size.QuadPart) > max_file_size) return std::string();
  std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD read = 0;
    if (!ReadFile(in.get(), content.data() + done, static_cast<DWORD>(content.size() - done), &read, nullptr))
      return std::nullopt;
    if (read == 0) break;
    done += read;
  }
  content.resize(done);
  return content;
}

// What the file holds, none of it when there is no file or its content is not this storage;
// absent when the file could not be read, as a save must not take a file it could not read
// for an empty one.
std::optional<Values> read_storage(const std::filesystem::path& file) {
  if (auto content = read_file(file)) return parse_storage(*content);
  return std::nullopt;
}

bool write_whole(const std::filesystem::path& file, std::string_view content) {
  FileHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  DWORD written = 0;
  if (!WriteFile(out.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size())
    return false;
  return FlushFileBuffers(out.get()) != 0;
}

bool is_held_by_another(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Another program reading the file (an indexer, a virus scanner) makes its replacement fail
// for as long as it holds the file open: tried again until the deadline.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (!is_held_by_another(GetLastError()) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(move_retry_pause);
  }
}

// Each process writes beside the file under a name of its own, so that none can remove or
// overwrite another's half-written copy.
std::filesystem::path temporary_of(const std::filesystem::path& file) {
  auto temporary = file;
  temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  return temporary;
}

bool is_leftover_name(const std::wstring& name, const std::wstring& file_name) {
  const std::wstring suffix = L".tmp";
  return name.size() > file_name.size() + 1 + suffix.size() && name.starts_with(file_name + L".") &&
         name.ends_with(suffix);
}

// Removes the copies of the file that ended processes left; called with the lock held, so no
// living process is moving one of them.
void remove_leftovers(const std::filesystem::path& file) {
  const std::wstring file_name = file.filename().wstring();
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover_name(it->path().filename().wstring(), file_name)) continue;
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    if (!time_ec && now - written > leftover_age) DeleteFileW(it->path().c_str());
  }
}

Values read_under_lock(const std::filesystem::path& file) {
  const auto lock = lock_storage_file(file, lock_wait_ms);
  if (!lock) return {};
  return read_storage(file).value_or(Values{});
}

}  // namespace

Values parse_storage(std::string_view content) {
  Values values;
  const auto json = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return values;
  for (const auto& [key, value] : json.items())
    if (value.is_string()) values.emplace(key, value.get<std::string>());
  return values;
}

std::string serialise_storage(const Values& values) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values) json[key] = value;
  return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Storage::Storage(std::filesystem::path file) : file_(std::move(file)), values_(read_under_lock(file_)) {}

std::optional<Text> Storage::get(std::string_view key) const {
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return std::nullopt;
}

void Storage::set(const std::string& key, Text value) {
  values_.insert_or_assign(key, value);
  own_.insert_or_assign(key, std::move(value));
}

bool Storage::flush(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const auto lock = lock_storage_file(file_, static_cast<DWORD>(std::max<std::int64_t>(patience.count(), 0)));
  if (!lock) return false;
  remove_leftovers(file_);
  // Whether this process's values are on disk is asked of the file, not of what this process
  // wrote last: another process may have written the file since.
  auto merged = read_storage(file_);
  if (!merged) return false;
  bool changed = false;
  for (const auto& [key, value] : own_) {
    auto [it, inserted] = merged->try_emplace(key, value);
    if (inserted || it->second != value) {
      it->second = value;
      changed = true;
    }
  }
  if (!changed) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  const auto temporary = temporary_of(file_);
  if (!write_whole(temporary, serialise_storage(*merged)) || !replace_file(temporary, file_, deadline)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> storage_file(std::string_view app_name) {
  CoTaskMemory<wchar_t> folder;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) || !folder)
    return std::nullopt;
  return std::filesystem::path(folder.get()) / text_to_wide(app_name).c_str() / L"data" / L"app.json";
}

}  // namespace vorn::gui
