// A person's console use in-process, with the console's handles on pipes: where the question
// and the report go, the code page of redirected text, the closing line, what a preview or a
// confirmed run opens, and Ctrl+C during a removal.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/runs/removal_job.h"
#include "engine/runs/scan_job.h"
#include "replaced_system.h"
#include "support/open_recording.h"
#include "support/reports.h"
#include "support/tree.h"
#include "texts.h"

using namespace vorn;
using namespace vorn::cli;
using namespace vorn::test;

namespace {

// A pipe whose reading end the test drains after the run.
struct Captured {
  Captured() { EXPECT_TRUE(CreatePipe(read.put(), write.put(), nullptr, 1 << 20)); }
  std::string text() {
    write.reset();
    std::string all;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) all.append(chunk, got);
    return all;
  }
  KernelHandle read, write;
};

// Input that holds the answer and then ends.
struct Answering {
  explicit Answering(std::string_view answer) {
    KernelHandle write;
    EXPECT_TRUE(CreatePipe(read.put(), write.put(), nullptr, 0));
    DWORD written = 0;
    WriteFile(write.get(), answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
  }
  KernelHandle read;
};

Invocation console_line(std::vector<OsPath> paths, void (*set)(Invocation&)) {
  Invocation inv;
  inv.use = Use::Console;
  inv.language = UiLanguage::English;
  inv.options.permanent = true;
  inv.paths = std::move(paths);
  set(inv);
  return inv;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// `vorn.exe … > log.txt`: the question and what the scan found go to the console, the file
// gets the report only.
TEST(ConsoleRun, TheQuestionGoesToTheConsoleAndTheReportWhereTheOutputGoes) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-console-apart");
  scratch.make_file(L"asked\\x.txt", 2);
  Captured out, screen;
  Answering answer("y\n");
  Console console(out.write.get(), answer.read.get(), screen.write.get(), CP_UTF8);
  EXPECT_EQ(run_console(console_line({scratch.path(L"asked")}, [](Invocation&) {}), console), 0);
  const std::string report = out.text(), asked = screen.text();
  EXPECT_TRUE(contains(asked, wide_to_text(scratch.path(L"asked")) + " — 1 files, 0 folders")) << asked;
  EXPECT_TRUE(contains(asked, "Delete 1 item(s) permanently? [y/N] ")) << asked;
  EXPECT_FALSE(contains(report, "[y/N]")) << report;
  EXPECT_FALSE(contains(report, "1 files, 0 folders, 2 B →")) << "the scan's lines are the question's: " << report;
  EXPECT_TRUE(contains(report, wide_to_text(scratch.path(L"asked")) + " — permanent: 1 files, 0 folders, 2 B")) << report;
  EXPECT_TRUE(contains(report, "Removed 1 of 1 item (1 object)\r\n")) << report;
}

// cmd's pipes and PowerShell 5.1 read redirected text in the console's code page.
TEST(ConsoleRun, RedirectedTextIsInTheConsolesCodePage) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-console-cp");
  const std::pair<UINT, std::string> cases[] = {
      // "Удалено 1 из 1 (1 объект)" in code page 866 and in UTF-8.
      {866, "\x93\xA4\xA0\xAB\xA5\xAD\xAE 1 \xA8\xA7 1 (1 \xAE\xA1\xEA\xA5\xAA\xE2)\r\n"},
      {CP_UTF8, "Удалено 1 из 1 (1 объект)\r\n"},
  };
  for (const auto& [code_page, closing] : cases) {
    SCOPED_TRACE(code_page);
    scratch.make_file(L"gone.txt", 2);
    Captured out;
    Console console(out.write.get(), nullptr, out.write.get(), code_page);
    Invocation inv = console_line({scratch.path(L"gone.txt")}, [](Invocation& i) { i.yes = true; });
    inv.language = UiLanguage::Russian;
    EXPECT_EQ(run_console(inv, console), 0);
    const std::string text = out.text();
    EXPECT_TRUE(text.ends_with(closing)) << text;
  }
  if (GetConsoleOutputCP() == 0) EXPECT_EQ(redirected_code_page(), static_cast<UINT>(CP_UTF8)) << "no console: UTF-8";
}

TEST(ConsoleRun, TheClosingLineSaysWhatBecameOfTheChosenItems) {
  const auto result = [](const char* path, Tally tally, bool failed, bool dry_run, RemovalMethod method) {
    TargetReport r;
    r.path = path;
    r.tally = tally;
    r.dry_run = dry_run;
    r.method = method;
    if (failed) r.failures.push_back({path, "denied", {}, 5});
    return r;
  };
  struct Case {
    std::vector<TargetReport> results;
    std::size_t chosen;
    bool cancelled;
    const char* english;
    const char* russian;
  };
  const Case cases[] = {
      {{result("a", {7'000, 502, 2, 0}, false, false, RemovalMethod::Permanent),
        result("b", {0, 0, 0, 0}, false, false, RemovalMethod::Permanent)},
       2, false, "Removed 2 of 2 items (7,504 objects)", "Удалено 2 из 2 (7 504 объекта)"},
      {{result("a", {1, 0, 0, 0}, false, true, RemovalMethod::RecycleBin)}, 1, false, "Would remove 1 of 1 item (1 object)",
       "Будет удалено 1 из 1 (1 объект)"},
      {{result("a", {3, 1, 0, 0}, false, false, RemovalMethod::AtNextReboot), result("b", {0, 0, 0, 0}, true, false, RemovalMethod::AtNextReboot)},
       3, false, "Scheduled 1 of 3 items for the next reboot (4 objects)", "Запланировано к перезагрузке 1 из 3 (4 объекта)"},
      {{result("a", {11, 0, 0, 0}, true, false, RemovalMethod::Permanent)}, 2, true,
       "Stopped. Removed 0 of 2 items (11 objects)", "Остановлено. Удалено 0 из 2 (11 объектов)"},
      {{}, 1, false, "Removed 0 of 1 item (0 objects)", "Удалено 0 из 1 (0 объектов)"},
      {{result("a", {1'000'000, 21, 0, 0}, false, false, RemovalMethod::Permanent)}, 1, false,
       "Removed 1 of 1 item (1,000,021 objects)", "Удалено 1 из 1 (1 000 021 объект)"},
  };
  for (const auto& c : cases) {
    RemovalReport report;
    report.results = c.results;
    report.cancelled = c.cancelled;
    EXPECT_EQ(closing_line(report, c.chosen), c.english);
    Russian ru;
    EXPECT_EQ(closing_line(report, c.chosen), c.russian);
  }
  EXPECT_EQ(progress_text(1'204, 7'504, 72), "1,204 of 7,504 objects, 1:12");
  EXPECT_EQ(progress_text(5, 0, 3), "5 objects, 0:03") << "nothing counted the target first";
}

// With nothing to ask, the target is not walked twice: a confirmed run opens as many objects
// as the engine's removal of the same tree, a preview as many as the engine's preview.
TEST(ConsoleRun, ARunThatAsksNothingMakesOnePass) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-one-pass");
  const auto make_tree = [&](const wchar_t* name) {
    for (int d = 0; d < 5; ++d)
      for (int f = 0; f < 10; ++f)
        scratch.make_file(std::wstring(name) + L"\\d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f), 1);
    return scratch.path(name);
  };
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "--dry-run" : "--yes");
    const std::wstring by_engine = make_tree(L"engine"), by_console = make_tree(L"console");
    RemovalOptions options;
    options.permanent = true;
    options.dry_run = preview;
    OpenRecording opens;
    run_removal({checked_target(by_engine)}, options);
    const std::size_t engine_opens = opens.opens().size();
    opens.clear();
    Captured out;
    Console console(out.write.get(), nullptr, out.write.get(), CP_UTF8);
    const Invocation inv = console_line({by_console}, preview ? +[](Invocation& i) { i.options.dry_run = true; }
                                                              : +[](Invocation& i) { i.yes = true; });
    EXPECT_EQ(run_console(inv, console), 0);
    EXPECT_LE(opens.opens().size(), engine_opens + 2) << "the engine opened " << engine_opens << " times";
    EXPECT_GE(engine_opens, 55u) << "every object is opened at least once";
    EXPECT_EQ(path_exists(scratch.long_path(L"console")), preview);
    if (preview) {
      EXPECT_TRUE(contains(out.text(), "Would remove 1 of 1 item (55 objects)"));
      remove_scratch_tree(scratch.long_path(L"engine"));
      remove_scratch_tree(scratch.long_path(L"console"));
    }
  }
}

// Ctrl+C during a removal stops it between two objects: what went is reported, what did not
// stays whole, and the run ends with 1. Wine gives a test no console to press it in, so the
// test calls what the console's handler calls.
TEST(ConsoleRun, CtrlCStopsARemovalBetweenTwoObjects) {
  ReplacedSystem system;
  EXPECT_FALSE(console_event(CTRL_C_EVENT)) << "nothing is being removed: the system's own ending";
  ScratchDir scratch(L"vorn-cli-ctrl-c");
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 30; ++f) scratch.make_file(L"big\\d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f), 1);
  scratch.make_file(L"later.txt", 1);
  Captured out;
  Console console(out.write.get(), nullptr, out.write.get(), CP_UTF8);
  int code = -1;
  std::thread run([&] {
    code = run_console(console_line({scratch.path(L"big"), scratch.path(L"later.txt")}, [](Invocation& i) { i.yes = true; }),
                       console);
  });
  bool stopped = false;
  for (int i = 0; i < 20'000 && !stopped; ++i) {
    stopped = console_event(CTRL_C_EVENT);
    if (!stopped) Sleep(1);
  }
  run.join();
  const std::string text = out.text();
  ASSERT_TRUE(stopped) << "the removal ended before the stop: " << text;
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(path_exists(scratch.long_path(L"big"))) << "stopped before its end";
  EXPECT_TRUE(path_exists(scratch.long_path(L"later.txt"))) << "the targets after it are not touched";
  EXPECT_TRUE(contains(text, wide_to_text(scratch.path(L"big")) + " [1223]")) << text;
  EXPECT_TRUE(contains(text, "Stopped. Removed 0 of 2 items (")) << text;
}

// A target that is not there when the Explorer line starts is a failure in its problems, not
// an item it asks about.
TEST(ExplorerFlow, AChosenItemThatIsNotThereIsAFailureNotAQuestion) {
  ReplacedSystem system;
  ScratchDir scratch(L"vorn-cli-flow-missing");
  scratch.make_file(L"there.txt", 1);
  const std::wstring missing = scratch.path(L"not-there.txt");
  Console console = quiet();
  system.r.answers = {Answer::No};
  EXPECT_EQ(run_from_shell(from_shell({missing, scratch.path(L"there.txt")}), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  EXPECT_EQ(system.r.dialogs[0].head, "Delete 1 item(s) with VORN?");

  system.r = Recorded{};
  EXPECT_EQ(run_from_shell(from_shell({missing}), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  EXPECT_EQ(system.r.dialogs[0].lines, std::vector<Text>{"  " + wide_to_text(missing) + " [2]: file not found"});
}
