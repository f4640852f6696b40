// The token's privileges and the repair of an object that shuts the user out: its ownership
// taken and access granted, never outside the target's real location.
#include "engine/objects/privilege.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <mutex>

#include "engine/base/error.h"
#include "engine/base/records.h"

namespace vorn {

namespace {

std::uint32_t last_error() { return static_cast<std::uint32_t>(GetLastError()); }

// Grants the mask without inheritance, so the entry applies to the object alone. The trustee is
// given as a SID pointer, which must stay alive until the ACL is merged.
EXPLICIT_ACCESS_W allow_entry(void* sid, TRUSTEE_TYPE type, std::uint32_t mask) {
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = mask;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.pMultipleTrustee = nullptr;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = type;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  return entry;
}

// The object itself (a link, never its target), refused when it lies outside the root or when
// the platform opened what a link leads to instead.
std::expected<FileHandle, std::uint32_t> open_for_repair(const WideString& long_path, AllowedRoot root,
                                                          std::uint32_t access, const JudgedObject* judged) {
  auto handle = open_path(long_path, access);
  if (!handle) return handle;
  // The check runs on the opened handle, so it judges what the path actually reached rather than
  // the path's spelling.
  if (root && !handle_names_within(*root, long_path, handle->get())) return std::unexpected(code_outside_allowed_tree);
  if (judged)
    if (const auto same = is_judged_object(handle->get(), *judged); !same) return std::unexpected(same.error());
  return handle;
}

// All three SIDs are fetched before the DACL is read, so a lookup failure changes nothing. The
// existing DACL is then read, merged with the allow entries and written back.
std::expected<void, std::uint32_t> merge_allow_entries(HANDLE object, std::uint32_t mask) {
  auto user = current_user_sid();
  if (!user) return std::unexpected(user.error());
  auto system = well_known_sid(L"S-1-5-18");
  if (!system) return std::unexpected(system.error());
  auto administrators = well_known_sid(L"S-1-5-32-544");
  if (!administrators) return std::unexpected(administrators.error());

  PACL dacl = nullptr;
  // Owns the security descriptor that dacl points into; it must outlive the merge.
  LocalMemory<void> descriptor;
  const SecurityApi& api = security_api();
  DWORD rc = api.get_security_info(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                             descriptor.put());
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(rc));
  // A null DACL already lets everyone do everything.
  if (dacl == nullptr) return {};

  std::array<EXPLICIT_ACCESS_W, 3> entries = {
      allow_entry(user->data(), TRUSTEE_IS_USER, mask),
      allow_entry(system->get(), TRUSTEE_IS_WELL_KNOWN_GROUP, mask),
      allow_entry(administrators->get(), TRUSTEE_IS_ALIAS, mask),
  };
  LocalMemory<ACL> merged;
  // GRANT_ACCESS entries are merged into the existing entries. The result is a newly allocated ACL
  // owned by merged.
  rc = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), dacl, merged.put());
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(rc));
  // Only the DACL is written; the owner, group and SACL are left as they are.
  rc = api.set_security_info(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged.get(), nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(rc));
  return {};
}

}  // namespace

std::expected<LocalMemory<void>, std::uint32_t> well_known_sid(const wchar_t* text) {
  LocalMemory<void> sid;
  // The converted SID is allocated by the call and held by the LocalMemory.
  if (!ConvertStringSidToSidW(text, sid.put())) return std::unexpected(last_error());
  return sid;
}

SecurityApi& security_api() {
  static SecurityApi api;
  return api;
}

std::expected<KernelHandle, std::uint32_t> open_process_token() {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
    return std::unexpected(last_error());
  return token;
}

std::uint32_t close_handle(HANDLE handle) { return CloseHandle(handle) ? 0 : last_error(); }

std::uint32_t get_token_information(HANDLE token, std::uint32_t info_class, void* buffer, std::uint32_t length,
                                    std::uint32_t& returned) {
  DWORD got = 0;
  const BOOL ok = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(info_class), buffer, length, &got);
  returned = got;
  if (ok) return 0;
  // Returned in HRESULT form; current_user_sid turns it back into a plain code with
  // reduce_hresult.
  return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()));
}

bool enable_privilege(std::string_view name) {
  LUID luid{};
  if (!LookupPrivilegeValueW(nullptr, text_to_wide(name).c_str(), &luid)) return false;
  auto token = open_process_token();
  if (!token) return false;
  TOKEN_PRIVILEGES state{};
  state.PrivilegeCount = 1;
  state.Privileges[0].Luid = luid;
  state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The call can succeed without assigning the privilege when the token lacks it.
  // ERROR_NOT_ALL_ASSIGNED in the last error is the only sign of that.
  if (!AdjustTokenPrivileges(token->get(), FALSE, &state, sizeof state, nullptr, nullptr)) return false;
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

void enable_backup_restore() {
  static std::once_flag once;
  // Both privileges are tried once per process, and their results are ignored.
  std::call_once(once, [] {
    enable_privilege("SeBackupPrivilege");
    enable_privilege("SeRestorePrivilege");
  });
}

void enable_take_ownership() {
  static std::once_flag once;
  std::call_once(once, [] { enable_privilege("SeTakeOwnershipPrivilege"); });
}

std::expected<std::vector<std::uint8_t>, std::uint32_t> current_user_sid() {
  auto token = open_process_token();
  if (!token) return std::unexpected(token.error());
  std::uint32_t needed = 0;
  // Sizing call with no buffer: it is expected to fail and report the needed length, so a zero
  // length means the query itself failed.
  get_token_information(token->get(), TokenUser, nullptr, 0, needed);
  if (needed == 0) return std::unexpected(last_error());
  // 8-byte aligned, as TOKEN_USER holds a pointer.
  std::vector<std::uint64_t> buffer((needed + 7) / 8);
  std::uint32_t got = 0;
  const std::uint32_t rc = get_token_information(token->get(), TokenUser, buffer.data(), needed, got);
  if (rc != 0) return std::unexpected(reduce_hresult(static_cast<std::int32_t>(rc)));
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const auto* sid = static_cast<const std::uint8_t*>(user->User.Sid);
  if (sid == nullptr) return std::unexpected(last_error());
  // A SID is an 8-byte header (revision, count, 6-byte authority) plus 4 bytes per sub-authority,
  // and sid[1] is that count. For example, 5 sub-authorities give 28 bytes. The bytes are copied
  // so that they outlive the buffer.
  return std::vector<std::uint8_t>(sid, sid + 8 + 4 * static_cast<size_t>(sid[1]));
}

std::optional<FileIdentity> file_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                      info.nNumberOfLinks};
}

std::expected<void, std::uint32_t> is_judged_object(HANDLE handle, const JudgedObject& judged) {
  const auto now = file_identity(handle);
  // An identity that cannot be read counts as another object.
  if (!now || now->volume != judged.identity.volume || now->index != judged.identity.index)
    return std::unexpected(code_outside_allowed_tree);
  // The link count is checked only for files, where a second link could have been renamed over the
  // name.
  if (judged.one_link && now->links != 1) return std::unexpected(code_multiple_hard_links);
  return {};
}

std::expected<void, std::uint32_t> take_ownership(const WideString& long_path, AllowedRoot root,
                                                  const JudgedObject* judged) {
  // The user SID is fetched before the object is opened, so a failure leaves the object untouched.
  enable_take_ownership();
  auto user = current_user_sid();
  if (!user) return std::unexpected(user.error());
  auto handle = open_for_repair(long_path, root, WRITE_OWNER, judged);
  if (!handle) return std::unexpected(handle.error());
  // Only the owner is set; the DACL is left as it is.
  const DWORD rc = security_api().set_security_info(handle->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                    user->data(), nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(rc));
  return {};
}

std::expected<void, std::uint32_t> grant_access(const WideString& long_path, AllowedRoot root, std::uint32_t mask,
                                                const JudgedObject* judged) {
  enable_take_ownership();
  // READ_CONTROL is needed to read the current DACL, and WRITE_DAC to write the merged one.
  auto handle = open_for_repair(long_path, root, WRITE_DAC | READ_CONTROL, judged);
  if (!handle) return std::unexpected(handle.error());
  return merge_allow_entries(handle->get(), mask);
}

std::expected<void, std::uint32_t> grant_full_access(const WideString& long_path, AllowedRoot root,
                                                     const JudgedObject* judged) {
  return grant_access(long_path, root, FILE_ALL_ACCESS, judged);
}

std::expected<void, std::uint32_t> grant_delete_child(const WideString& long_path, AllowedRoot root,
                                                      const JudgedObject* judged) {
  return grant_access(long_path, root, FILE_DELETE_CHILD, judged);
}

}  // namespace vorn
