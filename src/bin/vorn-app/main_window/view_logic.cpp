/*
 * Helpers that turn the app's values into what the view shows or where it goes: path titles and
 * trimmed field text, the resize edge under the pointer, the spinner's arc, grouped counts and
 * elapsed times in progress lines, the column's fit, the wordmark's size, split lines and the
 * range of visible rows. Each returns a value from its arguments alone, apart from tr choosing the
 * language.
 */
#include "main_window/view_logic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/base/error.h"
#include "engine/base/language.h"

namespace vorn::app {

namespace {

// Every code point listed is below 0x10000, so each is matched as a single UTF-16 unit.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space from both ends, working on UTF-16 so that every character is one
// or two units.
WideString trim_white_space(std::string_view text) {
  // The text is converted to UTF-16 first, so the checks work on units, not bytes.
  WideString w = text_to_wide(text);
  size_t start = 0, end = w.size();
  while (start < end && is_white_space(w[start])) ++start;
  while (end > start && is_white_space(w[end - 1])) --end;
  return w.substr(start, end - start);
}

}  // namespace

// Trailing slashes are dropped before the last part is taken: "C:\a\b\" gives "b", "C:\" gives
// "C:", and a path of only slashes gives an empty title.
Text target_title(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const size_t cut = path.find_last_of("\\/");
  return Text(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The size when the entry has no issues; otherwise the issue words joined by " · ".
Text entry_detail(const ScanEntry& entry) {
  if (entry.issues.empty()) return format_size(entry.size);
  Text line;
  for (size_t i = 0; i < entry.issues.size(); ++i) {
    if (i > 0) line += " · ";
    line += issue_word(entry.issues[i]);
  }
  return line;
}

// Quotes are stripped after the white space, so "  \"C:\x\"  " gives C:\x, while white space
// inside the quotes is kept.
std::optional<Text> submitted_path(std::string_view field_text) {
  const WideString trimmed = trim_white_space(field_text);
  size_t start = 0, end = trimmed.size();
  while (start < end && trimmed[start] == L'"') ++start;
  while (end > start && trimmed[end - 1] == L'"') --end;
  // A field of only quotes and white space gives no path.
  if (start == end) return std::nullopt;
  return wide_to_text(std::wstring_view(trimmed).substr(start, end - start));
}

bool field_has_text(std::string_view field_text) { return !trim_white_space(field_text).empty(); }

// A point outside the rectangle gives nothing; inside, a band this wide along each edge picks the
// direction.
std::optional<gui::ResizeDirection> resize_direction(const ImRect& c, ImVec2 p, float band) {
  if (p.x < c.Min.x || p.x > c.Max.x || p.y < c.Min.y || p.y > c.Max.y) return std::nullopt;
  // In a rectangle narrower than two bands, left wins over right, and top wins over bottom
  // likewise.
  const bool left = p.x < c.Min.x + band;
  const bool right = !left && p.x > c.Max.x - band;
  const bool top = p.y < c.Min.y + band;
  const bool bottom = !top && p.y > c.Max.y - band;
  using enum gui::ResizeDirection;
  if (left) return top ? NorthWest : bottom ? SouthWest : West;
  if (right) return top ? NorthEast : bottom ? SouthEast : East;
  if (top) return North;
  if (bottom) return South;
  return std::nullopt;
}

// The arc turns once every unit of t and stretches to 240 degrees and back, following the sine of
// t; its 20 points run evenly from start to end.
std::array<std::array<float, 2>, 20> spinner_points(double t, float centre_x, float centre_y, float radius) {
  const double start = t * 2.0 * std::numbers::pi;
  const double end = start + (240.0 * std::numbers::pi / 180.0) * std::sin(t);
  std::array<std::array<float, 2>, 20> points{};
  for (int i = 0; i < 20; ++i) {
    const double f = i / 20.0;
    const double angle = (1.0 - f) * start + f * end;
    points[i] = {static_cast<float>(centre_x + radius * std::cos(angle)),
                 static_cast<float>(centre_y + radius * std::sin(angle))};
  }
  return points;
}

// Digits are grouped in threes from the right: 1234567 gives "1,234,567" in English and "1 234
// 567" in Russian.
Text grouped_count(std::uint64_t n) {
  const Text digits = std::to_string(n);
  const char* separator = tr(",", " ");
  Text out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// Negative durations read as zero; hours are not padded, so 3725 seconds gives "1:02:05".
Text elapsed_text(std::chrono::seconds elapsed) {
  const long long s = std::max<long long>(elapsed.count(), 0);
  const auto two_digits = [](long long n) { return Text(n < 10 ? "0" : "") + std::to_string(n); };
  return format("{}:{}:{}", s / 3600, two_digits(s / 60 % 60), two_digits(s % 60));
}

namespace {

// The count right-aligned in the width of the widest it may grow to in this run.
Text padded_count(std::uint64_t n, std::uint64_t widest) {
  // The width comes from the larger of the two counts: with widest 1200, the count 5 gets four
  // spaces so it lines up under "1,200".
  const Text shown = grouped_count(n);
  const size_t width = grouped_count(std::max(n, widest)).size();
  return Text(width - shown.size(), ' ') + shown;
}

}  // namespace

Text removal_progress_line(std::uint64_t handled, std::uint64_t total, std::chrono::seconds elapsed) {
  return format(tr("objects: {} of {} · {}", "объектов: {} из {} · {}"), padded_count(handled, total),
                grouped_count(total), elapsed_text(elapsed));
}

Text scan_progress_line(std::uint64_t listed, std::uint64_t most, std::chrono::seconds elapsed) {
  return format(tr("entries: {} · {}", "записей: {} · {}"), padded_count(listed, most), elapsed_text(elapsed));
}

Text target_at_hand_line(std::size_t index, std::size_t count, std::string_view path) {
  const Text position = std::to_string(index + 1);
  const Text of = std::to_string(count);
  // The position is padded to the width of the count: index 2 of 12 gives " 3 of 12", keeping the
  // line steady as the index grows.
  return format(tr("target {}{} of {}: {}", "цель {}{} из {}: {}"), Text(of.size() - std::min(of.size(), position.size()), ' '),
                position, of, path);
}

// When the column does not fit, the wordmark goes first, then the spaces are halved, and the list
// gets whatever room is left.
ColumnFit fit_column(const ColumnMeasure& m, float room) {
  ColumnFit fit;
  // A short list is one no higher than the empty state, or while that is not known yet, than
  // the least list.
  const float short_list = std::min(m.list, m.empty_list > 0.0f ? m.empty_list : least_list_height);
  // The whole column with a short list fits, so the default fit is kept.
  if (m.wordmark + m.fixed + short_list <= room) return fit;
  float list_room = room - m.fixed - m.wordmark;
  // Too little room for the least list: the wordmark is dropped and its height given to the list.
  if (list_room < least_list_height) {
    fit.wordmark = false;
    list_room = room - m.fixed;
  }
  // Still too little: the spaces are halved and their saving given to the list.
  if (list_room < least_list_height) {
    fit.tight = true;
    list_room = room - (m.fixed - tight_saving);
  }
  // The list is never lower than the least height and never higher than its own full height.
  fit.list_height = std::clamp(list_room, least_list_height, std::max(m.list, least_list_height));
  return fit;
}

// Shrinks from 11 points in half-point steps until the widest line fits, and stops at 5 even when
// it still does not.
float fit_wordmark_size(float available, const std::function<float(float)>& widest_line) {
  float size = 11.0f;
  while (size > 5.0f && widest_line(size) > available) size -= 0.5f;
  return size;
}

// Leading and trailing line breaks are dropped; empty lines inside are kept, and empty text gives
// one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A line ending in a carriage return loses it, so CRLF and LF text split alike.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Rows of a uniform pitch; no rows when there are none or the pitch is not positive.
RowRange visible_rows(std::size_t count, float pitch, float view_top, float view_bottom) {
  if (count == 0 || pitch <= 0) return {};
  auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(view_top / pitch)));
  // One row beyond the bottom is included so a partly visible row at the edge is drawn.
  auto end = static_cast<std::size_t>(std::max(0.0f, std::ceil(view_bottom / pitch))) + 1;
  // A range past the end keeps its length and shifts back: 10 rows of pitch 20 seen from 150 to
  // 250 gives 7 to 14, which becomes 3 to 10.
  if (end > count) {
    const std::size_t distance = end - std::min(first, end);
    first = count > distance ? count - distance : 0;
    end = count;
  }
  return {first, end};
}

}  // namespace vorn::app
