// The arguments of `vorn-app --dialog`, written by the program that asks and read by the one
// that shows the dialog.
#include "engine/between_programs/dialog_args.h"

namespace vorn {

std::optional<DialogSpec> parse_dialog_args(const std::vector<OsPath>& args) {
  if (args.empty() || args[0] != L"--dialog") return std::nullopt;

  DialogSpec spec;
  std::optional<DialogTone> tone;
  std::optional<Text> head, foot, yes;

  size_t i = 1;
  for (; i < args.size(); i += 2) {
    const OsPath& name = args[i];
    if (name == L"--") {
      for (size_t k = i + 1; k < args.size(); ++k) spec.lines.push_back(wide_to_text(args[k]));
      break;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    Text value = wide_to_text(args[i + 1]);
    if (!is_valid_utf16(name)) return std::nullopt;
    if (name == L"--tone") {
      if (value == "warning")
        tone = DialogTone::Warning;
      else if (value == "error")
        tone = DialogTone::Error;
      else
        return std::nullopt;
    } else if (name == L"--head") {
      head = std::move(value);
    } else if (name == L"--foot") {
      foot = std::move(value);
    } else if (name == L"--yes") {
      yes = std::move(value);
    } else if (name == L"--no") {
      spec.no = std::move(value);
    } else {
      return std::nullopt;
    }
  }

  if (!head || !foot || !yes || !tone) return std::nullopt;
  spec.head = std::move(*head);
  spec.foot = std::move(*foot);
  spec.yes = std::move(*yes);
  spec.tone = *tone;
  return spec;
}

std::vector<OsPath> dialog_arguments(const DialogSpec& spec) {
  std::vector<OsPath> args{L"--dialog", L"--tone", spec.tone == DialogTone::Error ? L"error" : L"warning",
                           L"--head", text_to_wide(spec.head), L"--foot", text_to_wide(spec.foot),
                           L"--yes", text_to_wide(spec.yes)};
  if (spec.no) {
    args.push_back(L"--no");
    args.push_back(text_to_wide(*spec.no));
  }
  args.push_back(L"--");
  for (const auto& line : spec.lines) args.push_back(text_to_wide(line));
  return args;
}

}  // namespace vorn
