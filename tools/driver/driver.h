// The driver's commands: each takes its arguments as OS strings, prints one JSON object per
// line and returns the process exit code (2 for wrong arguments of its own).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/records.h"

namespace vorn::driver {

using Args = std::vector<OsPath>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

// Commands of each group, defined beside their code.
std::vector<Command> basic_commands();
std::vector<Command> scan_commands();
std::vector<Command> window_commands();
std::vector<Command> remove_commands();

void print(const nlohmann::ordered_json& value);
// Decimal or 0x-prefixed hexadecimal, the whole argument, within 64 bits.
std::optional<std::uint64_t> parse_number(const OsPath& arg);
int usage_error(const char* usage);

// Text for JSON: UTF-8, unpaired surrogates as U+FFFD.
inline std::string text(std::wstring_view units) { return wide_to_text(units); }

nlohmann::ordered_json pair_json(const PathPair& pair);
nlohmann::ordered_json summaries_json(const std::vector<TargetSummary>& summaries);

// The entry budget of the GUI's scan runs.
inline constexpr std::uint64_t gui_entry_budget = 20'000;

// A scan run on a thread of its own, as the GUI starts it; the summaries it sent.
std::vector<TargetSummary> scan_on_thread(const Args& paths, std::uint64_t budget);

}  // namespace vorn::driver
