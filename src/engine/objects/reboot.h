// Removal at the next start of Windows: the target and everything in it, in post-order, are
// appended as deletions to the system's pending file rename list, which is written whole and
// read back. Nothing is deleted now.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/records.h"
#include "engine/names/handle.h"
#include "engine/objects/remove.h"

namespace vorn {

struct RebootItem {
  PathPair pair;
  std::uint64_t size = 0;  // only the sizes of File items are ever added up
  bool counted = true;     // false only for the target's own folder
  ObjectKind kind = ObjectKind::File;
};

// Every object before the folder that holds it; a folder target's own item comes last. A
// folder that cannot be listed or is nested too deep, and, when a root is given, any object
// that lies outside it or is not the object its path names (a link the platform resolved), is
// left out, with its ancestors, and gets a failure. A stop asked through the signals leaves
// out everything, with failure 1223 for the target.
std::vector<RebootItem> collect_for_reboot(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root,
                                           RemoveLog& log, const RunSignals* signals = nullptr);

// open_dir_frame, and when a root is given, the folder's handle must lie inside it and be the
// folder its path names (by the listing of the folder a walk found it in, when it did).
FrameOpening open_collect_frame(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root,
                                RemoveLog& log, const ListedFolder* listed_in = nullptr);

// Schedules the target (in a preview, only counts what would be scheduled). Every failure
// of the registry step is recorded against the target's display path. A stop asked while its
// objects are collected schedules nothing of it.
RemoveLog schedule_for_reboot(const PathPair& target, bool repair_access, bool dry_run,
                              RunSignals* signals = nullptr);

// Counts the items that are counted, in the log and as handled objects of the run.
void tally_items(RemoveLog& log, const std::vector<RebootItem>& items, RunSignals* signals = nullptr);

// The value's registry location, and the largest value that is written (terminators included).
inline constexpr const wchar_t* session_manager_key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr const wchar_t* pending_renames_value = L"PendingFileRenameOperations";
inline constexpr std::size_t pending_renames_limit = 524'288;

// The strings of a REG_MULTI_SZ value that holds (source, destination) pairs, or 13.
std::expected<std::vector<std::wstring>, std::uint32_t> parse_multi_sz(std::span<const std::uint8_t> bytes);
// Each string and its NUL, then the list terminator, as little-endian bytes.
std::vector<std::uint8_t> serialise_multi_sz(const std::vector<std::wstring>& strings);

// The NT form of a long path (`\\?\` becomes `\??\`), or 87 for any other form.
std::expected<std::wstring, std::uint32_t> nt_source(std::wstring_view long_path);

// A failed registry call: the Win32 code it reported, if it reported one.
struct RegistryError {
  std::optional<std::uint32_t> win32;
};
std::uint32_t io_error_code(const RegistryError& error);

// A value as stored: its type and raw bytes.
struct RegistryValue {
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> bytes;
};
// Absent when the value does not exist.
std::expected<std::optional<RegistryValue>, RegistryError> read_registry_value(HKEY key, const wchar_t* name);

// Several VORN processes may schedule at once, each reading the list, extending it and writing
// it whole: every such change, its read-back included, holds this machine-wide mutex, waited for
// at most `wait_ms` (tests shorten the wait). The mutex lives in a private namespace whose
// boundary holds the Administrators group, which only an elevated process can create or open:
// no other user can create the lock first and hold it. A lock that cannot be had is a write
// fault (29).
struct PendingListMutex {
  PrivateNamespace space;  // open for as long as the mutex is used
  KernelHandle mutex;
};
std::expected<PendingListMutex, std::uint32_t> open_pending_list_mutex();

// How the lock is opened, replaceable by tests: Wine has no private namespaces
// (CreateBoundaryDescriptorW answers nothing), so there the real lock is never had.
struct PendingListLock {
  std::expected<PendingListMutex, std::uint32_t> (*open)() = &open_pending_list_mutex;
  std::uint32_t wait_ms = 10'000;
};
PendingListLock& pending_list_lock();

// Appends a deletion pair for each source after the value's existing pairs, writes the value
// whole and reads it back, all under the pending list's lock: 0 or the code of the first failure.
std::uint32_t append_pending_deletions(HKEY key, const std::vector<std::wstring>& sources);

}  // namespace vorn
