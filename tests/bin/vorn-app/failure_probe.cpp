// A program for the end-to-end test of the failure handler: it installs the handler, fails
// on a worker thread in the way its first argument names, and says so if it ever gets past.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/base/language.h"
#include "startup.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring how = argv[1];
  if (argc > 2 && std::wstring(argv[2]) == L"ru") vorn::set_language(vorn::UiLanguage::Russian);
  vorn::app::install_failure_handler();
  std::thread worker([&] {
    if (how == L"fatal") vorn::app::fatal("the probe failed on purpose");
    if (how == L"throw") throw std::runtime_error("the probe threw on purpose");
    if (how == L"crash") *static_cast<volatile int*>(nullptr) = 1;
  });
  worker.join();
  std::puts("the process went on after the failure");
  return 0;
}
