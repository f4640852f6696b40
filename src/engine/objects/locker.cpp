// Who holds a file, as the Restart Manager tells it, and the close request posted to the
// top-level windows of a holder.
#include "engine/objects/locker.h"

#include <algorithm>
#include <array>

namespace vorn {

namespace {

// Number of sized calls after the first probe. A holder list that keeps growing through all three
// gives an empty result rather than looping.
constexpr int list_tries = 3;
// strAppName holds CCH_RM_MAX_APP_NAME + 1 units, so the search for the terminator stops at the
// array's end even when no NUL is there.
constexpr size_t app_name_units = CCH_RM_MAX_APP_NAME + 1;

// The name is cut at its first NUL. The service flag is set only for RmService, and the last flag
// is set for the two window types and for console applications.
LockingProcess row_from(const RM_PROCESS_INFO& info) {
  const wchar_t* name = info.strAppName;
  const auto end = std::find(name, name + app_name_units, L'\0');
  const auto type = info.ApplicationType;
  return LockingProcess{
      wide_to_text(std::wstring_view(name, static_cast<size_t>(end - name))),
      info.Process.dwProcessId,
      type == RmService,
      type == RmMainWindow || type == RmOtherWindow || type == RmConsole,
  };
}

// The holders of the one registered file: the first call only sizes the array, which then
// grows by exactly the reported shortfall; a list that keeps growing gives nothing.
std::vector<LockingProcess> list_holders(const RestartManagerApi& rm, DWORD session) {
  UINT needed = 0;
  UINT count = 0;
  DWORD reasons = 0;
  // The probe passes no array. Only ERROR_MORE_DATA with a nonzero size goes on; success with
  // nobody listed, or any error, gives an empty list.
  if (rm.get_list(session, &needed, &count, nullptr, &reasons) != ERROR_MORE_DATA || needed == 0) return {};
  std::vector<RM_PROCESS_INFO> infos(needed, RM_PROCESS_INFO{});
  for (int attempt = 0; attempt < list_tries; ++attempt) {
    count = static_cast<UINT>(infos.size());
    const DWORD rc = rm.get_list(session, &needed, &count, infos.data(), &reasons);
    if (rc == ERROR_MORE_DATA) {
      // More data was asked for without a larger size, so growing the array would not help.
      if (needed <= infos.size()) return {};
      infos.resize(needed, RM_PROCESS_INFO{});
      continue;
    }
    if (rc != ERROR_SUCCESS) return {};
    std::vector<LockingProcess> rows;
    // Guards against a reported count larger than the array that was passed.
    const size_t n = std::min<size_t>(count, infos.size());
    for (size_t i = 0; i < n; ++i) rows.push_back(row_from(infos[i]));
    return rows;
  }
  return {};
}

}  // namespace

RestartManagerApi& restart_manager_api() {
  static RestartManagerApi api;
  return api;
}

std::vector<LockingProcess> locking_processes(std::wstring_view path) {
  const RestartManagerApi& rm = restart_manager_api();
  const WideString file(path);
  LPCWSTR files[] = {file.c_str()};
  DWORD session = 0;
  std::array<wchar_t, CCH_RM_SESSION_KEY + 1> key{};
  // The session key is written into this buffer; the extra unit holds its terminator.
  if (rm.start_session(&session, 0, key.data()) != ERROR_SUCCESS) return {};
  std::vector<LockingProcess> rows;
  // Only the one file is registered, with no applications or services.
  if (rm.register_resources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) rows = list_holders(rm, session);
  // Reached on every path after a started session, including a failed registration.
  rm.end_session(session);
  return rows;
}

CloseRequestState& close_request_state() {
  // EnumWindows passes the callback only an unused LPARAM, so the pid and count live per thread
  // and concurrent enumerations on different threads do not mix.
  thread_local CloseRequestState state;
  return state;
}

BOOL CALLBACK post_close_to_window(HWND hwnd, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  CloseRequestState& state = close_request_state();
  // Only successful posts are counted; windows of other processes are skipped.
  if (pid == state.pid && PostMessageW(hwnd, WM_CLOSE, 0, 0)) ++state.posted;
  return TRUE;
}

std::uint64_t request_close(std::uint32_t pid) {
  CloseRequestState& state = close_request_state();
  // Reset before each enumeration so that a previous count does not carry over.
  state = CloseRequestState{pid, 0};
  EnumWindows(post_close_to_window, 0);
  return state.posted;
}

}  // namespace vorn
