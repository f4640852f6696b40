// scan-bench PATH: walks the folder once with a plain FindFirstFileExW listing and once as a
// scan run, and prints the entries per second of each, their ratio and the peak memory.
//
//   tools/bench/make-trees.sh build/windows/wineprefix/drive_c create
//   build/windows/wine-run build/windows/tools/bench/scan-bench.exe 'C:\vorn-bench\spread'
//   build/windows/wine-run build/windows/tools/bench/scan-bench.exe 'C:\vorn-bench\flat'
//   tools/bench/make-trees.sh build/windows/wineprefix/drive_c remove
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/owned.h"
#include "engine/scan_job.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same listing calls as the scan, without inspection or probe.
std::uint64_t plain_walk(const std::wstring& root) {
  std::uint64_t entries = 0;
  std::vector<std::wstring> pending{root};
  WIN32_FIND_DATAW data{};
  while (!pending.empty()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    const vorn::FindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) continue;
    do {
      const std::wstring_view name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      ++entries;
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
        pending.push_back(folder + L"\\" + std::wstring(name));
    } while (FindNextFileW(search.get(), &data));
  }
  return entries;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peak_mib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakPagefileUsage) / (1024.0 * 1024.0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan-bench PATH\n");
    return 2;
  }
  const std::wstring root = argv[1];
  const double base_mib = peak_mib();

  auto start = Clock::now();
  const std::uint64_t plain_entries = plain_walk(L"\\\\?\\" + root);
  const double plain_s = seconds_since(start);
  const double plain_mib = peak_mib();

  start = Clock::now();
  const auto targets = vorn::scan_targets({root}, 20'000);
  const double scan_s = seconds_since(start);
  const auto& stats = targets.at(0).stats;
  const std::uint64_t scan_entries = stats.files + stats.dirs + stats.links;

  std::printf(
      "{\"path\":\"%ls\",\"plain\":{\"entries\":%llu,\"seconds\":%.2f,\"per_second\":%.0f,\"peak_mib\":%.1f},"
      "\"scan\":{\"entries\":%llu,\"rows\":%zu,\"incomplete\":%s,\"seconds\":%.2f,\"per_second\":%.0f,\"peak_mib\":%.1f},"
      "\"start_mib\":%.1f,\"scan_to_plain_time\":%.1f}\n",
      root.c_str(), static_cast<unsigned long long>(plain_entries), plain_s, plain_entries / plain_s, plain_mib,
      static_cast<unsigned long long>(scan_entries), targets[0].entries.size(), stats.incomplete ? "true" : "false",
      scan_s, scan_entries / scan_s, peak_mib(), base_mib, scan_s / plain_s);
  return 0;
}
