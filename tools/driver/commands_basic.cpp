// normalise, message, size and dialog-args: the foundation's pure calls.
#include "driver.h"
#include "engine/base/error.h"
#include "engine/between_programs/dialog_args.h"
#include "engine/names/path.h"

namespace vorn::driver {

namespace {

// Prints one JSON object per input path: its long and display forms, or the error's name and text.
int normalise(const Args& args) {
  for (const auto& input : args) {
    nlohmann::ordered_json out{{"input", text(input)}};
    auto pair = normalise_path(input);
    if (pair) {
      out["long_path"] = text(pair->long_path);
      out["display_path"] = text(pair->display_path);
    } else {
      out["error"] = path_error_name(pair.error());
      out["text"] = path_error_text(pair.error());
    }
    print(out);
  }
  return 0;
}

int message(const Args& args) {
  std::vector<std::uint32_t> codes;
  for (const auto& a : args) {
    auto n = parse_number(a);
    // Every argument is parsed before anything is printed, so one bad argument yields only the
    // usage error. Numbers above 32 bits are refused as well.
    if (!n || *n > 0xFFFFFFFFull) return usage_error("message CODE...");
    codes.push_back(static_cast<std::uint32_t>(*n));
  }
  for (auto code : codes) print({{"code", code}, {"text", error_message(code)}});
  return 0;
}

int size(const Args& args) {
  std::vector<std::uint64_t> sizes;
  for (const auto& a : args) {
    auto n = parse_number(a);
    // As in message, all sizes are parsed first, so no partial output appears before a usage
    // error.
    if (!n) return usage_error("size BYTES...");
    sizes.push_back(*n);
  }
  for (auto bytes : sizes) print({{"bytes", bytes}, {"text", format_size(bytes)}});
  return 0;
}

int dialog_args(const Args& args) {
  auto spec = parse_dialog_args(args);
  if (!spec) {
    // An invalid argument set is reported as valid:false with exit code 0, not as a usage error.
    print({{"valid", false}});
    return 0;
  }
  print({{"valid", true},
         {"head", spec->head},
         {"lines", spec->lines},
         {"foot", spec->foot},
         {"yes", spec->yes},
         {"no", spec->no ? nlohmann::ordered_json(*spec->no) : nlohmann::ordered_json(nullptr)},
         {"tone", spec->tone == DialogTone::Warning ? "Warning" : "Error"}});
  return 0;
}

}  // namespace

// Each entry pairs a command name with its usage text and its handler.
std::vector<Command> basic_commands() {
  return {
      {"normalise", "normalise PATH...", normalise},
      {"message", "message CODE...", message},
      {"size", "size BYTES...", size},
      {"dialog-args", "dialog-args --dialog ARG...", dialog_args},
  };
}

}  // namespace vorn::driver
