// The shell's persisted key-value storage: text values under text keys, one file per
// application under the user's roaming application data. Several processes share the file
// (the main window and every dialog the command-line program opens), so a save writes only
// the keys this process set, merged into the file as it is at that moment, and each read,
// merge and replacement holds a mutex named for the file, so that no save takes another's
// keys away. The file is replaced as a whole (written beside it under a name of this
// process, then moved over it), so a crash leaves the old file or the new one, never half of
// one; such a copy that a crash left is removed once it is a day old. Content that cannot be
// read as this storage counts as absent; a file that cannot be read at all is no empty file,
// and nothing is written over it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/owned.h"
#include "engine/base/text.h"

namespace vorn::gui {

class Storage {
 public:
  explicit Storage(std::filesystem::path file);

  // The value as the file held it when this storage was made, or as this process last set it.
  std::optional<Text> get(std::string_view key) const;
  void set(const std::string& key, Text value);
  // Reads the file again and writes it back with every key this process set, unless it holds
  // them all already; keys of other processes stay as the file has them. Waits at most
  // `patience` in all for other processes that hold the file. False when the file could not be
  // read or written, or another process held it too long (the values stay for the next try).
  bool flush(std::chrono::milliseconds patience = std::chrono::seconds(5));
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, Text, std::less<>> values_;
  std::map<std::string, Text, std::less<>> own_;
};

// A save on the window's thread never waits for another process: one that cannot have the
// file at once is skipped, its values kept for the next. The save at exit, which has no next
// one, waits a little, but never so long that the closing window stops answering.
inline constexpr std::chrono::milliseconds autosave_patience{0};
inline constexpr std::chrono::milliseconds exit_save_patience{2'000};

// Every process reads, merges, writes and replaces the file only while it holds this lock,
// waiting at most wait_ms for it; absent when it was not had in time.
std::optional<NamedMutexLock> lock_storage_file(const std::filesystem::path& file, DWORD wait_ms);

// The values a file's content holds: a JSON object of text values. Anything else, or an entry
// whose value is not text, gives nothing for it.
std::map<std::string, Text, std::less<>> parse_storage(std::string_view content);
std::string serialise_storage(const std::map<std::string, Text, std::less<>>& values);

// <roaming application data>\<application>\data\app.json; absent when the folder is unknown.
std::optional<std::filesystem::path> storage_file(std::string_view app_name);

}  // namespace vorn::gui
