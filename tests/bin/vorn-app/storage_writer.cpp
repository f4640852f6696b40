// A window's saves, without the window: one process of the tests in which two share a storage
// file. It waits for the start event so that both begin together, then sets its key and
// flushes after each step:
//
//   vorn-storage-writer FILE KEY STEPS counting|unchanged START_EVENT
//
// "counting" sets KEY to 1, 2, … STEPS; "unchanged" sets it once and flushes STEPS times, as
// the periodic save of a window whose state does not change. "holding" saves nothing: it
// takes the file's lock, sets START_EVENT once it holds it and lets it go after STEPS
// milliseconds, as a window stuck in its save would. The exit code is the number of flushes
// that failed; 100 and above are bad arguments or a lock that could not be had.
#include <windows.h>

#include <string>

#include "engine/base/owned.h"
#include "engine/base/text.h"
#include "shell/storage.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 100;
  const std::wstring mode = argv[4];
  const int steps = _wtoi(argv[3]);
  if (steps <= 0 || (mode != L"counting" && mode != L"unchanged" && mode != L"holding")) return 101;
  if (mode == L"holding") {
    const vorn::KernelHandle held(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]));
    const auto lock = vorn::gui::lock_storage_file(std::filesystem::path(argv[1]), 30'000);
    if (!held || !lock) return 103;
    SetEvent(held.get());
    Sleep(static_cast<DWORD>(steps));
    return 0;
  }
  const vorn::KernelHandle start(OpenEventW(SYNCHRONIZE, FALSE, argv[5]));
  if (!start || WaitForSingleObject(start.get(), 30'000) != WAIT_OBJECT_0) return 102;

  vorn::gui::Storage storage{std::filesystem::path(argv[1])};
  const std::string key = vorn::wide_to_text(argv[2]);
  int failed = 0;
  for (int step = 1; step <= steps; ++step) {
    if (mode == L"counting" || step == 1) storage.set(key, std::to_string(step));
    if (!storage.flush()) ++failed;
  }
  return failed;
}
