#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <shlobj.h>

#include "shell/drop_target.h"
#include "shell/native.h"
#include "shell/storage.h"

using namespace vorn;
using namespace vorn::gui;

namespace {

std::filesystem::path scratch(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / "vorn-tests" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace

TEST(Storage, ValuesSurviveAFlushAndAReload) {
  const auto file = scratch("storage-round-trip") / "nested" / "data" / "app.json";
  {
    Storage storage(file);
    EXPECT_FALSE(storage.get("normal_window_size"));
    storage.set("normal_window_size", "(575.0,900.0)");
    storage.set("window_maximized", "false");
    storage.set("text", "Папка \"quoted\" \\ back");
    ASSERT_TRUE(storage.flush());
  }
  Storage again(file);
  EXPECT_EQ(again.get("normal_window_size"), std::optional<Text>("(575.0,900.0)"));
  EXPECT_EQ(again.get("window_maximized"), std::optional<Text>("false"));
  EXPECT_EQ(again.get("text"), std::optional<Text>("Папка \"quoted\" \\ back"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file) += ".tmp"));
}

TEST(Storage, ReplacesTheWholeFileAndWritesOnlyChanges) {
  const auto file = scratch("storage-replace") / "app.json";
  write(file, R"({"old":"1","keep":"2"})");
  Storage storage(file);
  storage.set("keep", "2");
  ASSERT_TRUE(storage.flush());
  // Nothing changed: the file is left exactly as it was.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"old":"1","keep":"2"})");
  in.close();
  storage.set("keep", "3");
  ASSERT_TRUE(storage.flush());
  Storage again(file);
  EXPECT_EQ(again.get("old"), std::optional<Text>("1"));
  EXPECT_EQ(again.get("keep"), std::optional<Text>("3"));
}

TEST(Storage, DamagedOrForeignContentReadsAsAbsent) {
  struct Case {
    const char* content;
    const char* key;
    std::optional<Text> value;
  };
  const Case cases[] = {
      {"", "a", std::nullopt},
      {"not json at all", "a", std::nullopt},
      {R"({"a":"1")", "a", std::nullopt},                  // cut short
      {R"(["a","1"])", "a", std::nullopt},                 // not an object
      {R"({"a":1,"b":"2"})", "a", std::nullopt},           // a number is no text value
      {R"({"a":1,"b":"2"})", "b", Text("2")},
      {R"({"a":{"x":"y"},"b":null})", "a", std::nullopt},
      {"\xff\xfe{\"a\":\"1\"}", "a", std::nullopt},
      {"{\"a\":\"\xc3\x28\"}", "a", std::nullopt},          // invalid UTF-8
  };
  const auto dir = scratch("storage-damaged");
  for (const auto& c : cases) {
    write(dir / "app.json", c.content);
    Storage storage(dir / "app.json");
    EXPECT_EQ(storage.get(c.key), c.value) << c.content;
  }
}

TEST(Storage, AFailedWriteKeepsTheValuesForTheNextTry) {
  const auto dir = scratch("storage-blocked");
  // A folder where the file should be: the move over it fails.
  std::filesystem::create_directories(dir / "app.json");
  Storage storage(dir / "app.json");
  storage.set("a", "1");
  EXPECT_FALSE(storage.flush());
  EXPECT_FALSE(std::filesystem::exists(dir / "app.json.tmp"));
  std::filesystem::remove(dir / "app.json");
  EXPECT_TRUE(storage.flush());
  EXPECT_EQ(Storage(dir / "app.json").get("a"), std::optional<Text>("1"));
}

TEST(Storage, TwoProcessesOnOneFileKeepEachOnesLastValues) {
  const auto file = scratch("storage-shared") / "app.json";
  write(file, R"j({"normal_window_size":"(575.0,900.0)","window_maximized":"false"})j");
  // A dialog opens first; its copy holds the main window's old state.
  Storage dialog(file);
  Storage main_window(file);
  main_window.set("normal_window_size", "(800.0,600.0)");
  main_window.set("window_maximized", "true");
  ASSERT_TRUE(main_window.flush());
  // The dialog's periodic saves, then the main window's save at exit with nothing new to say.
  dialog.set("imgui", "[Window][Debug##Default]\nPos=60,60\n");
  dialog.set("window", "(1,2,3,4)");
  ASSERT_TRUE(dialog.flush());
  dialog.set("imgui", "[Window][Debug##Default]\nPos=61,61\n");
  ASSERT_TRUE(dialog.flush());
  ASSERT_TRUE(main_window.flush());
  const Storage after(file);
  EXPECT_EQ(after.get("normal_window_size"), std::optional<Text>("(800.0,600.0)"));
  EXPECT_EQ(after.get("window_maximized"), std::optional<Text>("true"));
  EXPECT_EQ(after.get("imgui"), std::optional<Text>("[Window][Debug##Default]\nPos=61,61\n"));
  EXPECT_EQ(after.get("window"), std::optional<Text>("(1,2,3,4)"));

  // A writer that knows nothing of the main window's keys drops them; the main window's next
  // save puts them back although its own values did not change.
  write(file, R"({"imgui":"x","other":"kept"})");
  ASSERT_TRUE(main_window.flush());
  const Storage restored(file);
  EXPECT_EQ(restored.get("normal_window_size"), std::optional<Text>("(800.0,600.0)"));
  EXPECT_EQ(restored.get("window_maximized"), std::optional<Text>("true"));
  EXPECT_EQ(restored.get("imgui"), std::optional<Text>("x"));
  EXPECT_EQ(restored.get("other"), std::optional<Text>("kept"));
}

TEST(Storage, LivesUnderRoamingApplicationData) {
  const auto file = storage_file("VORN");
  ASSERT_TRUE(file);
  const auto text = file->wstring();
  EXPECT_TRUE(text.ends_with(L"\\AppData\\Roaming\\VORN\\data\\app.json")) << file->string();
}

TEST(WindowGeometry, TextFormRoundTripsAndRejectsOthers) {
  EXPECT_EQ(format_geometry({-8, 30, 679, 1062}), "(-8,30,679,1062)");
  const auto back = parse_geometry("(-8,30,679,1062)");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -8);
  EXPECT_EQ(back->height, 1062);
  for (const char* bad : {"", "(1,2,3)", "(1,2,3,4,5)", "1,2,3,4", "(1,2,3,x)", "(1, 2,3,4)", "(1,2,3,4"})
    EXPECT_FALSE(parse_geometry(bad)) << bad;
}

TEST(OpenGlVersion, MajorAndMinorFromTheVersionText) {
  using V = std::optional<std::pair<int, int>>;
  EXPECT_EQ(parse_gl_version("4.5 (Compatibility Profile) Mesa 22.3.6"), V(std::pair{4, 5}));
  EXPECT_EQ(parse_gl_version("2.1"), V(std::pair{2, 1}));
  EXPECT_EQ(parse_gl_version("1.1.0"), V(std::pair{1, 1}));
  EXPECT_EQ(parse_gl_version("OpenGL ES 3.2"), V());
  EXPECT_EQ(parse_gl_version("3"), V());
}

TEST(DroppedFiles, EveryPathOfTheHandleInItsOrder) {
  // A dropped-files handle as Explorer makes one: DROPFILES, then NUL-separated wide paths.
  const std::vector<std::wstring> paths{L"C:\\vorn-tests\\a b", L"C:\\vorn-tests\\Папка", L"\\\\?\\C:\\very\\long"};
  std::wstring list;
  for (const auto& p : paths) list += p + L'\0';
  list += L'\0';
  const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  ASSERT_NE(memory, nullptr);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  EXPECT_EQ(files_of_drop(static_cast<HDROP>(memory)), paths);
  GlobalFree(memory);
  EXPECT_TRUE(files_of_data(nullptr).empty());
}
