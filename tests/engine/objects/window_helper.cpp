// A helper of the lock-holder tests: opens N top-level windows (N from its command line),
// optionally holds the file named third open without sharing its deletion, signals the named
// event given second, and ends (letting the file go) once every window was closed. With
// --ignore-close before N, its windows stay open however often they are asked to close.
#include <windows.h>
#include <imm.h>

#include <cwchar>

namespace {

int open_windows = 0;
bool ignore_close = false;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) {
    if (!ignore_close) DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY && --open_windows == 0) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, w, l);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"--ignore-close") == 0) {
    ignore_close = true;
    --argc;
    ++argv;
  }
  if (argc < 3) return 2;
  const int count = static_cast<int>(std::wcstol(argv[1], nullptr, 10));
  // Without the input method's own top-level window the process has exactly N of them.
  ImmDisableIME(static_cast<DWORD>(-1));
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"vorn-window-helper";
  RegisterClassW(&wc);
  for (int i = 0; i < count; ++i)
    if (CreateWindowExW(0, wc.lpszClassName, L"helper", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                        wc.hInstance, nullptr))
      ++open_windows;
  // The held file stays open until the process ends.
  if (argc > 3 && CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr) == INVALID_HANDLE_VALUE)
    return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  if (open_windows == 0) {
    Sleep(30'000);
    return 0;
  }
  // Gives up after a while, so a failed test leaves nothing running.
  SetTimer(nullptr, 0, 30'000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) return 3;
    DispatchMessageW(&msg);
  }
  return 0;
}
