/*
 * Checks the text a removal report turns into: the log lines for each result, its failures and
 * notes and each refused path, the one-line notice that sums a report up, and the lists of paths
 * offered for an elevated retry or refused by the Recycle Bin. Reports are built by hand with the
 * result, failure and note helpers and passed to the formatters, first in English and then with a
 * Russian guard in scope. Each expectation pins the exact wording, the order of lines and which
 * parts get translated.
 */
#include <gtest/gtest.h>

#include "engine/base/language.h"
#include "engine/between_programs/report_text.h"
#include "support/reports.h"

using namespace vorn;
using namespace vorn::test;

TEST(ReportLog, LinesPerResultFailureNoteAndRefusal) {
  RemovalReport report;
  // The four counts are files, folders, a third count left at zero, and bytes: here 3 files, 1
  // folder and 2048 bytes, which print below as 2.0 KB.
  auto r = result("C:\\old", RemovalMethod::Permanent, {3, 1, 0, 2048});
  r.failures.push_back(failure("C:\\old\\locked.txt", 32));
  r.notes.push_back(note::ReadOnlyCleared{"C:\\old\\ro.txt"});
  r.notes.push_back(note::CloseRequested{"Editor", 4242});
  report.results.push_back(r);
  // A refusal carries its path and its reason, and the reason is printed as given, untranslated,
  // after the word for refused.
  report.refused.push_back({"C:\\Windows", "C:\\Windows is a system location and is on the deny list"});

  // Expected order: the result's heading, then its failures, then its notes, each indented two
  // spaces, and the refusals after all results. English keeps one plural form, as "1 folders"
  // shows.
  const std::vector<Text> english = {
      "C:\\old — permanent: 3 files, 1 folders, 2.0 KB",
      "  C:\\old\\locked.txt [32]: message C:\\old\\locked.txt",
      "  Read-only cleared: C:\\old\\ro.txt",
      "  Close requested: Editor (4242)",
      "C:\\Windows — refused: C:\\Windows is a system location and is on the deny list",
  };
  EXPECT_EQ(report_log_lines(report), english);

  // From here to the end of the scope the formatters answer in Russian.
  Russian ru;
  const auto russian = report_log_lines(report);
  ASSERT_EQ(russian.size(), english.size());
  // Russian puts each count after its label, as in "файлов: 3", so no plural form has to be chosen
  // for the number.
  EXPECT_EQ(russian[0], "C:\\old — безвозвратно: файлов: 3, папок: 1, 2.0 KB");
  // The failure line is the same in both languages: its code and message are not translated.
  EXPECT_EQ(russian[1], english[1]);
  EXPECT_EQ(russian[3], "  Запрошено закрытие: Editor (4242)");
  EXPECT_EQ(russian[4], "C:\\Windows — отказано: C:\\Windows is a system location and is on the deny list");
}

TEST(ReportLog, APreviewsTargetLinesSayNothingWasChanged) {
  RemovalReport report;
  // The trailing true marks this result as a dry run.
  report.results.push_back(result("C:\\x", RemovalMethod::RecycleBin, {6141, 3, 0, 2048}, true));
  report.results[0].notes.push_back(note::ReadOnlyCleared{"C:\\x\\ro.txt"});
  const auto lines = report_log_lines(report);
  ASSERT_EQ(lines.size(), 2u);
  // A preview's heading gets a prefix before the path and names the method, and its notes are
  // still listed below it.
  EXPECT_EQ(lines[0], "preview: C:\\x — Recycle Bin: 6141 files, 3 folders, 2.0 KB");
  EXPECT_EQ(lines[1], "  Read-only cleared: C:\\x\\ro.txt");
  Russian ru;
  EXPECT_EQ(report_log_lines(report)[0], "просмотр: C:\\x — Корзина: файлов: 6141, папок: 3, 2.0 KB");
}

// As Windows' own tools write codes: small ones in decimal, HRESULTs and own codes in hex,
// which is what a person can look up.
TEST(ReportLog, CodesFromTheFirstAboveAWordOnAreWrittenInHex) {
  // Codes under 0x10000 are written in decimal, and from 0x10000 up as 0x followed by eight
  // upper-case hex digits: 0xFFFF gives 65535, while 0x10000 gives 0x00010000.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {5, "5"},         {1314, "1314"},         {0xFFFF, "65535"},         {0x10000, "0x00010000"},
      {0x80004001, "0x80004001"}, {0xE0A50001, "0xE0A50001"}, {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(code_text(code), text);
    // The failure line puts the same text in brackets, so both formatters follow one rule.
    EXPECT_EQ(failure_line(failure("C:\\x", code)), "  C:\\x [" + std::string(text) + "]: message C:\\x");
  }
}

TEST(ReportLog, EveryNoteHasItsText) {
  const std::pair<RemoveNote, const char*> notes[] = {
      {note::OwnershipTaken{"a"}, "Ownership taken: a"},
      {note::AccessGranted{"a"}, "Access granted: a"},
      {note::AlreadyGone{"a"}, "Already gone: a"},
      {note::DeletePending{"a"}, "Delete pending: a"},
      {note::RecycleBinRefused{"access denied"}, "Recycle Bin refused: access denied"},
      {note::ParentAllowedDeletion{"C:\\p"}, "Deletion allowed via the parent folder: C:\\p"},
  };
  // Each note is its label, a colon and its payload; the Recycle Bin note carries an error text
  // rather than a path.
  for (const auto& [n, text] : notes) EXPECT_EQ(note_text(n), text);
  Russian ru;
  EXPECT_EQ(note_text(note::ParentAllowedDeletion{"C:\\p"}), "Удаление разрешено через папку: C:\\p");
}

TEST(ReportNotice, HeadingsAndCounts) {
  RemovalReport preview;
  for (int i = 0; i < 3; ++i) preview.results.push_back(result("f", RemovalMethod::RecycleBin, {1, 0, 0, 10}, true));
  // Three dry-run results with one file each give the preview heading and a count of 3; with no
  // failures, no failed part is added.
  EXPECT_EQ(report_notice(preview), "Would remove: 3");

  RemovalReport reboot;
  reboot.results.push_back(result("a", RemovalMethod::Permanent, {2, 0, 0, 0}));
  reboot.results.push_back(result("b", RemovalMethod::AtNextReboot, {1, 1, 0, 0}));
  reboot.results[0].failures.push_back(failure("a\\x", 5));
  // The count sums files and folders over all results: 2 + 0 from a and 1 + 1 from b make 4. A
  // reboot result among them picks the reboot heading, and the single failure is shown.
  EXPECT_EQ(report_notice(reboot), "Scheduled for reboot: 4, failed: 1");

  // With no results the heading is the ordinary one even for a preview.
  RemovalReport refused_only;
  refused_only.refused = {{"a", "why"}, {"b", "why"}};
  // Refused paths count as failures, so two refusals and no results give "failed: 2".
  EXPECT_EQ(report_notice(refused_only), "Removed: 0, failed: 2");

  RemovalReport cancelled = reboot;
  cancelled.cancelled = true;
  // A cancelled report shows only the cancel word, whatever its counts.
  EXPECT_EQ(report_notice(cancelled), "Cancelled");

  Russian ru;
  EXPECT_EQ(report_notice(preview), "Будет удалено: 3");
  // With every result a dry run, the reboot heading takes its preview form.
  reboot.results[1].dry_run = reboot.results[0].dry_run = true;
  EXPECT_EQ(report_notice(reboot), "Будет запланировано к перезагрузке: 4, с ошибкой: 1");
  EXPECT_EQ(report_notice(cancelled), "Отменено");
}

// Whether a result's path is offered again depends on the failures it carries; paths come out in
// the order of the results.
TEST(ReportPaths, ElevationAndBinRefusals) {
  RemovalReport report;
  auto denied = result("C:\\denied", RemovalMethod::Permanent, {});
  denied.failures = {failure("C:\\denied\\x", 32), failure("C:\\denied\\y", 5)};
  auto privilege = result("C:\\priv", RemovalMethod::Permanent, {});
  privilege.failures = {failure("C:\\priv", 1314)};
  auto outside = result("C:\\outside", RemovalMethod::Permanent, {});
  // A result whose only failure has this code is left out of the elevation list.
  outside.failures = {failure("C:\\outside", 0xE0A50001)};
  auto bin = result("C:\\bin", RemovalMethod::RecycleBin, {});
  // Setting bin_error is what puts a result in the bin-refused list, and its failure also keeps it
  // in the elevation list.
  bin.bin_error = "access denied";
  bin.failures = {failure("C:\\bin", 5)};
  report.results = {denied, privilege, outside, bin};

  // Each qualifying result appears once, even the one with two failures.
  EXPECT_EQ(elevation_paths(report), (std::vector<OsPath>{L"C:\\denied", L"C:\\priv", L"C:\\bin"}));
  EXPECT_EQ(bin_refused_paths(report), std::vector<OsPath>{L"C:\\bin"});
}
