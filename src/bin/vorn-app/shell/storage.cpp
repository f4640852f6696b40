#include "shell/storage.h"

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/owned.h"

namespace vorn::gui {

namespace {

// Larger content is no storage this program wrote.
constexpr std::uintmax_t max_file_size = 16u << 20;

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > max_file_size) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

}  // namespace

std::map<std::string, Text, std::less<>> parse_storage(std::string_view content) {
  std::map<std::string, Text, std::less<>> values;
  const auto json = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return values;
  for (const auto& [key, value] : json.items())
    if (value.is_string()) values.emplace(key, value.get<std::string>());
  return values;
}

std::string serialise_storage(const std::map<std::string, Text, std::less<>>& values) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values) json[key] = value;
  return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

std::map<std::string, Text, std::less<>> read_storage(const std::filesystem::path& file) {
  if (auto content = read_file(file)) return parse_storage(*content);
  return {};
}

}  // namespace

Storage::Storage(std::filesystem::path file) : file_(std::move(file)), values_(read_storage(file_)) {}

std::optional<Text> Storage::get(std::string_view key) const {
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return std::nullopt;
}

void Storage::set(const std::string& key, Text value) {
  values_.insert_or_assign(key, value);
  own_.insert_or_assign(key, std::move(value));
}

bool Storage::flush() {
  // Whether this process's values are on disk is asked of the file, not of what this process
  // wrote last: another process may have written the file since.
  auto merged = read_storage(file_);
  bool changed = false;
  for (const auto& [key, value] : own_) {
    auto [it, inserted] = merged.try_emplace(key, value);
    if (inserted || it->second != value) {
      it->second = value;
      changed = true;
    }
  }
  if (!changed) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto temporary = file_;
  temporary += L".tmp";
  if (!write_whole(temporary, serialise_storage(merged)) ||
      !MoveFileExW(temporary.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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
