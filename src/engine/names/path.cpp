// Path normalisation: a written path becomes its long form for the system and its display
// form for people, or the one PathError that says why not; and the rules of names and
// components that every module shares.
#include "engine/names/path.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/base/language.h"

namespace vorn {

namespace {

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Shifts only A–Z down to a–z; every other unit, non-ASCII letters included, is returned
// unchanged.
wchar_t ascii_lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// Prefix test that ignores the case of ASCII letters and compares everything else exactly.
bool starts_with_ci(std::wstring_view s, std::wstring_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

bool is_forbidden(wchar_t c) {
  // Control units below 0x20 and the listed marks are refused. Backslash and slash are not, so
  // whole paths can be checked. The colon is refused, so callers skip a drive's `X:` before
  // checking.
  return c < 0x20 || c == L'"' || c == L'*' || c == L':' || c == L'<' || c == L'>' || c == L'?' || c == L'|';
}

// Splits on backslash only and drops empty parts, so `\a\\b\` gives `a`, `b` and an empty string
// gives nothing. The loop runs once with start at the end so the last part is taken.
std::vector<std::wstring_view> split_nonempty(std::wstring_view s) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(L'\\', start);
    if (end == std::wstring_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

PathPair drive_pair(WideString display) {
  // The display form must already be drive-absolute, e.g. `C:\x` becomes the long path `\\?\C:\x`.
  return PathPair{L"\\\\?\\" + display, std::move(display)};
}

// The long form is kept exactly as written and only the display form is derived. For `\\?\UNC\`
// the rest must hold a backslash, so a server alone fails. `..` survives because resolve_parent is
// false. Any other long form must be `X:\`, so volume-GUID and other device names fall to
// DevicePath. The forbidden-character check starts at index 2 so the drive colon passes.
std::expected<PathPair, PathError> normalise_long_form(std::wstring_view w) {
  if (starts_with_ci(w, L"\\\\?\\UNC\\")) {
    const std::wstring_view rest = w.substr(8);
    if (rest.empty() || rest.find(L'\\') == std::wstring_view::npos) return std::unexpected(PathError::IncompleteUnc);
    if (!check_forbidden_chars(rest)) return std::unexpected(PathError::ForbiddenCharacters);
    return PathPair{WideString(w), lexical_normalise(L"\\\\" + WideString(rest), false)};
  }
  const std::wstring_view rest = w.substr(4);
  if (rest.size() < 3 || !is_drive_start(rest) || rest[2] != L'\\') return std::unexpected(PathError::DevicePath);
  if (!check_forbidden_chars(rest.substr(2))) return std::unexpected(PathError::ForbiddenCharacters);
  return PathPair{WideString(w), lexical_normalise(rest, false)};
}

// Needs at least two non-empty components, server and share, so `\\srv` is IncompleteUnc. The
// display keeps the leading `\\`, and the long path replaces it with `\\?\UNC\`.
std::expected<PathPair, PathError> normalise_unc(std::wstring_view w) {
  const std::wstring_view rest = w.substr(2);
  if (!check_forbidden_chars(rest)) return std::unexpected(PathError::ForbiddenCharacters);
  if (split_nonempty(rest).size() < 2) return std::unexpected(PathError::IncompleteUnc);
  WideString display = lexical_normalise(w, true);
  return PathPair{L"\\\\?\\UNC\\" + display.substr(2), std::move(display)};
}

// `C:` alone is taken as the drive's root `C:\`. `C:\…` is already absolute. Drive-relative `C:x`
// goes through GetFullPathNameW against that drive's current directory.
std::expected<PathPair, PathError> normalise_drive(std::wstring_view w) {
  if (!check_forbidden_chars(w.substr(2))) return std::unexpected(PathError::ForbiddenCharacters);
  if (w.size() == 2) return drive_pair(lexical_normalise(WideString(w) + L"\\", true));
  if (w[2] == L'\\') return drive_pair(lexical_normalise(w, true));
  auto full = full_path_name(w);
  if (!full) return std::unexpected(full.error());
  return drive_pair(lexical_normalise(*full, true));
}

std::expected<PathPair, PathError> normalise_relative(std::wstring_view w) {
  if (!check_forbidden_chars(w)) return std::unexpected(PathError::ForbiddenCharacters);
  auto full = full_path_name(w);
  if (!full) return std::unexpected(full.error());
  // A UNC current directory or `//server/share` resolves to a path without a drive.
  if (full->size() < 2 || (*full)[1] != L':') return std::unexpected(PathError::NotResolvable);
  return drive_pair(lexical_normalise(*full, true));
}

constexpr std::wstring_view reserved_words[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CLOCK$", L"CONIN$", L"CONOUT$"};

}  // namespace

bool is_drive_start(std::wstring_view s) { return s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == L':'; }

bool is_path_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Returns the index of the next separator at or after `from`, or the length when none follows;
// verbatim paths end a component only at a backslash.
std::size_t component_end(std::wstring_view s, std::size_t from, bool verbatim) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == L'\\' || (!verbatim && s[i] == L'/')) return i;
  return s.size();
}

bool equals_ci(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && starts_with_ci(a, b); }

// Paths are equal when their lengths match and their units match, except that the drive letter
// after an optional shared `\\?\` is compared ignoring case. So `\\?\c:\X` equals `\\?\C:\X` but
// not `\\?\C:\x`.
bool same_path(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t letter = a.starts_with(L"\\\\?\\") && b.starts_with(L"\\\\?\\") ? 4 : 0;
  if (!is_drive_start(a.substr(letter)) || !is_drive_start(b.substr(letter))) return a == b;
  return a.substr(0, letter) == b.substr(0, letter) && equals_ci(a.substr(letter, 1), b.substr(letter, 1)) &&
         a.substr(letter + 1) == b.substr(letter + 1);
}

// The tests run in order: a NUL unit anywhere is refused first, and `\\?\` is tried before `\\.\`.
// A single leading backslash with more after it is rooted on the current drive and refused. A lone
// `\` is caught at the later test.
std::expected<PathPair, PathError> normalise_path(std::wstring_view w) {
  if (w.empty()) return std::unexpected(PathError::Empty);
  if (w.find(L'\0') != std::wstring_view::npos) return std::unexpected(PathError::InvalidUtf16);
  if (w.starts_with(L"\\\\?\\")) return normalise_long_form(w);
  if (w.starts_with(L"\\\\.\\")) return std::unexpected(PathError::DevicePath);
  if (w.size() >= 2 && w[0] == L'\\') {
    if (w[1] == L'\\') return normalise_unc(w);
    return std::unexpected(PathError::NotResolvable);
  }
  if (is_drive_start(w)) return normalise_drive(w);
  if (w == L"\\") return std::unexpected(PathError::NotResolvable);
  return normalise_relative(w);
}

// Slashes become backslashes and `.` is always dropped. With resolve_parent, `..` pops a component
// but never the protected ones: `C:` for a drive, server and share for UNC. So `C:\a\..\..\b`
// gives `C:\b`.
WideString lexical_normalise(std::wstring_view units, bool resolve_parent) {
  WideString u(units);
  std::replace(u.begin(), u.end(), L'/', L'\\');

  const bool unc = u.size() >= 2 && u[0] == L'\\' && u[1] == L'\\';
  const bool drive = !unc && is_drive_start(u);
  const size_t protected_count = unc ? 2 : (drive ? 1 : 0);
  const std::wstring_view body = unc ? std::wstring_view(u).substr(2) : std::wstring_view(u);

  std::vector<std::wstring_view> kept;
  for (std::wstring_view part : split_nonempty(body)) {
    if (part == L".") continue;
    if (resolve_parent && part == L"..") {
      if (kept.size() > protected_count) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }

  WideString out = unc ? L"\\\\" : L"";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += L'\\';
    out += kept[i];
  }
  const bool only_drive = drive && kept.size() == 1;
  // A trailing backslash of the input survives, and a bare drive gets one (`C:` becomes `C:\`).
  // Empty output stays empty.
  if ((only_drive || u.ends_with(L'\\')) && !out.empty() && !out.ends_with(L'\\')) out += L'\\';
  return out;
}

std::expected<OsPath, PathError> full_path_name(std::wstring_view path) {
  const WideString in(path);
  // The first call with no buffer returns the size needed including the NUL. The second returns
  // the length without it. A larger answer means the result grew between the calls and is refused.
  const DWORD needed = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::unexpected(PathError::NotResolvable);
  std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1, L'\0');
  const DWORD got = GetFullPathNameW(in.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (got == 0 || got > buffer.size()) return std::unexpected(PathError::NotResolvable);
  return OsPath(buffer.data(), got);
}

std::expected<void, PathError> check_forbidden_chars(std::wstring_view units) {
  for (wchar_t c : units)
    if (is_forbidden(c)) return std::unexpected(PathError::ForbiddenCharacters);
  return {};
}

// Returns the length of the root prefix. `C:\x` gives 3 and `C:x` gives 2. `\\srv\share\x` reaches
// past the share's backslash. `\\?\UNC\…` reaches past the server's backslash. Other `\\?\` paths
// give 4, leaving `C:` as an ordinary component.
std::optional<std::size_t> root_prefix_len(std::wstring_view p) {
  if (p.size() < 2) return std::nullopt;
  if (p.size() >= 4 && p.starts_with(L"\\\\?\\")) {
    if (p.size() >= 8 && starts_with_ci(p.substr(4), L"UNC\\")) {
      const size_t sep = p.find(L'\\', 8);
      return sep == std::wstring_view::npos ? p.size() : sep + 1;
    }
    return 4;
  }
  if (p.starts_with(L"\\\\")) {
    const size_t first = p.find(L'\\', 2);
    if (first == std::wstring_view::npos) return p.size();
    const size_t second = p.find(L'\\', first + 1);
    return second == std::wstring_view::npos ? p.size() : second + 1;
  }
  if (is_drive_start(p)) return (p.size() >= 3 && p[2] == L'\\') ? 3 : 2;
  return std::nullopt;
}

bool is_reserved_name(std::wstring_view component) {
  // The stem ends at the first dot and loses trailing spaces, so `nul .txt` is reserved as `NUL`.
  std::wstring_view stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  for (std::wstring_view word : reserved_words)
    if (equals_ci(stem, word)) return true;
  if (stem.size() != 4) return false;
  if (!equals_ci(stem.substr(0, 3), L"COM") && !equals_ci(stem.substr(0, 3), L"LPT")) return false;
  const wchar_t last = stem[3];
  // `COM` or `LPT` plus one final unit counts when that unit is a digit 0–9 (so `COM0` too) or one
  // of the three other listed code units.
  return (last >= L'0' && last <= L'9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

std::optional<Text> find_reserved_component(std::wstring_view long_path) {
  // The root prefix is skipped so a server or drive name is not tested. The first reserved
  // component is returned as Text.
  const std::wstring_view rest = long_path.substr(root_prefix_len(long_path).value_or(0));
  for (std::wstring_view part : split_nonempty(rest))
    if (is_reserved_name(part)) return wide_to_text(part);
  return std::nullopt;
}

// True for exactly `X:\` or for a UNC path of exactly server and share, where a trailing backslash
// is allowed because empty parts are dropped.
bool is_volume_root(std::wstring_view display_path) {
  const Text t = wide_to_text(display_path);
  if (t.size() == 3 && t[1] == ':' && t[2] == '\\') return true;
  if (display_path.starts_with(L"\\\\")) return split_nonempty(display_path.substr(2)).size() == 2;
  return false;
}

WideString append_component(std::wstring_view path, std::wstring_view name) {
  WideString out(path);
  // No backslash is inserted after an empty path or one that already ends in one, so `C:\` plus
  // `x` gives `C:\x`.
  if (!out.empty() && !out.ends_with(L'\\')) out += L'\\';
  out += name;
  return out;
}

PathPair join_child(const PathPair& pair, std::wstring_view name) {
  return PathPair{append_component(pair.long_path, name), append_component(pair.display_path, name)};
}

namespace {

// The index of the backslash that ends the volume root of a long drive or UNC path.
std::optional<std::size_t> long_root_end(std::wstring_view long_path) {
  // Returns the index of the backslash that ends the root, e.g. 6 for `\\?\C:\x`. A UNC path
  // without a backslash after the share, such as `\\?\UNC\srv\share`, has no root end.
  constexpr std::wstring_view long_prefix = L"\\\\?\\";
  constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
  if (!long_path.starts_with(long_prefix)) return std::nullopt;
  if (starts_with_ci(long_path, unc_prefix)) {
    const std::size_t server_end = long_path.find(L'\\', unc_prefix.size());
    if (server_end == std::wstring_view::npos) return std::nullopt;
    const std::size_t share_end = long_path.find(L'\\', server_end + 1);
    if (share_end == std::wstring_view::npos) return std::nullopt;
    return share_end;
  }
  const std::wstring_view rest = long_path.substr(long_prefix.size());
  if (!is_drive_start(rest) || rest.size() < 3 || rest[2] != L'\\') return std::nullopt;
  return long_prefix.size() + 2;
}

}  // namespace

std::wstring_view without_trailing_separators(std::wstring_view long_path) {
  const auto root_end = long_root_end(long_path);
  if (!root_end) return long_path;
  while (long_path.size() > *root_end + 1 && long_path.ends_with(L'\\')) long_path.remove_suffix(1);
  return long_path;
}

std::optional<ParentAndName> split_parent(std::wstring_view long_path) {
  const auto root_end = long_root_end(long_path);
  if (!root_end) return std::nullopt;
  // `C:\dir\` names the folder `dir` as `C:\dir` does.
  long_path = without_trailing_separators(long_path);
  const std::size_t last = long_path.rfind(L'\\');
  // When the last backslash ends the string, the path is the root itself, which has no parent.
  if (last < *root_end || last + 1 == long_path.size()) return std::nullopt;
  // A child of the root keeps the root's backslash in its parent. `\\?\C:\dir` gives `\\?\C:\` and
  // `dir`, while `\\?\C:\a\b` gives `\\?\C:\a` and `b`.
  const std::size_t parent_length = last == *root_end ? last + 1 : last;
  return ParentAndName{WideString(long_path.substr(0, parent_length)), WideString(long_path.substr(last + 1))};
}

WideString display_form(std::wstring_view path) {
  auto pair = normalise_path(path);
  // When normalisation fails, the input itself is used as the key.
  WideString key = pair ? std::move(pair->display_path) : WideString(path);
  while (key.size() > 3 && key.ends_with(L'\\')) key.pop_back();
  return key;
}

namespace {

// length covers the root prefix in units.
struct Prefix {
  size_t length = 0;
  bool implicit_root = false;  // a share prefix is always followed by its root
  bool verbatim = false;       // `\\?\` paths know only the backslash
};

// `\\?\C:` gives 6. `\\?\UNC\srv\share` ends at the share. Other `\\?\` forms end at their first
// component. `\\.\x` and `\\?\x` written with slashes, and `\\srv\share`, are not verbatim and
// imply a root. `C:` gives 2, and anything else has no prefix.
Prefix path_prefix(std::wstring_view s) {
  if (s.starts_with(L"\\\\?\\")) {
    const std::wstring_view after = s.substr(4);
    if (after.size() >= 4 && (after[0] == L'U' || after[0] == L'u') && (after[1] == L'N' || after[1] == L'n') &&
        (after[2] == L'C' || after[2] == L'c') && after[3] == L'\\') {
      const size_t server = component_end(s, 8, true);
      const size_t share = server < s.size() ? component_end(s, server + 1, true) : server;
      return {share, false, true};
    }
    if (is_drive_start(after)) return {6, false, true};
    return {component_end(s, 4, true), false, true};
  }
  if (s.size() >= 2 && is_path_separator(s[0]) && is_path_separator(s[1])) {
    if (s.size() >= 4 && (s[2] == L'.' || s[2] == L'?') && is_path_separator(s[3])) return {component_end(s, 4, false), true, false};
    const size_t server = component_end(s, 2, false);
    const size_t share = server < s.size() ? component_end(s, server + 1, false) : server;
    return {share, true, false};
  }
  if (is_drive_start(s)) return {2, false, false};
  return {};
}

}  // namespace

// The prefix comes first, then an empty view marks a root, then the names, with separator runs
// collapsed. `.` is dropped and `..` kept. So `C:\a\.\b` gives `C:`, empty, `a`, `b`, while
// drive-relative `C:a` gets no root marker.
std::vector<std::wstring_view> split_components(std::wstring_view s) {
  std::vector<std::wstring_view> parts;
  const Prefix prefix = path_prefix(s);
  size_t pos = prefix.length;
  if (prefix.length > 0) parts.push_back(s.substr(0, prefix.length));
  const bool physical_root = pos < s.size() && (s[pos] == L'\\' || (!prefix.verbatim && s[pos] == L'/'));
  if (physical_root || prefix.implicit_root) parts.push_back(std::wstring_view{});
  while (pos < s.size()) {
    while (pos < s.size() && (s[pos] == L'\\' || (!prefix.verbatim && s[pos] == L'/'))) ++pos;
    if (pos >= s.size()) break;
    const size_t end = component_end(s, pos, prefix.verbatim);
    const std::wstring_view name = s.substr(pos, end - pos);
    if (name != L".") parts.push_back(name);
    pos = end;
  }
  return parts;
}

// Uses the invariant locale in two calls, one to size and one to map. The result may differ in
// length, hence the resize. Empty input needs no call, and any failed call gives nothing.
std::optional<WideString> lower_case(std::wstring_view s) {
  if (s.empty()) return WideString{};
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr, 0);
  if (n <= 0) return std::nullopt;
  WideString out(static_cast<size_t>(n), L'\0');
  const int got = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, s.data(), static_cast<int>(s.size()), out.data(),
                                n, nullptr, nullptr, 0);
  if (got <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(got));
  return out;
}

namespace {

// Trims a prefix that ends in a separator, such as `\\srv\` written without a share, to `\\srv`.
Text strip_trailing_separators(Text t) {
  while (!t.empty() && (t.back() == '\\' || t.back() == '/')) t.pop_back();
  return t;
}

}  // namespace

// The whole path is lower-cased once before splitting, so the root marker becomes an empty Text.
// The result is absent when lower-casing fails.
std::optional<std::vector<Text>> lower_components(std::wstring_view path) {
  const auto lower = lower_case(path);
  if (!lower) return std::nullopt;
  std::vector<Text> out;
  for (std::wstring_view part : split_components(*lower)) out.push_back(strip_trailing_separators(wide_to_text(part)));
  return out;
}

bool same_name_ignoring_case(std::wstring_view a, std::wstring_view b) {
  // Exact equality answers at once without any locale call. Otherwise a failed lower-casing of
  // either name makes the names differ.
  if (a == b) return true;
  const auto lower_a = lower_case(a);
  const auto lower_b = lower_case(b);
  return lower_a && lower_b && *lower_a == *lower_b;
}

Text path_error_text(PathError error) {
  switch (error) {
    // Each error passes an English and a Russian text to tr.
    case PathError::Empty: return tr("empty path", "путь пустой");
    case PathError::DevicePath:
      return tr("device paths (\\\\.\\...) are not allowed", "device-пути (\\\\.\\...) запрещены");
    case PathError::IncompleteUnc:
      return tr("incomplete UNC path: a share name is required", "неполный UNC-путь: нужно указать имя общей папки");
    case PathError::NotResolvable:
      return tr("path cannot be resolved to absolute", "путь не удалось привести к абсолютному");
    case PathError::InvalidUtf16: return tr("path is not valid UTF-16", "путь не является корректным UTF-16");
    case PathError::ForbiddenCharacters:
      return tr("path contains characters that names cannot have (* ? \" < > | :)",
                "в пути есть символы, которых не бывает в именах (* ? \" < > | :)");
  }
  // Reached only for a value outside the listed errors, which yields empty Text.
  return {};
}

}  // namespace vorn
