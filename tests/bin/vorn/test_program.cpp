// vorn.exe as its callers start it: a copy built beside this test, with its standard handles
// on pipes, and the files it was given looked at afterwards. No vorn-app.exe lies beside that
// copy, so it can show no dialog; another copy beside a dialog program that finds no display
// stands for a machine without one.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/owned.h"
#include "engine/between_programs/command_line.h"
#include "engine/between_programs/dialog_args.h"
#include "engine/objects/reboot.h"
#include "engine/between_programs/saved_language.h"
#include "pending_list_kept.h"
#include "joining.h"
#include "registration.h"
#include "support/scratch.h"
#include "support/tree.h"
#include "support/window_helper_process.h"

using namespace vorn;
using namespace vorn::test;

namespace {

struct Outcome {
  DWORD code = 0;
  std::string output;  // standard output and standard error together
};

std::wstring beside_test(std::wstring_view relative) { return program_folder() + L"\\" + std::wstring(relative); }

// Runs the program with the arguments; `input` is what its standard input holds before it
// ends (none: the input ends at once).
Outcome run(const std::wstring& exe, const std::vector<std::wstring>& args, const std::string& input = {}) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  EXPECT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 1 << 16));
  EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 1 << 20));
  KernelHandle child_in(in_read), our_in(in_write), our_out(out_read), child_out(out_write);
  SetHandleInformation(our_in.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(our_out.get(), HANDLE_FLAG_INHERIT, 0);

  std::vector<OsPath> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  WideString line = join_command_line(all);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in.get();
  startup.hStdOutput = startup.hStdError = child_out.get();
  PROCESS_INFORMATION info{};
  Outcome outcome;
  const BOOL started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  EXPECT_TRUE(started) << "could not start " << wide_to_text(exe) << ": " << GetLastError();
  if (!started) return outcome;
  const KernelHandle thread(info.hThread), process(info.hProcess);
  child_in.reset();
  child_out.reset();
  DWORD written = 0;
  if (!input.empty()) WriteFile(our_in.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  our_in.reset();

  const auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(our_out.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!ReadFile(our_out.get(), chunk.data(), available, &read, nullptr) || read == 0) break;
      outcome.output.append(chunk, 0, read);
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT) {
    drain();
    if (std::chrono::steady_clock::now() > deadline) {
      TerminateProcess(process.get(), 124);
      ADD_FAILURE() << "the program did not end within 60 s";
    }
  }
  drain();
  GetExitCodeProcess(process.get(), &outcome.code);
  return outcome;
}

const std::wstring& vorn_exe() {
  static const std::wstring exe = beside_test(L"vorn.exe");
  return exe;
}

std::vector<std::wstring> handoff(std::vector<std::wstring> options, const std::wstring& lang,
                                  std::vector<std::wstring> paths) {
  std::vector<std::wstring> args{L"--elevated", L"--yes"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {L"--lang", lang, L"--"});
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tree with what plain deletion stumbles over: a read-only and a hidden file, a reserved
// name, and a path longer than 260 units.
std::wstring awkward_tree(const ScratchDir& scratch) {
  scratch.make_file(L"tree\\read-only.txt", 5, FILE_ATTRIBUTE_READONLY);
  scratch.make_file(L"tree\\hidden.txt", 6, FILE_ATTRIBUTE_HIDDEN);
  scratch.make_file(L"tree\\NUL", 7);
  std::wstring deep = L"tree";
  for (int level = 0; level < 5; ++level) deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
  scratch.make_file(deep + L"\\far.txt", 8);
  EXPECT_GT(scratch.path(deep + L"\\far.txt").size(), 260u);
  return scratch.path(L"tree");
}

}  // namespace

TEST(HandOffLine, RemovesATreeOfAwkwardObjectsAndPrintsTheWindowsLines) {
  ScratchDir scratch(L"vorn-cli-handoff");
  const std::wstring tree = awkward_tree(scratch);
  const auto got = run(vorn_exe(), handoff({L"--permanent"}, L"en", {tree}));
  EXPECT_EQ(got.code, 0u) << got.output;
  EXPECT_FALSE(path_exists(scratch.long_path(L"tree"))) << got.output;
  EXPECT_TRUE(contains(got.output, wide_to_text(tree) + " — permanent: 4 files, 5 folders, 26 B")) << got.output;
  EXPECT_TRUE(contains(got.output, "Removed 1 of 1 item (9 objects)")) << got.output;
}

TEST(HandOffLine, ReportsInRussian) {
  ScratchDir scratch(L"vorn-cli-russian");
  scratch.make_file(L"one.txt", 3);
  const auto got = run(vorn_exe(), handoff({L"--permanent"}, L"ru", {scratch.path(L"one.txt")}));
  EXPECT_EQ(got.code, 0u) << got.output;
  EXPECT_TRUE(contains(got.output, "one.txt — безвозвратно: файлов: 1, папок: 0, 3 Б")) << got.output;
  EXPECT_TRUE(contains(got.output, "Удалено 1 из 1 (1 объект)")) << got.output;
}

// Wine has no private namespaces, where the pending list's lock lives: there the program must
// fail the scheduling as a write fault and leave the list as it was. The scheduling itself is
// shown in-process, under the tests' stand-in lock, by the hand-off flow's own test.
TEST(HandOffLine, RebootSchedulesInThePendingList) {
  ScratchDir scratch(L"vorn-cli-reboot");
  scratch.make_file(L"later\\x.txt", 4);
  PendingListKept pending;
  const auto before = pending.entries();
  const auto got = run(vorn_exe(), handoff({L"--reboot"}, L"en", {scratch.path(L"later")}));
  EXPECT_TRUE(path_exists(scratch.long_path(L"later\\x.txt"))) << "nothing goes before the restart";
  if (running_under_wine()) {
    EXPECT_EQ(got.code, 1u) << got.output;
    EXPECT_TRUE(contains(got.output, "[29]")) << got.output;
    EXPECT_EQ(pending.entries(), before) << got.output;
    return;
  }
  EXPECT_EQ(got.code, 0u) << got.output;
  EXPECT_TRUE(contains(got.output, "Scheduled 1 of 1 item for the next reboot (1 object)")) << got.output;
  const auto entries = pending.entries();
  std::set<std::wstring> scheduled(entries.begin(), entries.end());
  EXPECT_TRUE(scheduled.contains(L"\\??\\" + scratch.path(L"later\\x.txt"))) << got.output;
  EXPECT_TRUE(scheduled.contains(L"\\??\\" + scratch.path(L"later"))) << got.output;
}

TEST(Refusals, AProtectedTargetIsRefusedWithExitOne) {
  for (const auto& args : {handoff({L"--permanent"}, L"en", {L"C:\\Windows"}),
                           std::vector<std::wstring>{L"--yes", L"--permanent", L"--lang", L"en", L"C:\\Windows"}}) {
    const auto got = run(vorn_exe(), args);
    EXPECT_EQ(got.code, 1u) << got.output;
    EXPECT_TRUE(contains(got.output, "— refused: ")) << got.output;
    EXPECT_TRUE(path_exists(L"\\\\?\\C:\\Windows\\system32\\kernel32.dll"));
  }
}

TEST(Refusals, EachWrongCommandLineEndsWithTwoAndChangesNothing) {
  ScratchDir scratch(L"vorn-cli-wrong");
  scratch.make_file(L"kept.txt", 2);
  const std::wstring kept = scratch.path(L"kept.txt");
  const std::vector<std::vector<std::wstring>> lines = {
      {L"--yes", L"--frobnicate", kept},
      {L"--yes", L"--lang", L"de", kept},
      {L"--yes", L"--permanent", L"--reboot", kept},
      {L"--yes", L"--permanent"},
      {L"--from-shell", L"--mode"},
      {L"--from-shell", L"--yes", L"--mode", kept},
      {L"--elevated", L"--yes", L"--from-shell", L"--mode", kept},
  };
  for (const auto& args : lines) {
    const auto got = run(vorn_exe(), args);
    EXPECT_EQ(got.code, 2u) << got.output;
    EXPECT_TRUE(contains(got.output, "vorn.exe --register-shell | --unregister-shell | --help")) << got.output;
    EXPECT_TRUE(path_exists(scratch.long_path(L"kept.txt"))) << got.output;
  }
}

TEST(ConsoleLine, HelpIsAskedForAsWindowsToolsAreAndADashIsNoPath) {
  ScratchDir scratch(L"vorn-cli-dashes");
  scratch.make_file(L"kept.txt", 2);
  const std::wstring kept = scratch.path(L"kept.txt");
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"--help"}, {L"-h"}, {L"/?"}, {L"--yes", L"-h", kept}}) {
    const auto got = run(vorn_exe(), args);
    EXPECT_EQ(got.code, 0u) << got.output;
    EXPECT_TRUE(contains(got.output, "usage:")) << got.output;
  }
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"--yes", L"-x", kept}, {L"--yes", L"-", kept}}) {
    const auto got = run(vorn_exe(), args);
    EXPECT_EQ(got.code, 2u) << got.output;
    EXPECT_TRUE(path_exists(scratch.long_path(L"kept.txt"))) << "a wrong line changes nothing";
  }
  EXPECT_TRUE(path_exists(scratch.long_path(L"kept.txt")));
}

// A typo is no success: a target that is not there when the run starts fails as rd and del
// say, in the console and in the report, and the run ends with 1.
TEST(ConsoleLine, ATargetThatIsNotThereIsAFailureNotFound) {
  ScratchDir scratch(L"vorn-cli-not-found");
  scratch.make_file(L"there.txt", 2);
  const std::wstring missing = scratch.path(L"not-there.txt");
  const std::wstring missing_parent = scratch.path(L"no-folder\\x.txt");
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "--yes");
    std::vector<std::wstring> args{L"--permanent", L"--lang", L"en", missing, missing_parent, scratch.path(L"there.txt")};
    if (!asked) args.insert(args.begin(), L"--yes");
    const auto got = run(vorn_exe(), args, asked ? "y\n" : "");
    EXPECT_EQ(got.code, 1u) << got.output;
    EXPECT_TRUE(contains(got.output, "  " + wide_to_text(missing) + " [2]: file not found")) << got.output;
    EXPECT_TRUE(contains(got.output, "  " + wide_to_text(missing_parent) + " [3]: path not found")) << got.output;
    EXPECT_FALSE(contains(got.output, "Already gone")) << got.output;
    EXPECT_TRUE(contains(got.output, "Removed 1 of 3 items (1 object)")) << got.output;
    EXPECT_FALSE(path_exists(scratch.long_path(L"there.txt")));
    scratch.make_file(L"there.txt", 2);
  }
}

TEST(ConsoleQuestion, OnlyYesRemoves) {
  struct Case {
    const char* input;
    const wchar_t* lang;
    bool removes;
  };
  const Case cases[] = {
      {"", L"en", false},       {"n\r\n", L"en", false},  {"\r\n", L"en", false},     {"yes please\n", L"en", false},
      {"y\n", L"en", true},     {"YES\r\n", L"en", true}, {"да\n", L"en", false},    {"y\n", L"ru", false},
      {"ДА\n", L"ru", true},    {"д\n", L"ru", true},
  };
  ScratchDir scratch(L"vorn-cli-question");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answer [") + c.input + "] in " + wide_to_text(c.lang));
    scratch.make_file(L"asked\\x.txt", 2);
    const auto got = run(vorn_exe(), {L"--permanent", L"--lang", c.lang, scratch.path(L"asked")}, c.input);
    EXPECT_EQ(got.code, c.removes ? 0u : 1u) << got.output;
    EXPECT_EQ(path_exists(scratch.long_path(L"asked\\x.txt")), !c.removes) << got.output;
    EXPECT_TRUE(contains(got.output, wide_to_text(scratch.path(L"asked")) + " — ")) << "the scan comes before the question";
  }
}

TEST(ConsoleQuestion, APreviewAsksNothingAndChangesNothing) {
  ScratchDir scratch(L"vorn-cli-preview");
  scratch.make_file(L"p\\a.txt", 2);
  scratch.make_file(L"p\\b.txt", 2);
  const auto got = run(vorn_exe(), {L"--dry-run", L"--permanent", L"--lang", L"en", scratch.path(L"p")});
  EXPECT_EQ(got.code, 0u) << got.output;
  EXPECT_TRUE(contains(got.output, "Would remove 1 of 1 item (2 objects)")) << got.output;
  EXPECT_TRUE(path_exists(scratch.long_path(L"p\\a.txt")) && path_exists(scratch.long_path(L"p\\b.txt")));
}

// A preview makes the run's checks that only read, so it reports what the run then meets: here
// a link inside the folder (made on the Linux side) that leads to a file outside it.
TEST(ConsoleQuestion, APreviewReportsTheFailuresTheRunMeets) {
  const std::wstring target = L"C:\\vorn-link-targets\\console\\folder";
  const auto preview = run(vorn_exe(), {L"--dry-run", L"--permanent", L"--lang", L"en", target});
  const auto removal = run(vorn_exe(), {L"--yes", L"--permanent", L"--lang", L"en", target});
  for (const auto* got : {&preview, &removal}) {
    EXPECT_EQ(got->code, 1u) << got->output;
    EXPECT_TRUE(contains(got->output, "folder\\inner [0xE0A50001]")) << got->output;
  }
  EXPECT_TRUE(contains(preview.output, "Would remove 0 of 1 item (1 object)")) << preview.output;
  EXPECT_TRUE(contains(removal.output, "Removed 0 of 1 item (1 object)")) << removal.output;
}

TEST(ExplorerLine, WithoutADialogNothingIsRemoved) {
  ScratchDir scratch(L"vorn-cli-no-dialog");
  scratch.make_file(L"chosen.txt", 2);
  // Beside the copy next to this test there is no vorn-app.exe; beside the other, one that
  // ends with 2 as the dialog does when it can make no window.
  for (const auto& exe : {vorn_exe(), beside_test(L"no-display\\vorn.exe")}) {
    const auto got = run(exe, {L"--from-shell", L"--mode", scratch.path(L"chosen.txt")}, "y\n");
    EXPECT_EQ(got.code, 1u) << wide_to_text(exe) << ": " << got.output;
    EXPECT_TRUE(path_exists(scratch.long_path(L"chosen.txt"))) << wide_to_text(exe);
  }
}

namespace {

// The dialog program beside the answering copy: it ends with the code that this variable
// holds, and writes its command line into the folder the other names.
class AnsweringDialogs {
 public:
  AnsweringDialogs(const ScratchDir& scratch, const wchar_t* code)
      : scratch_(scratch), folder_(L"dialogs-" + std::wstring(code)) {
    scratch.make_dir(folder_);
    SetEnvironmentVariableW(L"VORN_TEST_DIALOG_DIR", scratch.path(folder_).c_str());
    SetEnvironmentVariableW(L"VORN_TEST_DIALOG_ANSWER", code);
  }
  ~AnsweringDialogs() {
    SetEnvironmentVariableW(L"VORN_TEST_DIALOG_DIR", nullptr);
    SetEnvironmentVariableW(L"VORN_TEST_DIALOG_ANSWER", nullptr);
  }
  // The dialogs shown so far, in the order their programs started.
  std::vector<DialogSpec> shown() const {
    std::vector<std::pair<FILETIME, DialogSpec>> found;
    for (const auto& name : child_names(scratch_.long_path(folder_))) {
      if (!name.ends_with(L".cmdline")) continue;
      const std::wstring file = scratch_.long_path(folder_ + L"\\" + name);
      WIN32_FILE_ATTRIBUTE_DATA data{};
      GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
      int count = 0;
      LocalMemory<LPWSTR> argv(CommandLineToArgvW(read_wide(file).c_str(), &count));
      std::vector<OsPath> args;
      for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
      if (auto spec = parse_dialog_args(args)) found.emplace_back(data.ftCreationTime, std::move(*spec));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return CompareFileTime(&a.first, &b.first) < 0;
    });
    std::vector<DialogSpec> specs;
    for (auto& f : found) specs.push_back(std::move(f.second));
    return specs;
  }

 private:
  static std::wstring read_wide(const std::wstring& file) {
    const FileHandle opened(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!opened || !GetFileSizeEx(opened.get(), &size)) return {};
    std::wstring text(static_cast<std::size_t>(size.QuadPart) / 2, L'\0');
    DWORD read = 0;
    ReadFile(opened.get(), text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr);
    return text;
  }
  const ScratchDir& scratch_;
  std::wstring folder_;
};

const std::wstring& answering_exe() {
  static const std::wstring exe = beside_test(L"answering\\vorn.exe");
  return exe;
}

bool names(const DialogSpec& spec, const std::wstring& path) {
  return std::any_of(spec.lines.begin(), spec.lines.end(),
                     [&](const Text& line) { return line.starts_with(wide_to_text(path)); });
}

}  // namespace

// Whatever else the dialog program ends with, a crash among them, is no yes.
TEST(ExplorerLine, ADialogThatEndsWithAnyCodeButZeroIsNoYes) {
  ScratchDir scratch(L"vorn-cli-dialog-codes");
  scratch.make_file(L"chosen.txt", 2);
  for (const wchar_t* code : {L"1", L"2", L"3", L"255", L"0xC0000005"}) {
    SCOPED_TRACE(wide_to_text(code));
    const AnsweringDialogs dialogs(scratch, code);
    const auto got = run(answering_exe(), {L"--from-shell", L"--mode", scratch.path(L"chosen.txt")});
    EXPECT_EQ(got.code, 1u) << got.output;
    EXPECT_TRUE(path_exists(scratch.long_path(L"chosen.txt")));
    EXPECT_EQ(dialogs.shown().size(), 1u) << "the question, and nothing after it";
  }
}

// Explorer starts one copy per command line of a large selection, all at once: one question
// names every item, and each copy ends with the choice's exit code.
TEST(ExplorerLine, TheCopiesOfOneChoiceAskOnceForAll) {
  for (const wchar_t* answer : {L"1", L"0"}) {
    SCOPED_TRACE(answer[0] == L'0' ? "confirmed" : "declined");
    ScratchDir scratch(L"vorn-cli-one-choice");
    std::vector<std::wstring> items;
    for (const wchar_t* name : {L"one.txt", L"two.txt", L"three dir"}) {
      if (std::wstring_view(name).ends_with(L"dir"))
        scratch.make_file(std::wstring(name) + L"\\inner.txt", 3);
      else
        scratch.make_file(name, 3);
      items.push_back(scratch.path(name));
    }
    const AnsweringDialogs dialogs(scratch, answer);
    std::vector<KernelHandle> copies;
    for (const auto& item : items)
      copies.push_back(start_quiet_process(L"\"" + answering_exe() + L"\" --from-shell --mode \"" + item + L"\""));
    for (const auto& copy : copies) {
      ASSERT_TRUE(copy);
      ASSERT_EQ(WaitForSingleObject(copy.get(), 60'000), WAIT_OBJECT_0);
      DWORD code = 259;
      GetExitCodeProcess(copy.get(), &code);
      EXPECT_EQ(code, answer[0] == L'0' ? 0u : 1u);
    }
    const auto shown = dialogs.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].head, "Delete 3 item(s) with VORN?");
    for (const auto& item : items) EXPECT_TRUE(names(shown[0], item)) << wide_to_text(item);
    // After a yes, Wine's Recycle Bin refuses, and one offer to delete permanently follows.
    EXPECT_EQ(shown.size(), answer[0] == L'0' && running_under_wine() ? 2u : 1u);
    for (const auto& item : items)
      EXPECT_EQ(path_exists(L"\\\\?\\" + item), answer[0] != L'0') << wide_to_text(item);
  }
}

namespace {

// Every key below HKCU\Software\Classes, by its path; the classes key itself, which a Wine
// prefix may lack until something is registered, is not counted.
void collect_keys(HKEY parent, const std::wstring& path, std::set<std::wstring>& out) {
  RegKey key;
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
  if (path != L"Software\\Classes") out.insert(path);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    collect_keys(parent, path + L"\\" + name, out);
  }
}

std::set<std::wstring> class_keys() {
  std::set<std::wstring> keys;
  collect_keys(HKEY_CURRENT_USER, L"Software\\Classes", keys);
  return keys;
}

std::wstring string_value(const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return {};
  return data;
}

}  // namespace

TEST(ShellRegistration, WritesTheClassAndVerbsAndUnregisteringLeavesNoKey) {
  const auto before = class_keys();
  const std::wstring with_library = beside_test(L"with-library\\vorn.exe");
  // The verb's name before the library loads is in the language the window saved.
  ASSERT_TRUE(save_language(UiLanguage::Russian));
  for (int time = 0; time < 2; ++time) {
    const auto got = run(with_library, {L"--register-shell"});
    ASSERT_EQ(got.code, 0u) << got.output;
  }
  ASSERT_TRUE(save_language(UiLanguage::English));
  const std::wstring clsid = std::wstring(L"Software\\Classes\\CLSID\\") + cli::command_class;
  EXPECT_EQ(string_value(clsid + L"\\InprocServer32", nullptr), beside_test(L"with-library\\vorn_shell.dll"));
  EXPECT_EQ(string_value(clsid + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  for (const wchar_t* parent : {L"*", L"Directory"}) {
    const std::wstring verb = std::wstring(L"Software\\Classes\\") + parent + L"\\shell\\" + cli::verb_name;
    EXPECT_EQ(string_value(verb, L"ExplorerCommandHandler"), cli::command_class) << wide_to_text(parent);
    EXPECT_EQ(string_value(verb, L"MUIVerb"), L"Удалить с помощью VORN") << wide_to_text(parent);
  }
  for (int time = 0; time < 2; ++time) {
    const auto got = run(with_library, {L"--unregister-shell"});
    EXPECT_EQ(got.code, 0u) << got.output;
  }
  EXPECT_EQ(class_keys(), before);
}

TEST(ShellRegistration, WithoutTheLibraryBesideItNothingIsWritten) {
  const auto before = class_keys();
  const auto got = run(vorn_exe(), {L"--register-shell"});
  EXPECT_EQ(got.code, 1u) << got.output;
  EXPECT_TRUE(contains(got.output, "vorn_shell.dll")) << got.output;
  EXPECT_EQ(class_keys(), before);
}

TEST(Program, CarriesTheProductIconAsIconGroupOne) {
  // The Explorer command names its icon as "...\\vorn.exe,-1": the icon group of identifier 1.
  const HMODULE image = LoadLibraryExW(vorn_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << GetLastError();
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  {
    const IconHandle icon(static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0)));
    EXPECT_TRUE(icon);
  }
  FreeLibrary(image);
}

// Finding the first copy and becoming it are one step under a mutex of the session: while
// another holds it, no copy becomes the first, so two copies never both do.
TEST(ExplorerLine, CopiesFindTheFirstOneUnderTheSessionsMutex) {
  ScratchDir scratch(L"vorn-cli-join-mutex");
  scratch.make_file(L"one.txt", 1);
  scratch.make_file(L"two.txt", 1);
  const AnsweringDialogs dialogs(scratch, L"1");
  const auto own = cli::process_identity(GetCurrentProcessId());
  ASSERT_TRUE(own);
  const std::wstring folder = beside_test(L"answering\\");
  auto held = NamedMutexLock::acquire(cli::join_mutex_name(*own, folder).c_str(), 0);
  ASSERT_TRUE(held);
  std::vector<KernelHandle> copies;
  for (const wchar_t* name : {L"one.txt", L"two.txt"})
    copies.push_back(start_quiet_process(L"\"" + answering_exe() + L"\" --from-shell --mode \"" + scratch.path(name) + L"\""));
  // Time enough for a copy that did not wait to take others for its second and then ask.
  Sleep(3'000);
  EXPECT_TRUE(dialogs.shown().empty()) << "no copy went on while the mutex was held";
  EXPECT_FALSE(WaitNamedPipeW(cli::join_pipe_name(*own, folder).c_str(), 0)) << "and none became the first";
  held.reset();
  for (const auto& copy : copies) ASSERT_EQ(WaitForSingleObject(copy.get(), 60'000), WAIT_OBJECT_0);
  const auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), 1u) << "then one of them became the first and asked for both";
  EXPECT_EQ(shown[0].head, "Delete 2 item(s) with VORN?");
}
