// Protected locations: volume roots, system locations, the user profile and the program's own
// folder are never removed, by their written path nor by the real location it resolves to.
#pragma once

#include <shlobj.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/records.h"
#include "engine/names/path.h"

namespace vorn {

struct DenyEntry {
  OsPath path;  // as the system returned it
  bool system_location = false;
};

// Built afresh for every check; nothing is cached.
struct ProtectedSet {
  OsPath own_folder;
  OsPath windows;
  OsPath program_files;
  OsPath program_files_x86;
  std::vector<DenyEntry> deny;  // exactly 9, in the fixed order
};

std::expected<OsPath, Refusal> known_folder(const KNOWNFOLDERID& id);

std::expected<ProtectedSet, Refusal> build_protected_set();

// The final form of a path: the final path of its handle (opened as a link, never followed)
// in display form; absent when it cannot be opened or read.
std::optional<OsPath> final_display_path(const WideString& long_path);

// One form of a protected location: its path as written and its component list.
struct ProtectedForm {
  OsPath path;
  std::vector<Text> components;
};

// The stored form of a location, its final form, and for each of them that reaches this
// machine through a share the local folder behind it (`windows` is what `ADMIN$` stands for);
// each only when its component list differs from the others. Absent when a form cannot be
// lower-cased or a share of this machine cannot be resolved.
std::optional<std::vector<ProtectedForm>> protected_forms(std::wstring_view location, const OsPath& windows);

// Rules in order: own folder, deny list, inside Windows, inside Program Files, system folders
// at the root of the Windows drive; a path that reaches this machine through a share is also
// judged as the local path behind the share.
std::optional<Refusal> check_protected(std::wstring_view display_path, const ProtectedSet& set);

// The check of a target by its path and by its final form, and the path that its scan,
// removal and scheduling then work on: where the path or its final form (a linked component, a
// mapped drive) reaches a share of this machine, the local path behind it, whose objects' final
// paths show every link on the way (the serving machine follows them unseen, so every final
// path of the share form stays inside it); otherwise the target itself.
std::expected<PathPair, Refusal> checked_work_pair(const PathPair& pair);
// The same check, when only the verdict is wanted.
std::optional<Refusal> safety_check(const PathPair& pair);

// How a target's final form is read, replaceable by tests: Wine serves no share, so there no
// final path leads through one, as that of a path through a mapped drive does on Windows.
struct ProtectSystemApi {
  std::optional<OsPath> (*final_display_path)(const WideString& long_path) = &vorn::final_display_path;
};
ProtectSystemApi& protect_system_api();

// The allowed-tree root (raw final path, `\\?\` prefix, no NUL), or the Win32 code of the
// first open, or 0xE0A50001 for every other failure and every refusal.
std::expected<std::wstring, std::uint32_t> verify_real_location(const WideString& long_path);

}  // namespace vorn
