#include "shell/ui_memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vorn::gui {

namespace {

constexpr int max_table_columns = 64;  // ImGui's own limit
constexpr long long short_min = -32768;
constexpr long long short_max = 32767;

// One number from the front of the text, which it leaves after the number. Decimal only: the
// reader would also take octal and hexadecimal forms that ImGui never writes.
template <class Number>
std::optional<Number> take_number(std::string_view& text, int base = 10) {
  Number value{};
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<Number>)
    result = std::from_chars(text.data(), text.data() + text.size(), value);
  else
    result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (result.ec != std::errc() || result.ptr == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
  return value;
}

bool take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
  const auto value = take_number<long long>(text);
  if (!value || !text.empty() || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<float> finite_number(std::string_view text, float low) {
  const auto value = take_number<float>(text);
  if (!value || !text.empty() || !std::isfinite(*value) || *value < low) return std::nullopt;
  return value;
}

// The 1 to 8 hexadecimal digits of an ImGui identifier.
std::optional<std::uint32_t> identifier(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  const auto value = take_number<std::uint32_t>(text, 16);
  if (!value || !text.empty()) return std::nullopt;
  return value;
}

Text hex8(std::uint32_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  Text out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return out;
}

Text float_text(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

// "x,y" within the bounds.
std::optional<Text> pair_within(std::string_view text, long long low, long long high) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = whole_number(text.substr(0, comma), low, high);
  const auto y = whole_number(text.substr(comma + 1), low, high);
  if (!x || !y) return std::nullopt;
  return format("{},{}", *x, *y);
}

std::optional<Text> window_line(std::string_view line) {
  if (take(line, "Pos="))
    if (auto pair = pair_within(line, short_min, short_max)) return "Pos=" + *pair;
  if (take(line, "Size="))
    if (auto pair = pair_within(line, 1, short_max)) return "Size=" + *pair;
  if (take(line, "Collapsed="))
    if (auto flag = whole_number(line, 0, 1)) return format("Collapsed={}", *flag);
  return std::nullopt;
}

std::vector<std::string_view> blank_separated(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(" \t"), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// One column line of a table section, its values read and checked.
struct ColumnLine {
  long long index = 0;
  std::optional<std::uint32_t> user_id;
  std::optional<long long> width;
  std::optional<float> weight;
  std::optional<long long> visible;
  std::optional<long long> order;
  std::optional<long long> sort;
  char sort_direction = 'v';
};

// "Column n" and its values, each at most once, every one within the table's columns.
std::optional<ColumnLine> column_line(std::string_view line, int columns) {
  if (!take(line, "Column")) return std::nullopt;
  const auto words = blank_separated(line);
  if (words.empty()) return std::nullopt;
  const auto index = whole_number(words[0], 0, columns - 1);
  if (!index) return std::nullopt;
  ColumnLine column;
  column.index = *index;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    bool read = false;
    if (take(word, "UserID=")) {
      // ImGui writes the identifier without the "0x" that its reader asks for.
      take(word, "0x");
      read = !column.user_id && (column.user_id = identifier(word));
    } else if (take(word, "Width=")) {
      read = !column.width && !column.weight && (column.width = whole_number(word, 0, short_max));
    } else if (take(word, "Weight=")) {
      read = !column.width && !column.weight && (column.weight = finite_number(word, 0.0f));
    } else if (take(word, "Visible=")) {
      read = !column.visible && (column.visible = whole_number(word, 0, 1));
    } else if (take(word, "Order=")) {
      read = !column.order && (column.order = whole_number(word, 0, columns - 1));
    } else if (take(word, "Sort=") && !word.empty() && (word.back() == 'v' || word.back() == '^')) {
      column.sort_direction = word.back();
      word.remove_suffix(1);
      read = !column.sort && (column.sort = whole_number(word, 0, columns - 1));
    }
    if (!read) return std::nullopt;
  }
  return column;
}

Text column_text(const ColumnLine& column, bool with_order) {
  Text out = format("Column {}", column.index);
  if (column.user_id) out += " UserID=0x" + hex8(*column.user_id);
  if (column.width) out += format(" Width={}", *column.width);
  if (column.weight) out += " Weight=" + float_text(*column.weight);
  if (column.visible) out += format(" Visible={}", *column.visible);
  if (with_order && column.order) out += format(" Order={}", *column.order);
  if (column.sort) out += format(" Sort={}", *column.sort) + column.sort_direction;
  return out;
}

std::optional<Text> reference_scale_line(std::string_view line) {
  if (!take(line, "RefScale=")) return std::nullopt;
  const auto scale = finite_number(line, 0.0f);
  if (!scale || *scale == 0.0f) return std::nullopt;
  return "RefScale=" + float_text(*scale);
}

// A line of a section: its text, or for a table's column its values, written once the whole
// section is known.
struct Line {
  Text text;
  std::optional<ColumnLine> column;
};

std::optional<Line> table_line(std::string_view line, int columns) {
  if (auto scale = reference_scale_line(line)) return Line{std::move(*scale), std::nullopt};
  if (auto column = column_line(line, columns)) return Line{{}, std::move(*column)};
  return std::nullopt;
}

// ImGui lays a table out from its first visible column and reads out of bounds when every
// column it draws is hidden. The table drawn may have fewer columns than the memory names,
// down to one, so the first column must not be saved hidden. Later lines of a column add to
// what earlier ones set, as in ImGui's reader.
bool first_column_hidden(const std::vector<Line>& lines) {
  std::optional<long long> visible;
  for (const auto& line : lines)
    if (line.column && line.column->index == 0 && line.column->visible) visible = line.column->visible;
  return visible == 0;
}

// ImGui takes the saved order of every column once one column has it: a column without one
// would sit at display position -1.
bool every_column_ordered(const std::vector<Line>& lines) {
  std::map<long long, bool> ordered;
  for (const auto& line : lines)
    if (line.column) ordered[line.column->index] |= line.column->order.has_value();
  return std::all_of(ordered.begin(), ordered.end(), [](const auto& entry) { return entry.second; });
}

// What a kept section is: its header as ImGui writes it and how its lines are checked.
struct Kind {
  Text header;
  int columns = 0;  // above 0 for a table
};

std::optional<Kind> section_kind(std::string_view type, std::string_view name) {
  if (type == "Window") {
    if (name.empty() || name.size() > max_ui_memory_name) return std::nullopt;
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return Kind{"[Window][" + Text(name) + "]", 0};
  }
  if (type == "Table") {
    const auto comma = name.find(',');
    if (comma == std::string_view::npos || !name.starts_with("0x")) return std::nullopt;
    const auto id = identifier(name.substr(2, comma - 2));
    const auto columns = whole_number(name.substr(comma + 1), 1, max_table_columns);
    if (!id || !columns) return std::nullopt;
    return Kind{format("[Table][0x{},{}]", hex8(*id), *columns), static_cast<int>(*columns)};
  }
  return std::nullopt;
}

// "[Type][Name]" the way the reader splits it: the type ends at its first "]", the name
// starts at the next "[" and runs to the line's last "]".
std::optional<Kind> header_kind(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  const std::string_view inner = line.substr(1, line.size() - 2);
  const auto type_end = inner.find(']');
  if (type_end == std::string_view::npos) return std::nullopt;
  const auto name_start = inner.find('[', type_end + 1);
  if (name_start == std::string_view::npos) return std::nullopt;
  return section_kind(inner.substr(0, type_end), inner.substr(name_start + 1));
}

}  // namespace

Text safe_ui_memory(std::string_view saved) {
  struct Section {
    Text header;
    bool table = false;
    std::vector<Line> lines;
  };
  std::vector<Section> sections;
  std::map<Text, std::size_t, std::less<>> position;
  Section* current = nullptr;
  int columns = 0;
  while (!saved.empty()) {
    const auto end = std::min(saved.find_first_of("\r\n"), saved.size());
    const std::string_view line = saved.substr(0, end);
    saved.remove_prefix(std::min(end + 1, saved.size()));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A header that is no section of ours ends the one before it: its lines belong to nobody.
      current = nullptr;
      const auto kind = header_kind(line);
      if (!kind) continue;
      auto found = position.find(kind->header);
      if (found == position.end()) {
        if (sections.size() == max_ui_memory_sections) continue;
        found = position.emplace(kind->header, sections.size()).first;
        sections.push_back({kind->header, kind->columns > 0, {}});
      }
      // Named again, the section starts over, as in ImGui's reader.
      current = &sections[found->second];
      current->lines.clear();
      columns = kind->columns;
      continue;
    }
    if (!current) continue;
    if (columns > 0) {
      if (auto kept = table_line(line, columns)) current->lines.push_back(std::move(*kept));
    } else if (auto kept = window_line(line)) {
      current->lines.push_back(Line{std::move(*kept), std::nullopt});
    }
  }
  Text out;
  for (const auto& section : sections) {
    if (section.table && first_column_hidden(section.lines)) continue;
    const bool with_order = every_column_ordered(section.lines);
    out += section.header + "\n";
    for (const auto& line : section.lines) out += (line.column ? column_text(*line.column, with_order) : line.text) + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace vorn::gui
