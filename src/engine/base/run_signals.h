// What a background run and the thread that started it tell each other while the run works:
// the run publishes how far it is, and the starter may ask it to stop. Both sides only load
// and store atomics, so neither ever waits for the other; the window's busy line and stop
// button, and vorn.exe's progress line and Ctrl+C, read and write the same value.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

struct RunSignals {
  // Asked by the starter; a removal stops between two objects, a scan between two entries.
  std::atomic<bool> stop{false};
  // A removal's objects handled so far over all its targets: removed (or, in a preview, that
  // would go), found gone or failed; the target folder itself is not one of them, as a scan
  // does not count it either.
  std::atomic<std::uint64_t> objects_handled{0};
  // A scan's entries inspected so far over all its targets.
  std::atomic<std::uint64_t> entries_listed{0};
  // The position of the target at hand in the run's list of targets.
  std::atomic<std::uint32_t> target{0};

  void request_stop() { stop.store(true, std::memory_order_relaxed); }
};

// A run without a starter that listens (the signals are absent) never stops early.
inline bool stop_requested(const RunSignals* signals) {
  return signals && signals->stop.load(std::memory_order_relaxed);
}
inline void count_handled(RunSignals* signals, std::uint64_t objects = 1) {
  if (signals) signals->objects_handled.fetch_add(objects, std::memory_order_relaxed);
}
inline void count_listed(RunSignals* signals) {
  if (signals) signals->entries_listed.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vorn
