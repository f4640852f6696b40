// The arithmetic and text rules of the main window's views, kept apart from the drawing so
// that tests can call them directly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/records.h"
#include "engine/between_programs/report_text.h"
#include "shell/toolkit.h"

namespace vorn::app {

// The title of a target card: the last component of the path, trailing separators ignored.
Text target_title(std::string_view path);

// The detail line of an entry: its size when it has no issues, else the issue words.
Text entry_detail(const ScanEntry& entry);

// The path a submission of the path field adds, if any: white space trimmed, then leading and
// trailing double quotes; nothing else is removed and the text is never split.
std::optional<Text> submitted_path(std::string_view field_text);
// The "add" button is enabled when the field holds more than white space.
bool field_has_text(std::string_view field_text);

// The edge under the pointer within the resize band of a borderless window, if any. The
// rectangle's own edges count as inside.
std::optional<gui::ResizeDirection> resize_direction(const ImRect& content, ImVec2 pointer, float band = 6.0f);

// The 20 points of the busy spinner at input time t (seconds).
std::array<std::array<float, 2>, 20> spinner_points(double t, float centre_x, float centre_y, float radius);

// A count with its digits in groups of three, as the language of this moment writes them.
Text grouped_count(std::uint64_t n);
// Time so far as h:mm:ss, as wide for every time below ten hours.
Text elapsed_text(std::chrono::seconds elapsed);
// The busy line's counts, monospaced and as wide for every count up to the run's total as for
// the total itself: a removal's objects handled of what the scan counted, or a scan's entries
// listed of the most its paths may list; then the time so far.
Text removal_progress_line(std::uint64_t handled, std::uint64_t total, std::chrono::seconds elapsed);
Text scan_progress_line(std::uint64_t listed, std::uint64_t most, std::chrono::seconds elapsed);
// "target 2 of 5: C:\path", its position as wide for every target of the run.
Text target_at_hand_line(std::size_t index, std::size_t count, std::string_view path);

// What the main column measured in the pass before, in points.
struct ColumnMeasure {
  float wordmark = 0.0f;    // the wordmark and its tagline, with the room around them
  float fixed = 0.0f;       // from the target section to below the delete button, the list left
                            // out, with the whole layout's spaces
  float list = 0.0f;        // the target list (its cards, or the empty state) at its own height
  float empty_list = 0.0f;  // the empty state at its own height; 0 while unknown
};
// How the column is laid out in a main scroll area `room` points high. A window that shows
// the actions with a short list (one no higher than the empty state, or than the least list
// while that is not known) keeps the whole layout,
// and a long list then scrolls the column. A shorter one gives the target list a scroll area
// of its own, of what the rest leaves it; where that would be less than least_list_height, the
// wordmark is left out, and then the spaces between the sections are halved.
struct ColumnFit {
  bool wordmark = true;
  bool tight = false;                // the spaces between the sections halved
  std::optional<float> list_height;  // none: the list at its own height, in the column
};
inline constexpr float least_list_height = 40.0f;
// What halving the spaces of the fixed part saves.
inline constexpr float tight_saving = (16 - 8) + (14 - 7) + (18 - 9) + (8 - 4) + (12 - 6) + (4 - 2) + (6 - 3);
ColumnFit fit_column(const ColumnMeasure& measure, float room);

// The largest size from 11.0 down to 5.0 in steps of 0.5 at which the widest line fits.
float fit_wordmark_size(float available, const std::function<float(float size)>& widest_line);

// Lines of a multi-line constant: outer line breaks removed, split at line feeds, a carriage
// return before a line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text);

// The visible rows of a virtualised list: first and end (exclusive) row indices.
struct RowRange {
  std::size_t first = 0, end = 0;
};
RowRange visible_rows(std::size_t count, float pitch, float view_top, float view_bottom);

}  // namespace vorn::app
