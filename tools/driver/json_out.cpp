#include <cstdio>

#include "driver.h"

namespace vorn::driver {

void print(const nlohmann::ordered_json& value) {
  const std::string line = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int usage_error(const char* usage) {
  std::fprintf(stderr, "usage: vorn-driver [--lang en|ru] %s\n", usage);
  return 2;
}

nlohmann::ordered_json pair_json(const PathPair& pair) {
  return {{"long_path", text(pair.long_path)}, {"display_path", text(pair.display_path)}};
}

}  // namespace vorn::driver
