// The small rules that belong to the exchanged records themselves: adding tallies, which issues
// block a removal, whether a report holds problems, and the stable names of every kind.
#include "engine/base/records.h"

#include <utility>

namespace vorn {

// Adds the four counters field by field, including bytes. It returns *this, so additions can be
// chained.
Tally& Tally::operator+=(const Tally& other) {
  files += other.files;
  dirs += other.dirs;
  links += other.links;
  bytes += other.bytes;
  return *this;
}

// The four attribute-like kinds (ReadOnly, System, Hidden, Link) never block. Every other kind
// (ReservedName, LongPath, AccessDenied, CannotRead) blocks.
bool is_blocking(const Issue& issue) {
  return !(std::holds_alternative<issue::ReadOnly>(issue) || std::holds_alternative<issue::System>(issue) ||
           std::holds_alternative<issue::Hidden>(issue) || std::holds_alternative<issue::Link>(issue));
}

// True as soon as one issue blocks by is_blocking; an empty list gives false.
bool has_non_attribute_issue(const std::vector<Issue>& issues) {
  for (const auto& i : issues)
    if (is_blocking(i)) return true;
  return false;
}

// The sum of failures over all targets; 0 for no targets.
std::uint64_t count_failures(const std::vector<TargetReport>& results) {
  std::uint64_t n = 0;
  for (const auto& r : results) n += r.failures.size();
  return n;
}

std::uint64_t count_handled_objects(const std::vector<TargetReport>& results) {
  std::uint64_t n = 0;
  // Counts objects only, as files plus directories plus links; bytes are left out of the count.
  for (const auto& r : results) n += r.tally.files + r.tally.dirs + r.tally.links;
  return n;
}

// Any one of the three is enough: a cancellation, any failure in any target, or any refused
// target. A report whose results carry only notes has no problems.
bool report_has_problems(const RemovalReport& report) {
  if (report.cancelled) return true;
  if (count_failures(report.results) != 0) return true;
  return !report.refused.empty();
}

// A summary for a target that could not be scanned. The same text is both the recycle check's
// reason (with false) and the refusal, and the method is Permanent.
TargetSummary failed_target_summary(Text path, Text why) {
  TargetSummary s;
  s.path = std::move(path);
  // why is copied here before it is moved into refusal below; swapping these two lines would leave
  // the recycle check with a moved-from text.
  s.recycle = RecycleCheck{why, false};
  s.refusal = std::move(why);
  s.method = RemovalMethod::Permanent;
  return s;
}

void push_target_summary(std::vector<TargetSummary>& list, TargetSummary summary) {
  list.push_back(std::move(summary));
}

const char* kind_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::File: return "File";
    case ObjectKind::Directory: return "Directory";
    case ObjectKind::Link: return "Link";
  }
  // Reached only for a value outside the enum, which then reads as "File". The other name
  // functions below fall back in the same way, to "Permanent" and "Empty".
  return "File";
}

const char* method_name(RemovalMethod method) {
  switch (method) {
    case RemovalMethod::RecycleBin: return "RecycleBin";
    case RemovalMethod::Permanent: return "Permanent";
    case RemovalMethod::AtNextReboot: return "AtNextReboot";
  }
  return "Permanent";
}

const char* path_error_name(PathError error) {
  switch (error) {
    case PathError::Empty: return "Empty";
    case PathError::DevicePath: return "DevicePath";
    case PathError::IncompleteUnc: return "IncompleteUnc";
    case PathError::NotResolvable: return "NotResolvable";
    case PathError::InvalidUtf16: return "InvalidUtf16";
    case PathError::ForbiddenCharacters: return "ForbiddenCharacters";
  }
  return "Empty";
}

const char* refusal_name(const Refusal& refusal) {
  // Stable names, one per alternative. Changing one changes what every reader of these names sees.
  return std::visit(overloaded{
                        [](const refusal::VolumeRoot&) { return "VolumeRoot"; },
                        [](const refusal::SystemLocation&) { return "SystemLocation"; },
                        [](const refusal::UserProfile&) { return "UserProfile"; },
                        [](const refusal::OwnFolder&) { return "OwnFolder"; },
                        [](const refusal::SafetyLocationsUnresolved&) { return "SafetyLocationsUnresolved"; },
                    },
                    refusal);
}

const char* issue_name(const Issue& issue) {
  return std::visit(overloaded{
                        [](const issue::ReservedName&) { return "ReservedName"; },
                        [](const issue::LongPath&) { return "LongPath"; },
                        [](const issue::AccessDenied&) { return "AccessDenied"; },
                        [](const issue::ReadOnly&) { return "ReadOnly"; },
                        [](const issue::System&) { return "System"; },
                        [](const issue::Hidden&) { return "Hidden"; },
                        [](const issue::Link&) { return "Link"; },
                        [](const issue::CannotRead&) { return "CannotRead"; },
                    },
                    issue);
}

const char* note_name(const RemoveNote& note) {
  return std::visit(overloaded{
                        [](const note::ReadOnlyCleared&) { return "ReadOnlyCleared"; },
                        [](const note::OwnershipTaken&) { return "OwnershipTaken"; },
                        [](const note::AccessGranted&) { return "AccessGranted"; },
                        [](const note::CloseRequested&) { return "CloseRequested"; },
                        [](const note::AlreadyGone&) { return "AlreadyGone"; },
                        [](const note::DeletePending&) { return "DeletePending"; },
                        [](const note::RecycleBinRefused&) { return "RecycleBinRefused"; },
                        [](const note::ParentAllowedDeletion&) { return "ParentAllowedDeletion"; },
                    },
                    note);
}

}  // namespace vorn
