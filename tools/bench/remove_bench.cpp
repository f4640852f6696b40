// remove-bench PREVIEWED REMOVED RD: times a preview of the first tree, the permanent removal
// of the second, and `cmd /c rd /s /q` of the third (all three identical), and prints the
// objects per second of each and the ratio of the engine's times to rd's.
//
//   tools/bench/remove-bench.sh build/windows     (makes the trees and runs this)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/base/owned.h"
#include "engine/names/path.h"
#include "engine/objects/remove.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timed {
  double seconds = 0;
  std::uint64_t objects = 0;
  std::size_t failures = 0;
};

Timed time_removal(const std::wstring& path, bool dry_run) {
  const auto pair = vorn::normalise_path(path);
  if (!pair) return {};
  const auto start = Clock::now();
  const vorn::RemoveLog log = vorn::remove_target(*pair, vorn::RemovePolicy{{5, 0}, 3, true, false, dry_run});
  Timed t{seconds_since(start), log.tally.files + log.tally.dirs + log.tally.links, log.failures.size()};
  return t;
}

double time_rd(const std::wstring& path) {
  std::wstring command = L"cmd /c rd /s /q \"" + path + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const auto start = Clock::now();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  const vorn::KernelHandle process(pi.hProcess), thread(pi.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  return seconds_since(start);
}

void print_row(const char* what, const Timed& t, double rd_seconds) {
  std::printf("%-10s %9llu objects %8.2f s %10.0f objects/s  %5.2f x rd's time  %zu failures\n", what,
              static_cast<unsigned long long>(t.objects), t.seconds, t.objects / t.seconds, t.seconds / rd_seconds,
              t.failures);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: remove-bench PREVIEWED REMOVED RD\n");
    return 2;
  }
  const Timed preview = time_removal(argv[1], true);
  const Timed removal = time_removal(argv[2], false);
  const double rd = time_rd(argv[3]);
  const bool rd_done = GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES;
  std::printf("rd /s /q   %9llu objects %8.2f s %10.0f objects/s  %s\n",
              static_cast<unsigned long long>(removal.objects), rd, removal.objects / rd,
              rd_done ? "tree gone" : "TREE LEFT");
  print_row("preview", preview, rd);
  print_row("removal", removal, rd);
  return removal.failures == 0 && rd_done ? 0 : 1;
}
