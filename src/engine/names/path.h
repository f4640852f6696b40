// Path normalisation: every path that enters the engine becomes a PathPair or a PathError,
// and the small path rules that the engine and the GUI share.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/records.h"

namespace vorn {

// Refuses the path or yields its long form (passed to Windows) and display form (read,
// compared, measured). Only relative and drive-relative forms touch the system, through
// GetFullPathNameW.
std::expected<PathPair, PathError> normalise_path(std::wstring_view path);

// Textual clean-up: `/` becomes `\`, empty and `.` components go, `..` is resolved when
// asked; the drive and the UNC server and share are never removed.
WideString lexical_normalise(std::wstring_view units, bool resolve_parent);

// The absolute path by GetFullPathNameW against the current directories.
std::expected<OsPath, PathError> full_path_name(std::wstring_view path);

// ForbiddenCharacters at the first character below U+0020 or among " * : < > ? |.
std::expected<void, PathError> check_forbidden_chars(std::wstring_view units);

// Length of the root of a long or display form, when it has one.
std::optional<std::size_t> root_prefix_len(std::wstring_view path);

// A component that Windows reserves for a device (CON, NUL, COM1, LPT¹, …), extension or not.
bool is_reserved_name(std::wstring_view component);

// The first component after the root prefix of a long path that is a reserved name.
std::optional<Text> find_reserved_component(std::wstring_view long_path);

bool is_volume_root(std::wstring_view display_path);

// Starts with a letter and a colon.
bool is_drive_start(std::wstring_view s);

// A path separator as Windows reads ordinary paths: the backslash or the slash.
bool is_path_separator(wchar_t c);
// Where the component that starts at `from` ends: the next separator, or the end. A verbatim
// (`\\?\`) path knows only the backslash.
std::size_t component_end(std::wstring_view s, std::size_t from, bool verbatim);

// Equal when only the case of ASCII letters differs, as Windows compares device and file
// system names.
bool equals_ci(std::wstring_view a, std::wstring_view b);

// Equal unit for unit, but for the letter case of a drive letter (`c:` or `\\?\c:`): no
// volume has two drives that differ in case, while a final path always spells the letter as
// the system does.
bool same_path(std::wstring_view a, std::wstring_view b);

// The components of a path as written: the prefix, the root as an empty component, then the
// names without empty and `.` ones.
std::vector<std::wstring_view> split_components(std::wstring_view path);

// Full case mapping of the system's invariant locale. A text it cannot map has no lower-case
// form: compared as written, `C:` would never equal `c:` and every rule would miss.
std::optional<WideString> lower_case(std::wstring_view text);

// Components lower-cased with full Unicode case mapping, trailing separators stripped:
// `C:\Windows` is {"c:", "", "windows"}. Absent when the system cannot lower-case the path.
std::optional<std::vector<Text>> lower_components(std::wstring_view path);

// Two names equal once both are lower-cased as lower_components does; false when either
// cannot be lower-cased and they differ as written.
bool same_name_ignoring_case(std::wstring_view a, std::wstring_view b);

WideString append_component(std::wstring_view path, std::wstring_view name);
PathPair join_child(const PathPair& pair, std::wstring_view name);

// A long path cut at its last backslash into the folder that holds the object and the
// object's name; trailing backslashes name the same object as none. The folder of an object in
// a volume's root folder keeps its backslash (`\\?\C:\`, `\\?\UNC\srv\share\`). Absent
// for a volume root and for any form that is not a long drive or UNC path.
struct ParentAndName {
  WideString parent;
  WideString name;
  bool operator==(const ParentAndName&) const = default;
};
std::optional<ParentAndName> split_parent(std::wstring_view long_path);

// A long drive or UNC path without the backslashes that end it, the one that ends its volume
// root aside; any other form unchanged.
std::wstring_view without_trailing_separators(std::wstring_view long_path);

// The GUI's de-duplication key: the display form (or the path itself when it does not
// normalise) without trailing backslashes beyond a drive root.
WideString display_form(std::wstring_view path);

// The error's text in the language of this moment.
Text path_error_text(PathError error);

}  // namespace vorn
