// The texts of a scan's issues and of a removal report as a person reads them: the line of
// each target with its method and counts, one per failure and note, one per refused target,
// and the closing notice. The GUI's log and the command-line program's console show the same
// lines.
#pragma once

#include <vector>

#include "engine/base/records.h"

namespace vorn {

// The word of one issue that a scan found, in the language of this moment.
Text issue_word(const Issue& issue);
Text method_word(RemovalMethod method);
Text note_text(const RemoveNote& note);

// The line of one result: its path, method, files, folders and size; a preview's line begins
// with the preview mark, so that it never reads as what happened.
Text result_line(const TargetReport& result);
// "preview: ", in the language of this moment.
Text preview_mark();
// A code as Windows' own tools write it: below 0x10000 in decimal (5, 1314), an HRESULT or an
// own code in hex (0x80004001, 0xE0A50001).
Text code_text(std::uint32_t code);
// "  path [code]: message".
Text failure_line(const RemoveFailure& failure);
Text refused_line(const RefusedTarget& refused);

// Per result its line, one line per failure and one per note; then one line per refused target.
std::vector<Text> report_log_lines(const RemovalReport& report);

// "Cancelled", or the heading with the handled and failed counts.
Text report_notice(const RemovalReport& report);

// The display paths of results that failed with access denied or a missing privilege.
std::vector<OsPath> elevation_paths(const RemovalReport& report);
// The display paths of results that the Recycle Bin refused.
std::vector<OsPath> bin_refused_paths(const RemovalReport& report);

}  // namespace vorn
