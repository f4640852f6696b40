#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include "engine/base/owned.h"
#include "shell/drop_target.h"
#include "shell/native.h"
#include "shell/storage.h"
#include "support/import_patch.h"
#include "support/scratch.h"
#include "support/window_helper_process.h"
#include "storage_writers.h"

using namespace vorn;
using namespace vorn::gui;
using vorn::testing::exit_code_of;
using vorn::testing::LockHolder;
using vorn::testing::start_writer;

namespace {

std::filesystem::path scratch(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / "vorn-tests" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

std::string content_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Nothing but the storage file itself is left in its folder.
std::vector<std::wstring> leftovers(const std::filesystem::path& file) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    if (entry.path().filename() != file.filename()) names.push_back(entry.path().filename().wstring());
  return names;
}

// Holds the file open the way another program might: `share` says what it lets others do.
FileHandle hold(const std::filesystem::path& file, DWORD share) {
  return FileHandle(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

TEST(Storage, ValuesSurviveAFlushAndAReload) {
  const auto file = scratch("storage-round-trip") / "nested" / "data" / "app.json";
  {
    Storage storage(file);
    EXPECT_FALSE(storage.get("normal_window_size"));
    storage.set("normal_window_size", "(575.0,900.0)");
    storage.set("window_maximized", "false");
    storage.set("text", "Папка \"quoted\" \\ back");
    ASSERT_TRUE(storage.flush());
  }
  Storage again(file);
  EXPECT_EQ(again.get("normal_window_size"), std::optional<Text>("(575.0,900.0)"));
  EXPECT_EQ(again.get("window_maximized"), std::optional<Text>("false"));
  EXPECT_EQ(again.get("text"), std::optional<Text>("Папка \"quoted\" \\ back"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file) += ".tmp"));
}

TEST(Storage, ReplacesTheWholeFileAndWritesOnlyChanges) {
  const auto file = scratch("storage-replace") / "app.json";
  write(file, R"({"old":"1","keep":"2"})");
  Storage storage(file);
  storage.set("keep", "2");
  ASSERT_TRUE(storage.flush());
  // Nothing changed: the file is left exactly as it was.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"old":"1","keep":"2"})");
  in.close();
  storage.set("keep", "3");
  ASSERT_TRUE(storage.flush());
  Storage again(file);
  EXPECT_EQ(again.get("old"), std::optional<Text>("1"));
  EXPECT_EQ(again.get("keep"), std::optional<Text>("3"));
}

TEST(Storage, DamagedOrForeignContentReadsAsAbsent) {
  struct Case {
    const char* content;
    const char* key;
    std::optional<Text> value;
  };
  const Case cases[] = {
      {"", "a", std::nullopt},
      {"not json at all", "a", std::nullopt},
      {R"({"a":"1")", "a", std::nullopt},                  // cut short
      {R"(["a","1"])", "a", std::nullopt},                 // not an object
      {R"({"a":1,"b":"2"})", "a", std::nullopt},           // a number is no text value
      {R"({"a":1,"b":"2"})", "b", Text("2")},
      {R"({"a":{"x":"y"},"b":null})", "a", std::nullopt},
      {"\xff\xfe{\"a\":\"1\"}", "a", std::nullopt},
      {"{\"a\":\"\xc3\x28\"}", "a", std::nullopt},          // invalid UTF-8
  };
  const auto dir = scratch("storage-damaged");
  for (const auto& c : cases) {
    write(dir / "app.json", c.content);
    Storage storage(dir / "app.json");
    EXPECT_EQ(storage.get(c.key), c.value) << c.content;
  }
}

TEST(Storage, AFailedWriteKeepsTheValuesForTheNextTry) {
  const auto dir = scratch("storage-blocked");
  // A folder where the file should be: it can be neither read nor replaced.
  std::filesystem::create_directories(dir / "app.json");
  Storage storage(dir / "app.json");
  storage.set("a", "1");
  EXPECT_FALSE(storage.flush());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "app.json"));
  EXPECT_TRUE(leftovers(dir / "app.json").empty());
  std::filesystem::remove(dir / "app.json");
  EXPECT_TRUE(storage.flush());
  EXPECT_EQ(Storage(dir / "app.json").get("a"), std::optional<Text>("1"));
}

namespace {

// The replacing moves the storage asks of the system; each is passed on.
int replacing_moves = 0;
decltype(&MoveFileExW) system_move = nullptr;
BOOL WINAPI counting_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  ++replacing_moves;
  return system_move(from, to, flags);
}

}  // namespace

TEST(Storage, AFileThatCannotBeReadIsNotTakenForAnEmptyOne) {
  const auto file = scratch("storage-unreadable") / "app.json";
  write(file, R"({"main":"7"})");
  Storage storage(file);
  storage.set("dialog", "1");
  vorn::test::ImportPatch patch("MoveFileExW", reinterpret_cast<void*>(&counting_move));
  system_move = patch.original<decltype(&MoveFileExW)>();
  replacing_moves = 0;
  {
    // Another program holds the file open without letting anyone read it; it could still be
    // replaced on Windows (Wine refuses that move, so the moves are counted instead).
    const FileHandle exclusive = hold(file, FILE_SHARE_DELETE);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(storage.flush());
  }
  EXPECT_EQ(replacing_moves, 0) << "a file that could not be read was replaced";
  EXPECT_EQ(content_of(file), R"({"main":"7"})") << "nothing was written over the file";
  ASSERT_TRUE(storage.flush());
  const Storage after(file);
  EXPECT_EQ(after.get("main"), std::optional<Text>("7"));
  EXPECT_EQ(after.get("dialog"), std::optional<Text>("1"));
}

TEST(Storage, AReaderThatLetsGoInTimeDoesNotFailTheSave) {
  const auto file = scratch("storage-reader") / "app.json";
  write(file, R"({"main":"7"})");
  Storage storage(file);
  storage.set("dialog", "1");
  // A reader that does not share deletion keeps the file from being replaced while it is open.
  FileHandle reader = hold(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader);
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.reset();
  });
  EXPECT_TRUE(storage.flush());
  let_go.join();
  EXPECT_EQ(Storage(file).get("dialog"), std::optional<Text>("1"));
  EXPECT_EQ(Storage(file).get("main"), std::optional<Text>("7"));
  EXPECT_TRUE(leftovers(file).empty());
}

TEST(Storage, AReaderThatHoldsOnEndsTheSaveAtExitWithinItsPatience) {
  const auto file = scratch("storage-reader-holds") / "app.json";
  write(file, R"({"main":"7"})");
  Storage storage(file);
  storage.set("dialog", "1");
  FileHandle reader = hold(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader);
  // The save runs beside the test, so that a save that never gives up fails the test instead of
  // hanging it: the reader then lets go, and the save can end.
  std::atomic<bool> done = false;
  bool saved = true;
  double ms = 0;
  std::thread save([&] {
    const auto began = std::chrono::steady_clock::now();
    saved = storage.flush(exit_save_patience);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    done = true;
  });
  for (int i = 0; i < 1'000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended_in_time = done;
  reader.reset();
  save.join();
  ASSERT_TRUE(ended_in_time) << "the save kept trying for 10 seconds while the reader held the file";
  EXPECT_FALSE(saved);
  EXPECT_GE(ms, 1'900.0) << "it tried again until its patience was spent";
  EXPECT_LE(ms, 2'500.0);
  EXPECT_EQ(content_of(file), R"({"main":"7"})");
  EXPECT_TRUE(leftovers(file).empty());
  // The value is kept for the next save.
  EXPECT_TRUE(storage.flush(exit_save_patience));
  EXPECT_EQ(Storage(file).get("dialog"), std::optional<Text>("1"));
}


TEST(Storage, TwoWindowsSavingAtOnceEachKeepEveryFlushAndTheLastValue) {
  struct Writer {
    const wchar_t* key;
    int steps;
    const wchar_t* mode;
    const char* last;
  };
  struct Case {
    const char* what;
    Writer first, second;
  };
  const Case cases[] = {
      {"both count to 200", {L"main", 200, L"counting", "200"}, {L"dialog", 200, L"counting", "200"}},
      {"one counts to 300 while the other saves an unchanged key 600 times",
       {L"main", 300, L"counting", "300"},
       {L"dialog", 600, L"unchanged", "1"}},
  };
  const auto file = scratch("storage-two-processes") / "data" / "app.json";
  for (const auto& c : cases) {
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(::testing::Message() << c.what << ", round " << round);
      std::filesystem::remove(file);
      const std::wstring event_name = L"vorn-storage-start-" + std::to_wstring(GetCurrentProcessId());
      const KernelHandle start(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
      ASSERT_TRUE(start);
      const auto first = start_writer(file, c.first.key, c.first.steps, c.first.mode, event_name);
      const auto second = start_writer(file, c.second.key, c.second.steps, c.second.mode, event_name);
      ASSERT_TRUE(first && second) << "cannot start the writer, error " << GetLastError();
      SetEvent(start.get());
      EXPECT_EQ(exit_code_of(first), 0u) << "flushes that failed in the first";
      EXPECT_EQ(exit_code_of(second), 0u) << "flushes that failed in the second";
      const Storage after(file);
      EXPECT_EQ(after.get(wide_to_text(c.first.key)), std::optional<Text>(c.first.last));
      EXPECT_EQ(after.get(wide_to_text(c.second.key)), std::optional<Text>(c.second.last));
      EXPECT_TRUE(leftovers(file).empty());
    }
  }
}


namespace {

double milliseconds_of(const std::function<void()>& work) {
  const auto began = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

TEST(Storage, AnotherProcessHoldingTheFileNeitherStallsAWindowNorLosesItsValues) {
  const auto file = scratch("storage-held") / "app.json";
  write(file, R"({"main":"7"})");
  Storage storage(file);
  storage.set("normal_window_size", "(800.0,600.0)");
  const LockHolder holder(file, 3'000);
  ASSERT_TRUE(holder.holds());
  // The window's save is skipped within one frame of 60 per second.
  bool saved = true;
  const double autosave_ms = milliseconds_of([&] { saved = storage.flush(autosave_patience); });
  EXPECT_FALSE(saved);
  EXPECT_LT(autosave_ms, 1000.0 / 60.0);
  // The save at exit gives up after its bounded wait.
  const double exit_ms = milliseconds_of([&] { saved = storage.flush(exit_save_patience); });
  EXPECT_FALSE(saved);
  EXPECT_GE(exit_ms, 1'900.0);
  EXPECT_LE(exit_ms, 2'300.0);
  EXPECT_EQ(content_of(file), R"({"main":"7"})");
  // Once the holder lets go, the next save carries the value the skipped ones kept.
  EXPECT_EQ(holder.exit_code(), 0u);
  ASSERT_TRUE(storage.flush(autosave_patience));
  const Storage after(file);
  EXPECT_EQ(after.get("normal_window_size"), std::optional<Text>("(800.0,600.0)"));
  EXPECT_EQ(after.get("main"), std::optional<Text>("7"));
}

// The lock that another process made, under the access list it was made with, is waited for
// and then taken.
TEST(Storage, ASaveTakesTheLockThatAnotherProcessMade) {
  const auto file = scratch("storage-lock-access") / "app.json";
  Storage storage(file);
  storage.set("a", "1");
  const LockHolder holder(file, 300);
  ASSERT_TRUE(holder.holds());
  EXPECT_TRUE(storage.flush(exit_save_patience)) << "error " << GetLastError();
  EXPECT_EQ(holder.exit_code(), 0u);
  EXPECT_EQ(Storage(file).get("a"), std::optional<Text>("1"));
}

namespace {

// What the storage asked of CreateMutexExW: the rights, and the access list of the descriptor
// that the mutex gets when that call makes it (empty without one).
struct MutexRequest {
  DWORD access = 0;
  std::vector<std::uint8_t> list;
};
std::vector<MutexRequest> mutex_requests;
decltype(&CreateMutexExW) system_create_mutex = nullptr;
HANDLE WINAPI recording_create_mutex(LPSECURITY_ATTRIBUTES security, LPCWSTR name, DWORD flags, DWORD access) {
  MutexRequest request{access, {}};
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (security && GetSecurityDescriptorDacl(security->lpSecurityDescriptor, &present, &list, &defaulted) && present &&
      list) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    request.list.assign(bytes, bytes + list->AclSize);
  }
  mutex_requests.push_back(std::move(request));
  return system_create_mutex(security, name, flags, access);
}

// The access list an elevated process gives what it makes without one of its own.
std::vector<std::uint8_t> elevated_default_list() {
  LocalMemory<void> descriptor;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)",
                                                                   SDDL_REVISION_1, descriptor.put(), nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  return std::vector<std::uint8_t>(bytes, bytes + list->AclSize);
}

// Whether a process of this user that is not elevated (its administrators group only denies,
// as in the filtered token of an ordinary window) is granted `access` by the access list.
bool ordinary_process_granted(std::vector<std::uint8_t> list, DWORD access) {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own)) return false;
  const KernelHandle own_token(own);
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins;
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size);
  SID_AND_ATTRIBUTES deny_only{admins, 0};
  HANDLE filtered = nullptr;
  if (!CreateRestrictedToken(own_token.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr, &filtered)) return false;
  const KernelHandle filtered_token(filtered);
  HANDLE impersonation = nullptr;
  if (!DuplicateToken(filtered_token.get(), SecurityImpersonation, &impersonation)) return false;
  const KernelHandle checked(impersonation);
  // The descriptor as the mutex holds it: its owner and group are the maker's.
  BYTE owner[SECURITY_MAX_SID_SIZE];
  DWORD owner_size = sizeof owner;
  CreateWellKnownSid(WinLocalSystemSid, nullptr, owner, &owner_size);
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&descriptor, owner, FALSE);
  SetSecurityDescriptorGroup(&descriptor, owner, FALSE);
  SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(list.data()), FALSE);
  GENERIC_MAPPING mapping{STANDARD_RIGHTS_READ | MUTEX_MODIFY_STATE, STANDARD_RIGHTS_WRITE,
                          STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(&descriptor, checked.get(), access, &mapping, &privileges, &privileges_size, &granted, &status))
    return false;
  return status && (granted & access) == access;
}

}  // namespace

// An elevated copy that makes the lock first must not shut an ordinary window out of it. Wine
// runs every process as the same elevated user, so the system's own access check is asked
// instead, for an ordinary process, about the list the lock is made with.
TEST(Storage, TheLockAnElevatedCopyMakesAdmitsAnOrdinaryWindow) {
  ASSERT_FALSE(ordinary_process_granted(elevated_default_list(), SYNCHRONIZE))
      << "the check cannot tell an ordinary process from an elevated one here";
  vorn::test::ImportPatch patch("CreateMutexExW", reinterpret_cast<void*>(&recording_create_mutex));
  system_create_mutex = patch.original<decltype(&CreateMutexExW)>();
  mutex_requests.clear();
  const auto file = scratch("storage-lock-list") / "app.json";
  Storage storage(file);
  storage.set("a", "1");
  ASSERT_TRUE(storage.flush());
  ASSERT_FALSE(mutex_requests.empty());
  for (const auto& request : mutex_requests) {
    const auto list = request.list.empty() ? elevated_default_list() : request.list;
    EXPECT_TRUE(ordinary_process_granted(list, request.access))
        << "an ordinary window is refused the rights 0x" << std::hex << request.access;
  }
}

TEST(Storage, ASaveRemovesCopiesThatEndedProcessesLeftADayAgo) {
  const auto dir = scratch("storage-leftovers");
  const auto file = dir / "app.json";
  write(file, R"({"main":"7"})");
  struct Case {
    const wchar_t* name;
    int hours_old;
    bool kept;
  };
  const Case cases[] = {
      {L"app.json.4242.tmp", 25, false},  // a crash two days back
      {L"app.json.77.tmp", 1, true},      // another process may be moving it now
      {L"app.json.tmp", 48, true},        // no copy this storage makes
      {L"notes.4242.tmp", 48, true},
      {L"app.json.4242.bak", 48, true},
  };
  for (const auto& c : cases) {
    write(dir / c.name, "{}");
    std::filesystem::last_write_time(dir / c.name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(c.hours_old));
  }
  Storage storage(file);
  storage.set("a", "1");
  ASSERT_TRUE(storage.flush());
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), c.kept) << wide_to_text(c.name);
}

TEST(Storage, TwoProcessesOnOneFileKeepEachOnesLastValues) {
  const auto file = scratch("storage-shared") / "app.json";
  write(file, R"j({"normal_window_size":"(575.0,900.0)","window_maximized":"false"})j");
  // A dialog opens first; its copy holds the main window's old state.
  Storage dialog(file);
  Storage main_window(file);
  main_window.set("normal_window_size", "(800.0,600.0)");
  main_window.set("window_maximized", "true");
  ASSERT_TRUE(main_window.flush());
  // The dialog's periodic saves, then the main window's save at exit with nothing new to say.
  dialog.set("imgui", "[Window][Debug##Default]\nPos=60,60\n");
  dialog.set("window", "(1,2,3,4)");
  ASSERT_TRUE(dialog.flush());
  dialog.set("imgui", "[Window][Debug##Default]\nPos=61,61\n");
  ASSERT_TRUE(dialog.flush());
  ASSERT_TRUE(main_window.flush());
  const Storage after(file);
  EXPECT_EQ(after.get("normal_window_size"), std::optional<Text>("(800.0,600.0)"));
  EXPECT_EQ(after.get("window_maximized"), std::optional<Text>("true"));
  EXPECT_EQ(after.get("imgui"), std::optional<Text>("[Window][Debug##Default]\nPos=61,61\n"));
  EXPECT_EQ(after.get("window"), std::optional<Text>("(1,2,3,4)"));

  // A writer that knows nothing of the main window's keys drops them; the main window's next
  // save puts them back although its own values did not change.
  write(file, R"({"imgui":"x","other":"kept"})");
  ASSERT_TRUE(main_window.flush());
  const Storage restored(file);
  EXPECT_EQ(restored.get("normal_window_size"), std::optional<Text>("(800.0,600.0)"));
  EXPECT_EQ(restored.get("window_maximized"), std::optional<Text>("true"));
  EXPECT_EQ(restored.get("imgui"), std::optional<Text>("x"));
  EXPECT_EQ(restored.get("other"), std::optional<Text>("kept"));
}

TEST(Storage, LivesUnderRoamingApplicationData) {
  const auto file = storage_file("VORN");
  ASSERT_TRUE(file);
  const auto text = file->wstring();
  EXPECT_TRUE(text.ends_with(L"\\AppData\\Roaming\\VORN\\data\\app.json")) << file->string();
}

TEST(WindowGeometry, TextFormRoundTripsAndRejectsOthers) {
  EXPECT_EQ(format_geometry({-8, 30, 679, 1062}), "(-8,30,679,1062)");
  const auto back = parse_geometry("(-8,30,679,1062)");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -8);
  EXPECT_EQ(back->height, 1062);
  for (const char* bad : {"", "(1,2,3)", "(1,2,3,4,5)", "1,2,3,4", "(1,2,3,x)", "(1, 2,3,4)", "(1,2,3,4"})
    EXPECT_FALSE(parse_geometry(bad)) << bad;
}

TEST(OpenGlVersion, MajorAndMinorFromTheVersionText) {
  using V = std::optional<std::pair<int, int>>;
  EXPECT_EQ(parse_gl_version("4.5 (Compatibility Profile) Mesa 22.3.6"), V(std::pair{4, 5}));
  EXPECT_EQ(parse_gl_version("2.1"), V(std::pair{2, 1}));
  EXPECT_EQ(parse_gl_version("1.1.0"), V(std::pair{1, 1}));
  EXPECT_EQ(parse_gl_version("OpenGL ES 3.2"), V());
  EXPECT_EQ(parse_gl_version("3"), V());
}

TEST(DroppedFiles, EveryPathOfTheHandleInItsOrder) {
  // A dropped-files handle as Explorer makes one: DROPFILES, then NUL-separated wide paths.
  const std::vector<std::wstring> paths{L"C:\\vorn-tests\\a b", L"C:\\vorn-tests\\Папка", L"\\\\?\\C:\\very\\long"};
  std::wstring list;
  for (const auto& p : paths) list += p + L'\0';
  list += L'\0';
  const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  ASSERT_NE(memory, nullptr);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  EXPECT_EQ(files_of_drop(static_cast<HDROP>(memory)), paths);
  GlobalFree(memory);
  EXPECT_TRUE(files_of_data(nullptr).empty());
}
