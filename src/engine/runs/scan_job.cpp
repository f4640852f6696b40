// The scan run: each target walked within the run's budget of entries, levels and rows, its
// entries probed on two threads, and the summaries sent to the window as one ScanDone.
#include "engine/runs/scan_job.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "engine/base/error.h"
#include "engine/names/handle.h"
#include "engine/names/path.h"
#include "engine/names/protect.h"
#include "engine/objects/privilege.h"
#include "engine/objects/recycle_check.h"

namespace vorn {

namespace {

// A folder still to be listed. Its own pair is made only when it is listed; the pending
// children of one listing share one copy of that listing's pair.
struct PendingFolder {
  std::optional<size_t> row;
  std::optional<std::wstring> name;  // absent for the target itself
  std::shared_ptr<const PathPair> parent;
  std::uint64_t level = 0;
  bool was_blocking = false;
  // Where its children's final paths begin instead of its own path (see children_final_alias),
  // judged by its parent's listing while that was at hand.
  std::optional<std::wstring> children_alias;
};

class SecondProber;

// What one target's walk builds.
struct Walk {
  Walk(const ScanLimits& limits, ListFolder list_folder, std::uint64_t allowance, SecondProber& prober,
       RunSignals* signals)
      : limits(limits), list_folder(list_folder), allowance(allowance), prober(prober), signals(signals) {}

  const ScanLimits& limits;
  ListFolder list_folder;
  std::uint64_t allowance;  // L
  SecondProber& prober;
  RunSignals* signals;
  bool stopped = false;  // a stop was asked: the walk ended between two entries
  std::vector<ScanEntry> rows;
  std::uint64_t blocking_rows = 0;
  std::uint64_t seen = 0;
  ScanStats stats;
  std::vector<PendingFolder> pending;

  bool may_add_row(bool blocking) const {
    return rows.size() < allowance || (blocking && blocking_rows < allowance);
  }
};

void count_kind(ScanStats& stats, ObjectKind kind) {
  switch (kind) {
    case ObjectKind::File: ++stats.files; break;
    case ObjectKind::Directory: ++stats.dirs; break;
    case ObjectKind::Link: ++stats.links; break;
  }
}

// The target's own name: its last component, or the whole path when it has none.
Text last_component(const OsPath& display) {
  std::wstring_view path(display);
  while (path.size() > 1 && path.back() == L'\\') path.remove_suffix(1);
  const size_t root = root_prefix_len(path).value_or(0);
  const size_t sep = path.find_last_of(L'\\');
  const size_t start = sep == std::wstring_view::npos ? 0 : sep + 1;
  if (start < root || start >= path.size()) return wide_to_text(display);
  return wide_to_text(path.substr(start));
}

void record_failed_listing(Walk& walk, const PendingFolder& folder, const PathPair& pair, std::uint32_t code) {
  walk.stats.incomplete = true;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;  // it vanished
  if (folder.row) {
    ScanEntry& row = walk.rows[*folder.row];
    if (!has_non_attribute_issue(row.issues)) {
      ++walk.stats.issues;
      ++walk.blocking_rows;
    }
    row.issues.emplace_back(issue::CannotRead{code});
    return;
  }
  if (!folder.was_blocking) ++walk.stats.issues;
  if (walk.may_add_row(true)) {
    ScanEntry row;
    row.display = pair.display_path;
    row.name = wide_to_text(pair.display_path);
    row.pair = pair;
    row.issues.emplace_back(issue::CannotRead{code});
    row.depth = folder.level;
    row.kind = ObjectKind::Directory;
    walk.rows.push_back(std::move(row));
    ++walk.blocking_rows;
    // A sub-folder without a row was counted as not listed when its parent was listed.
    if (folder.level >= 1) --walk.stats.not_listed;
  } else if (folder.level == 0) {
    ++walk.stats.not_listed;
  }
}

// The probe of an entry (its open, final path and attribute read) is nearly all of a scan's
// cost, and it waits on the system most of that time: a second thread that probes every other
// entry of a run brings a run's time to about 60% of one thread's. The thread is started with
// the first run and lives for the whole scan, as starting one takes as long as probing dozens
// of entries.
class SecondProber {
 public:
  SecondProber() = default;
  ~SecondProber() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  SecondProber(const SecondProber&) = delete;
  SecondProber& operator=(const SecondProber&) = delete;

  // part(1) on the second thread while part(0) runs on this one; returns once both are done.
  void run_both(const std::function<void(std::size_t)>& part) {
    if (!thread_.joinable() && !unavailable_) start();
    if (!thread_.joinable()) {
      part(0);
      part(1);
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      job_ = &part;
    }
    changed_.notify_all();
    part(0);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return job_ == nullptr; });
  }

 private:
  void start() {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      unavailable_ = true;  // every entry is then probed on the scan's own thread
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
      if (stopping_) return;
      const auto* part = job_;
      lock.unlock();
      (*part)(1);
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  bool stopping_ = false;
  bool unavailable_ = false;
  std::thread thread_;
};

// Entries are probed a run at a time, so a flat folder never holds more than one run's
// entries beyond its rows.
constexpr std::size_t probe_run = 256;

std::vector<ScanEntry> inspect_run(SecondProber& prober, const PathPair& folder, std::span<const ListedItem> items,
                                   std::uint64_t level, const ListedFolder& listed) {
  std::vector<ScanEntry> entries(items.size());
  prober.run_both([&](std::size_t first) {
    for (std::size_t i = first; i < items.size(); i += 2)
      entries[i] = inspect_entry(join_child(folder, items[i].name), wide_to_text(items[i].name), level,
                                 items[i].attributes, items[i].size, &listed);
  });
  return entries;
}

void inspect_listing(Walk& walk, const PendingFolder& folder, std::shared_ptr<const PathPair> pair, Listing listing) {
  if (listing.truncated) walk.stats.incomplete = true;
  ListedFolder listed(listing.items);
  listed.set_children_alias(folder.children_alias);
  std::vector<ScanEntry> run;
  for (std::size_t i = 0; i < listing.items.size(); ++i) {
    if (i % probe_run == 0)
      run = inspect_run(walk.prober, *pair,
                        std::span(listing.items).subspan(i, std::min(probe_run, listing.items.size() - i)),
                        folder.level, listed);
    if (stop_requested(walk.signals)) {
      walk.stopped = true;
      return;
    }
    ListedItem& item = listing.items[i];
    ScanEntry entry = std::move(run[i % probe_run]);
    ++walk.seen;
    count_listed(walk.signals);
    count_kind(walk.stats, entry.kind);
    walk.stats.bytes += entry.size;
    const bool blocking = has_non_attribute_issue(entry.issues);
    walk.stats.issues += blocking;
    const bool is_folder = entry.kind == ObjectKind::Directory;
    std::optional<size_t> row;
    if (walk.may_add_row(blocking)) {
      walk.blocking_rows += blocking;
      row = walk.rows.size();
      walk.rows.push_back(std::move(entry));
    } else {
      ++walk.stats.not_listed;
    }
    if (is_folder) {
      auto alias = children_final_alias(join_child(*pair, item.name).long_path, &listed);
      walk.pending.push_back({row, std::move(item.name), pair, folder.level + 1, blocking, std::move(alias)});
    }
  }
}

void walk_folder(Walk& walk, const PathPair& target) {
  walk.pending.push_back({std::nullopt, std::nullopt, std::make_shared<const PathPair>(target), 0, false,
                          children_final_alias(target.long_path)});
  while (!walk.pending.empty() && !walk.stopped) {
    PendingFolder folder = std::move(walk.pending.back());
    walk.pending.pop_back();
    if (folder.level > walk.limits.level_limit) {
      walk.stats.incomplete = true;
      continue;
    }
    auto pair = folder.name ? std::make_shared<const PathPair>(join_child(*folder.parent, *folder.name)) : folder.parent;
    folder.parent.reset();
    auto listing = walk.list_folder(pair->long_path, walk.limits.entry_limit - walk.seen);
    if (!listing) {
      record_failed_listing(walk, folder, *pair, listing.error());
      continue;
    }
    inspect_listing(walk, folder, std::move(pair), std::move(*listing));
    if (walk.seen >= walk.limits.entry_limit) {
      if (!walk.pending.empty()) walk.stats.incomplete = true;
      walk.pending.clear();
      return;
    }
  }
}

// How the target's own open shows it.
enum class TargetForm { Folder, SingleItem };

void scan_single_item(Walk& walk, const PathPair& pair, FileHandle handle, std::uint32_t attributes,
                      bool followed_link, std::uint64_t budget) {
  FILE_STANDARD_INFO info{};
  const std::uint64_t size = file_info_by_handle(handle.get(), FileStandardInfo, &info, sizeof info) == 0
                                 ? static_cast<std::uint64_t>(info.EndOfFile.QuadPart)
                                 : 0;
  handle.reset();
  ScanEntry entry = inspect_entry(pair, last_component(pair.display_path), 0, attributes, size);
  // The access probe may not open what the first open reached; the target stays the link.
  if (followed_link) mark_as_link(entry);
  count_listed(walk.signals);
  count_kind(walk.stats, entry.kind);
  walk.stats.bytes = entry.size;
  walk.stats.issues = has_non_attribute_issue(entry.issues) ? 1 : 0;
  if (budget / 2 > 0)
    walk.rows.push_back(std::move(entry));
  else
    walk.stats.not_listed = 1;
}

// Anything but a plain folder, a link to a folder included, is one item and never entered. A
// target whose open reached another object than its path names is a link that the platform
// followed (Wine does so even when asked for the link itself): one item too. A folder is
// walked from its final path, so the names of everything below are the ones its listings give
// and each entry's own final path shows at once that it is the object its path names.
TargetForm target_form(const std::optional<std::wstring>& named, std::uint32_t attributes) {
  if (!named) return TargetForm::SingleItem;
  const bool plain_folder = (attributes & (attribute_directory | attribute_reparse_point)) == attribute_directory;
  return plain_folder ? TargetForm::Folder : TargetForm::SingleItem;
}

// Absent when a stop was asked before the target's walk ended.
std::optional<TargetSummary> scan_target(const OsPath& path, std::uint64_t budget, const ScanLimits& limits,
                                         ListFolder list_folder, SecondProber& prober, RunSignals* signals) {
  auto written = normalise_path(path);
  if (!written) return failed_target_summary(wide_to_text(path), path_error_text(written.error()));
  // The walk runs where the removal will: on the local path behind a share of this machine.
  auto pair = checked_work_pair(*written);
  if (!pair) return failed_target_summary(wide_to_text(written->display_path), refusal_text(pair.error()));

  Walk walk(limits, list_folder, std::min(budget / 2, limits.row_cap), prober, signals);
  auto handle = open_for_attributes(pair->long_path);
  auto tag = handle ? attribute_tag_info(handle->get()) : std::unexpected(handle.error());
  const auto named = tag ? named_final_path(pair->long_path, handle->get()) : std::nullopt;
  if (tag && target_form(named, tag->attributes) == TargetForm::SingleItem) {
    scan_single_item(walk, *pair, std::move(*handle), tag->attributes, !named, budget);
  } else {
    if (handle) handle->reset();
    walk_folder(walk, named ? PathPair{*named, pair->display_path} : *pair);
    if (walk.stopped) return std::nullopt;
  }

  TargetSummary summary;
  summary.path = wide_to_text(written->display_path);
  summary.entries = std::move(walk.rows);
  summary.recycle = recycle_eligibility(*pair, walk.stats.bytes);
  summary.pair = std::move(*written);
  summary.stats = walk.stats;
  summary.method = summary.recycle.ok ? RemovalMethod::RecycleBin : RemovalMethod::Permanent;
  return summary;
}

}  // namespace

TargetSummary checked_target(const OsPath& path) {
  auto written = normalise_path(path);
  if (!written) return failed_target_summary(wide_to_text(path), path_error_text(written.error()));
  auto pair = checked_work_pair(*written);
  if (!pair) return failed_target_summary(wide_to_text(written->display_path), refusal_text(pair.error()));
  TargetSummary summary;
  summary.path = wide_to_text(written->display_path);
  summary.recycle = recycle_eligibility(*pair);
  summary.pair = std::move(*written);
  summary.method = summary.recycle.ok ? RemovalMethod::RecycleBin : RemovalMethod::Permanent;
  return summary;
}

namespace {

// Rows beyond what the run may still show are dropped and counted as not listed.
void apply_budget(TargetSummary& summary, std::uint64_t& budget) {
  const std::uint64_t kept = std::min<std::uint64_t>(budget, summary.entries.size());
  const std::uint64_t dropped = summary.entries.size() - kept;
  summary.entries.resize(kept);
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - summary.stats.not_listed;
  summary.stats.not_listed += std::min(dropped, room);
  budget -= kept;
}

}  // namespace

ScanDone scan_run(const std::vector<OsPath>& paths, std::uint64_t entry_budget, RunSignals* signals,
                  const ScanLimits& limits, ListFolder list_folder) {
  ScanDone done;
  done.targets.reserve(paths.size());
  std::uint64_t budget = entry_budget;
  SecondProber prober;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    if (signals) signals->target.store(static_cast<std::uint32_t>(index), std::memory_order_relaxed);
    enable_backup_restore();
    auto summary = stop_requested(signals) ? std::nullopt
                                           : scan_target(paths[index], budget, limits, list_folder, prober, signals);
    if (!summary) {
      done.not_scanned = paths.size() - index;
      break;
    }
    apply_budget(*summary, budget);
    push_target_summary(done.targets, std::move(*summary));
  }
  return done;
}

std::vector<TargetSummary> scan_targets(const std::vector<OsPath>& paths, std::uint64_t entry_budget,
                                        const ScanLimits& limits, ListFolder list_folder) {
  return scan_run(paths, entry_budget, nullptr, limits, list_folder).targets;
}

void scan_job(ScanJob job) {
  ScanDone done = scan_run(job.paths, job.entry_budget, job.signals.get());
  // A GUI that has gone away no longer wants the message.
  job.sender.send(std::move(done));
  job.context.request_repaint();
}

}  // namespace vorn
