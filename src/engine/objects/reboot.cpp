// Removal at the next start of Windows: every object of the target checked and appended to the
// pending rename list, under the lock that every VORN process takes before it writes the list.
#include "engine/objects/reboot.h"

#include <sddl.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "engine/base/owned.h"
#include "engine/names/path.h"
#include "engine/objects/privilege.h"
#include "engine/objects/scan.h"

namespace vorn {

namespace {

constexpr REGSAM session_manager_access = KEY_READ | KEY_WRITE;
constexpr DWORD first_read_size = 2'048;
// The value may grow between two reads; a value that keeps growing is given up.
constexpr int read_tries = 8;
constexpr const wchar_t* lock_namespace = L"VORN";
constexpr const wchar_t* lock_name = L"VORN\\PendingFileRenameOperations";
// Only Administrators (and the system, through them) may open the namespace.
constexpr const wchar_t* lock_namespace_security = L"D:(A;;GA;;;BA)";

std::uint32_t last_error() { return static_cast<std::uint32_t>(GetLastError()); }

// The boundary that a process must match to create or open the namespace: the Administrators
// group, enabled in the token of an elevated process only.
std::expected<BoundaryDescriptor, std::uint32_t> administrators_boundary() {
  BoundaryDescriptor boundary(CreateBoundaryDescriptorW(lock_namespace, 0));
  if (!boundary) return std::unexpected(last_error());
  const auto administrators = well_known_sid(L"S-1-5-32-544");
  if (!administrators) return std::unexpected(administrators.error());
  // The call may move the descriptor, so it is handed over and taken back.
  HANDLE raw = boundary.release();
  const BOOL added = AddSIDToBoundaryDescriptor(&raw, administrators->get());
  const std::uint32_t code = last_error();
  boundary.reset(raw);
  if (!added) return std::unexpected(code);
  return boundary;
}

// Created by the first process that needs it, opened by every later one.
std::expected<PrivateNamespace, std::uint32_t> open_lock_namespace() {
  auto boundary = administrators_boundary();
  if (!boundary) return std::unexpected(boundary.error());
  LocalMemory<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(lock_namespace_security, SDDL_REVISION_1,
                                                            descriptor.put(), nullptr))
    return std::unexpected(last_error());
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  PrivateNamespace space(CreatePrivateNamespaceW(&security, boundary->get(), lock_namespace));
  if (space) return space;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error());
  space.reset(OpenPrivateNamespaceW(boundary->get(), lock_namespace));
  if (!space) return std::unexpected(last_error());
  return space;
}

// The pending list as it stands: missing is empty; another type or a malformed list is 13.
std::expected<std::vector<std::wstring>, std::uint32_t> read_pending_list(HKEY key, bool check_type) {
  auto value = read_registry_value(key, pending_renames_value);
  if (!value) return std::unexpected(io_error_code(value.error()));
  if (!*value) return std::vector<std::wstring>{};
  if (check_type && (*value)->type != REG_MULTI_SZ) return std::unexpected(std::uint32_t{ERROR_INVALID_DATA});
  return parse_multi_sz((*value)->bytes);
}

std::expected<std::vector<std::wstring>, std::uint32_t> sources_of(const std::vector<RebootItem>& items) {
  std::vector<std::wstring> sources;
  sources.reserve(items.size());
  for (const auto& item : items) {
    auto source = nt_source(item.pair.long_path);
    if (!source) return std::unexpected(source.error());
    sources.push_back(std::move(*source));
  }
  return sources;
}

enum class Admission { Admitted, Gone, Refused };

// Windows deletes the scheduled names at its next start, so every object, files included,
// must lie inside the target's real location and be the object that its path names: where
// the platform opens a link's destination for the link, deleting the link's name deletes
// the destination.
Admission admit(const PathPair& pair, std::wstring_view root, RemoveLog& log, const ListedFolder* listed_in) {
  const auto handle = open_for_attributes(pair.long_path);
  if (!handle) {
    if (is_gone_code(handle.error()) && is_gone_from_listing(pair.long_path)) {
      log.notes.push_back(note::AlreadyGone{wide_to_text(pair.display_path)});
      return Admission::Gone;
    }
    push_failure(log, pair.display_path, handle.error());
    return Admission::Refused;
  }
  if (!handle_names_within(root, pair.long_path, handle->get(), listed_in)) {
    push_failure(log, pair.display_path, code_outside_allowed_tree);
    return Admission::Refused;
  }
  return Admission::Admitted;
}

// A file or link joins the list once admitted (without a root, in a preview, at once); false
// when it stays, which keeps its folder out of the list too.
bool collect_object(const PathPair& pair, ObjectKind kind, std::uint64_t size, AllowedRoot root, RemoveLog& log,
                    std::vector<RebootItem>& items, const ListedFolder* listed_in) {
  const Admission admission = root ? admit(pair, *root, log, listed_in) : Admission::Admitted;
  if (admission == Admission::Admitted) items.push_back(RebootItem{pair, size, true, kind});
  return admission != Admission::Refused;
}

// Every object is collected when met, every folder after its contents; a folder in which
// something could not be collected is left out.
class RebootCollection final : public TreeVisitor {
 public:
  RebootCollection(bool repair_access, bool dry_run, AllowedRoot root, RemoveLog& log, std::vector<RebootItem>& items)
      : repair_access_(repair_access), dry_run_(dry_run), root_(root), log_(log), items_(items) {}

  FrameOpening open_folder(const PathPair& folder, const ListedFolder* listed_in) override {
    return open_collect_frame(folder, repair_access_, dry_run_, root_, log_, listed_in);
  }
  bool visit_object(const PathPair& object, ObjectKind kind, std::uint64_t size,
                    const ListedFolder& listed_in) override {
    return !collect_object(object, kind, size, root_, log_, items_, &listed_in);
  }
  bool leave_folder(const PathPair& folder, bool is_target, const ListedFolder*) override {
    items_.push_back(RebootItem{folder, 0, !is_target, ObjectKind::Directory});
    return false;
  }

 private:
  bool repair_access_;
  bool dry_run_;
  AllowedRoot root_;
  RemoveLog& log_;
  std::vector<RebootItem>& items_;
};

}  // namespace

std::vector<RebootItem> collect_for_reboot(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root,
                                           RemoveLog& log, const RunSignals* signals) {
  std::vector<RebootItem> items;
  const KindAndSize target = kind_of(pair.long_path);
  if (target.kind && *target.kind != ObjectKind::Directory) {
    collect_object(pair, *target.kind, target.size, root, log, items, nullptr);
    return items;
  }
  RebootCollection collection(repair_access, dry_run, root, log, items);
  if (walk_tree(pair, log, collection, signals)) {
    push_failure(log, pair.display_path, ERROR_CANCELLED);
    items.clear();
  }
  return items;
}

FrameOpening open_collect_frame(const PathPair& pair, bool repair_access, bool dry_run, AllowedRoot root,
                                RemoveLog& log, const ListedFolder* listed_in) {
  auto opened = open_dir_frame(pair, repair_access, dry_run, root, log, listed_in);
  if (!root || !std::holds_alternative<DirFrame>(opened)) return opened;
  // Entering a folder schedules everything in it, so the folder itself must be admitted too,
  // not only the objects that would be changed now.
  switch (admit(pair, *root, log, listed_in)) {
    case Admission::Admitted: return opened;
    case Admission::Gone: return frame::Gone{};
    case Admission::Refused: break;
  }
  return frame::Failed{};
}

RemoveLog schedule_for_reboot(const PathPair& target, bool repair_access, bool dry_run, RunSignals* signals) {
  RemoveLog log;
  log.dry_run = dry_run;
  if (dry_run) {
    // The checks of the target and of every object only read, so a preview makes them too.
    if (const auto checked = verify_target(target, log))
      tally_items(log, collect_for_reboot(*checked, repair_access, true, AllowedRoot(checked->long_path), log, signals),
                  signals);
    return log;
  }
  RegKey key;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, session_manager_key, 0, session_manager_access, key.put());
  if (status != ERROR_SUCCESS) {
    // Without administrator rights this is 5, which lets the run ask for elevation.
    push_failure(log, target.display_path, static_cast<std::uint32_t>(status));
    return log;
  }

  enable_backup_restore();
  const auto checked = verify_target(target, log);
  if (!checked) return log;
  const auto items = collect_for_reboot(*checked, repair_access, false, AllowedRoot(checked->long_path), log, signals);
  if (items.empty()) return log;

  const auto sources = sources_of(items);
  const std::uint32_t code = sources ? append_pending_deletions(key.get(), *sources) : sources.error();
  if (code != 0) {
    push_failure(log, target.display_path, code);
    return log;
  }
  tally_items(log, items, signals);
  return log;
}

void tally_items(RemoveLog& log, const std::vector<RebootItem>& items, RunSignals* signals) {
  for (const auto& item : items)
    if (item.counted) {
      count_object(log, item.kind, item.size);
      count_handled(signals);
    }
}

// Strings end at every NUL unit. A value that ends with the list terminator has an empty
// last string, which is the terminator and is dropped. A value whose last string is not empty
// has lost its terminator: every string in it is kept as an entry, none is taken for the
// terminator, and the value is written back with one, so no stored pair is lost. A list that
// does not come out as whole pairs is refused (13) and left as it is.
std::expected<std::vector<std::wstring>, std::uint32_t> parse_multi_sz(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::unexpected(std::uint32_t{ERROR_INVALID_DATA});
  std::vector<std::wstring> strings;
  std::wstring current;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == L'\0')
      strings.push_back(std::exchange(current, {}));
    else
      current.push_back(unit);
  }
  if (!current.empty()) return std::unexpected(std::uint32_t{ERROR_INVALID_DATA});
  if (!strings.empty() && strings.back().empty()) strings.pop_back();
  if (strings.size() % 2 != 0) return std::unexpected(std::uint32_t{ERROR_INVALID_DATA});
  return strings;
}

std::vector<std::uint8_t> serialise_multi_sz(const std::vector<std::wstring>& strings) {
  std::vector<std::uint8_t> bytes;
  auto put = [&bytes](wchar_t unit) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  };
  for (const auto& s : strings) {
    for (wchar_t unit : s) put(unit);
    put(L'\0');
  }
  put(L'\0');
  return bytes;
}

std::expected<std::wstring, std::uint32_t> nt_source(std::wstring_view long_path) {
  if (long_path.size() < 4 || long_path.substr(0, 4) != L"\\\\?\\")
    return std::unexpected(std::uint32_t{ERROR_INVALID_PARAMETER});
  std::wstring source(long_path);
  source[1] = L'?';
  source[2] = L'?';
  return source;
}

std::uint32_t io_error_code(const RegistryError& error) { return error.win32.value_or(ERROR_INVALID_DATA); }

std::expected<std::optional<RegistryValue>, RegistryError> read_registry_value(HKEY key, const wchar_t* name) {
  RegistryValue value;
  DWORD size = first_read_size;
  for (int tries = 0; tries < read_tries; ++tries) {
    value.bytes.assign(size, 0);
    DWORD type = REG_NONE;
    DWORD got = size;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, value.bytes.data(), &got);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>{};
    if (status == ERROR_MORE_DATA) {
      size = std::max(got, size + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::unexpected(RegistryError{static_cast<std::uint32_t>(status)});
    value.type = type;
    value.bytes.resize(got);
    return std::optional<RegistryValue>{std::move(value)};
  }
  return std::unexpected(RegistryError{});
}

std::expected<PendingListMutex, std::uint32_t> open_pending_list_mutex() {
  auto space = open_lock_namespace();
  if (!space) return std::unexpected(space.error());
  KernelHandle mutex(CreateMutexW(nullptr, FALSE, lock_name));
  if (!mutex) return std::unexpected(last_error());
  return PendingListMutex{std::move(*space), std::move(mutex)};
}

PendingListLock& pending_list_lock() {
  static PendingListLock lock;
  return lock;
}

std::uint32_t append_pending_deletions(HKEY key, const std::vector<std::wstring>& sources) {
  const PendingListLock& lock = pending_list_lock();
  auto opened = lock.open();
  if (!opened) return ERROR_WRITE_FAULT;
  const auto guard = NamedMutexLock::hold(std::move(opened->mutex), lock.wait_ms);
  if (!guard) return ERROR_WRITE_FAULT;
  auto list = read_pending_list(key, true);
  if (!list) return list.error();
  for (const auto& source : sources) {
    list->push_back(source);
    list->emplace_back();  // an empty destination: delete
  }
  const auto bytes = serialise_multi_sz(*list);
  if (bytes.size() > pending_renames_limit) return ERROR_FILE_TOO_LARGE;
  const LSTATUS written = RegSetValueExW(key, pending_renames_value, 0, REG_MULTI_SZ, bytes.data(),
                                         static_cast<DWORD>(bytes.size()));
  if (written != ERROR_SUCCESS) return static_cast<std::uint32_t>(written);

  const auto stored = read_pending_list(key, false);
  if (!stored) return stored.error();
  if (sources.empty()) return 0;
  for (const auto& s : *stored)
    if (s == sources.back()) return 0;
  return ERROR_WRITE_FAULT;
}

}  // namespace vorn
