// ImGui's saved widget memory, checked before ImGui reads it. ImGui 1.86's reader trusts what
// it reads: a table's column count sizes a buffer that the reader then fills, positions and
// sizes are cut to 16 bits, and every section costs a search through all the ones before it.
// So the text is read here first, and only what that reader stores exactly is handed on, in
// the form ImGui writes it.
#pragma once

#include <string_view>

#include "engine/base/text.h"

namespace vorn::gui {

// Window sections keep positions within 16 bits, sizes from 1 to 32,767 and a collapsed flag
// of 0 or 1; table sections keep 1 to 64 columns, a finite positive reference scale and column
// lines whose every value lies within the table. A table whose first column is saved hidden is
// dropped, and the saved column order is kept only when every column line of the table has
// one. Every other section, every malformed line and every number out of range is dropped; a
// section named again replaces the earlier one, and at most max_ui_memory_sections are kept.
Text safe_ui_memory(std::string_view saved);

inline constexpr std::size_t max_ui_memory_sections = 256;
// No window of this program has a longer name.
inline constexpr std::size_t max_ui_memory_name = 1024;

}  // namespace vorn::gui
