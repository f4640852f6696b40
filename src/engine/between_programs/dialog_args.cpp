// The arguments of `vorn-app --dialog`, written by the program that asks and read by the one
// that shows the dialog.
#include "engine/between_programs/dialog_args.h"

#include "engine/base/language.h"
#include "engine/between_programs/command_line.h"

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

namespace {

// One argument with the space before it, as it stands in a command line.
WideString spaced(std::wstring_view argument) {
  WideString piece(1, L' ');
  append_argument(piece, argument);
  return piece;
}

// The texts of a dialog that are not body lines, as Windows takes them.
struct FixedTexts {
  WideString head, foot, yes;
  std::optional<WideString> no;
};

// The program and every argument before the body lines, "--" included.
WideString leading_part(std::wstring_view program, const FixedTexts& t, DialogTone tone) {
  WideString line;
  append_argument(line, program);
  line += L" --dialog --tone ";
  line += tone == DialogTone::Error ? L"error" : L"warning";
  line += L" --head" + spaced(t.head) + L" --foot" + spaced(t.foot) + L" --yes" + spaced(t.yes);
  if (t.no) line += L" --no" + spaced(*t.no);
  line += L" --";
  return line;
}

// The text cut to at most `units` units, the last of them an ellipsis; a surrogate pair is
// never split.
WideString cut_to(const WideString& text, std::size_t units) {
  if (text.size() <= units) return text;
  std::size_t keep = units == 0 ? 0 : units - 1;
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return units == 0 ? WideString() : text.substr(0, keep) + L"\u2026";
}

// Shortens the longest of the texts until the leading part and `reserve` more units fit the
// line; only a caller's texts far beyond any dialog's need this.
WideString fitted_leading_part(std::wstring_view program, FixedTexts& t, DialogTone tone, std::size_t reserve) {
  for (;;) {
    WideString leading = leading_part(program, t, tone);
    if (leading.size() + reserve <= system_command_line_units) return leading;
    const std::size_t excess = leading.size() + reserve - system_command_line_units;
    WideString* longest = &t.head;
    for (WideString* text : {&t.foot, &t.yes}) longest = text->size() > longest->size() ? text : longest;
    if (t.no && t.no->size() > longest->size()) longest = &*t.no;
    // Nothing left to cut: only a program path beyond every limit gets here.
    if (longest->empty()) return leading;
    *longest = cut_to(*longest, longest->size() > excess ? longest->size() - excess : 0);
  }
}

}  // namespace

Text more_lines_line(std::size_t count) { return format(tr("… and {} more", "… и ещё {}"), count); }

WideString dialog_command_line(std::wstring_view program, const DialogSpec& spec) {
  std::vector<WideString> body;
  body.reserve(spec.lines.size());
  for (const auto& line : spec.lines) body.push_back(spaced(text_to_wide(line)));
  const auto more = [](std::size_t count) { return spaced(text_to_wide(more_lines_line(count))); };

  FixedTexts texts{text_to_wide(spec.head), text_to_wide(spec.foot), text_to_wide(spec.yes), std::nullopt};
  if (spec.no) texts.no = text_to_wide(*spec.no);
  // The terminating NUL, and room for the line that stands for all the body when none fits.
  const std::size_t reserve = 1 + (body.empty() ? 0 : more(body.size()).size());
  WideString line = fitted_leading_part(program, texts, spec.tone, reserve);

  std::size_t total = line.size() + 1;
  std::size_t kept = 0;
  for (; kept < body.size(); ++kept) {
    const std::size_t rest = body.size() - kept - 1;
    if (total + body[kept].size() + (rest > 0 ? more(rest).size() : 0) > system_command_line_units) break;
    total += body[kept].size();
  }
  for (std::size_t i = 0; i < kept; ++i) line += body[i];
  if (kept < body.size()) line += more(body.size() - kept);
  return line;
}

}  // namespace vorn
