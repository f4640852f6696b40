// The records that the engine, its two background runs and the GUI exchange. They are
// plain values: every list belongs to the record that holds it and a copy is a deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/run_signals.h"
#include "engine/base/text.h"

namespace vorn {

// Visits a variant with one lambda per alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

enum class ObjectKind : std::uint8_t { File, Directory, Link };
enum class RemovalMethod : std::uint8_t { RecycleBin, Permanent, AtNextReboot };
enum class PathError : std::uint8_t { Empty, DevicePath, IncompleteUnc, NotResolvable, InvalidUtf16, ForbiddenCharacters };

inline constexpr std::uint32_t attribute_readonly = 0x1;
inline constexpr std::uint32_t attribute_hidden = 0x2;
inline constexpr std::uint32_t attribute_system = 0x4;
inline constexpr std::uint32_t attribute_directory = 0x10;
inline constexpr std::uint32_t attribute_reparse_point = 0x400;

// A reparse point is a link even when it also carries the directory bit (a junction).
constexpr ObjectKind kind_from_attributes(std::uint32_t attributes) {
  if (attributes & attribute_reparse_point) return ObjectKind::Link;
  if (attributes & attribute_directory) return ObjectKind::Directory;
  return ObjectKind::File;
}

// Own error codes, carried beside Win32 codes.
inline constexpr std::uint32_t code_outside_allowed_tree = 0xE0A50001;
inline constexpr std::uint32_t code_multiple_hard_links = 0xE0A50002;

namespace refusal {
struct VolumeRoot {};
struct SystemLocation { Text location; };
struct UserProfile { Text location; };
struct OwnFolder {};
struct SafetyLocationsUnresolved {};
}  // namespace refusal
using Refusal = std::variant<refusal::VolumeRoot, refusal::SystemLocation, refusal::UserProfile, refusal::OwnFolder,
                             refusal::SafetyLocationsUnresolved>;

namespace issue {
struct ReservedName { Text component; };
struct LongPath { std::uint64_t length; };
struct AccessDenied {};
struct ReadOnly {};
struct System {};
struct Hidden {};
struct Link { std::uint32_t tag; };
struct CannotRead { std::uint32_t code; };
}  // namespace issue
using Issue = std::variant<issue::ReservedName, issue::LongPath, issue::AccessDenied, issue::ReadOnly, issue::System,
                           issue::Hidden, issue::Link, issue::CannotRead>;

namespace note {
struct ReadOnlyCleared { Text path; };
struct OwnershipTaken { Text path; };
struct AccessGranted { Text path; };
struct CloseRequested { Text app_name; std::uint32_t pid; };
struct AlreadyGone { Text path; };
struct DeletePending { Text path; };
struct RecycleBinRefused { Text message; };
struct ParentAllowedDeletion { Text path; };
}  // namespace note
using RemoveNote = std::variant<note::ReadOnlyCleared, note::OwnershipTaken, note::AccessGranted, note::CloseRequested,
                                note::AlreadyGone, note::DeletePending, note::RecycleBinRefused,
                                note::ParentAllowedDeletion>;

// One path in the form handed to Windows (`\\?\` or `\\?\UNC\` prefix) and the form the
// user reads, compares and measures. Made only by normalise_path and join_child.
struct PathPair {
  WideString long_path;
  WideString display_path;
  bool operator==(const PathPair&) const = default;
};

struct LockingProcess {
  Text app_name;
  std::uint32_t pid = 0;
  bool is_service = false;
  bool closable = false;
  bool operator==(const LockingProcess&) const = default;
};

struct ScanEntry {
  OsPath display;
  PathPair pair;
  Text name;
  std::vector<Issue> issues;
  std::uint64_t depth = 0;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
  ObjectKind kind = ObjectKind::File;
};

struct RecycleCheck {
  Text reason;
  bool ok = false;
};

struct ScanStats {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t links = 0;
  std::uint64_t bytes = 0;
  std::uint64_t issues = 0;
  std::uint64_t not_listed = 0;
  bool incomplete = false;
};

// Exactly one of `pair` and `refusal` is present.
struct TargetSummary {
  Text path;
  std::vector<ScanEntry> entries;
  RecycleCheck recycle;
  std::optional<PathPair> pair;
  std::optional<Text> refusal;
  ScanStats stats;
  RemovalMethod method = RemovalMethod::Permanent;
};

struct RemovalOptions {
  std::uint32_t attempts = 3;
  bool permanent = false;
  bool reboot = false;
  bool permanent_on_bin_failure = false;
  bool repair_access = true;
  bool close_locks = false;
  bool dry_run = false;
};

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

struct RemovePolicy {
  Duration lock_wait{5, 0};
  std::uint32_t attempts = 3;
  bool repair_access = true;
  bool close_locks = false;
  bool dry_run = false;
  RunSignals* signals = nullptr;  // the run's, when its starter listens
};

struct Tally {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t links = 0;
  std::uint64_t bytes = 0;
  Tally& operator+=(const Tally& other);
  bool operator==(const Tally&) const = default;
};

struct RemoveFailure {
  Text path;
  Text message;
  std::vector<LockingProcess> holders;
  std::uint32_t code = 0;
};

struct RemoveLog {
  std::vector<RemoveNote> notes;
  std::vector<RemoveFailure> failures;
  Tally tally;
  bool dry_run = false;
};

struct TargetReport {
  Text path;
  OsPath display;
  Text reason;
  std::vector<RemoveNote> notes;
  std::vector<RemoveFailure> failures;
  std::optional<Text> bin_error;
  Tally tally;
  bool dry_run = false;
  RemovalMethod method = RemovalMethod::Permanent;
};

struct RefusedTarget {
  Text path;
  Text reason;
};

struct RemovalReport {
  std::vector<TargetReport> results;
  std::vector<RefusedTarget> refused;
  bool needs_elevation = false;
  bool cancelled = false;
};

struct ScanDone {
  std::vector<TargetSummary> targets;
  std::uint64_t not_scanned = 0;  // paths of the run left out because it was asked to stop
};
struct RemovalDone {
  RemovalReport report;
};
using WorkerMessage = std::variant<ScanDone, RemovalDone>;

// True when some issue is none of the four attribute issues: such an issue blocks removal.
bool has_non_attribute_issue(const std::vector<Issue>& issues);
bool is_blocking(const Issue& issue);
std::uint64_t count_failures(const std::vector<TargetReport>& results);
// Objects removed (or, in a preview, that would go); bytes are not counted.
std::uint64_t count_handled_objects(const std::vector<TargetReport>& results);
bool report_has_problems(const RemovalReport& report);
// The form of a target that failed normalisation or the protection check.
TargetSummary failed_target_summary(Text path, Text why);
void push_target_summary(std::vector<TargetSummary>& list, TargetSummary summary);

// Names of the variants as the driver prints them.
const char* kind_name(ObjectKind kind);
const char* method_name(RemovalMethod method);
const char* path_error_name(PathError error);
const char* refusal_name(const Refusal& refusal);
const char* issue_name(const Issue& issue);
const char* note_name(const RemoveNote& note);

}  // namespace vorn
