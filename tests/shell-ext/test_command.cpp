// What the command tells Explorer about itself: title, icon, tool tip, canonical name, state,
// flags, sub-commands and site, and how it hands out texts.
#include "owned.h"
#include "shell_module.h"
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdlib>
#include <string_view>

using namespace vorn::shell;
using namespace vorn::shell::testing;

namespace {

constexpr std::wstring_view russian_title = L"Удалить с помощью VORN";
constexpr std::wstring_view english_title = L"Delete with VORN";
// A pointer value placed in an out-pointer before a call that must fail, so the test can see the
// call left it unchanged; it is only compared, never dereferenced.
LPWSTR const untouched_text = reinterpret_cast<LPWSTR>(0x5EED);

// Hands the text the command returned to CoTaskString before copying it out, and turns a null
// pointer into an empty string so the comparisons still run.
std::wstring take(LPWSTR text) {
  const CoTaskString owned{text};
  return owned ? std::wstring{owned.get()} : std::wstring{};
}

// Everything before the last backslash: C:\dir\vorn_shell.dll gives C:\dir. With no backslash,
// find_last_of answers npos and substr returns the whole path.
std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

class ExplorerCommand : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the test before its body. Members are built in declaration order, so
  // COM is initialised before the module loads; they are destroyed in reverse, so the command is
  // released first.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.result()));
    ASSERT_TRUE(module.loaded());
    command = module.command();
    ASSERT_TRUE(command);
  }

  ComApartment apartment;
  ShellModule module;
  ComPtr<IExplorerCommand> command;
};

// Run twice by ctest: in the machine's locale, and under LC_ALL=ru_RU.UTF-8 with
// VORN_TEST_UI_LANGUAGE=ru, where Wine reports a Russian user interface language.
TEST(ExplorerCommandTitle, FollowsTheUserInterfaceLanguage) {
  // A plain TEST with its own apartment and module, kept apart from the fixture so it can carry
  // the language-specific check and report.
  ComApartment apartment;
  ShellModule module;
  const auto command = module.command();
  ASSERT_TRUE(command);
  const LANGID language = GetUserDefaultUILanguage();
  // The language is recorded in the test report, so a run shows which of the two expected titles
  // it checked.
  RecordProperty("user_interface_language", language);
  // In the Russian run the environment must really have reached the user interface language,
  // otherwise an English title would pass for the wrong reason.
  if (const char* wanted = std::getenv("VORN_TEST_UI_LANGUAGE"); wanted && std::string_view{wanted} == "ru") {
    ASSERT_EQ(PRIMARYLANGID(language), LANG_RUSSIAN) << "the locale did not reach the user interface language";
  }
  LPWSTR title = nullptr;
  ASSERT_EQ(command->GetTitle(nullptr, &title), S_OK);
  // The expected title follows from the language this process reports, so the same test passes in
  // both runs.
  EXPECT_EQ(take(title), PRIMARYLANGID(language) == LANG_RUSSIAN ? russian_title : english_title);
  LPWSTR tip = nullptr;
  ASSERT_EQ(command->GetToolTip(nullptr, &tip), S_OK);
  // The tool tip is the same English text in both runs.
  EXPECT_EQ(take(tip), L"Remove with VORN");
}

TEST_F(ExplorerCommand, IconIsVornExeBesideTheLibrary) {
  LPWSTR icon = nullptr;
  ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
  // The expected location is vorn.exe in the folder the library was actually loaded from, followed
  // by ",-1".
  EXPECT_EQ(take(icon), folder_of(module_path(module.handle())) + L"\\vorn.exe,-1");
}

TEST(ExplorerCommandIcon, IsFoundForALibraryInAFolderFarBeyondMaxPath) {
  ComApartment apartment;
  const vorn::test::ScratchDir scratch(L"shell-ext-long-module");
  std::wstring deep;
  // Five folder names of 220 units each, 'a' to 'e', joined by four backslashes: 1,104 units below
  // the scratch folder before the file name is added.
  for (int level = 0; level < 5; ++level) deep += (level ? L"\\" : L"") + std::wstring(220, L'a' + level);
  scratch.make_dir(deep);
  // The library's path in the form the scratch folder gives for long paths, used for both the copy
  // and LoadLibraryW.
  const std::wstring library = scratch.long_path(deep + L"\\vorn_shell.dll");
  ASSERT_TRUE(CopyFileW((vorn::test::program_folder() + L"\\vorn_shell.dll").c_str(), library.c_str(), FALSE))
      << GetLastError();
  {
    ShellModule module(library);
    ASSERT_TRUE(module.loaded()) << "LoadLibraryW failed: " << GetLastError();
    const std::wstring loaded_as = module_path(module.handle());
    // Above 1,040 units the name fits in none of the first three buffers (260, 520, 1,040), so
    // module_path must keep growing its buffer.
    ASSERT_GT(loaded_as.size(), 1'040u) << "the path must need the buffer doubled at least twice";
    const auto command = module.command();
    ASSERT_TRUE(command);
    LPWSTR icon = nullptr;
    ASSERT_EQ(command->GetIcon(nullptr, &icon), S_OK);
    EXPECT_EQ(take(icon), folder_of(loaded_as) + L"\\vorn.exe,-1");
  }
}

TEST_F(ExplorerCommand, IsAlwaysEnabledWithoutFlagsOrSubCommands) {
  GUID name{};
  // The canonical name is compared field by field against a fixed GUID.
  ASSERT_EQ(command->GetCanonicalName(&name), S_OK);
  // {8E5B2C41-6D3A-4F17-2C77-9E4B6D1AC031}
  const GUID expected = {0x8E5B2C41, 0x6D3A, 0x4F17, {0x2C, 0x77, 0x9E, 0x4B, 0x6D, 0x1A, 0xC0, 0x31}};
  EXPECT_EQ(name, expected);

  ComPtr<IShellItem> folder;
  // A real one-item selection of the drive root, to be tried beside a null selection.
  ASSERT_EQ(SHCreateItemFromParsingName(L"C:\\", nullptr, IID_PPV_ARGS(&folder)), S_OK);
  ComPtr<IShellItemArray> selection;
  ASSERT_EQ(SHCreateShellItemArrayFromShellItem(folder.Get(), IID_PPV_ARGS(&selection)), S_OK);
  // Four calls in all: null and one-item selections, each with slow_ok FALSE and TRUE, and each
  // must answer enabled.
  for (IShellItemArray* items : {static_cast<IShellItemArray*>(nullptr), selection.Get()}) {
    for (const BOOL slow_ok : {FALSE, TRUE}) {
      // The out values start at something other than the expected answer, so a method that returns
      // S_OK without writing is caught.
      EXPCMDSTATE state = ECS_DISABLED;
      EXPECT_EQ(command->GetState(items, slow_ok, &state), S_OK);
      EXPECT_EQ(state, ECS_ENABLED);
    }
  }
  EXPCMDFLAGS flags = ECF_HASSUBCOMMANDS;
  EXPECT_EQ(command->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, ECF_DEFAULT);

  // Starts at the sentinel value so the test can show that E_NOTIMPL leaves the out-pointer as it
  // was.
  IEnumExplorerCommand* sub_commands = reinterpret_cast<IEnumExplorerCommand*>(0x5EED);
  EXPECT_EQ(command->EnumSubCommands(&sub_commands), E_NOTIMPL);
  EXPECT_EQ(sub_commands, reinterpret_cast<IEnumExplorerCommand*>(0x5EED));
}

// A site that counts the references taken on it.
class CountingSite final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = this;
    return S_OK;
  }
  // The count starts at 1 for the stack owner and Release never deletes, so a count of 1 after
  // SetSite means the command holds no reference it took.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
  ULONG count = 1;
};

TEST_F(ExplorerCommand, SiteIsNeitherKeptNorHeld) {
  ComPtr<IObjectWithSite> with_site;
  ASSERT_EQ(command.As(&with_site), S_OK);
  CountingSite site;
  EXPECT_EQ(with_site->SetSite(&site), S_OK);
  // SetSite answers S_OK yet the count is unchanged: the site is not kept.
  EXPECT_EQ(site.count, 1u);
  void* got = reinterpret_cast<void*>(0x5EED);
  // GetSite is not implemented and must not write its out-pointer.
  EXPECT_EQ(with_site->GetSite(IID_IUnknown, &got), E_NOTIMPL);
  EXPECT_EQ(got, reinterpret_cast<void*>(0x5EED));
  EXPECT_EQ(with_site->SetSite(nullptr), S_OK);
  // Clearing the site releases nothing either, since nothing was taken.
  EXPECT_EQ(site.count, 1u);
}

TEST_F(ExplorerCommand, NullOutPointersAreRefused) {
  EXPECT_EQ(command->GetTitle(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(command->GetIcon(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(command->GetToolTip(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(command->GetCanonicalName(nullptr), E_POINTER);
  EXPECT_EQ(command->GetState(nullptr, FALSE, nullptr), E_POINTER);
  EXPECT_EQ(command->GetFlags(nullptr), E_POINTER);
}

// Makes CoTaskMemAlloc fail while armed, through the system's own allocation spy.
class FailingAllocations final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IMallocSpy) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IMallocSpy*>(this);
    return S_OK;
  }
  // Constant counts: the spy lives on the stack and is revoked before the test ends, so
  // registration must not control its lifetime.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Answering zero while armed makes the allocation fail; disarmed, the requested size passes
  // through unchanged.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return armed ? 0 : size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override { return request; }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  // Reallocations, frees and the other hooks pass everything through unchanged; only plain
  // allocations are made to fail.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request, BOOL) override {
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  bool armed = false;
};

TEST_F(ExplorerCommand, TextsThatCannotBeAllocatedLeaveTheOutPointerAlone) {
  FailingAllocations spy;
  // Only EXPECTs follow inside the loop, so the revoke at the end is always reached once
  // registration succeeded.
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  using TextMethod = HRESULT (STDMETHODCALLTYPE IExplorerCommand::*)(IShellItemArray*, LPWSTR*);
  struct Case {
    const char* name;
    TextMethod method;
  };
  const Case cases[] = {
      {"title", &IExplorerCommand::GetTitle},
      {"icon", &IExplorerCommand::GetIcon},
      {"tool tip", &IExplorerCommand::GetToolTip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LPWSTR text = untouched_text;
    // Armed only around the one call, so the test's own allocations, such as SCOPED_TRACE's, are
    // not affected.
    spy.armed = true;
    const HRESULT failed = (command.Get()->*c.method)(nullptr, &text);
    spy.armed = false;
    EXPECT_EQ(failed, E_OUTOFMEMORY);
    EXPECT_EQ(text, untouched_text);
    // And with memory again, the same call succeeds.
    text = nullptr;
    // Disarmed, the same call must succeed with a non-empty text, showing the failure came from
    // the allocation alone.
    EXPECT_EQ((command.Get()->*c.method)(nullptr, &text), S_OK);
    EXPECT_FALSE(take(text).empty());
  }
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
}

}  // namespace
