// Invoke end to end: real and listed selections go in, and the command lines that vorn.exe
// receives come out, read by the probe that stands in for vorn.exe beside the library.
#include "arguments.h"
#include "owned.h"
#include "shell_module.h"
#include "support/foreground_allowances.h"
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vorn::shell;
using namespace vorn::shell::testing;
using namespace std::chrono_literals;

namespace {

// The longest command line, terminating NUL included, that a single line may reach; the tests here
// rebuild this count from the selection.
constexpr std::size_t limit = 30'000;

std::string shortened(const std::wstring& text) {
  std::string shown;
  // Shows at most 60 units, with every non-ASCII unit as '?'. A 20,003-unit path prints its first
  // 60 units and then "... (20003 units)".
  for (const wchar_t unit : text.substr(0, 60)) shown += unit < 0x80 ? static_cast<char>(unit) : '?';
  if (text.size() > 60) shown += "... (" + std::to_string(text.size()) + " units)";
  return shown;
}

// Compares argument lists and names the first difference briefly: lines here run to tens of
// thousands of units.
::testing::AssertionResult same_arguments(const std::vector<std::wstring>& got, const std::vector<std::wstring>& wanted) {
  // Walks the common prefix first, so a mismatch names the first differing argument before the
  // counts are compared.
  for (std::size_t i = 0; i < std::min(got.size(), wanted.size()); ++i) {
    if (got[i] != wanted[i]) {
      return ::testing::AssertionFailure() << "argument " << i << " is " << shortened(got[i]) << ", expected "
                                           << shortened(wanted[i]);
    }
  }
  if (got.size() != wanted.size()) {
    return ::testing::AssertionFailure() << got.size() << " arguments, expected " << wanted.size();
  }
  return ::testing::AssertionSuccess();
}

// The same for several command lines, which may arrive in any order.
::testing::AssertionResult same_lines(std::vector<std::vector<std::wstring>> got,
                                      std::vector<std::vector<std::wstring>> wanted) {
  // The counts are checked first. Both sides are then sorted lexicographically, so lines that
  // arrived in any order pair up with their expected lines.
  if (got.size() != wanted.size()) {
    return ::testing::AssertionFailure() << got.size() << " command lines, expected " << wanted.size();
  }
  std::sort(got.begin(), got.end());
  std::sort(wanted.begin(), wanted.end());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index reported is the position in sorted order, not the order in which processes
    // started.
    if (auto same = same_arguments(got[i], wanted[i]); !same) return same << " (line " << i << " in sorted order)";
  }
  return ::testing::AssertionSuccess();
}

std::wstring read_utf16_file(const std::wstring& path) {
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // An unopenable file reads as an empty text, which then fails the caller's comparison.
  if (opened == INVALID_HANDLE_VALUE) return {};
  const KernelHandle file{opened};
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  std::wstring text(static_cast<std::size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
  DWORD read = 0;
  ReadFile(file.get(), text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr);
  // Trims to the units actually read; an odd trailing byte is dropped by the division.
  text.resize(read / sizeof(wchar_t));
  return text;
}

// A selection the test lists item by item, for what real shell items cannot carry: quotes
// and lengths no file system allows, and items that fail on the way.
class ListedSelection final : public IShellItemArray {
 public:
  // path gives an item reporting that path; item_fails makes GetItemAt fail; null_item succeeds
  // with a null item; no_file_system_path gives an item whose display name is refused.
  enum class Kind { path, item_fails, null_item, no_file_system_path };
  struct Entry {
    Kind kind;
    std::wstring path;
  };

  // With count_fails set, GetCount fails, so no entry can be reached.
  explicit ListedSelection(std::vector<Entry> entries, bool count_fails = false)
      : entries_(std::move(entries)), count_fails_(count_fails) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IShellItemArray) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IShellItemArray*>(this);
    return S_OK;
  }
  // The selection lives on the stack: the count is only tracked, and Release never deletes.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count_fails_) return E_FAIL;
    *count = static_cast<DWORD>(entries_.size());
    return S_OK;
  }
  // The out-pointer is cleared first, so both failure kinds hand back null. at() throws on an
  // index past the entries.
  HRESULT STDMETHODCALLTYPE GetItemAt(DWORD index, IShellItem** item) override {
    *item = nullptr;
    const Entry& entry = entries_.at(index);
    if (entry.kind == Kind::item_fails) return E_FAIL;
    // Any other kind gets a new heap Item holding one reference, which the caller owns; its
    // Release deletes it at zero.
    if (entry.kind == Kind::null_item) return S_OK;
    *item = new Item(entry);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems**) override { return E_NOTIMPL; }

 private:
  class Item final : public IShellItem {
   public:
    explicit Item(const Entry& entry) : entry_(entry) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (riid != IID_IUnknown && riid != IID_IShellItem) {
        *ppv = nullptr;
        return E_NOINTERFACE;
      }
      AddRef();
      *ppv = static_cast<IShellItem*>(this);
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG remaining = --count_;
      if (remaining == 0) delete this;
      return remaining;
    }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    // Only SIGDN_FILESYSPATH is answered. The path is copied with its NUL into task memory for the
    // caller to free; an empty path gives a one-unit text.
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override {
      *name = nullptr;
      if (form != SIGDN_FILESYSPATH || entry_.kind == Kind::no_file_system_path) return E_INVALIDARG;
      // For example, "C:\a" is 4 units, so 10 bytes hold it and its NUL.
      const std::size_t bytes = (entry_.path.size() + 1) * sizeof(wchar_t);
      *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
      if (*name == nullptr) return E_OUTOFMEMORY;
      std::copy_n(entry_.path.c_str(), entry_.path.size() + 1, *name);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

   private:
    // Each item keeps its own copy of its entry, so it stays valid after the selection's vector is
    // gone.
    Entry entry_;
    ULONG count_ = 1;
  };

  std::vector<Entry> entries_;
  bool count_fails_;
  ULONG count_ = 1;
};

using Kind = ListedSelection::Kind;

ListedSelection::Entry path_entry(std::wstring path) { return {Kind::path, std::move(path)}; }

class ShellInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.result()));
    ASSERT_TRUE(module.loaded());
    command = module.command();
    ASSERT_TRUE(command);
    // The probe writes into the probe folder named by VORN_PROBE_DIR. The variable is set in this
    // process, so started processes that inherit its environment see it.
    probe = make_folder(L"probe");
    items = make_folder(L"items");
    ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_PROBE_DIR", probe.c_str()));
    const std::wstring library = module_path(module.handle());
    // vorn.exe beside the library as it was actually loaded; this is the first argument every
    // expected line begins with.
    exe = library.substr(0, library.find_last_of(L'\\')) + L"\\vorn.exe";
  }

  // Short enough that the items' paths stay within MAX_PATH for the shell's parsing, and
  // still one folder per test.
  static std::wstring scratch_name() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Only the first 24 characters of the test name are used, so the scratch folder stays short.
    const std::string name = "shell-ext-" + test.substr(0, 24);
    return {name.begin(), name.end()};
  }

  // The plain paths of what they make below the scratch folder.
  std::wstring make_folder(const std::wstring& relative) const {
    scratch.make_dir(relative);
    return scratch.path(relative);
  }
  std::wstring make_file(const std::wstring& relative) const {
    scratch.make_file(relative);
    return scratch.path(relative);
  }

  // The command lines the probe has finished writing; one still being written has another name.
  std::vector<std::wstring> probe_files() const {
    std::vector<std::wstring> files;
    for (const auto& name : vorn::test::child_names(scratch.long_path(L"probe"))) {
      // Only names ending in .cmdline count, so a file the probe has not finished is neither read
      // nor deleted.
      if (name.ends_with(L".cmdline")) files.push_back(scratch.long_path(L"probe\\" + name));
    }
    return files;
  }

  std::vector<std::vector<std::wstring>> arguments_started(std::size_t expected) {
    std::vector<std::vector<std::wstring>> arguments;
    for (const auto& line : command_lines_started(expected)) arguments.push_back(arguments_of(line));
    return arguments;
  }

  // The command lines the probe received, sorted, once `expected` have come and no more
  // followed; the probe's files are then removed for the next step.
  std::vector<std::wstring> command_lines_started(std::size_t expected) {
    // Polls every 20 ms until `expected` files exist or 30 seconds pass. A timeout only stops the
    // wait; the caller's count check then reports the shortfall.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<std::wstring> files;
    for (;;) {
      files = probe_files();
      if (files.size() >= expected || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    // The extra 400 ms lets a line that should not come arrive and be counted, so a count above
    // `expected` can be seen.
    std::this_thread::sleep_for(400ms);
    files = probe_files();
    std::vector<std::wstring> lines;
    for (const auto& file : files) {
      lines.push_back(read_utf16_file(file));
      // Each file is deleted once read, so a later call in the same test sees only lines started
      // after this one.
      DeleteFileW(file.c_str());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // What vorn.exe must read from its command line for these paths.
  std::vector<std::wstring> expected_arguments(const std::vector<std::wstring>& paths) const {
    // For {"C:\x"} this gives {exe, "--from-shell", "--mode", "C:\x"}: each path follows its own
    // --mode.
    std::vector<std::wstring> arguments{exe, L"--from-shell"};
    for (const auto& path : paths) {
      arguments.push_back(L"--mode");
      arguments.push_back(path);
    }
    return arguments;
  }

  std::wstring quoted_exe() const { return L"\"" + exe + L"\""; }

  // Invokes a selection that must start nothing: a selection of one sentinel item follows, and
  // only its line may arrive.
  void expect_nothing_started_by(IShellItemArray* selection) {
    // Absence cannot be waited for. The sentinel's line marks the end, and a line from the first
    // call would raise the count above one or fail the argument comparison.
    EXPECT_EQ(command->Invoke(selection, nullptr), S_OK);
    ListedSelection sentinel({path_entry(L"C:\\sentinel")});
    EXPECT_EQ(command->Invoke(&sentinel, nullptr), S_OK);
    const auto lines = command_lines_started(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(same_arguments(arguments_of(lines[0]), expected_arguments({L"C:\\sentinel"})));
  }

  ComApartment apartment;
  ShellModule module;
  vorn::test::ScratchDir scratch{scratch_name()};
  ComPtr<IExplorerCommand> command;
  std::wstring probe;
  std::wstring items;
  std::wstring exe;
};

ComPtr<IShellItemArray> selection_of_one(const std::wstring& path) {
  ComPtr<IShellItem> item;
  ComPtr<IShellItemArray> selection;
  // An unparsable path yields a null selection, which callers assert against.
  if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item)))) {
    SHCreateShellItemArrayFromShellItem(item.Get(), IID_PPV_ARGS(&selection));
  }
  return selection;
}

struct IdListFreer {
  void operator()(ITEMIDLIST* list) const noexcept { CoTaskMemFree(list); }
};

ComPtr<IShellItemArray> selection_of(const std::vector<std::wstring>& paths) {
  // The ID lists stay owned by unique_ptrs until the function returns, including when a later path
  // fails to parse and null is returned.
  std::vector<std::unique_ptr<ITEMIDLIST, IdListFreer>> owned;
  std::vector<PCIDLIST_ABSOLUTE> lists;
  for (const auto& path : paths) {
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr))) return nullptr;
    owned.emplace_back(list);
    lists.push_back(list);
  }
  ComPtr<IShellItemArray> selection;
  // One array built from every list at once, keeping the order of `paths`.
  SHCreateShellItemArrayFromIDLists(static_cast<UINT>(lists.size()), lists.data(), &selection);
  return selection;
}

TEST_F(ShellInvoke, OneFileStartsOneProcessWithItsQuotedPath) {
  const std::wstring file = make_file(L"items\\report 2024.txt");
  const auto selection = selection_of_one(file);
  ASSERT_TRUE(selection);
  EXPECT_EQ(command->Invoke(selection.Get(), nullptr), S_OK);
  const auto lines = command_lines_started(1);
  ASSERT_EQ(lines.size(), 1u);
  // The whole line is compared literally: quoted exe, the switch, and the path quoted because of
  // its space.
  EXPECT_EQ(lines[0], quoted_exe() + L" --from-shell --mode \"" + file + L"\"");
}

// The user's choice gave Explorer the foreground: each started vorn.exe may take it, so that
// its question does not open behind Explorer's window. The probe names its file by its process.
TEST_F(ShellInvoke, EachStartedProgramMayTakeTheForeground) {
  // The test compares the process ids reported by allowed.pids() with the ids the probe names its
  // files by.
  const vorn::test::ForegroundAllowances allowed(module.handle());
  // Two paths of 20,003 units: each adds over 20,000 units to a line, so together they pass the
  // limit and must start two processes.
  ListedSelection selection({path_entry(L"C:\\" + std::wstring(20'000, L'a')), path_entry(L"C:\\" + std::wstring(20'000, L'b'))});
  EXPECT_EQ(command->Invoke(&selection, nullptr), S_OK);
  // Waits for both files without the settle delay and without deleting them, since their names are
  // needed below.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (probe_files().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::vector<DWORD> started;
  for (const auto& file : probe_files()) {
    const std::wstring name = file.substr(file.find_last_of(L'\\') + 1);
    // Each file name begins with the decimal process id; stoul reads the leading digits and stops
    // at ".cmdline".
    started.push_back(static_cast<DWORD>(std::stoul(name)));
  }
  std::sort(started.begin(), started.end());
  std::vector<DWORD> allowed_pids = allowed.pids();
  std::sort(allowed_pids.begin(), allowed_pids.end());
  EXPECT_EQ(started.size(), 2u) << "two command lines";
  EXPECT_EQ(allowed_pids, started);
}

TEST_F(ShellInvoke, DriveRootKeepsItsClosingQuote) {
  const auto selection = selection_of_one(L"C:\\");
  ASSERT_TRUE(selection);
  EXPECT_EQ(command->Invoke(selection.Get(), nullptr), S_OK);
  const auto lines = command_lines_started(1);
  ASSERT_EQ(lines.size(), 1u);
  // The drive root's backslash is doubled inside the quotes, so the closing quote is not read as
  // escaped.
  EXPECT_EQ(lines[0], quoted_exe() + L" --from-shell --mode \"C:\\\\\"");
  EXPECT_TRUE(same_arguments(arguments_of(lines[0]), expected_arguments({L"C:\\"})));
}

TEST_F(ShellInvoke, SeveralItemsShareOneLineInSelectionOrder) {
  // The files are listed out of alphabetical order, so one line with this exact order shows that
  // selection order is kept.
  const std::vector<std::wstring> paths{make_file(L"items\\b.txt"), make_folder(L"items\\a folder"),
                                        make_file(L"items\\a.txt")};
  const auto selection = selection_of(paths);
  ASSERT_TRUE(selection);
  EXPECT_EQ(command->Invoke(selection.Get(), nullptr), S_OK);
  const auto lines = command_lines_started(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(same_arguments(arguments_of(lines[0]), expected_arguments(paths)));
}

TEST_F(ShellInvoke, ALineOfExactlyTheLimitKeepsItsLastPathAndOneUnitMoreSplitsIt) {
  // Files whose command line, terminating NUL included, is exactly 30,000 units long.
  const std::size_t base = exe.size() + 2 + 13 + 1;
  // base counts the quoted exe (2 quotes), " --from-shell" (13 units) and the NUL (1); folder is
  // the items path plus its backslash.
  const std::size_t folder = items.size() + 1;
  const std::size_t per_path_overhead = folder + 2 + 8;  // folder, quotes, " --mode "
  const std::size_t longest_name = 180;
  const std::size_t room = limit - base;
  // The fewest files whose names stay within 180 units. With room 29,900 and overhead 100:
  // ceil(29,900 / 280) = 107 files sharing 19,200 name units.
  const std::size_t count = (room + per_path_overhead + longest_name - 1) / (per_path_overhead + longest_name);
  const std::size_t name_units = room - count * per_path_overhead;
  std::vector<std::wstring> paths;
  for (std::size_t i = 0; i < count; ++i) {
    std::wstring name = std::to_wstring(1000 + i) + L"-";
    // Names are split as evenly as possible: in that example 19,200 = 107 × 179 + 47, so the first
    // 47 names get 180 units and the other 60 get 179. The numeric prefix keeps every name
    // distinct.
    name.resize(name_units / count + (i < name_units % count ? 1 : 0), L'x');
    paths.push_back(make_file(L"items\\" + name));
  }
  auto selection = selection_of(paths);
  ASSERT_TRUE(selection);
  EXPECT_EQ(command->Invoke(selection.Get(), nullptr), S_OK);
  auto lines = command_lines_started(1);
  ASSERT_EQ(lines.size(), 1u);
  // The line's length plus its NUL must equal the limit exactly.
  EXPECT_EQ(lines[0].size() + 1, limit);
  EXPECT_TRUE(same_arguments(arguments_of(lines[0]), expected_arguments(paths)));

  // The same selection with its last file one unit longer.
  paths.back() = make_file(L"items\\" + paths.back().substr(folder) + L"y");
  // substr(folder) leaves only the last file's name; a new file with "y" appended replaces it in
  // the selection, while the old file stays on disk unselected.
  selection = selection_of(paths);
  ASSERT_TRUE(selection);
  EXPECT_EQ(command->Invoke(selection.Get(), nullptr), S_OK);
  const std::vector<std::wstring> all_but_last(paths.begin(), paths.end() - 1);
  // One unit over the limit moves the last path into a second line of its own; the first line
  // keeps all the others.
  EXPECT_TRUE(same_lines(arguments_started(2), {expected_arguments(all_but_last), expected_arguments({paths.back()})}));
}

TEST_F(ShellInvoke, ItemsWithoutAFileSystemPathStartNothing) {
  PIDLIST_ABSOLUTE computer = nullptr;
  // The Computer folder is a real shell item without a file system path.
  ASSERT_EQ(SHGetKnownFolderIDList(FOLDERID_ComputerFolder, 0, nullptr, &computer), S_OK);
  const std::unique_ptr<ITEMIDLIST, IdListFreer> owned{computer};
  ComPtr<IShellItemArray> selection;
  PCIDLIST_ABSOLUTE lists[] = {computer};
  ASSERT_EQ(SHCreateShellItemArrayFromIDLists(1, lists, &selection), S_OK);
  expect_nothing_started_by(selection.Get());
}

TEST_F(ShellInvoke, NoSelectionOrAnUnreadableOneStartsNothing) {
  // Three cases: no selection, a selection whose count fails, and one in which every entry fails
  // in one of the four ways, the empty path included.
  expect_nothing_started_by(nullptr);
  ListedSelection uncountable({path_entry(L"C:\\a")}, true);
  expect_nothing_started_by(&uncountable);
  ListedSelection all_failing({{Kind::item_fails, L""},
                               {Kind::null_item, L""},
                               {Kind::no_file_system_path, L""},
                               path_entry(L"")});
  expect_nothing_started_by(&all_failing);
}

TEST_F(ShellInvoke, ItemsThatFailAreSkippedAndQuotesAreEscaped) {
  // Two backslashes before a quote: five backslashes and the quote on the line.
  const std::wstring odd = L"C:\\odd\\a\\\\\"b";
  // Failing, null, pathless and empty entries sit between two good ones, which must still share
  // one line in order.
  ListedSelection selection({path_entry(L"C:\\first"),
                             {Kind::item_fails, L""},
                             {Kind::null_item, L""},
                             {Kind::no_file_system_path, L""},
                             path_entry(L""),
                             path_entry(odd)});
  EXPECT_EQ(command->Invoke(&selection, nullptr), S_OK);
  const auto lines = command_lines_started(1);
  ASSERT_EQ(lines.size(), 1u);
  // Each of the two backslashes before the quote is doubled, then the quote gets one more: five
  // backslashes and the quote.
  EXPECT_EQ(lines[0], quoted_exe() + L" --from-shell --mode \"C:\\first\" --mode \"C:\\odd\\a\\\\\\\\\\\"b\"");
  EXPECT_TRUE(same_arguments(arguments_of(lines[0]), expected_arguments({L"C:\\first", odd})));
}

TEST_F(ShellInvoke, APathLongerThanTheLimitGoesAloneBetweenTheOthers) {
  // 31,000 units pass the limit alone but stay under the 32,767-unit ceiling, so the path is still
  // started, on its own line.
  const std::wstring overlong = L"C:\\" + std::wstring(31'000, L'L');
  const std::vector<std::wstring> paths{L"C:\\before", overlong, L"C:\\after 1", L"C:\\after 2"};
  std::vector<ListedSelection::Entry> entries;
  for (const auto& path : paths) entries.push_back(path_entry(path));
  ListedSelection selection(entries);
  EXPECT_EQ(command->Invoke(&selection, nullptr), S_OK);
  // Three lines: the path before it, the overlong path alone, and the two paths after it together.
  EXPECT_TRUE(same_lines(arguments_started(3), {expected_arguments({paths[0]}), expected_arguments({overlong}),
                                                 expected_arguments({paths[2], paths[3]})}));
}

TEST_F(ShellInvoke, ALineWindowsCannotStartIsNotStartedAndTheNextStillStarts) {
  // Beyond the 32,767 units a command line can have at all: Windows would refuse the line,
  // Wine would start it cut; it is never started.
  const std::wstring impossible = L"C:\\" + std::wstring(33'000, L'I');
  // The impossible path is skipped; the paths on either side still start, each on its own line,
  // because a line ends before the overlong path.
  ListedSelection selection({path_entry(L"C:\\before"), path_entry(impossible), path_entry(L"C:\\after")});
  EXPECT_EQ(command->Invoke(&selection, nullptr), S_OK);
  EXPECT_TRUE(same_lines(arguments_started(2), {expected_arguments({L"C:\\before"}), expected_arguments({L"C:\\after"})}));
}

}  // namespace
