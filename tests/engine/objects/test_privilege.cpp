/*
 * Tests the privilege, token and repair helpers. Repair tests replace the security_api table with
 * scripted GetSecurityInfo and SetSecurityInfo calls, because Wine keeps no DACL set on a file.
 * The get call serves a DACL built from the script's SDDL; the set call records the owner and DACL
 * it was given, turned back into strings. With these the tests check which objects take_ownership
 * and the grant functions touch for a given allowed root, and what they pass on. The remaining
 * tests use the system calls directly.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/base/owned.h"
#include "engine/names/protect.h"
#include "engine/objects/privilege.h"
#include "support/scratch.h"

using namespace vorn;
using vorn::test::ScratchDir;

namespace {

// Returns an empty string when the SID cannot be converted, the same value owner_set holds when no
// owner was set.
std::string sid_string(void* sid) {
  LocalMemory<wchar_t> text;
  if (!ConvertSidToStringSidW(sid, text.put())) return {};
  return wide_to_text(text.get());
}

std::string user_sid_string() {
  auto sid = current_user_sid();
  EXPECT_TRUE(sid);
  return sid ? sid_string(sid->data()) : std::string{};
}

// The object's security as a script: what GetSecurityInfo answers and what SetSecurityInfo
// was given, since Wine keeps no DACL that is set on a file.
struct ScriptedSecurity {
  const wchar_t* stored_sddl = L"D:P(A;;FR;;;WD)";  // the DACL the object has; null: a null DACL
  DWORD get_rc = ERROR_SUCCESS;
  DWORD set_rc = ERROR_SUCCESS;
  // Counts every SetSecurityInfo call, refused ones included.
  int sets = 0;
  std::string owner_set;                 // SID given as the new owner
  std::optional<std::wstring> dacl_set;  // SDDL of the DACL given
};

ScriptedSecurity* security = nullptr;

// Fails with get_rc before writing any output. A null stored_sddl yields a descriptor whose DACL
// is present but null. Otherwise dacl points inside the converted descriptor, so the caller must
// keep the descriptor until it is done with the DACL.
DWORD WINAPI scripted_get(HANDLE, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID*, PSID*, PACL* dacl, PACL*,
                          PSECURITY_DESCRIPTOR* descriptor) {
  EXPECT_EQ(type, SE_FILE_OBJECT);
  EXPECT_EQ(info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
  if (security->get_rc != ERROR_SUCCESS) return security->get_rc;
  // The caller frees the descriptor with LocalFree, as it would the system's.
  if (!security->stored_sddl) {
    *descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    InitializeSecurityDescriptor(*descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(*descriptor, TRUE, nullptr, FALSE);
    *dacl = nullptr;
    return ERROR_SUCCESS;
  }
  // A malformed SDDL surfaces as the conversion's own error code.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security->stored_sddl, SDDL_REVISION_1, descriptor, nullptr))
    return GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
  if (!present) *dacl = nullptr;
  return ERROR_SUCCESS;
}

DWORD WINAPI scripted_set(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION info, PSID owner, PSID, PACL dacl, PACL) {
  ++security->sets;
  // The owner is recorded only when the owner bit is set, so a DACL-only call leaves owner_set
  // empty.
  if (info & OWNER_SECURITY_INFORMATION) security->owner_set = sid_string(owner);
  if (info & DACL_SECURITY_INFORMATION) {
    // Wraps the given ACL in a local descriptor only to turn it into SDDL; an empty string records
    // a DACL that could not be converted.
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE);
    LocalMemory<wchar_t> text;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(&sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, text.put(),
                                                         nullptr);
    security->dacl_set = text ? std::wstring(text.get()) : L"";
  }
  // Everything is recorded before set_rc is returned, so a refused call still shows in sets and
  // the recorded values.
  return security->set_rc;
}

class Repair : public ::testing::Test {
 protected:
  // Builds tree, tree\inside and a sibling outside. root_ is the resolved real location of tree,
  // used as the allowed root.
  void SetUp() override {
    saved_ = security_api();
    security_api() = {scripted_get, scripted_set};
    security = &script_;
    scratch_.make_dir(L"tree");
    scratch_.make_file(L"tree\\inside");
    scratch_.make_file(L"outside");
    auto root = verify_real_location(scratch_.long_path(L"tree"));
    ASSERT_TRUE(root);
    root_ = *root;
  }
  void TearDown() override {
    security_api() = saved_;
    security = nullptr;
  }
  ScriptedSecurity script_;
  // One folder per test: ctest runs the tests of this fixture at the same time.
  vorn::test::ScratchDir scratch_{
      L"repair-" + text_to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  std::wstring root_;

 private:
  SecurityApi saved_;
};

}  // namespace

TEST(Privileges, EnableKnownAndUnknownNames) {
  EXPECT_TRUE(enable_privilege("SeBackupPrivilege"));
  EXPECT_TRUE(enable_privilege("SeRestorePrivilege"));
  EXPECT_FALSE(enable_privilege("SeNoSuchPrivilege"));
  EXPECT_FALSE(enable_privilege(""));
}

// Eight threads race on the once-only enablings. PrivilegeCheck then succeeds only if the token's
// SeBackupPrivilege is enabled, not just present.
TEST(Privileges, OnceOnlyEnablingsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      enable_backup_restore();
      enable_take_ownership();
    });
  for (auto& t : threads) t.join();
  // After the enabling, the token reports the backup privilege as enabled.
  auto token = open_process_token();
  ASSERT_TRUE(token);
  LUID luid{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &luid));
  PRIVILEGE_SET set{1, PRIVILEGE_SET_ALL_NECESSARY, {{luid, 0}}};
  BOOL held = FALSE;
  ASSERT_TRUE(PrivilegeCheck(token->get(), &set, &held));
  EXPECT_TRUE(held);
}

// get_token_information returns 0 on success with the byte count in returned. On failure it
// returns a nonzero code, and with no buffer it still reports the length needed.
TEST(TokenHelpers, ElevationQueryAndItsFailure) {
  auto token = open_process_token();
  ASSERT_TRUE(token) << token.error();
  TOKEN_ELEVATION elevation{};
  std::uint32_t returned = 0;
  EXPECT_EQ(get_token_information(token->get(), TokenElevation, &elevation, sizeof elevation, returned), 0u);
  EXPECT_EQ(returned, sizeof elevation);
  // No buffer: the length it needs, and the failure as an HRESULT.
  EXPECT_EQ(get_token_information(token->get(), TokenUser, nullptr, 0, returned),
            static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)));
  EXPECT_GT(returned, 0u);
  EXPECT_NE(get_token_information(nullptr, TokenElevation, &elevation, sizeof elevation, returned), 0u);

  // release hands the handle over so the wrapper does not close it a second time. Closing null
  // gives ERROR_INVALID_HANDLE as a plain Win32 code, unlike the HRESULT above.
  EXPECT_EQ(close_handle(token->release()), 0u);
  EXPECT_EQ(close_handle(nullptr), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(TokenHelpers, CurrentUserSidIsAWholeSid) {
  auto sid = current_user_sid();
  ASSERT_TRUE(sid) << sid.error();
  ASSERT_GE(sid->size(), 8u);
  // A SID is an 8-byte header plus 4 bytes per sub-authority, with the count in byte 1: five
  // sub-authorities give 28 bytes.
  EXPECT_EQ(sid->size(), 8u + 4u * (*sid)[1]);
  EXPECT_TRUE(IsValidSid(sid->data()));
  EXPECT_EQ(GetLengthSid(sid->data()), sid->size());
}

// Inside the root an object is owned with exactly one set call naming the current user. Outside
// the root, with a root given, it is refused before any call. Without a root no containment check
// is made, and a missing object fails without a call.
TEST_F(Repair, TakeOwnershipInsideTheRootOnly) {
  const struct {
    std::wstring relative;
    bool use_root;
    bool owned;
  } cases[] = {
      {L"tree\\inside", true, true},
      {L"tree", true, true},
      {L"outside", false, true},  // no root, no within-tree check
      {L"outside", true, false},
      {L"missing", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_text(c.relative));
    script_ = {};
    // Without a root no containment check is made.
    const AllowedRoot root = c.use_root ? AllowedRoot(root_) : std::nullopt;
    EXPECT_EQ(take_ownership(scratch_.long_path(c.relative), root).has_value(), c.owned);
    EXPECT_EQ(script_.sets, c.owned ? 1 : 0);
    EXPECT_EQ(script_.owner_set, c.owned ? user_sid_string() : "");
  }
  script_ = {};
  // A refused set call makes take_ownership fail.
  script_.set_rc = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(take_ownership(scratch_.long_path(L"outside"), std::nullopt));
}

// The existing DACL is read and written back merged: full access for the user, SY and BA on the
// file, and delete-child for SY and BA on the folder.
TEST_F(Repair, GrantAccessMergesTheThreeEntriesIntoTheExistingList) {
  ASSERT_TRUE(grant_full_access(scratch_.long_path(L"tree\\inside"), root_));
  ASSERT_TRUE(script_.dacl_set);
  const std::wstring user = text_to_wide(user_sid_string());
  // The old entry stays; each new one grants the full mask to one trustee, without inheritance.
  for (const std::wstring& entry : {std::wstring(L"(A;;FR;;;WD)"), L"(A;;FA;;;" + user + L")", std::wstring(L"(A;;FA;;;SY)"),
                                    std::wstring(L"(A;;FA;;;BA)")})
    EXPECT_NE(script_.dacl_set->find(entry), std::wstring::npos) << wide_to_text(*script_.dacl_set);

  script_ = {};
  ASSERT_TRUE(grant_delete_child(scratch_.long_path(L"tree"), std::nullopt));
  ASSERT_TRUE(script_.dacl_set);
  EXPECT_NE(script_.dacl_set->find(L"(A;;DT;;;SY)"), std::wstring::npos) << wide_to_text(*script_.dacl_set);
  EXPECT_NE(script_.dacl_set->find(L"(A;;DT;;;BA)"), std::wstring::npos);
}

// A null DACL counts as success with no write. Containment and a missing object fail before
// reading. A refused read returns its code without writing, and a refused write returns its code
// after its one call.
TEST_F(Repair, GrantAccessFailuresAndTheNullDacl) {
  const struct {
    const char* what;
    std::wstring relative;
    bool use_root;
    const wchar_t* stored;
    DWORD get_rc, set_rc;
    std::optional<std::uint32_t> code;  // absent: success
    int sets;
  } cases[] = {
      {"null DACL is left alone", L"tree\\inside", true, nullptr, 0, 0, std::nullopt, 0},
      {"outside the root", L"outside", true, L"D:(A;;FR;;;WD)", 0, 0, code_outside_allowed_tree, 0},
      {"object missing", L"missing", true, L"D:(A;;FR;;;WD)", 0, 0, ERROR_FILE_NOT_FOUND, 0},
      {"DACL unreadable", L"outside", false, L"D:(A;;FR;;;WD)", ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED, 0},
      {"DACL refused", L"outside", false, L"D:(A;;FR;;;WD)", 0, ERROR_INVALID_OWNER, ERROR_INVALID_OWNER, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script_ = {};
    script_.stored_sddl = c.stored;
    script_.get_rc = c.get_rc;
    script_.set_rc = c.set_rc;
    const AllowedRoot root = c.use_root ? AllowedRoot(root_) : std::nullopt;
    auto got = grant_full_access(scratch_.long_path(c.relative), root);
    // Success maps to nullopt so it compares against the cases' absent code.
    EXPECT_EQ(got ? std::nullopt : std::optional<std::uint32_t>(got.error()), c.code);
    EXPECT_EQ(script_.sets, c.sets);
  }
}

// Against the real calls, the scratch file's owner read back afterwards is the current user.
TEST(RepairUnderTheSystem, RealCallsSucceedOnAScratchFile) {
  vorn::test::ScratchDir scratch(L"repair-real");
  scratch.make_file(L"f");
  EXPECT_TRUE(take_ownership(scratch.long_path(L"f"), std::nullopt));
  EXPECT_TRUE(grant_full_access(scratch.long_path(L"f"), std::nullopt));
  auto handle = open_path(scratch.long_path(L"f"), READ_CONTROL);
  ASSERT_TRUE(handle);
  PSID owner = nullptr;
  LocalMemory<void> descriptor;
  ASSERT_EQ(GetSecurityInfo(handle->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, descriptor.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(sid_string(owner), user_sid_string());
}
