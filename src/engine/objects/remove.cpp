// Permanent removal of one target: the post-order walk that deletes every object through a
// handle checked to be the object its path names, with repair, close requests and retries.
#include "engine/objects/remove.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/base/error.h"
#include "engine/names/path.h"
#include "engine/names/protect.h"
#include "engine/objects/locker.h"
#include "engine/objects/privilege.h"

// Exported by kernel32 but not declared by the installed headers.
extern "C" __declspec(dllimport) BOOL WINAPI IsProcessCritical(HANDLE process, PBOOL critical);

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t access_clear_readonly = DELETE | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES;
constexpr std::uint32_t posix_delete_flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                             FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
// The headers declare FileDispositionInfoEx only for Windows 10 1607 and later, while the
// program targets every Windows 10; the system answers an unknown class with 87 anyway.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
static_assert(file_disposition_info_ex == 21);
constexpr std::uint32_t system_pid_limit = 4;  // the idle and system processes are never asked to close

// The extended disposition is missing on this volume; the classic one still works.
bool needs_classic_disposition(std::uint32_t code) {
  return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER;
}

// A handle that lies outside the root, or that holds what a link leads to instead of the
// object the path names, is never used to change anything.
bool outside_root(AllowedRoot root, const WideString& long_path, HANDLE handle, const ListedFolder* listed_in) {
  return root && !handle_names_within(*root, long_path, handle, listed_in);
}

std::chrono::nanoseconds to_chrono(const Duration& d) {
  return std::chrono::seconds(d.seconds) + std::chrono::nanoseconds(d.nanoseconds);
}

// The probe is closed before the caller goes on, so it never holds the object through a pause.
// A probe that opens another object than the one that was deleted (`deleted_final`, its final
// path) shows that the deleted one has gone: under Wine, the name of a deleted object leads to
// a twin that differs from it only in letter case.
bool is_gone(const WideString& long_path, const std::optional<std::wstring>& deleted_final) {
  const auto probe = open_for_attributes(long_path);
  if (!probe) return is_gone_code(probe.error());
  const auto final = final_path(probe->get());
  return final && deleted_final && *final != *deleted_final;
}

// An object whose open answered "not found" is noted as gone only when its folder no longer
// lists it; otherwise it fails with the open's code.
void note_gone_or_fail(RemoveLog& log, const PathPair& pair, std::uint32_t code) {
  if (is_gone_from_listing(pair.long_path))
    log.notes.push_back(note::AlreadyGone{wide_to_text(pair.display_path)});
  else
    push_failure(log, pair.display_path, code);
}

// A repair that refused its handle: it lay outside the root or held another object than the
// one judged. The object then fails with that code, as its deletion would.
bool refused_handle(const std::expected<void, std::uint32_t>& repaired) {
  return !repaired && (repaired.error() == code_outside_allowed_tree || repaired.error() == code_multiple_hard_links);
}

// Owner first, then access entries; the second is tried whatever the first gave, unless the
// first met another object than the judged one. The code of a refused handle, or absent.
std::optional<std::uint32_t> repair_owner_and_access(const PathPair& pair, AllowedRoot root, RemoveLog& log,
                                                     const JudgedObject* judged = nullptr) {
  const Text path = wide_to_text(pair.display_path);
  const auto owned = take_ownership(pair.long_path, root, judged);
  if (owned) log.notes.push_back(note::OwnershipTaken{path});
  if (judged && refused_handle(owned)) return owned.error();
  const auto granted = grant_full_access(pair.long_path, root, judged);
  if (granted) log.notes.push_back(note::AccessGranted{path});
  if (judged && refused_handle(granted)) return granted.error();
  return std::nullopt;
}

// A step of the deletion that did not succeed: a `final` one ends the object at once, any
// other goes through the retry rules.
struct StepFailure {
  std::uint32_t code = 0;
  bool final = false;
};
using StepResult = std::expected<void, StepFailure>;

enum class Next { Attempt, Done };

// remove_one's state machine; each member is one state and returns where it leads.
class ObjectRemoval {
 public:
  ObjectRemoval(const PathPair& pair, ObjectKind kind, std::uint64_t size, const RemovePolicy& policy,
                AllowedRoot root, RemoveLog& log, bool count, const ListedFolder* listed_in)
      : pair_(pair),
        kind_(kind),
        size_(size),
        policy_(policy),
        root_(root),
        log_(log),
        count_(count),
        listed_in_(listed_in) {}

  void run() {
    while (next_attempt() == Next::Attempt) {
    }
  }

 private:
  Text display() const { return wide_to_text(pair_.display_path); }
  RemoveSystemApi& api() const { return remove_system_api(); }

  Next next_attempt() {
    ++attempt_;
    auto opened = api().open_for_delete(pair_.long_path);
    if (!opened) {
      const std::uint32_t code = open_failure(opened.error());
      if (is_gone_code(code)) {
        note_gone_or_fail(log_, pair_, code);
        return Next::Done;
      }
      if (code != ERROR_ACCESS_DENIED || !policy_.repair_access) return on_error(code);
      if (const auto refused = repair()) return fail(*refused);
      opened = api().open_for_delete(pair_.long_path);  // a second denial is not repaired again
      if (!opened) return on_error(opened.error());
    }
    const StepResult deleted = delete_through(std::move(*opened));
    if (!deleted) return deleted.error().final ? fail(deleted.error().code) : on_error(deleted.error().code);
    return verify();
  }

  // Where only the classic disposition exists, an object whose deletion is pending refuses
  // every new open with access denied until its last holder lets it go. It is still going:
  // repairing its owner and access list would change an object that is being deleted, and
  // asking for administrator rights would not help.
  std::uint32_t open_failure(std::uint32_t code) const {
    return code == ERROR_ACCESS_DENIED && delete_pending_ ? ERROR_DELETE_PENDING : code;
  }

  // The object is judged through a handle of its own, kept open while the repairs open it
  // again by its path: each must meet the same object. The code when one met another.
  std::optional<std::uint32_t> repair() {
    std::optional<FileIdentity> identity;
    auto probe = open_for_attributes(pair_.long_path);
    if (probe) identity = file_identity(probe->get());
    // An object with several hard links shares its owner and access list with the others,
    // and one whose links cannot be counted may have them: only its folder may be changed.
    if (identity && identity->links == 1) {
      const JudgedObject judged{*identity, true};
      return repair_owner_and_access(pair_, root_, log_, &judged);
    }
    return repair_through_parent();
  }

  std::optional<std::uint32_t> repair_through_parent() {
    const auto parent_long = parent_for_repair(pair_.long_path);
    if (!parent_long || !root_) return std::nullopt;
    const auto parent = normalise_path(*parent_long);
    if (!parent) return std::nullopt;
    const auto handle = open_for_attributes(parent->long_path);
    if (!handle || !handle_names_within(*root_, parent->long_path, handle->get())) return std::nullopt;
    const auto identity = file_identity(handle->get());
    if (!identity) return std::nullopt;
    const JudgedObject judged{*identity, false};
    const auto granted = grant_delete_child(parent->long_path, root_, &judged);
    if (granted) return parent_allowed(*parent);
    if (refused_handle(granted)) return granted.error();
    const auto owned = take_ownership(parent->long_path, root_, &judged);
    if (!owned) return refused_handle(owned) ? std::optional(owned.error()) : std::nullopt;
    const auto granted_when_owned = grant_delete_child(parent->long_path, root_, &judged);
    if (granted_when_owned) return parent_allowed(*parent);
    return refused_handle(granted_when_owned) ? std::optional(granted_when_owned.error()) : std::nullopt;
  }

  std::optional<std::uint32_t> parent_allowed(const PathPair& parent) {
    log_.notes.push_back(note::ParentAllowedDeletion{wide_to_text(parent.display_path)});
    return std::nullopt;
  }

  StepResult delete_through(FileHandle handle) {
    deleted_final_ = final_path(handle.get());
    if (root_ && !(deleted_final_ && handle_names_within(*root_, pair_.long_path, *deleted_final_, listed_in_)))
      return std::unexpected(StepFailure{code_outside_allowed_tree, true});
    const std::uint32_t code = api().set_disposition_ex(handle.get(), posix_delete_flags);
    if (code == 0) return {};
    if (needs_classic_disposition(code)) return delete_classic(std::move(handle));
    return std::unexpected(StepFailure{code});
  }

  // The classic disposition refuses read-only objects, so the attribute is cleared first, but
  // never on an object whose attributes other hard links share.
  StepResult delete_classic(FileHandle handle) {
    const auto tag = attribute_tag_info(handle.get());
    if (tag && (tag->attributes & FILE_ATTRIBUTE_READONLY)) {
      const auto identity = file_identity(handle.get());
      if (!identity || identity->links >= 2) return std::unexpected(StepFailure{code_multiple_hard_links});
      // Opened by path while the judged handle is still open: another object renamed over the
      // name in between (a hard link of a file elsewhere) is told by its identity.
      auto writable = open_path(pair_.long_path, access_clear_readonly);
      if (!writable) return std::unexpected(StepFailure{writable.error()});
      if (outside_root(root_, pair_.long_path, writable->get(), listed_in_))
        return std::unexpected(StepFailure{code_outside_allowed_tree, true});
      if (const auto same = is_judged_object(writable->get(), JudgedObject{*identity, true}); !same)
        return std::unexpected(StepFailure{same.error(), true});
      handle = std::move(*writable);
      const auto fresh = attribute_tag_info(handle.get());
      if (!fresh) return std::unexpected(StepFailure{fresh.error()});
      if (fresh->attributes & FILE_ATTRIBUTE_READONLY) {
        std::uint32_t attributes = fresh->attributes & ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_READONLY);
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
        FILE_BASIC_INFO basic{};  // zero times leave them unchanged
        basic.FileAttributes = attributes;
        if (!SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic))
          return std::unexpected(StepFailure{static_cast<std::uint32_t>(GetLastError())});
      }
      log_.notes.push_back(note::ReadOnlyCleared{display()});
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition))
      return std::unexpected(StepFailure{static_cast<std::uint32_t>(GetLastError())});
    return {};
  }

  // The handle is closed by now; an object that can still be opened has not gone yet.
  Next verify() {
    if (is_gone(pair_.long_path, deleted_final_)) {
      if (count_) count_object(log_, kind_, size_);
      return Next::Done;
    }
    delete_pending_ = true;
    log_.notes.push_back(note::DeletePending{display()});
    return on_error(ERROR_DELETE_PENDING);
  }

  Next on_error(std::uint32_t code) {
    if (is_lock_code(code)) return on_locked(code);
    if (is_retryable_code(code) && attempt_ < policy_.attempts) {
      std::this_thread::sleep_for(milliseconds(60));
      return Next::Attempt;
    }
    return fail(code);
  }

  Next on_locked(std::uint32_t code) {
    auto holders = locking_processes(pair_.display_path);
    if (policy_.close_locks && !holders.empty()) {
      request_closes(holders);
      if (attempt_ < policy_.attempts && holders_let_go()) return Next::Attempt;
    }
    if (attempt_ >= policy_.attempts) return fail(code, std::move(holders));
    std::this_thread::sleep_for(milliseconds(80) * attempt_);
    return Next::Attempt;
  }

  void request_closes(const std::vector<LockingProcess>& holders) {
    const std::uint32_t own_pid = GetCurrentProcessId();
    for (const auto& holder : holders) {
      if (!may_request_close(holder, own_pid)) continue;
      KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, holder.pid));
      if (!process) continue;
      const auto critical = api().is_process_critical(process.get());
      if (!critical || *critical) continue;
      wchar_t image[1024];
      DWORD length = 1024;
      if (!QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
      if (is_explorer_image({image, length})) continue;
      const std::uint64_t posted = request_close(holder.pid);
      process.reset();
      if (posted != 0) log_.notes.push_back(note::CloseRequested{holder.app_name, holder.pid});
    }
  }

  // Polls the holders for up to this attempt's share of the lock wait.
  bool holders_let_go() {
    const auto wait = std::min<std::chrono::nanoseconds>(milliseconds(400) * attempt_, to_chrono(policy_.lock_wait));
    const auto start = Clock::now();
    for (;;) {
      const auto elapsed = Clock::now() - start;
      if (elapsed >= wait) return locking_processes(pair_.display_path).empty();
      if (locking_processes(pair_.display_path).empty()) return true;
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(wait - elapsed, milliseconds(150)));
    }
  }

  Next fail(std::uint32_t code, std::vector<LockingProcess> holders = {}) {
    push_failure(log_, pair_.display_path, code, std::move(holders));
    return Next::Done;
  }

  const PathPair& pair_;
  ObjectKind kind_;
  std::uint64_t size_;
  const RemovePolicy& policy_;
  AllowedRoot root_;
  RemoveLog& log_;
  bool count_;
  const ListedFolder* listed_in_;
  std::uint32_t attempt_ = 0;
  std::optional<std::wstring> deleted_final_;  // of the object whose deletion was last asked for
  bool delete_pending_ = false;  // a deletion of this object already waits for its holders
};

// A preview's object: the checks of the run before it changes anything, which only read. An
// object that cannot be opened is counted, as the run's repairs and retries decide its fate;
// one that has gone, or that is not the object its path names inside the root, shows what the
// run would report.
void preview_one(const PathPair& pair, ObjectKind kind, std::uint64_t size, AllowedRoot root, RemoveLog& log,
                 bool count, const ListedFolder* listed_in) {
  const auto handle = open_for_attributes(pair.long_path);
  if (!handle && is_gone_code(handle.error())) return note_gone_or_fail(log, pair, handle.error());
  if (handle && outside_root(root, pair.long_path, handle->get(), listed_in))
    return push_failure(log, pair.display_path, code_outside_allowed_tree);
  if (count) count_object(log, kind, size);
}

// Files and links go when met, each folder when everything in it has gone; the target's own
// folder goes last, uncounted, and only when nothing anywhere stayed.
class TreeRemoval final : public TreeVisitor {
 public:
  TreeRemoval(const RemovePolicy& policy, AllowedRoot root, RemoveLog& log) : policy_(policy), root_(root), log_(log) {}

  FrameOpening open_folder(const PathPair& folder, const ListedFolder* listed_in) override {
    return open_dir_frame(folder, policy_.repair_access, policy_.dry_run, root_, log_, listed_in);
  }
  bool visit_object(const PathPair& object, ObjectKind kind, std::uint64_t size,
                    const ListedFolder& listed_in) override {
    return stays(object, kind, size, true, &listed_in);
  }
  bool leave_folder(const PathPair& folder, bool is_target, const ListedFolder* listed_in) override {
    if (is_target && !log_.failures.empty()) return true;
    return stays(folder, ObjectKind::Directory, 0, !is_target, listed_in);
  }

 private:
  bool stays(const PathPair& pair, ObjectKind kind, std::uint64_t size, bool count, const ListedFolder* listed_in) {
    const std::size_t failures = log_.failures.size();
    remove_one(pair, kind, size, policy_, root_, log_, count, listed_in);
    return log_.failures.size() > failures;
  }

  const RemovePolicy& policy_;
  AllowedRoot root_;
  RemoveLog& log_;
};

}  // namespace

std::uint32_t set_disposition_ex(HANDLE handle, std::uint32_t flags) {
  FILE_DISPOSITION_INFO_EX info{};
  info.Flags = flags;
  return SetFileInformationByHandle(handle, file_disposition_info_ex, &info, sizeof info)
             ? 0
             : static_cast<std::uint32_t>(GetLastError());
}

std::optional<bool> process_is_critical(HANDLE process) {
  BOOL critical = FALSE;
  if (!IsProcessCritical(process, &critical)) return std::nullopt;
  return critical != FALSE;
}

RemoveSystemApi& remove_system_api() {
  static RemoveSystemApi api;
  return api;
}

bool walk_tree(const PathPair& target, RemoveLog& log, TreeVisitor& visitor, const RunSignals* signals) {
  auto opened = visitor.open_folder(target, nullptr);
  if (!std::holds_alternative<DirFrame>(opened)) return false;
  std::vector<DirFrame> stack;
  stack.push_back(std::move(std::get<DirFrame>(opened)));

  while (!stack.empty()) {
    // Everything still on the stack holds what was not visited, so no folder on it is left.
    if (stop_requested(signals)) return true;
    DirFrame& top = stack.back();
    if (top.next < top.listing.size()) {
      const ListedItem& item = top.listing[top.next++];
      const PathPair child = join_child(top.pair, item.name);
      const ObjectKind kind = kind_from_attributes(item.attributes);
      if (kind != ObjectKind::Directory) {
        if (visitor.visit_object(child, kind, item.size, top.listed)) top.failed = true;
      } else if (stack.size() >= max_dir_frames) {
        push_failure(log, child.display_path, ERROR_FILENAME_EXCED_RANGE);
        top.failed = true;
      } else {
        auto sub = visitor.open_folder(child, &top.listed);
        if (auto* frame = std::get_if<DirFrame>(&sub))
          stack.push_back(std::move(*frame));  // `top` is not used after this
        else if (std::holds_alternative<frame::Failed>(sub))
          top.failed = true;
      }
      continue;
    }
    const DirFrame done = std::move(top);
    stack.pop_back();
    const bool stayed =
        done.failed || visitor.leave_folder(done.pair, stack.empty(), stack.empty() ? nullptr : &stack.back().listed);
    if (stayed && !stack.empty()) stack.back().failed = true;
  }
  return false;
}

RemoveLog remove_target(const PathPair& pair, const RemovePolicy& policy) {
  RemoveLog log;
  log.dry_run = policy.dry_run;
  if (!policy.dry_run) enable_backup_restore();
  // A preview makes the same checks, which only read, so that it shows the failures the run
  // would meet instead of counting what lies behind a link.
  const auto target = verify_target(pair, log);
  if (!target) return log;
  const AllowedRoot root(target->long_path);

  const KindAndSize kind = kind_of(target->long_path);
  if (kind.kind && *kind.kind != ObjectKind::Directory) {
    remove_one(*target, *kind.kind, kind.size, policy, root, log, true);
    return log;
  }
  // A target whose kind cannot be read is walked as a folder: its listing then tells
  // whether it is gone or why it cannot be read.
  TreeRemoval removal(policy, root, log);
  if (walk_tree(*target, log, removal, policy.signals)) push_failure(log, pair.display_path, ERROR_CANCELLED);
  return log;
}

FrameOpening open_dir_frame(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root, RemoveLog& log,
                            const ListedFolder* listed_in) {
  auto listing = list_dir(pair.long_path, no_listing_limit);
  if (!listing && listing.error() == ERROR_ACCESS_DENIED && repair_access && !dry_run) {
    repair_owner_and_access(pair, root, log);
    listing = list_dir(pair.long_path, no_listing_limit);
  }
  if (listing) {
    ListedFolder listed(listing->items);
    listed.set_children_alias(children_final_alias(pair.long_path, listed_in));
    return DirFrame{pair, std::move(listing->items), std::move(listed)};
  }
  if (is_gone_code(listing.error()) && is_gone_from_listing(pair.long_path)) {
    log.notes.push_back(note::AlreadyGone{wide_to_text(pair.display_path)});
    return frame::Gone{};
  }
  push_failure(log, pair.display_path, listing.error());
  return frame::Failed{};
}

void remove_one(const PathPair& pair, ObjectKind kind, std::uint64_t size, const RemovePolicy& policy,
                AllowedRoot root, RemoveLog& log, bool count, const ListedFolder* listed_in) {
  if (policy.dry_run)
    preview_one(pair, kind, size, root, log, count, listed_in);
  else
    ObjectRemoval(pair, kind, size, policy, root, log, count, listed_in).run();
  if (count) count_handled(policy.signals);
}

KindAndSize kind_of(const WideString& long_path) {
  KindAndSize result;
  const auto handle = open_for_attributes(long_path);
  if (!handle) return result;
  const auto tag = attribute_tag_info(handle->get());
  if (!tag) return result;
  result.kind = kind_from_attributes(tag->attributes);
  if (*result.kind == ObjectKind::File) {
    FILE_STANDARD_INFO info{};
    if (file_info_by_handle(handle->get(), FileStandardInfo, &info, sizeof info) == 0)
      result.size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  }
  return result;
}

RemovePolicy removal_policy(const RemovalOptions& options, bool dry_run, RunSignals* signals) {
  return RemovePolicy{Duration{5, 0}, options.attempts, options.repair_access, options.close_locks, dry_run, signals};
}

void merge_log(TargetReport& report, RemoveLog log) {
  report.tally += log.tally;
  for (auto& n : log.notes) report.notes.push_back(std::move(n));
  for (auto& f : log.failures) report.failures.push_back(std::move(f));
}

std::expected<PathPair, std::uint32_t> check_target(const PathPair& target) {
  const auto root = verify_real_location(target.long_path);
  if (!root) return std::unexpected(root.error());
  // The root is the target's own final path: a target that a link at its end made the
  // platform open elsewhere is refused before anything behind the link is listed or touched.
  auto named = named_final_path(target.long_path, *root);
  if (!named) return std::unexpected(code_outside_allowed_tree);
  return PathPair{std::move(*named), target.display_path};
}

std::optional<PathPair> verify_target(const PathPair& target, RemoveLog& log) {
  auto checked = check_target(target);
  if (checked) return std::move(*checked);
  if (is_gone_code(checked.error()))
    note_gone_or_fail(log, target, checked.error());
  else
    push_failure(log, target.display_path, checked.error());
  return std::nullopt;
}

void count_object(RemoveLog& log, ObjectKind kind, std::uint64_t size) {
  switch (kind) {
    case ObjectKind::File:
      ++log.tally.files;
      log.tally.bytes += size;
      break;
    case ObjectKind::Directory: ++log.tally.dirs; break;
    case ObjectKind::Link: ++log.tally.links; break;
  }
}

void push_failure(RemoveLog& log, std::wstring_view display_path, std::uint32_t code,
                  std::vector<LockingProcess> holders) {
  log.failures.push_back(RemoveFailure{wide_to_text(display_path), error_message(code), std::move(holders), code});
}

std::optional<std::uint32_t> link_count(HANDLE handle) {
  const auto identity = file_identity(handle);
  if (!identity) return std::nullopt;
  return identity->links;
}

std::optional<WideString> parent_for_repair(std::wstring_view long_path) {
  auto split = split_parent(long_path);
  // A folder that keeps its backslash is the volume root.
  if (!split || split->parent.ends_with(L'\\')) return std::nullopt;
  return std::move(split->parent);
}

bool is_retryable_code(std::uint32_t code) {
  return code == ERROR_BUSY || code == ERROR_IO_PENDING || code == ERROR_DELETE_PENDING;
}

bool is_lock_code(std::uint32_t code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

bool may_request_close(const LockingProcess& holder, std::uint32_t own_pid) {
  return holder.closable && holder.pid > system_pid_limit && holder.pid != own_pid;
}

bool is_explorer_image(std::wstring_view image_path) {
  const std::size_t slash = image_path.rfind(L'\\');
  const std::wstring_view name = slash == std::wstring_view::npos ? image_path : image_path.substr(slash + 1);
  return equals_ci(name, L"explorer.exe");
}

}  // namespace vorn
