/*
 * Checks locking_processes and request_close. The fixture swaps the restart_manager_api table for
 * four scripted calls; these take their answers from the one ScriptedRestartManager that the
 * global script points at and record what the engine did into it. Each RmGetList call uses the
 * next ListAnswer in order, so a case's answers vector fixes how many list calls the engine may
 * make. Cases reset rm_ in place, which keeps script valid, and TearDown puts the real table back.
 * The last tests use the real Restart Manager and helper processes that own windows.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/base/owned.h"
#include "engine/objects/locker.h"
#include "support/scratch.h"
#include "support/window_helper_process.h"

using namespace vorn;

namespace {

// One scripted answer of RmGetList.
struct ListAnswer {
  DWORD rc;
  UINT needed;
  // Left as the caller passed it on any other rc.
  UINT count;                                            // written back when rc is 0
  std::vector<std::pair<RM_APP_TYPE, DWORD>> processes;  // copied into the caller's array
};

// The Restart Manager as a script, since Wine's never lists a holder.
struct ScriptedRestartManager {
  DWORD start_rc = ERROR_SUCCESS;
  DWORD register_rc = ERROR_SUCCESS;
  std::vector<ListAnswer> answers;
  std::wstring app_name = L"holder";
  // What the engine did.
  std::vector<UINT> counts_passed;  // the array length of each RmGetList call (0 without an array)
  // Counted by scripted_end, so 0 means no RmEndSession call at all.
  int sessions_ended = 0;
  std::wstring registered;
};

// Points at the fixture's rm_ between SetUp and TearDown. The scripted calls dereference it
// unchecked, so they may only run inside a LockingProcesses test.
ScriptedRestartManager* script = nullptr;

// Hands out session 42, which the other scripted calls expect back, and writes only the first unit
// of the key.
DWORD WINAPI scripted_start(DWORD* session, DWORD, WCHAR key[]) {
  *session = 42;
  key[0] = L'k';
  return script->start_rc;
}

DWORD WINAPI scripted_register(DWORD session, UINT files, LPCWSTR names[], UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR[]) {
  EXPECT_EQ(session, 42u);
  EXPECT_EQ(files, 1u);
  // Only the first name is kept, since the count is asserted to be one.
  script->registered = names[0];
  return script->register_rc;
}

// Logs the array length the engine passed, then serves the answer at this call's index. On success
// it fills at most the smaller of rows scripted and array length, then writes count back
// regardless: a reported 9 against an array of 2 leaves only 2 rows filled.
DWORD WINAPI scripted_get_list(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO infos[], LPDWORD) {
  const size_t call = script->counts_passed.size();
  script->counts_passed.push_back(infos ? *count : 0);
  if (call >= script->answers.size()) {
    ADD_FAILURE() << "RmGetList called more often than scripted";
    return ERROR_GEN_FAILURE;
  }
  const ListAnswer& a = script->answers[call];
  *needed = a.needed;
  if (a.rc == ERROR_SUCCESS) {
    for (size_t i = 0; i < a.processes.size() && i < *count; ++i) {
      infos[i].ApplicationType = a.processes[i].first;
      infos[i].Process.dwProcessId = a.processes[i].second;
      // No NUL is appended, so a name of 256 units reaches the end of the field.
      std::copy(script->app_name.begin(), script->app_name.end(), infos[i].strAppName);
    }
    *count = a.count;
  }
  return a.rc;
}

DWORD WINAPI scripted_end(DWORD session) {
  EXPECT_EQ(session, 42u);
  ++script->sessions_ended;
  return ERROR_SUCCESS;
}

// Puts the scripted calls in place for one test and the real ones back afterwards.
class LockingProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = restart_manager_api();
    // Positional order of the table: start session, register, get list, end session.
    restart_manager_api() = {scripted_start, scripted_register, scripted_get_list, scripted_end};
    script = &rm_;
  }
  void TearDown() override {
    restart_manager_api() = saved_;
    script = nullptr;
  }
  ScriptedRestartManager rm_;

 private:
  RestartManagerApi saved_;
};

}  // namespace

// The first call passes no array and learns 2 are needed, and the second passes an array of
// exactly 2. RmMainWindow maps to a closable non-service and RmService to a service that cannot be
// closed. The session ends once.
TEST_F(LockingProcesses, SizingCallThenRows) {
  rm_.answers = {{ERROR_MORE_DATA, 2, 0, {}}, {ERROR_SUCCESS, 2, 2, {{RmMainWindow, 10}, {RmService, 20}}}};
  const auto rows = locking_processes(L"C:\\held\\file.txt");
  EXPECT_EQ(rm_.registered, L"C:\\held\\file.txt");
  EXPECT_EQ(rm_.counts_passed, (std::vector<UINT>{0, 2}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (LockingProcess{"holder", 10, false, true}));
  EXPECT_EQ(rows[1], (LockingProcess{"holder", 20, true, false}));
  EXPECT_EQ(rm_.sessions_ended, 1);
}

// Only RmService counts as a service; only the main-window, other-window and console types are
// closable.
TEST_F(LockingProcesses, ApplicationTypes) {
  const struct {
    RM_APP_TYPE type;
    bool is_service, closable;
  } cases[] = {{RmUnknownApp, false, false}, {RmMainWindow, false, true}, {RmOtherWindow, false, true},
               {RmService, true, false},     {RmExplorer, false, false},  {RmConsole, false, true},
               {RmCritical, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // Clears the recorded calls between cases; script still points here.
    rm_ = {};
    rm_.answers = {{ERROR_MORE_DATA, 1, 0, {}}, {ERROR_SUCCESS, 1, 1, {{c.type, 7}}}};
    const auto rows = locking_processes(L"C:\\f");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].is_service, c.is_service);
    EXPECT_EQ(rows[0].closable, c.closable);
  }
}

// A session ends once whenever one started, even when registration or listing fails. Each retry
// passes the last needed value. The engine gives up with no rows after three tries beyond the
// sizing call (array lengths 0, 1, 2, 3), when needed stays the same, or when needed is 0. The row
// count follows the smaller of the reported count and the array length.
TEST_F(LockingProcesses, GrowthAndFailuresGiveRowsOrNothing) {
  const auto two = std::vector<std::pair<RM_APP_TYPE, DWORD>>{{RmConsole, 1}, {RmConsole, 2}};
  const struct {
    const char* what;
    DWORD start_rc, register_rc;
    std::vector<ListAnswer> answers;
    std::vector<UINT> counts_passed;
    size_t rows;
    int sessions_ended;
  } cases[] = {
      {"nobody holds it", 0, 0, {{ERROR_SUCCESS, 0, 0, {}}}, {0}, 0, 1},
      {"no session", ERROR_OUTOFMEMORY, 0, {}, {}, 0, 0},
      {"registration refused", 0, ERROR_BAD_ARGUMENTS, {}, {}, 0, 1},
      {"sizing call fails", 0, 0, {{ERROR_ACCESS_DENIED, 3, 0, {}}}, {0}, 0, 1},
      {"more data but nothing needed", 0, 0, {{ERROR_MORE_DATA, 0, 0, {}}}, {0}, 0, 1},
      {"grows by the shortfall", 0, 0,
       {{ERROR_MORE_DATA, 1, 0, {}}, {ERROR_MORE_DATA, 2, 0, {}}, {ERROR_SUCCESS, 2, 2, two}}, {0, 1, 2}, 2, 1},
      {"grows on all three tries", 0, 0,
       {{ERROR_MORE_DATA, 1, 0, {}}, {ERROR_MORE_DATA, 2, 0, {}}, {ERROR_MORE_DATA, 3, 0, {}},
        {ERROR_MORE_DATA, 4, 0, {}}},
       {0, 1, 2, 3}, 0, 1},
      {"more data without growth", 0, 0, {{ERROR_MORE_DATA, 2, 0, {}}, {ERROR_MORE_DATA, 2, 0, {}}}, {0, 2}, 0, 1},
      {"listing fails", 0, 0, {{ERROR_MORE_DATA, 2, 0, {}}, {ERROR_INVALID_HANDLE, 2, 0, {}}}, {0, 2}, 0, 1},
      {"fewer reported than the array holds", 0, 0, {{ERROR_MORE_DATA, 2, 0, {}}, {ERROR_SUCCESS, 1, 1, two}}, {0, 2},
       1, 1},
      {"more reported than the array holds", 0, 0, {{ERROR_MORE_DATA, 2, 0, {}}, {ERROR_SUCCESS, 2, 9, two}}, {0, 2},
       2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rm_ = {};
    rm_.start_rc = c.start_rc;
    rm_.register_rc = c.register_rc;
    rm_.answers = c.answers;
    EXPECT_EQ(locking_processes(L"C:\\f").size(), c.rows);
    EXPECT_EQ(rm_.counts_passed, c.counts_passed);
    EXPECT_EQ(rm_.sessions_ended, c.sessions_ended);
  }
}

// The name stops at its first NUL or after the field's 256 units. An unpaired surrogate is
// replaced, not dropped, so the z after it survives.
TEST_F(LockingProcesses, AppNameIsCutAtItsNulOrAt256Units) {
  const struct {
    std::wstring stored;
    std::string app_name;
  } cases[] = {
      {L"Редактор", "Редактор"},
      {std::wstring(L"a\0b", 3), "a"},
      {std::wstring(256, L'x'), std::string(256, 'x')},
      {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"z", "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    rm_ = {};
    rm_.app_name = c.stored;
    rm_.answers = {{ERROR_MORE_DATA, 1, 0, {}}, {ERROR_SUCCESS, 1, 1, {{RmMainWindow, 5}}}};
    const auto rows = locking_processes(L"C:\\f");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].app_name, c.app_name);
  }
}

// The file is opened with share mode 0 by this process, so real Windows names this process as its
// only holder, while Wine's Restart Manager lists none. An empty path gives no rows either way.
TEST(LockingProcessesUnderTheRealRestartManager, AFileWithoutKnownHoldersGivesNoRows) {
  vorn::test::ScratchDir scratch(L"locker-real");
  scratch.make_file(L"f");
  const FileHandle held(CreateFileW(scratch.long_path(L"f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const auto rows = locking_processes(scratch.path(L"f"));
  if (!vorn::test::running_under_wine()) {
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pid, GetCurrentProcessId());
  } else {
    EXPECT_TRUE(rows.empty()) << "Wine's Restart Manager was not expected to list holders";
  }
  EXPECT_TRUE(locking_processes(L"").empty());
}

// A process without windows gets nothing posted but is still recorded as the last request. The
// helper with three windows should end after its three close messages.
TEST(RequestClose, PostsToEveryTopLevelWindowOfTheProcess) {
  vorn::test::WindowHelper three(3);
  vorn::test::WindowHelper none(0);
  EXPECT_EQ(request_close(none.pid()), 0u);
  EXPECT_EQ(close_request_state().pid, none.pid());
  EXPECT_EQ(request_close(three.pid()), 3u);
  EXPECT_TRUE(three.ends_within(20'000)) << "the helper did not close its windows";
}

// The request state is kept per thread: a new thread starts at posted 0, and its own request
// leaves the main thread's {123, 7} as it was.
TEST(RequestClose, EachThreadCountsForItself) {
  close_request_state() = {123, 7};
  std::thread other([] {
    EXPECT_EQ(close_request_state().posted, 0u);
    EXPECT_EQ(request_close(0xFFFFFFF0u), 0u);
  });
  other.join();
  EXPECT_EQ(close_request_state().pid, 123u);
  EXPECT_EQ(close_request_state().posted, 7u);
}
