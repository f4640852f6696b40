/*
 * Turns the argument list into an Invocation or a translated error. A leading --from-shell,
 * --register-shell, --unregister-shell or --version picks a fixed form of line. Otherwise any help
 * word before "--" wins, and a single pass then reads options and paths. Option words not handled
 * here go to apply_removal_option. --elevated is checked only at the end, as the program-made
 * hand-off, and turns the use into Handoff.
 */
#include "arguments.h"

#include "engine/between_programs/command_line.h"
#include "product/version.h"

namespace vorn::cli {

namespace {

using Result = std::expected<Invocation, ArgumentError>;

Result wrong(Text why) { return std::unexpected(ArgumentError{std::move(why)}); }

// --from-shell, then only pairs of --mode and a path.
Result parse_from_shell(const std::vector<OsPath>& args) {
  Invocation inv;
  inv.use = Use::FromShell;
  // The words after --from-shell are read two at a time: args[i] must be --mode and args[i+1] a
  // non-empty path. So --from-shell --mode a --mode b gives paths a and b, and a trailing --mode
  // is refused.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (args[i] != L"--mode")
      return wrong(format(tr("--from-shell takes only --mode PATH, not {}", "--from-shell принимает только --mode ПУТЬ, а не {}"),
                          wide_to_text(args[i])));
    if (i + 1 >= args.size() || args[i + 1].empty()) return wrong(tr("--mode without a path", "--mode без пути"));
    inv.paths.push_back(args[i + 1]);
  }
  // --from-shell with nothing after it gives no paths and is refused.
  if (inv.paths.empty()) return wrong(tr("no path", "нет пути"));
  return inv;
}

bool is_help(const OsPath& arg) { return arg == L"--help" || arg == L"-h" || arg == L"/?"; }

Result parse_alone(const std::vector<OsPath>& args, Use use) {
  // These words stand alone: "--version --yes" is refused, and the message names --version.
  if (args.size() != 1)
    return wrong(format(tr("{} takes nothing else", "{} не принимает ничего больше"), wide_to_text(args[0])));
  Invocation inv;
  inv.use = use;
  return inv;
}

}  // namespace

Result parse_arguments(const std::vector<OsPath>& args) {
  if (args.empty()) return wrong(tr("no path", "нет пути"));
  if (args[0] == L"--from-shell") return parse_from_shell(args);
  if (args[0] == L"--register-shell") return parse_alone(args, Use::RegisterShell);
  if (args[0] == L"--unregister-shell") return parse_alone(args, Use::UnregisterShell);
  if (args[0] == L"--version") return parse_alone(args, Use::Version);
  // Asked for help the ways Windows' own tools are: the usage, whatever else the line holds.
  for (const auto& arg : args) {
    // A help word after "--" is a path, not a request for help.
    if (arg == L"--") break;
    if (is_help(arg)) {
      Invocation help;
      help.use = Use::Help;
      return help;
    }
  }

  Invocation inv;
  bool elevated = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const OsPath& arg = args[i];
    // Before "--", a word that begins with a dash is an option or a mistake, never a path
    // in the current folder.
    if (options_ended || !arg.starts_with(L"-")) {
      inv.paths.push_back(arg);
    } else if (arg == L"--") {
      options_ended = true;
    } else if (arg == L"--elevated") {
      elevated = true;
    } else if (arg == L"--yes") {
      inv.yes = true;
    } else if (arg == L"--dry-run") {
      inv.options.dry_run = true;
    } else if (arg == L"--lang") {
      // --lang takes the next word. Only exactly en or ru is accepted, so "EN" or a missing word
      // is refused.
      if (i + 1 >= args.size()) return wrong(tr("--lang without en or ru", "--lang без en или ru"));
      const OsPath& code = args[++i];
      if (code == L"en")
        inv.language = UiLanguage::English;
      else if (code == L"ru")
        inv.language = UiLanguage::Russian;
      else
        return wrong(tr("--lang without en or ru", "--lang без en или ru"));
    } else if (!apply_removal_option(arg, inv.options)) {
      // A word that apply_removal_option does not take is reported as an unknown option.
      return wrong(format(tr("unknown option {}", "неизвестный параметр {}"), wide_to_text(arg)));
    }
  }
  // Checked after every word is read, so the order does not matter: "--reboot --permanent" is
  // refused the same way.
  if (inv.options.permanent && inv.options.reboot)
    return wrong(tr("both --permanent and --reboot", "и --permanent, и --reboot"));
  // Options without any path are refused. This comes after the conflict check, so a line with both
  // faults reports the conflict.
  if (inv.paths.empty()) return wrong(tr("no path", "нет пути"));
  if (elevated) {
    // The hand-off line is made by a program, never typed: it always confirms, names its
    // language and ends its options with "--", and it is never a preview.
    if (!inv.yes || !inv.language || !options_ended || inv.options.dry_run)
      return wrong(tr("--elevated needs --yes, --lang and --, and takes no --dry-run",
                   "--elevated требует --yes, --lang и -- и не принимает --dry-run"));
    // Only a line that passes these checks becomes Handoff; without --elevated the use stays
    // Console.
    inv.use = Use::Handoff;
  }
  return inv;
}

Text usage_text() {
  return tr(
      "usage:\n"
      "  vorn.exe [--permanent | --reboot] [--permanent-on-bin-failure] [--close-locks] [--keep-owners]\n"
      "           [--dry-run] [--yes] [--lang en|ru] [--] PATH...\n"
      "  vorn.exe --register-shell | --unregister-shell | --help | -h | /? | --version\n"
      "Without --yes or --dry-run it shows what each path holds and asks once; --dry-run changes\n"
      "nothing. Ctrl+C stops a removal between two objects. Paths that begin with - follow --.\n"
      "Exit codes: 0 done, 1 a failure, a refusal, a stop or no, 2 a wrong command line.",
      "использование:\n"
      "  vorn.exe [--permanent | --reboot] [--permanent-on-bin-failure] [--close-locks] [--keep-owners]\n"
      "           [--dry-run] [--yes] [--lang en|ru] [--] ПУТЬ...\n"
      "  vorn.exe --register-shell | --unregister-shell | --help | -h | /? | --version\n"
      "Без --yes и --dry-run показывает, что содержит каждый путь, и спрашивает один раз; --dry-run\n"
      "ничего не меняет. Ctrl+C останавливает удаление между двумя объектами. Пути, начинающиеся\n"
      "с -, идут после --. Коды выхода: 0 готово, 1 ошибка, отказ, остановка или «нет», 2 неверная\n"
      "командная строка.");
}

Text version_text() { return format("VORN {}", product::version); }

}  // namespace vorn::cli
