// Privileges of the process token and the repair of objects that shut the user out: owner and
// access entries, only ever inside the target's real location.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/owned.h"
#include "engine/names/handle.h"

namespace vorn {

bool enable_privilege(std::string_view name);
// Once per process each; failures are silent and later steps run with the rights the token has.
void enable_backup_restore();
void enable_take_ownership();

// The process token with TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY.
std::expected<KernelHandle, std::uint32_t> open_process_token();
std::uint32_t close_handle(HANDLE handle);
// 0 on success, else HRESULT_FROM_WIN32 of the last error. A null buffer is passed as null.
std::uint32_t get_token_information(HANDLE token, std::uint32_t info_class, void* buffer, std::uint32_t length,
                                    std::uint32_t& returned);

// A SID made from its string form (`S-1-5-32-544`).
std::expected<LocalMemory<void>, std::uint32_t> well_known_sid(const wchar_t* text);

// The current user's SID bytes (8 + 4 × SubAuthorityCount).
std::expected<std::vector<std::uint8_t>, std::uint32_t> current_user_sid();

// An object's identity on its volume and its number of hard links (GetFileInformationByHandle);
// absent when the call fails.
struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  std::uint32_t links = 0;
};
std::optional<FileIdentity> file_identity(HANDLE handle);

// An object that was judged through a handle of its own before a repair opens it again by its
// path: between the two opens another object (a hard link of a file elsewhere) may have been
// renamed over the name, and the repair would then change that one.
struct JudgedObject {
  FileIdentity identity;
  bool one_link = true;  // false for a folder, whose link count tells nothing
};
// The handle holds the judged object: the same identity, and still one link where one was
// judged. Otherwise 0xE0A50001 (another object, or one that cannot be told) or 0xE0A50002.
std::expected<void, std::uint32_t> is_judged_object(HANDLE handle, const JudgedObject& judged);

// The repairs below open the object by its path. Each fails with 0xE0A50001 when that handle
// lies outside the root, and, when the object was judged before, with the code of
// is_judged_object when the handle holds another object: nothing is changed then.

// The current user becomes the owner of the object itself (a link, never its target).
std::expected<void, std::uint32_t> take_ownership(const WideString& long_path, AllowedRoot root,
                                                  const JudgedObject* judged = nullptr);
// Allow entries for the current user, SYSTEM and Administrators merged into the object's
// DACL; a null DACL is left alone.
std::expected<void, std::uint32_t> grant_access(const WideString& long_path, AllowedRoot root, std::uint32_t mask,
                                                const JudgedObject* judged = nullptr);
std::expected<void, std::uint32_t> grant_full_access(const WideString& long_path, AllowedRoot root,
                                                     const JudgedObject* judged = nullptr);
std::expected<void, std::uint32_t> grant_delete_child(const WideString& long_path, AllowedRoot root,
                                                      const JudgedObject* judged = nullptr);

// The security calls on an open object, replaceable by tests: Wine makes up a file's DACL
// afresh on every read and keeps none that is set, so a merge cannot be seen through it.
struct SecurityApi {
  decltype(&GetSecurityInfo) get_security_info = &GetSecurityInfo;
  decltype(&SetSecurityInfo) set_security_info = &SetSecurityInfo;
};
SecurityApi& security_api();

}  // namespace vorn
