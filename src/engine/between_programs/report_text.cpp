// The lines of a removal report and the words of a scan's issues, one wording for the window's
// log and the console of vorn.exe.
#include "engine/between_programs/report_text.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/base/language.h"

namespace vorn {

namespace {

// Code 5 is the Win32 access-denied error and 1314 a privilege not held; a failure with either one
// puts its result in elevation_paths.
bool is_rights_failure(const RemoveFailure& f) { return f.code == 5 || f.code == 1314; }

// A preview says what would happen and a real run says what did. The reboot wording wins as soon
// as any result was scheduled for reboot.
Text notice_heading(bool preview, bool reboot) {
  if (preview) return reboot ? tr("Would schedule for reboot", "Будет запланировано к перезагрузке")
                             : tr("Would remove", "Будет удалено");
  return reboot ? tr("Scheduled for reboot", "Запланировано к перезагрузке") : tr("Removed", "Удалено");
}

}  // namespace

Text method_word(RemovalMethod method) {
  switch (method) {
    case RemovalMethod::RecycleBin: return tr("Recycle Bin", "Корзина");
    case RemovalMethod::Permanent: return tr("permanent", "безвозвратно");
    case RemovalMethod::AtNextReboot: return tr("at the next reboot", "при следующей перезагрузке");
  }
  // A value outside the three enumerators gives empty text, so the function still returns
  // something.
  return {};
}

Text note_text(const RemoveNote& n) {
  // Each alternative of the note variant has its own lambda, and std::visit calls the one for the
  // type it holds. All of them return Text, so the visit has one result type.
  return std::visit(
      overloaded{
          [](const note::ReadOnlyCleared& v) { return format(tr("Read-only cleared: {}", "Снят атрибут чтения: {}"), v.path); },
          [](const note::OwnershipTaken& v) { return format(tr("Ownership taken: {}", "Сменён владелец: {}"), v.path); },
          [](const note::AccessGranted& v) { return format(tr("Access granted: {}", "Выданы права: {}"), v.path); },
          [](const note::CloseRequested& v) {
            return format(tr("Close requested: {} ({})", "Запрошено закрытие: {} ({})"), v.app_name, v.pid);
          },
          [](const note::AlreadyGone& v) { return format(tr("Already gone: {}", "Уже отсутствует: {}"), v.path); },
          [](const note::DeletePending& v) { return format(tr("Delete pending: {}", "Ожидает удаления: {}"), v.path); },
          [](const note::RecycleBinRefused& v) {
            return format(tr("Recycle Bin refused: {}", "Корзина отказала: {}"), v.message);
          },
          [](const note::ParentAllowedDeletion& v) {
            return format(tr("Deletion allowed via the parent folder: {}", "Удаление разрешено через папку: {}"), v.path);
          },
      },
      n);
}

Text issue_word(const Issue& issue) {
  return std::visit(
      overloaded{
          [](const issue::ReservedName& i) { return format(tr("reserved name {}", "зарезервированное имя {}"), i.component); },
          [](const issue::LongPath& i) { return format(tr("long path ({} chars)", "длинный путь ({} симв.)"), i.length); },
          [](const issue::AccessDenied&) { return Text(tr("access denied", "нет доступа")); },
          [](const issue::ReadOnly&) { return Text(tr("read-only", "только чтение")); },
          [](const issue::System&) { return Text(tr("system attribute", "системный атрибут")); },
          [](const issue::Hidden&) { return Text(tr("hidden attribute", "скрытый атрибут")); },
          [](const issue::Link&) { return Text(tr("link or junction", "ссылка или junction")); },
          [](const issue::CannotRead&) { return Text(tr("cannot be read", "не читается")); },
      },
      issue);
}

Text preview_mark() { return tr("preview: ", "просмотр: "); }

Text result_line(const TargetReport& r) {
  const Text line = format(tr("{} — {}: {} files, {} folders, {}", "{} — {}: файлов: {}, папок: {}, {}"), r.path,
                           method_word(r.method), r.tally.files, r.tally.dirs, format_size(r.tally.bytes));
  // The mark goes in front of the finished line, so "preview: " comes before the path.
  return r.dry_run ? preview_mark() + line : line;
}

Text code_text(std::uint32_t code) {
  if (code < 0x10000) return to_text(code);
  static constexpr char digits[] = "0123456789ABCDEF";
  Text hex = "0x";
  // The result always has eight hex digits, highest nibble first. For example, 0x10000 (65536) is
  // written "0x00010000", and 0xE0A50001 keeps its form.
  for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(code >> shift) & 0xF];
  return hex;
}

Text failure_line(const RemoveFailure& f) { return format("  {} [{}]: {}", f.path, code_text(f.code), f.message); }

Text refused_line(const RefusedTarget& t) { return format(tr("{} — refused: {}", "{} — отказано: {}"), t.path, t.reason); }

std::vector<Text> report_log_lines(const RemovalReport& report) {
  std::vector<Text> lines;
  for (const auto& r : report.results) {
    lines.push_back(result_line(r));
    // A result's failures and then its notes follow its line directly, indented by two spaces, so
    // each stays under its target. Refused targets come only after all results.
    for (const auto& f : r.failures) lines.push_back(failure_line(f));
    for (const auto& n : r.notes) lines.push_back(format("  {}", note_text(n)));
  }
  for (const auto& t : report.refused) lines.push_back(refused_line(t));
  return lines;
}

Text report_notice(const RemovalReport& report) {
  // A cancelled report shows only this word, with no counts.
  if (report.cancelled) return tr("Cancelled", "Отменено");
  // Only the first result decides whether the notice reads as a preview. With no results at all,
  // it reads as a real run.
  const bool preview = !report.results.empty() && report.results.front().dry_run;
  const bool reboot = std::any_of(report.results.begin(), report.results.end(),
                                  [](const TargetReport& r) { return r.method == RemovalMethod::AtNextReboot; });
  const Text heading = notice_heading(preview, reboot);
  const std::uint64_t handled = count_handled_objects(report.results);
  // Refused targets count as failed alongside failed objects. For example, 10 handled, 2 failures
  // and 1 refused target give "Removed: 10, failed: 3".
  const std::uint64_t failed = count_failures(report.results) + report.refused.size();
  if (failed > 0) return format(tr("{}: {}, failed: {}", "{}: {}, с ошибкой: {}"), heading, handled, failed);
  // With nothing failed, the failed count is left out entirely.
  return format("{}: {}", heading, handled);
}

std::vector<OsPath> elevation_paths(const RemovalReport& report) {
  std::vector<OsPath> paths;
  for (const auto& r : report.results)
    if (std::any_of(r.failures.begin(), r.failures.end(), is_rights_failure)) paths.push_back(r.display);
  return paths;
}

std::vector<OsPath> bin_refused_paths(const RemovalReport& report) {
  std::vector<OsPath> paths;
  // Only whether bin_error is set counts here, not what it holds.
  for (const auto& r : report.results)
    if (r.bin_error) paths.push_back(r.display);
  return paths;
}

}  // namespace vorn
