// Permanent removal of one target, object by object: a depth-first walk with an explicit
// stack of folder frames, and for each object a small state machine that deletes through a
// handle, repairs what shuts the user out, asks lock holders to close and retries with
// growing pauses. No handle is ever used to change anything unless it lies inside the
// target's real location.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/records.h"
#include "engine/names/handle.h"
#include "engine/objects/scan.h"

namespace vorn {

// One folder of a walk: its children as listed, visited in listing order from `next` on.
struct DirFrame {
  PathPair pair;
  std::vector<ListedItem> listing;
  ListedFolder listed;  // what the listing tells the check of each child
  std::size_t next = 0;
  bool failed = false;  // something inside stayed, so the folder itself must stay too
};

namespace frame {
struct Gone {};    // the folder no longer exists; an AlreadyGone note was added
struct Failed {};  // a failure was added for the folder
}  // namespace frame
using FrameOpening = std::variant<DirFrame, frame::Gone, frame::Failed>;

// The target's own folder and 512 levels below it.
inline constexpr std::size_t max_dir_frames = 513;

// What a walk does with a tree: how a folder is opened, what happens to each file or link,
// and to each folder once everything in it was visited. The last two answer true when the
// object stayed, which keeps its folder and every ancestor. Each object but the target comes
// with the listing of the folder in which the walk found it (`listed_in`).
class TreeVisitor {
 public:
  virtual FrameOpening open_folder(const PathPair& folder, const ListedFolder* listed_in) = 0;
  virtual bool visit_object(const PathPair& object, ObjectKind kind, std::uint64_t size,
                            const ListedFolder& listed_in) = 0;
  virtual bool leave_folder(const PathPair& folder, bool is_target, const ListedFolder* listed_in) = 0;

 protected:
  ~TreeVisitor() = default;
};

// The walk that removal and reboot scheduling share: depth-first, with an explicit stack of
// at most 513 frames, each folder listed once. A folder that would need a deeper frame gets
// failure 206 and is not entered; a folder in which something stayed is never left through
// leave_folder, and marks its parent. A stop asked through the signals ends the walk between
// two objects, leaving every folder it was in; the answer is then true.
bool walk_tree(const PathPair& target, RemoveLog& log, TreeVisitor& visitor, const RunSignals* signals = nullptr);

// Removes the target permanently (or, in a preview, counts what would go). Never fails as a
// whole: everything that went wrong is in the log's failures. A stop asked through the
// policy's signals ends it between two objects with failure 1223 for the target.
RemoveLog remove_target(const PathPair& pair, const RemovePolicy& policy);

// Lists the folder once; on access denied (and only when repairs are allowed outside a
// preview) takes ownership, grants access and lists again. A folder that a walk found comes
// with the listing of its parent (`listed_in`), which tells whether the folder is the one its
// path names where its children show another final path than its long path.
FrameOpening open_dir_frame(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root, RemoveLog& log,
                            const ListedFolder* listed_in = nullptr);

// Removes one object. Ends in exactly one of: AlreadyGone noted, removed (and counted when
// `count`), or one failure pushed. An object that a walk found comes with the walk's listing
// of its folder, which its handle guard asks. A preview makes only the checks that read.
void remove_one(const PathPair& pair, ObjectKind kind, std::uint64_t size, const RemovePolicy& policy,
                AllowedRoot root, RemoveLog& log, bool count, const ListedFolder* listed_in = nullptr);

struct KindAndSize {
  std::optional<ObjectKind> kind;  // absent when the object cannot be opened or read
  std::uint64_t size = 0;          // EndOfFile of a file; 0 for folders and links
};
KindAndSize kind_of(const WideString& long_path);

// The policy of one permanent removal of a run: 5 seconds of lock wait per attempt, the rest
// from the run's options, and the run's signals when its starter listens.
RemovePolicy removal_policy(const RemovalOptions& options, bool dry_run, RunSignals* signals = nullptr);

// A target's log into its report: tallies added, notes then failures appended.
void merge_log(TargetReport& report, RemoveLog log);

// Before a target is touched or previewed: its real location, which must be the target itself
// and not what a link at its end leads to. The target addressed by its real location (the
// allowed root) under its own display path, from which its walk starts, so that every object
// below carries the names its folder's listing gave; or absent once the log tells that the
// target is gone or why it cannot be verified.
std::optional<PathPair> verify_target(const PathPair& target, RemoveLog& log);
// The same check with its code: that of the failed open, or 0xE0A50001.
std::expected<PathPair, std::uint32_t> check_target(const PathPair& target);

void count_object(RemoveLog& log, ObjectKind kind, std::uint64_t size);
void push_failure(RemoveLog& log, std::wstring_view display_path, std::uint32_t code,
                  std::vector<LockingProcess> holders = {});
std::optional<std::uint32_t> link_count(HANDLE handle);

// The parent folder that may be given the right to delete its children when the object
// itself cannot be repaired: the long path up to its last backslash, but only when that
// backslash lies beyond the volume root (a drive's `X:\`, a share's `\\?\UNC\srv\share\`).
std::optional<WideString> parent_for_repair(std::wstring_view long_path);

// Codes after which a deletion is simply tried again (busy, I/O pending, delete pending), and
// those that mean another program holds the object (sharing and lock violations).
bool is_retryable_code(std::uint32_t code);
bool is_lock_code(std::uint32_t code);
// Whether a lock holder may be asked to close: a closable application other than the
// system, this process, and Explorer (judged by its image's file name).
bool may_request_close(const LockingProcess& holder, std::uint32_t own_pid);
bool is_explorer_image(std::wstring_view image_path);

// SetFileInformationByHandle(FileDispositionInfoEx) with the flags: 0, or the Win32 code.
std::uint32_t set_disposition_ex(HANDLE handle, std::uint32_t flags);
// IsProcessCritical: the verdict, or absent when the call fails.
std::optional<bool> process_is_critical(HANDLE process);

// The system calls of a removal that Wine cannot answer as Windows does, replaceable by
// tests: Wine refuses the extended disposition (87), so only a double can show a volume that
// deletes with POSIX semantics or reports busy; its IsProcessCritical is an unimplemented
// stub that ends the process; and it never denies a deletion for lack of rights.
struct RemoveSystemApi {
  std::expected<FileHandle, std::uint32_t> (*open_for_delete)(const WideString& path) = &vorn::open_for_delete;
  std::uint32_t (*set_disposition_ex)(HANDLE handle, std::uint32_t flags) = &vorn::set_disposition_ex;
  std::optional<bool> (*is_process_critical)(HANDLE process) = &vorn::process_is_critical;
};
RemoveSystemApi& remove_system_api();

}  // namespace vorn
