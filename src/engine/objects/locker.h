// Lock holders: the processes that hold a file, as the Restart Manager reports them, and the
// close requests posted to their top-level windows.
#pragma once

#include <windows.h>
#include <restartmanager.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/base/records.h"

namespace vorn {

// One Restart Manager session per query; every failure gives an empty list.
std::vector<LockingProcess> locking_processes(std::wstring_view path);

// The calling thread's state for one window enumeration.
struct CloseRequestState {
  std::uint32_t pid = 0;
  std::uint64_t posted = 0;
};
CloseRequestState& close_request_state();

// EnumWindows callback: posts WM_CLOSE to each top-level window of the state's process.
// Always continues the enumeration.
BOOL CALLBACK post_close_to_window(HWND hwnd, LPARAM unused);

// Sets this thread's state to the process, enumerates the top-level windows and returns how
// many close requests were posted.
std::uint64_t request_close(std::uint32_t pid);

// The Restart Manager calls, replaceable by tests (Wine's Restart Manager lists nobody).
struct RestartManagerApi {
  decltype(&RmStartSession) start_session = &RmStartSession;
  decltype(&RmRegisterResources) register_resources = &RmRegisterResources;
  decltype(&RmGetList) get_list = &RmGetList;
  decltype(&RmEndSession) end_session = &RmEndSession;
};
RestartManagerApi& restart_manager_api();

}  // namespace vorn
