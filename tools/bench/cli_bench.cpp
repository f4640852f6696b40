// cli-bench VORN_EXE FOLDER: eight identical trees FOLDER\1 … FOLDER\8. Times, side by side,
// the engine's removal run against `vorn.exe --yes --permanent` (the whole program, its start
// included) and the engine's scan against `vorn.exe --dry-run --yes --permanent`, each twice in
// the order engine, program, program, engine, so that a busy machine weighs on both alike, and
// prints the ratios of the sums as JSON: a run that asks nothing should cost its one pass.
//
//   tools/bench/cli-bench.sh build/windows     (makes the trees and runs this)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/base/owned.h"
#include "engine/runs/removal_job.h"
#include "engine/runs/scan_job.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The program with the arguments, its output to NUL; the seconds until it ended, and its code.
double time_program(const std::wstring& exe, const std::wstring& arguments, DWORD& code) {
  std::wstring line = L"\"" + exe + L"\" " + arguments;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const vorn::FileHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};
  const auto start = Clock::now();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
  const vorn::KernelHandle process(pi.hProcess), thread(pi.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  const double seconds = seconds_since(start);
  GetExitCodeProcess(process.get(), &code);
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cli-bench VORN_EXE FOLDER\n");
    return 2;
  }
  const std::wstring exe = argv[1];
  const auto tree = [&](int n) { return std::wstring(argv[2]) + L"\\" + std::to_wstring(n); };
  vorn::RemovalOptions permanent;
  permanent.permanent = true;
  std::uint64_t objects = 0;
  bool all_well = true;

  const auto engine_removal = [&](int n) {
    const auto start = Clock::now();
    const auto report = vorn::run_removal({vorn::checked_target(tree(n))}, permanent);
    const double seconds = seconds_since(start);
    objects = 0;
    for (const auto& r : report.results) objects += r.tally.files + r.tally.dirs + r.tally.links;
    return seconds;
  };
  const auto program = [&](const wchar_t* options, int n) {
    DWORD code = 1;
    const double seconds = time_program(exe, std::wstring(options) + L" --lang en -- \"" + tree(n) + L"\"", code);
    all_well = all_well && code == 0;
    return seconds;
  };
  const auto engine_scan = [&](int n) {
    const auto start = Clock::now();
    vorn::scan_targets({tree(n)}, 20'000);
    return seconds_since(start);
  };

  const double removal = engine_removal(1) + engine_removal(4);
  const double yes = program(L"--yes --permanent", 2) + program(L"--yes --permanent", 3);
  const double scan = engine_scan(5) + engine_scan(8);
  const double preview = program(L"--dry-run --yes --permanent", 6) + program(L"--dry-run --yes --permanent", 7);
  for (int n : {2, 3}) all_well = all_well && GetFileAttributesW(tree(n).c_str()) == INVALID_FILE_ATTRIBUTES;

  std::printf(
      "{\"objects\": %llu, \"engine_removal_s\": %.3f, \"cli_yes_s\": %.3f, \"cli_yes_over_engine_removal\": %.3f, "
      "\"engine_scan_s\": %.3f, \"cli_dry_run_s\": %.3f, \"cli_dry_run_over_engine_scan\": %.3f, \"all_well\": %s}\n",
      static_cast<unsigned long long>(objects), removal / 2, yes / 2, yes / removal, scan / 2, preview / 2,
      preview / scan, all_well ? "true" : "false");
  return all_well ? 0 : 1;
}
