// The registration of the Explorer command in-process, below a key of the test's own that
// stands for the user's hive, so that what is there before is known: the values the table
// names, and nothing else, come and go; the classes key stays; two registrations never run at
// once; the shell hears of each change.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/base/owned.h"
#include "engine/base/text.h"
#include "registration.h"

using namespace vorn;
using namespace vorn::cli;

namespace {

using Values = std::map<std::wstring, std::wstring>;  // "key|name" → string data

// HKCU\Software\VORN-tests\hive-<pid>, removed with everything below it when the test ends.
class TestHive {
 public:
  TestHive() : path_(L"Software\\VORN-tests\\hive-" + std::to_wstring(GetCurrentProcessId())) {
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(),
                              nullptr),
              ERROR_SUCCESS);
  }
  ~TestHive() {
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN-tests");
  }
  HKEY get() const { return key_.get(); }

  void set(const std::wstring& key, const wchar_t* name, const std::wstring& data) const {
    RegKey made;
    ASSERT_EQ(RegCreateKeyExW(key_.get(), key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, made.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(made.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  bool has_key(const std::wstring& key) const {
    RegKey opened;
    return RegOpenKeyExW(key_.get(), key.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS;
  }
  // Every string value below the hive, and every key that holds nothing as "key|".
  Values everything() const {
    Values out;
    collect(L"", out);
    return out;
  }

 private:
  void collect(const std::wstring& path, Values& out) const {
    RegKey key;
    if (RegOpenKeyExW(key_.get(), path.empty() ? nullptr : path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
      return;
    bool any_value = false;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD name_length = 256;
      wchar_t data[1024] = {};
      DWORD data_size = sizeof data - sizeof(wchar_t);
      DWORD type = 0;
      if (RegEnumValueW(key.get(), i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size) !=
          ERROR_SUCCESS)
        break;
      out[path + L"|" + name] = type == REG_SZ ? data : L"(not a string)";
      any_value = true;
    }
    DWORD i = 0;
    for (;; ++i) {
      wchar_t name[256];
      DWORD length = 256;
      if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      collect(path.empty() ? name : path + L"\\" + name, out);
    }
    if (!any_value && i == 0 && !path.empty()) out[path + L"|"] = L"(key)";
  }

  std::wstring path_;
  RegKey key_;
};

const std::wstring clsid_key = std::wstring(L"Software\\Classes\\CLSID\\") + command_class;

Values registered(const std::wstring& library, const std::wstring& title) {
  Values out{{clsid_key + L"|", L"VORN"},
             {clsid_key + L"\\InprocServer32|", library},
             {clsid_key + L"\\InprocServer32|ThreadingModel", L"Apartment"}};
  for (const wchar_t* parent : {L"*", L"Directory"}) {
    const std::wstring verb = std::wstring(L"Software\\Classes\\") + parent + L"\\shell\\" + verb_name;
    out[verb + L"|ExplorerCommandHandler"] = command_class;
    out[verb + L"|MUIVerb"] = title;
    out[verb + L"|MultiSelectModel"] = L"Player";
    out[verb + L"|NeverDefault"] = L"";
  }
  return out;
}

}  // namespace

TEST(Registration, WritesTheTablesValuesAndRemovesExactlyThoseAgain) {
  TestHive hive;
  // What the user had before: a verb of another program, and a value of the folders' class.
  hive.set(L"Software\\Classes\\*\\shell\\other", L"MUIVerb", L"Other");
  hive.set(L"Software\\Classes\\Directory", L"FriendlyTypeName", L"Folder");
  const Values before = hive.everything();

  const std::wstring library = L"C:\\Program Files\\VORN\\vorn_shell.dll";
  for (int time = 0; time < 2; ++time) ASSERT_TRUE(register_shell(library, L"Удалить с помощью VORN", hive.get()));
  Values expected = before;
  for (const auto& [where, data] : registered(library, L"Удалить с помощью VORN")) expected[where] = data;
  EXPECT_EQ(hive.everything(), expected);

  // A value that something else put into a key of ours is not ours to remove, nor its key.
  hive.set(std::wstring(L"Software\\Classes\\Directory\\shell\\") + verb_name, L"Icon", L"other.ico");
  for (int time = 0; time < 2; ++time) ASSERT_TRUE(unregister_shell(hive.get()));
  Values left = before;
  left[std::wstring(L"Software\\Classes\\Directory\\shell\\") + verb_name + L"|Icon"] = L"other.ico";
  EXPECT_EQ(hive.everything(), left);
}

TEST(Registration, UnregisteringLeavesTheClassesKeyEvenWhenEmpty) {
  TestHive hive;
  ASSERT_TRUE(register_shell(L"C:\\VORN\\vorn_shell.dll", L"Delete with VORN", hive.get()));
  ASSERT_TRUE(unregister_shell(hive.get()));
  EXPECT_TRUE(hive.has_key(L"Software\\Classes"));
  EXPECT_EQ(hive.everything(), (Values{{L"Software\\Classes|", L"(key)"}}));
}

TEST(Registration, WaitsWhileAnotherCopyHoldsTheRegistrationMutex) {
  TestHive hive;
  auto held = NamedMutexLock::acquire(registration_mutex, 0);
  ASSERT_TRUE(held);
  std::expected<void, std::uint32_t> done = std::unexpected(0u);
  std::thread other([&] { done = register_shell(L"C:\\VORN\\vorn_shell.dll", L"Delete with VORN", hive.get()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(hive.has_key(clsid_key)) << "written while another copy held the mutex";
  held.reset();
  other.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(hive.has_key(clsid_key));
  ASSERT_TRUE(unregister_shell(hive.get()));
}

// Wine's shell takes SHChangeNotifyRegister but tells no window of association changes, so the
// call is counted where the registration makes it.
TEST(Registration, TellsTheShellThatAssociationsChangedAfterEachChange) {
  TestHive hive;
  static int told = 0;
  told = 0;
  const RegistrationShell real = registration_shell();
  registration_shell().associations_changed = [] { ++told; };
  ASSERT_TRUE(register_shell(L"C:\\VORN\\vorn_shell.dll", L"Delete with VORN", hive.get()));
  EXPECT_EQ(told, 1) << "after registering";
  ASSERT_TRUE(unregister_shell(hive.get()));
  EXPECT_EQ(told, 2) << "after unregistering";
  registration_shell() = real;
}
