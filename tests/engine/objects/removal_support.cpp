/*
 * Shared helpers for the removal tests. A global gtest environment takes the pending-list lock
 * before the first test runs. ScriptedHolders swaps restart_manager_api for four functions that
 * report a scripted list of locking processes. PendingRenamesSetAside moves the registry's pending
 * rename value aside for the length of a test and puts it back afterwards, and
 * restart_as_at_next_start runs wineboot -r.
 */
#include "engine/objects/removal_support.h"

#include <algorithm>
#include <memory>

#include "support/pending_lock_double.h"

namespace vorn::test {

namespace {

// Installed before the first test of every program that shares these helpers.
class PendingLockAsWineCan final : public testing::Environment {
 public:
  void SetUp() override { hold_pending_list_lock_as_wine_can(); }
};
// Registered during static initialisation; gtest takes ownership of the environment.
[[maybe_unused]] testing::Environment* const pending_lock_as_wine_can =
    testing::AddGlobalTestEnvironment(new PendingLockAsWineCan);

struct HolderScript {
  std::vector<LockingProcess> holders;
  std::function<bool()> still_held;
};
std::unique_ptr<HolderScript> script;

DWORD WINAPI start_session(DWORD* session, DWORD, WCHAR key[]) {
  *session = 7;
  key[0] = L'\0';
  return ERROR_SUCCESS;
}
DWORD WINAPI register_resources(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR[]) {
  return ERROR_SUCCESS;
}
// still_held is asked on every call, so a test can make the holders vanish between queries. A call
// with no buffer is a size query: it puts the count in needed and returns ERROR_MORE_DATA if there
// is any holder, as does a buffer smaller than needed. A closable holder is reported as a
// main-window app even when it is also a service.
DWORD WINAPI get_list(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO infos[], LPDWORD) {
  const bool held = script->still_held();
  const UINT n = held ? static_cast<UINT>(script->holders.size()) : 0;
  if (!infos) {
    *needed = n;
    *count = 0;
    return n == 0 ? ERROR_SUCCESS : ERROR_MORE_DATA;
  }
  *needed = n;
  if (*count < n) return ERROR_MORE_DATA;
  for (UINT i = 0; i < n; ++i) {
    const LockingProcess& h = script->holders[i];
    infos[i] = RM_PROCESS_INFO{};
    infos[i].Process.dwProcessId = h.pid;
    infos[i].ApplicationType = h.closable ? RmMainWindow : (h.is_service ? RmService : RmUnknownApp);
    const std::wstring name = text_to_wide(h.app_name);
    // Copies at most CCH_RM_MAX_APP_NAME characters into a field one longer that was zeroed above,
    // so the name stays terminated.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), CCH_RM_MAX_APP_NAME), infos[i].strAppName);
  }
  *count = n;
  return ERROR_SUCCESS;
}
DWORD WINAPI end_session(DWORD) { return ERROR_SUCCESS; }

}  // namespace

ScriptedHolders::ScriptedHolders(std::vector<LockingProcess> holders, std::function<bool()> still_held)
    : saved_(restart_manager_api()) {
  script = std::make_unique<HolderScript>(HolderScript{std::move(holders), std::move(still_held)});
  restart_manager_api() = {start_session, register_resources, get_list, end_session};
}

ScriptedHolders::~ScriptedHolders() {
  restart_manager_api() = saved_;
  script.reset();
}

// Keeps any current value and then deletes it, so each test starts with no pending renames; if the
// key cannot be opened, the failure is reported and every other member does nothing.
PendingRenamesSetAside::PendingRenamesSetAside() {
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, session_manager_key, 0, KEY_READ | KEY_WRITE, key_.put()), ERROR_SUCCESS);
  if (!key_) return;
  const auto saved = read_registry_value(key_.get(), pending_renames_value);
  EXPECT_TRUE(saved.has_value()) << "the pending rename list cannot be read";
  if (saved) saved_ = *saved;
  RegDeleteValueW(key_.get(), pending_renames_value);
}

// Puts the saved value back with its type, or deletes whatever the test left when there was none
// to begin with.
PendingRenamesSetAside::~PendingRenamesSetAside() {
  if (!key_) return;
  if (saved_)
    RegSetValueExW(key_.get(), pending_renames_value, 0, saved_->type, saved_->bytes.data(),
                   static_cast<DWORD>(saved_->bytes.size()));
  else
    RegDeleteValueW(key_.get(), pending_renames_value);
}

std::optional<RegistryValue> PendingRenamesSetAside::stored() const {
  if (!key_) return std::nullopt;
  const auto value = read_registry_value(key_.get(), pending_renames_value);
  EXPECT_TRUE(value.has_value());
  return value ? *value : std::nullopt;
}

bool PendingRenamesSetAside::store(DWORD type, const std::vector<std::uint8_t>& bytes) const {
  return key_ && RegSetValueExW(key_.get(), pending_renames_value, 0, type, bytes.data(),
                                static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

// The command sits in a writable array because CreateProcessW may modify it; the result is true
// only when wineboot exits within 120 seconds, whatever its exit code.
bool restart_as_at_next_start() {
  wchar_t command[] = L"C:\\windows\\system32\\wineboot.exe -r";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  const KernelHandle process(pi.hProcess), thread(pi.hThread);
  return WaitForSingleObject(process.get(), 120'000) == WAIT_OBJECT_0;
}

}  // namespace vorn::test
