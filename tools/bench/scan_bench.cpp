// scan-bench PATH [ROUNDS]: walks the folder with a plain FindFirstFileExW listing, then, round
// after round, with the floor of a scan (the same listing, every entry opened once as the scan
// opens it and its final path read) and as a scan run. Prints one JSON line: the best time of
// each, entries per second, the ratios of the scan's time to both walks', and the peak memory.
//
//   tools/bench/make-trees.sh build/windows/wineprefix/drive_c create
//   build/windows/wine-run build/windows/tools/bench/scan-bench.exe 'C:\vorn-bench\small' 5
//   build/windows/wine-run build/windows/tools/bench/scan-bench.exe 'C:\vorn-bench\spread' 3
//   tools/bench/make-trees.sh build/windows/wineprefix/drive_c remove
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/owned.h"
#include "engine/base/text.h"
#include "engine/runs/scan_job.h"

namespace {

using Clock = std::chrono::steady_clock;

// The same listing calls as the scan, depth first; `visit` sees every entry's long path.
std::uint64_t walk(const std::wstring& root, const std::function<void(const std::wstring&)>& visit) {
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
      std::wstring path = folder + L"\\" + std::wstring(name);
      if (visit) visit(path);
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
        pending.push_back(std::move(path));
    } while (FindNextFileW(search.get(), &data));
  }
  return entries;
}

// What a scan cannot do without: one open of the entry, as its probe opens it, and its final
// path, which tells a link that the platform followed from the entry itself.
void open_and_read_final_path(const std::wstring& path) {
  const vorn::FileHandle handle(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
  if (!handle) return;
  wchar_t final[1024];
  GetFinalPathNameByHandleW(handle.get(), final, 1024, 0);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peak_mib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakPagefileUsage) / (1024.0 * 1024.0);
}

struct Timed {
  std::uint64_t entries = 0;
  double seconds = std::numeric_limits<double>::infinity();  // the best round's
};

nlohmann::ordered_json timed_json(const Timed& t) {
  return {{"entries", t.entries}, {"seconds", t.seconds}, {"per_second", t.entries / t.seconds}};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const long rounds = argc == 3 ? std::wcstol(argv[2], nullptr, 10) : 1;
  if (argc < 2 || argc > 3 || rounds < 1) {
    std::fprintf(stderr, "usage: scan-bench PATH [ROUNDS]\n");
    return 2;
  }
  const std::wstring root = argv[1];
  const double base_mib = peak_mib();

  Timed plain, floor, scan;
  auto start = Clock::now();
  plain.entries = walk(L"\\\\?\\" + root, {});
  plain.seconds = seconds_since(start);
  const double plain_mib = peak_mib();

  std::uint64_t rows = 0;
  bool incomplete = false;
  for (long round = 0; round < rounds; ++round) {
    start = Clock::now();
    floor.entries = walk(L"\\\\?\\" + root, open_and_read_final_path);
    floor.seconds = std::min(floor.seconds, seconds_since(start));

    start = Clock::now();
    const auto targets = vorn::scan_targets({root}, 20'000);
    scan.seconds = std::min(scan.seconds, seconds_since(start));
    const auto& stats = targets.at(0).stats;
    scan.entries = stats.files + stats.dirs + stats.links;
    rows = targets[0].entries.size();
    incomplete = stats.incomplete;
  }

  nlohmann::ordered_json out{{"path", vorn::wide_to_text(root)}, {"rounds", rounds}};
  out["plain"] = timed_json(plain);
  out["plain"]["peak_mib"] = plain_mib;
  out["floor"] = timed_json(floor);
  out["scan"] = timed_json(scan);
  out["scan"]["rows"] = rows;
  out["scan"]["incomplete"] = incomplete;
  out["scan"]["peak_mib"] = peak_mib();
  out["start_mib"] = base_mib;
  out["scan_to_plain_time"] = scan.seconds / plain.seconds;
  out["scan_to_floor_time"] = scan.seconds / floor.seconds;
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
