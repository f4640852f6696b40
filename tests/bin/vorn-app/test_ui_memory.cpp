// ImGui's saved widget memory as the shell hands it to ImGui's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "shell/toolkit.h"
#include "shell/ui_memory.h"

using namespace vorn;
using namespace vorn::gui;

namespace {

// ImGui's reader and writer on the text, in a context of their own: what the reader took, as
// the writer gives it back.
Text through_imgui(std::string_view memory) {
  // The text is read into the context in a scope of its own, before one pass with no input, an 800
  // by 600 display, a 1/60 s step and nothing drawn. The writer then gives back what that context
  // holds.
  Toolkit toolkit;
  {
    ContextScope scope(toolkit);
    if (!memory.empty()) ImGui::LoadIniSettingsFromMemory(memory.data(), memory.size());
  }
  std::deque<InputEvent> no_input;
  toolkit.run_pass(ImVec2(800, 600), no_input, 1.0f / 60.0f, [] {});
  ContextScope scope(toolkit);
  std::size_t size = 0;
  // ImGui returns its own buffer with its length, so the text is built from both while the context
  // is still current.
  const char* saved = ImGui::SaveIniSettingsToMemory(&size);
  return Text(saved, size);
}

// The lines of each section, under its header.
std::vector<Text> section_lines(std::string_view memory) {
  std::vector<Text> lines;
  Text header;
  while (!memory.empty()) {
    // find gives npos for a last line with no newline, and min clamps it to the size so that line
    // is taken whole.
    const auto end = std::min(memory.find('\n'), memory.size());
    const std::string_view line = memory.substr(0, end);
    // end + 1 skips the newline. The clamp empties the view after the last line rather than
    // running past it.
    memory.remove_prefix(std::min(end + 1, memory.size()));
    // Each nonblank line is kept as "header line", such as "[Window][w] Pos=1,1", so equal lines
    // in different sections stay distinct.
    if (line.starts_with('['))
      header = Text(line);
    else if (!line.empty())
      lines.push_back(header + " " + Text(line));
  }
  return lines;
}

Text repeated(std::string_view piece, std::size_t times) {
  Text out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// Each case gives the text as saved and exactly what safe_ui_memory keeps. Each kept section ends
// with a blank line, as ImGui writes it.
TEST(UiMemory, KeepsOnlyWhatTheReaderStoresExactly) {
  struct Case {
    const char* what;
    Text saved;
    Text kept;
  };
  const Text debug_window = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n";
  // Worked limits: positions 32767 and -32768 stay while 32768 and -32769 go. A 64-column table
  // drops Column 64, since columns run from 0 to 63. A header "[Window]" with no name drops the
  // lines under it.
  const Case cases[] = {
      {"what the dialog writes", debug_window, debug_window},
      {"a column count that sizes a buffer of gigabytes", "[Table][0x00000001,2147483647]\n", ""},
      {"a column count above ImGui's limit", "[Table][0x00000001,65]\nColumn 0 Width=10\n", ""},
      {"no columns", "[Table][0x00000001,0]\n", ""},
      {"a negative column count", "[Table][0x00000001,-3]\nColumn 0 Width=10\n", ""},
      {"a table at the limit keeps the columns it has",
       "[Table][0x0000ABCD,64]\nRefScale=13\nColumn 64 Width=10\nColumn 63  UserID=00C0FFEE Width=10 Visible=1 Order=63 Sort=0^\n",
       "[Table][0x0000ABCD,64]\nRefScale=13\nColumn 63 UserID=0x00C0FFEE Width=10 Visible=1 Order=63 Sort=0^\n\n"},
      {"column values outside the table",
       "[Table][0x00000002,2]\nColumn 0 Order=2\nColumn 0 Sort=5v\nColumn 1 Visible=2\nColumn 1 Weight=nan\nColumn 1 Weight=0.5\n",
       "[Table][0x00000002,2]\nColumn 1 Weight=0.5\n\n"},
      {"a reference scale that is no number", "[Table][0x00000003,1]\nRefScale=inf\nRefScale=-1\nRefScale=0\n",
       "[Table][0x00000003,1]\n\n"},
      {"positions and sizes beyond 16 bits",
       "[Window][w]\nPos=32768,0\nPos=-32769,5\nSize=99999999999,1\nSize=0,10\nSize=-5,-5\nPos=-32768,32767\nSize=32767,32767\n",
       "[Window][w]\nPos=-32768,32767\nSize=32767,32767\n\n"},
      {"numbers in forms ImGui never writes", "[Window][w]\nPos=0x10,0\nPos=1,2junk\nPos= 1,2\nCollapsed=2\nCollapsed=1\n",
       "[Window][w]\nCollapsed=1\n\n"},
      {"100,000 brackets", Text(100'000, '['), ""},
      {"a header without a name leaves its lines to nobody",
       "[Window][a]\nPos=1,1\n[Window]\nSize=5,5\n[Window][b]]\nSize=6,6\n",
       "[Window][a]\nPos=1,1\n\n[Window][b]]\nSize=6,6\n\n"},
      {"sections this program never writes", "; comment\n[Docking][Data]\nPos=1,1\n[Window][\x01]\nPos=1,1\n", ""},
      {"a section named again starts over", "[Window][a]\nPos=1,1\nSize=9,9\n[Window][b]\n[Window][a]\nPos=2,2\n",
       "[Window][a]\nPos=2,2\n\n[Window][b]\n\n"},
      {"carriage returns end lines too", "[Window][a]\r\nPos=3,4\rSize=5,6", "[Window][a]\nPos=3,4\nSize=5,6\n\n"},
      {"every column hidden leaves ImGui no column to lay the table out from",
       "[Table][0x00000004,2]\nColumn 0 Visible=0\nColumn 1 Width=10 Visible=0\n", ""},
      {"a hidden first column leaves none visible in a table drawn with one column",
       "[Table][0x00000004,2]\nColumn 0 Visible=0\nColumn 1 Visible=1\n", ""},
      {"a later line of the first column hides it too",
       "[Table][0x00000004,2]\nColumn 0 Visible=1 Width=4\nColumn 0 Visible=0\n", ""},
      {"a hidden column after a visible first one stays",
       "[Table][0x00000004,2]\nColumn 0 Visible=1\nColumn 1 Visible=0\n",
       "[Table][0x00000004,2]\nColumn 0 Visible=1\nColumn 1 Visible=0\n\n"},
      {"an order on only some columns is dropped from all",
       "[Table][0x00000005,3]\nColumn 0 Width=5 Order=1\nColumn 1 Width=6 Order=0\nColumn 2 Width=7\n",
       "[Table][0x00000005,3]\nColumn 0 Width=5\nColumn 1 Width=6\nColumn 2 Width=7\n\n"},
      {"an order on every listed column stays",
       "[Table][0x00000005,2]\nColumn 0 Order=1\nColumn 1 Order=0\n",
       "[Table][0x00000005,2]\nColumn 0 Order=1\nColumn 1 Order=0\n\n"},
      {"a name longer than any window's", "[Window][" + Text(max_ui_memory_name + 1, 'n') + "]\nPos=1,1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Text kept = safe_ui_memory(c.saved);
    EXPECT_EQ(kept, c.kept);
    // ImGui reads every value kept as it stands: its writer gives each back unchanged.
    const auto read_back = section_lines(safe_ui_memory(through_imgui(kept)));
    for (const auto& line : section_lines(kept))
      EXPECT_NE(std::find(read_back.begin(), read_back.end(), line), read_back.end()) << line;
  }
}

// Windows that ImGui itself saves after one pass must come back byte for byte. These include a far
// and a negative position, a non-ASCII label with a ### id, and a collapsed window.
TEST(UiMemory, ImGuisOwnMemoryPassesUnchanged) {
  Toolkit toolkit;
  std::deque<InputEvent> no_input;
  toolkit.run_pass(ImVec2(800, 600), no_input, 1.0f / 60.0f, [] {
    ImGui::SetNextWindowPos(ImVec2(-40, 2000));
    ImGui::SetNextWindowSize(ImVec2(321, 123));
    ImGui::Begin("Папка###saved-window");
    ImGui::End();
    ImGui::SetNextWindowCollapsed(true);
    ImGui::Begin("collapsed");
    ImGui::End();
  });
  ContextScope scope(toolkit);
  std::size_t size = 0;
  const char* saved = ImGui::SaveIniSettingsToMemory(&size);
  const Text memory(saved, size);
  // ImGui names the section from the ### part of the label on, so the Cyrillic text is not in the
  // header.
  ASSERT_NE(memory.find("[Window][###saved-window]\nPos=-40,2000\nSize=321,123"), Text::npos) << memory;
  EXPECT_EQ(safe_ui_memory(memory), memory);
}

TEST(UiMemory, AFileFullOfSectionsKeepsABoundedNumberQuickly) {
  // About 16 MiB of distinct windows: ImGui's reader searches all earlier sections for each.
  const Text saved = [] {
    Text out;
    // Windows w0, w1 and so on are added until the text is within 64 bytes of 16 MiB.
    for (int i = 0; out.size() < (16u << 20) - 64; ++i) out += format("[Window][w{}]\nPos=1,1\n", i);
    return out;
  }();
  const auto start = std::chrono::steady_clock::now();
  const Text kept = safe_ui_memory(saved);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // What is kept equals what is kept from the text before section number max_ui_memory_sections,
  // so sections past that count add nothing.
  EXPECT_EQ(kept, safe_ui_memory(saved.substr(0, saved.find(format("[Window][w{}]", max_ui_memory_sections)))));
  // 100,000 copies of one section leave one section, ending with a blank line.
  EXPECT_EQ(safe_ui_memory(repeated("[Window][same]\nPos=1,1\n", 100'000)), "[Window][same]\nPos=1,1\n\n");
}
