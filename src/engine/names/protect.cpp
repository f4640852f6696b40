// The protected set, built afresh for every check, and the judgement of a target against it:
// by the path as written, by its final path and by the local path behind a share of this machine.
#include "engine/names/protect.h"

#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <array>
#include <span>

#include "engine/base/executable_path.h"
#include "engine/base/owned.h"
#include "engine/names/handle.h"
#include "engine/names/path.h"
#include "engine/names/this_machine.h"

namespace vorn {

namespace {

using Components = std::vector<Text>;

// `outer` is a leading part of `inner` (equal included).
bool is_leading_part(const Components& outer, const Components& inner) {
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// The components of `path` after `location`, when the path lies strictly inside it.
std::optional<std::span<const Text>> rest_inside(const Components& path, const Components& location) {
  if (path.size() <= location.size() || !is_leading_part(location, path)) return std::nullopt;
  return std::span<const Text>(path).subspan(location.size());
}

const std::vector<std::vector<Text>>& allowed_windows_subfolders() {
  static const std::vector<std::vector<Text>> table = {
      {"temp"},  {"logs"},  {"minidump"}, {"livekernelreports"}, {"softwaredistribution"},
      {"panther"}, {"debug"}, {"prefetch"}, {"system32", "spool", "printers"}, {"system32", "logfiles"},
  };
  return table;
}

constexpr std::array<std::string_view, 4> system_root_folders = {"system volume information", "recovery", "boot", "efi"};

bool begins_with_allowed_subfolder(std::span<const Text> rest) {
  for (const auto& allowed : allowed_windows_subfolders())
    if (allowed.size() <= rest.size() && std::equal(allowed.begin(), allowed.end(), rest.begin())) return true;
  return false;
}

bool is_program_files_system_part(const Text& component) {
  return component.starts_with("windows") || component == "common files" || component == "modifiablewindowsapps";
}

Text joined(const OsPath& folder, const Text& component) {
  Text out = wide_to_text(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out + component;
}

using Forms = std::vector<ProtectedForm>;

// Adds the form unless its component list is there already; false when it cannot be lower-cased.
bool add_form(Forms& forms, OsPath path) {
  auto components = lower_components(path);
  if (!components) return false;
  const bool known =
      std::any_of(forms.begin(), forms.end(), [&](const ProtectedForm& f) { return f.components == *components; });
  if (!known) forms.push_back({std::move(path), std::move(*components)});
  return true;
}

// Every location of a set in all its forms, resolved once for one check.
struct ResolvedSet {
  const ProtectedSet& set;
  Forms own_folder;
  std::vector<Forms> deny;  // in the order of the set's deny list
  Forms windows;
  std::array<Forms, 2> program_files;  // Program Files, then Program Files (x86)
  OsPath system_drive;                 // the Windows folder's drive as stored
  Components system_drive_root;
};

std::optional<Refusal> check_deny_list(const Components& p, const ResolvedSet& r) {
  for (size_t i = 0; i < r.deny.size(); ++i)
    for (const auto& form : r.deny[i])
      if (is_leading_part(p, form.components)) {
        const DenyEntry& entry = r.set.deny[i];
        const Text location = wide_to_text(entry.path);
        if (entry.system_location) return refusal::SystemLocation{location};
        return refusal::UserProfile{location};
      }
  return std::nullopt;
}

std::optional<Refusal> check_inside_windows(const Components& p, const ResolvedSet& r) {
  for (const auto& form : r.windows) {
    const auto rest = rest_inside(p, form.components);
    if (rest && !begins_with_allowed_subfolder(*rest)) return refusal::SystemLocation{wide_to_text(form.path)};
  }
  return std::nullopt;
}

std::optional<Refusal> check_inside_program_files(const Components& p, const ResolvedSet& r) {
  for (const Forms& forms : r.program_files)
    for (const auto& form : forms) {
      const auto rest = rest_inside(p, form.components);
      if (rest && is_program_files_system_part(rest->front()))
        return refusal::SystemLocation{joined(form.path, rest->front())};
    }
  return std::nullopt;
}

std::optional<Refusal> check_system_drive_root(const Components& p, const ResolvedSet& r) {
  if (r.system_drive_root.empty()) return std::nullopt;
  const auto rest = rest_inside(p, r.system_drive_root);
  if (!rest) return std::nullopt;
  for (std::string_view folder : system_root_folders)
    if (rest->front() == folder)
      return refusal::SystemLocation{format("{}\\{}", wide_to_text(r.system_drive), rest->front())};
  return std::nullopt;
}

// The rules in order on one component list.
std::optional<Refusal> check_components(const Components& p, const ResolvedSet& r) {
  for (const auto& form : r.own_folder)
    if (is_leading_part(p, form.components)) return refusal::OwnFolder{};
  if (auto refusal = check_deny_list(p, r)) return refusal;
  if (auto refusal = check_inside_windows(p, r)) return refusal;
  if (auto refusal = check_inside_program_files(p, r)) return refusal;
  return check_system_drive_root(p, r);
}

// Where a form reaches this machine through a share, the local folder behind it, as the check
// found it (so the path that is judged is the path that is worked on).
using BehindShare = std::optional<OsPath>;

std::optional<Refusal> check_form(std::wstring_view path, const Components& components, const ResolvedSet& r,
                                  bool resolve_local = true, BehindShare* behind_share = nullptr);

// The final form of an existing path, judged when it differs from the form already judged.
std::optional<Refusal> check_final_form(const WideString& long_path, const Components& judged, const ResolvedSet& r,
                                        bool resolve_local, BehindShare* behind_share = nullptr) {
  const auto final_form = protect_system_api().final_display_path(long_path);
  if (!final_form) return std::nullopt;
  const auto final_components = lower_components(*final_form);
  if (!final_components) return refusal::SafetyLocationsUnresolved{};
  if (final_components->size() < 3) return refusal::VolumeRoot{};
  if (*final_components == judged) return std::nullopt;
  return check_form(*final_form, *final_components, r, resolve_local, behind_share);
}

// The local folder behind a share form of this machine. The machine that serves a share
// follows its own links and junctions, so the share form never shows where they lead: the
// local path's final form is judged as well, once (a final form that leads back through a
// share is not followed again).
std::optional<Refusal> check_local_form(const OsPath& local, const ResolvedSet& r, bool resolve_local) {
  const auto local_components = lower_components(local);
  if (!local_components) return refusal::SafetyLocationsUnresolved{};
  if (auto refusal = check_components(*local_components, r)) return refusal;
  if (!resolve_local) return std::nullopt;
  const auto local_pair = normalise_path(local);
  if (!local_pair) return std::nullopt;
  return check_final_form(local_pair->long_path, *local_components, r, false);
}

// One form of a checked path, and the local folder behind it when it reaches this machine
// through a share.
std::optional<Refusal> check_form(std::wstring_view path, const Components& components, const ResolvedSet& r,
                                  bool resolve_local, BehindShare* behind_share) {
  if (auto refusal = check_components(components, r)) return refusal;
  const auto local = local_path_of(path, r.set.windows);
  if (!local) return refusal::SafetyLocationsUnresolved{};
  if (!*local) return std::nullopt;
  if (behind_share) *behind_share = **local;
  return check_local_form(**local, r, resolve_local);
}

std::optional<Refusal> check_path(std::wstring_view path, const ResolvedSet& r) {
  const auto components = lower_components(path);
  if (!components) return refusal::SafetyLocationsUnresolved{};
  return check_form(path, *components, r);
}

std::expected<ResolvedSet, Refusal> resolve_protected_set(const ProtectedSet& set) {
  const auto unresolved = std::unexpected(refusal::SafetyLocationsUnresolved{});
  ResolvedSet r{set, {}, {}, {}, {}, {}, {}};
  auto resolve = [&](const OsPath& location, Forms& out) {
    auto forms = protected_forms(location, set.windows);
    if (forms) out = std::move(*forms);
    return forms.has_value();
  };
  if (!resolve(set.own_folder, r.own_folder) || !resolve(set.windows, r.windows) ||
      !resolve(set.program_files, r.program_files[0]) || !resolve(set.program_files_x86, r.program_files[1]))
    return unresolved;
  r.deny.resize(set.deny.size());
  for (size_t i = 0; i < set.deny.size(); ++i)
    if (!resolve(set.deny[i].path, r.deny[i])) return unresolved;
  const auto raw = split_components(set.windows);
  if (!raw.empty()) {
    r.system_drive = OsPath(raw.front());
    auto root = lower_components(r.system_drive + L"\\");
    if (!root) return unresolved;
    r.system_drive_root = std::move(*root);
  }
  return r;
}

std::optional<OsPath> temporary_folder() {
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto get_temp_path2 = reinterpret_cast<GetTempPath2>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  std::array<wchar_t, MAX_PATH + 2> buffer{};
  const DWORD n = get_temp_path2 ? get_temp_path2(static_cast<DWORD>(buffer.size()), buffer.data())
                                 : GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  return OsPath(buffer.data(), n);
}

std::optional<OsPath> parent_folder(const OsPath& path) {
  const size_t sep = path.find_last_of(L"\\/");
  if (sep == OsPath::npos || sep + 1 == path.size()) return std::nullopt;
  // The parent of `C:\prog.exe` is the drive's root, which keeps its backslash.
  const size_t keep = (sep == 2 && is_drive_start(path)) ? sep + 1 : sep;
  if (keep == 0) return std::nullopt;
  return path.substr(0, keep);
}

bool is_absolute(std::wstring_view p) {
  return (is_drive_start(p) && p.size() >= 3 && is_path_separator(p[2])) ||
         (p.size() >= 2 && is_path_separator(p[0]) && is_path_separator(p[1]));
}

}  // namespace

std::optional<OsPath> final_display_path(const WideString& long_path) {
  auto handle = open_path(long_path, FILE_READ_ATTRIBUTES);
  if (!handle) return std::nullopt;
  auto raw = final_path(handle->get());
  if (!raw) return std::nullopt;
  if (raw->starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + raw->substr(8);
  if (raw->starts_with(L"\\\\?\\")) return raw->substr(4);
  return raw;
}

std::optional<std::vector<ProtectedForm>> protected_forms(std::wstring_view location, const OsPath& windows) {
  std::vector<ProtectedForm> forms;
  if (!add_form(forms, OsPath(location))) return std::nullopt;
  if (const auto pair = normalise_path(location)) {
    auto final_form = final_display_path(pair->long_path);
    if (final_form && !add_form(forms, std::move(*final_form))) return std::nullopt;
  }
  // A form that reaches this machine through a share also stands for the folder behind it.
  for (size_t i = 0, written = forms.size(); i < written; ++i) {
    auto local = local_path_of(forms[i].path, windows);
    if (!local) return std::nullopt;
    if (*local && !add_form(forms, std::move(**local))) return std::nullopt;
  }
  return forms;
}

std::expected<OsPath, Refusal> known_folder(const KNOWNFOLDERID& id) {
  CoTaskMemory<wchar_t> path;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, path.put())) || !path) return std::unexpected(refusal::SafetyLocationsUnresolved{});
  OsPath out(path.get());
  if (!is_absolute(out)) return std::unexpected(refusal::SafetyLocationsUnresolved{});
  return out;
}

std::expected<ProtectedSet, Refusal> build_protected_set() {
  const KNOWNFOLDERID* const ids[] = {&FOLDERID_Windows,      &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                      &FOLDERID_LocalAppData, &FOLDERID_ProgramData,  &FOLDERID_Profile,
                                      &FOLDERID_RoamingAppData};
  std::array<OsPath, 7> folders;
  for (size_t i = 0; i < folders.size(); ++i) {
    auto folder = known_folder(*ids[i]);
    if (!folder) return std::unexpected(folder.error());
    folders[i] = std::move(*folder);
  }
  auto temp = temporary_folder();
  if (!temp) return std::unexpected(refusal::SafetyLocationsUnresolved{});
  auto exe = executable_path();
  auto own = exe ? parent_folder(*exe) : std::nullopt;
  if (!own) return std::unexpected(refusal::SafetyLocationsUnresolved{});

  const auto& [windows, program_files, program_files_x86, local_app_data, program_data, profile, roaming] = folders;
  ProtectedSet set;
  set.own_folder = std::move(*own);
  set.windows = windows;
  set.program_files = program_files;
  set.program_files_x86 = program_files_x86;
  set.deny = {
      {windows, true},
      {program_files, true},
      {program_files_x86, true},
      {program_data, true},
      {profile, false},
      {append_component(local_app_data, L"Temp"), false},
      {local_app_data, false},
      {roaming, false},
      {std::move(*temp), false},
  };
  return set;
}

std::optional<Refusal> check_protected(std::wstring_view display_path, const ProtectedSet& set) {
  const auto resolved = resolve_protected_set(set);
  if (!resolved) return resolved.error();
  return check_path(display_path, *resolved);
}

std::expected<PathPair, Refusal> checked_work_pair(const PathPair& pair) {
  const auto refused = [](Refusal r) { return std::unexpected(std::move(r)); };
  if (is_volume_root(pair.display_path)) return refused(refusal::VolumeRoot{});
  const auto set = build_protected_set();
  if (!set) return refused(set.error());
  // Resolved once for both forms of the target.
  const auto resolved = resolve_protected_set(*set);
  if (!resolved) return refused(resolved.error());
  const auto written = lower_components(pair.display_path);
  if (!written) return refused(refusal::SafetyLocationsUnresolved{});
  if (auto r = check_components(*written, *resolved)) return refused(std::move(*r));
  // Asked once: the path that is judged as this machine's is the path that is worked on.
  const auto local = local_path_of(pair.display_path, set->windows);
  if (!local) return refused(refusal::SafetyLocationsUnresolved{});
  if (*local)
    if (auto r = check_local_form(**local, *resolved, true)) return refused(std::move(*r));
  BehindShare final_local;
  if (auto r = check_final_form(pair.long_path, *written, *resolved, true, &final_local)) return refused(std::move(*r));
  const BehindShare& behind = *local ? *local : final_local;
  if (!behind) return pair;
  auto local_pair = normalise_path(*behind);
  if (!local_pair) return refused(refusal::SafetyLocationsUnresolved{});
  return std::move(*local_pair);
}

ProtectSystemApi& protect_system_api() {
  static ProtectSystemApi api;
  return api;
}

std::optional<Refusal> safety_check(const PathPair& pair) {
  auto work = checked_work_pair(pair);
  if (work) return std::nullopt;
  return std::move(work.error());
}

std::expected<std::wstring, std::uint32_t> verify_real_location(const WideString& long_path) {
  auto handle = open_path(long_path, FILE_READ_ATTRIBUTES);
  if (!handle) return std::unexpected(handle.error());
  auto raw = final_path(handle->get());
  if (!raw) return std::unexpected(code_outside_allowed_tree);
  const auto pair = normalise_path(*raw);
  if (!pair || is_volume_root(pair->display_path)) return std::unexpected(code_outside_allowed_tree);
  const auto set = build_protected_set();
  if (!set || check_protected(pair->display_path, *set)) return std::unexpected(code_outside_allowed_tree);
  return std::move(*raw);
}

}  // namespace vorn
