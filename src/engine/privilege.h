// Privileges of the process token and the repair of objects that shut the user out: owner and
// access entries, only ever inside the target's real location.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "handle.h"
#include "owned.h"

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

// The current user's SID bytes (8 + 4 × SubAuthorityCount).
std::expected<std::vector<std::uint8_t>, std::uint32_t> current_user_sid();

// The current user becomes the owner of the object itself (a link, never its target).
bool take_ownership(const WideString& long_path, AllowedRoot root);
// Allow entries for the current user, SYSTEM and Administrators merged into the object's
// DACL; a null DACL is left alone. 0xE0A50001 when the object lies outside the root.
std::expected<void, std::uint32_t> grant_access(const WideString& long_path, AllowedRoot root, std::uint32_t mask);
std::expected<void, std::uint32_t> grant_full_access(const WideString& long_path, AllowedRoot root);
std::expected<void, std::uint32_t> grant_delete_child(const WideString& long_path, AllowedRoot root);

// The security calls on an open object, replaceable by tests: Wine makes up a file's DACL
// afresh on every read and keeps none that is set, so a merge cannot be seen through it.
struct SecurityApi {
  decltype(&GetSecurityInfo) get_security_info = &GetSecurityInfo;
  decltype(&SetSecurityInfo) set_security_info = &SetSecurityInfo;
};
SecurityApi& security_api();

}  // namespace vorn
