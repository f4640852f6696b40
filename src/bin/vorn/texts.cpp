/*
 * Builds the texts that the runs show: lines for the console, and dialog specs for the message
 * dialog, each text given to tr in English and Russian. scan_line is the shared unit: the console
 * prints it per target, and removal_question pairs it with the held_line of each object that a
 * program holds. close_and_retry_offer and restart_offer both go through held_offer, so the two
 * questions about held items share one layout. progress_text and closing_line count objects
 * through grouped and objects_text, which read the current language to choose separators and
 * Russian plural forms.
 */
#include "texts.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/base/language.h"
#include "engine/between_programs/report_text.h"

namespace vorn::cli {

namespace {

// Counts the targets without a refusal, the same number that removable() yields for the console
// question.
std::size_t removable_count(const std::vector<TargetSummary>& targets) {
  return static_cast<std::size_t>(
      std::count_if(targets.begin(), targets.end(), [](const TargetSummary& t) { return !t.refusal; }));
}

}  // namespace

// Reboot outranks permanent, which outranks the method the scan chose for the target: options with
// both reboot and permanent set give AtNextReboot.
RemovalMethod planned_method(const TargetSummary& target, const RemovalOptions& options) {
  if (options.reboot) return RemovalMethod::AtNextReboot;
  if (options.permanent) return RemovalMethod::Permanent;
  return target.method;
}

// A refused target gets only its refusal line. Otherwise the issue count and the incomplete mark
// are appended only when they apply, so a clean scan ends at the method word.
Text scan_line(const TargetSummary& t, const RemovalOptions& options) {
  if (t.refusal) return refused_line(RefusedTarget{t.path, *t.refusal});
  Text line = format(tr("{} — {} files, {} folders, {} → {}", "{} — файлов: {}, папок: {}, {} → {}"), t.path,
                     t.stats.files, t.stats.dirs, format_size(t.stats.bytes), method_word(planned_method(t, options)));
  if (t.stats.issues > 0) line += format(tr("; issues: {}", "; проблем: {}"), t.stats.issues);
  if (t.stats.incomplete) line += tr("; scan incomplete", "; обход неполный");
  return line;
}

// One indented line for each entry that has issues, with its issues joined by " · ". A target
// whose entries have no issues gives an empty vector, and nothing is printed for it.
std::vector<Text> issue_lines(const TargetSummary& t) {
  std::vector<Text> lines;
  for (const auto& entry : t.entries) {
    if (entry.issues.empty()) continue;
    Text line = "  " + wide_to_text(entry.display) + ": ";
    for (size_t i = 0; i < entry.issues.size(); ++i) line += (i > 0 ? " · " : "") + issue_word(entry.issues[i]);
    lines.push_back(std::move(line));
  }
  return lines;
}

// Indented with two spaces so that it sits under the target's scan line, which run_console prints
// just before it.
Text recycle_line(const TargetSummary& t) {
  if (t.recycle.ok)
    return tr("  the Recycle Bin may take it: its size and its volume allow it",
              "  Корзина может его принять: размер и том это позволяют");
  return format(tr("  the Recycle Bin cannot take it: {}", "  Корзина не примет его: {}"), t.recycle.reason);
}

// With holders, each is shown as name and pid, separated by commas, for example "app (12), tool
// (34)". An empty list means the lookup named no program, or none was asked because the lookup
// limit was reached.
Text held_line(const HeldItem& item) {
  if (item.holders.empty())
    return format(tr("  {} — open in a program that Windows does not name", "  {} — открыт в программе, которую Windows не называет"),
                  item.path);
  Text names;
  for (const auto& holder : item.holders)
    names += format(names.empty() ? "{} ({})" : ", {} ({})", holder.app_name, holder.pid);
  return format(tr("  {} — held by {}", "  {} — занят: {}"), item.path, names);
}

// The head counts only removable targets, but every target, refused ones included, gets a scan
// line. `held` is indexed like `targets` and may be shorter; targets past its end get no held
// lines.
DialogSpec removal_question(const std::vector<TargetSummary>& targets, const std::vector<std::vector<HeldItem>>& held,
                            bool part) {
  DialogSpec spec;
  spec.tone = DialogTone::Warning;
  const std::size_t count = removable_count(targets);
  spec.head = part ? format(tr("Part of the chosen items: delete {} item(s) with VORN?",
                               "Часть выбранного: удалить с помощью VORN объектов: {}?"),
                            count)
                   : format(tr("Delete {} item(s) with VORN?", "Удалить с помощью VORN объектов: {}?"), count);
  // Default options, the same ones ask_to_remove removes with, so each line shows the method the
  // Explorer run will actually use.
  RemovalOptions bin;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    spec.lines.push_back(scan_line(targets[i], bin));
    if (i < held.size())
      for (const auto& item : held[i]) spec.lines.push_back(held_line(item));
  }
  // Refused targets do not count here. A single unrefused target that the Recycle Bin cannot take
  // switches the foot to the warning about permanent deletion.
  const bool all_recyclable =
      std::all_of(targets.begin(), targets.end(), [](const TargetSummary& t) { return t.refusal || t.recycle.ok; });
  spec.foot = all_recyclable
                  ? tr("They go to the Recycle Bin.", "Они будут отправлены в Корзину.")
                  : tr("They go to the Recycle Bin; what it cannot take is deleted permanently and cannot be restored.",
                       "Они будут отправлены в Корзину; то, что она не примет, удаляется безвозвратно.");
  if (part)
    spec.foot += tr(" Another VORN window asks about the other chosen items.",
                    " Об остальном выбранном спрашивает другое окно VORN.");
  spec.yes = tr("delete", "удалить");
  spec.no = tr("cancel", "отмена");
  return spec;
}

namespace {

// A question about held items: one line per held object, two buttons.
DialogSpec held_offer(Text head, const std::vector<HeldItem>& held, Text foot, Text yes, Text no) {
  DialogSpec spec;
  spec.tone = DialogTone::Warning;
  spec.head = std::move(head);
  for (const auto& item : held) spec.lines.push_back(held_line(item));
  spec.foot = std::move(foot);
  spec.yes = std::move(yes);
  spec.no = std::move(no);
  return spec;
}

}  // namespace

// The head counts targets while the lines list held objects, so one target with three held files
// reads "1" above three lines.
DialogSpec close_and_retry_offer(const std::vector<HeldItem>& held, std::size_t targets) {
  return held_offer(format(tr("Programs hold {} of the chosen items open: they were not removed.",
                              "Программы держат открытыми выбранные объекты ({}): они не удалены."),
                           targets),
                    held,
                    tr("VORN can ask these programs to close and try again. Save your work in them first.",
                       "VORN может попросить эти программы закрыться и попробовать снова. Сначала сохраните в них работу."),
                    tr("close them and try again", "закрыть и повторить"), tr("not now", "не сейчас"));
}

// offer_held_choices passes !elevated as needs_rights, so only a process without administrator
// rights adds the note about the consent prompt.
DialogSpec restart_offer(const std::vector<HeldItem>& held, std::size_t targets, bool needs_rights) {
  Text foot = tr("Windows deletes them as it starts, before any program can hold them.",
                 "Windows удалит их при запуске, прежде чем их займёт какая-либо программа.");
  if (needs_rights)
    foot += tr(" Windows first asks for administrator rights.", " Сначала Windows запросит права администратора.");
  return held_offer(format(tr("Remove {} held item(s) at the next restart of Windows?",
                              "Удалить при следующей перезагрузке Windows занятые объекты ({})?"),
                           targets),
                    held, std::move(foot), tr("at the next restart", "при перезагрузке"),
                    tr("leave as is", "оставить как есть"));
}

// The lines are the paths exactly as given, with no scan details, since these items have not been
// touched yet.
DialogSpec permanent_offer(const std::vector<OsPath>& refused) {
  DialogSpec spec;
  spec.tone = DialogTone::Error;
  spec.head = format(tr("The Recycle Bin refused {} item(s). Delete them permanently?",
                        "Корзина не приняла объектов: {}. Удалить их безвозвратно?"),
                     refused.size());
  for (const auto& p : refused) spec.lines.push_back(wide_to_text(p));
  spec.foot = tr("Nothing of them has been deleted yet. Deleting them permanently cannot be undone.",
                 "Из них пока ничего не удалено. Безвозвратное удаление отменить нельзя.");
  spec.yes = tr("delete permanently", "удалить безвозвратно");
  spec.no = tr("leave as is", "оставить как есть");
  return spec;
}

// Failures come first, in result order, then the refusals.
std::vector<Text> problem_lines(const RemovalReport& report) {
  std::vector<Text> lines;
  for (const auto& r : report.results)
    for (const auto& f : r.failures) lines.push_back(failure_line(f));
  for (const auto& t : report.refused) lines.push_back(refused_line(t));
  return lines;
}

// Only a yes button, labelled "close", is set; the dialog just informs, and callers ignore its
// answer.
DialogSpec problems_dialog(const RemovalReport& report) {
  DialogSpec spec;
  spec.tone = DialogTone::Error;
  spec.head = tr("VORN could not remove everything.", "VORN удалил не всё.");
  spec.lines = problem_lines(report);
  spec.foot = report_notice(report);
  spec.yes = tr("close", "закрыть");
  return spec;
}

// A separator goes before each digit whose distance from the end is a multiple of three. For
// 1234567 (seven digits) that is before index 1 and index 4, giving "1,234,567", or spaces in
// Russian.
Text grouped(std::uint64_t count) {
  const Text digits = std::to_string(count);
  const char* separator = current_language() == UiLanguage::Russian ? " " : ",";
  Text out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

namespace {

// "1 object", "2 objects"; in Russian "1 объект", "2 объекта", "5 объектов", "21 объект".
Text objects_text(std::uint64_t count) {
  if (current_language() != UiLanguage::Russian) return grouped(count) + (count == 1 ? " object" : " objects");
  // 21 and 101 take "объект"; 111 does not, because its last two digits are 11. 22 takes
  // "объекта"; 12 to 14 take "объектов".
  const std::uint64_t last = count % 10, last_two = count % 100;
  const char* word = last == 1 && last_two != 11                            ? "объект"
                     : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? "объекта"
                                                                                   : "объектов";
  return grouped(count) + " " + word;
}

}  // namespace

Text progress_text(std::uint64_t handled, std::uint64_t total, std::int64_t seconds) {
  // Elapsed time as minutes and zero-padded seconds: 65 gives "1:05", 754 gives "12:34". Minutes
  // are neither padded nor capped.
  const Text time = format("{}:{}{}", seconds / 60, seconds % 60 < 10 ? "0" : "", seconds % 60);
  // Without a known total, or once more objects have been handled than the scan counted, only the
  // handled count and the time are shown.
  if (total == 0 || handled > total) return format(tr("{}, {}", "{}, {}"), objects_text(handled), time);
  return format(tr("{} of {}, {}", "{} из {}, {}"), grouped(handled), objects_text(total), time);
}

Text closing_line(const RemovalReport& report, std::size_t chosen) {
  // Whether this is a preview is read from the first result only; a report without results counts
  // as no preview.
  const bool preview = !report.results.empty() && report.results.front().dry_run;
  const bool reboot = std::any_of(report.results.begin(), report.results.end(),
                                  [](const TargetReport& r) { return r.method == RemovalMethod::AtNextReboot; });
  // A target counts as gone only when it has no failures. `chosen` comes from the caller, so
  // refused and missing targets lower the share, for example "Removed 2 of 3 items".
  const auto went = static_cast<std::size_t>(std::count_if(
      report.results.begin(), report.results.end(), [](const TargetReport& r) { return r.failures.empty(); }));
  const Text objects = objects_text(count_handled_objects(report.results));
  // The English noun is passed through tr with an empty Russian form; the Russian templates put
  // "{}{}" directly together, so nothing is added there.
  const char* items = chosen == 1 ? "item" : "items";
  Text line;
  if (reboot)
    line = preview ? format(tr("Would schedule {} of {} {} for the next reboot ({})",
                               "Будет запланировано к перезагрузке {} из {}{} ({})"),
                            went, chosen, tr(items, ""), objects)
                   : format(tr("Scheduled {} of {} {} for the next reboot ({})", "Запланировано к перезагрузке {} из {}{} ({})"),
                            went, chosen, tr(items, ""), objects);
  else
    line = preview ? format(tr("Would remove {} of {} {} ({})", "Будет удалено {} из {}{} ({})"), went, chosen,
                            tr(items, ""), objects)
                   : format(tr("Removed {} of {} {} ({})", "Удалено {} из {}{} ({})"), went, chosen, tr(items, ""),
                            objects);
  // A stopped run still reports what went, behind the "Stopped." prefix.
  return report.cancelled ? tr("Stopped. ", "Остановлено. ") + line : line;
}

// Checks reboot before permanent, in the same order as planned_method. The prompt ends in a space
// and shows "no" as the default, matching ask_on_console, which takes only a yes.
Text console_question(std::size_t count, const RemovalOptions& options) {
  if (options.reboot)
    return format(tr("Schedule {} item(s) for removal at the next reboot? [y/N] ",
                     "Запланировать удаление объектов при следующей перезагрузке: {}? [д/Н] "),
                  count);
  if (options.permanent)
    return format(tr("Delete {} item(s) permanently? [y/N] ", "Удалить безвозвратно объектов: {}? [д/Н] "), count);
  return format(tr("Delete {} item(s)? [y/N] ", "Удалить объектов: {}? [д/Н] "), count);
}

Text nothing_changed_line() { return tr("Nothing was changed.", "Ничего не изменено."); }

}  // namespace vorn::cli
