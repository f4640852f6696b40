// The per-user registration of the Explorer command: no administrator rights needed.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/base/text.h"

namespace vorn::cli {

inline constexpr const wchar_t* command_class = L"{8E5B2C41-6D3A-4F17-9C0B-51D2A7E4F108}";
inline constexpr const wchar_t* verb_name = L"VORN.Delete";
// Everything lives below this key of the current user.
inline constexpr const wchar_t* classes_key = L"Software\\Classes";

// The class with its in-process server (the library, apartment-threaded) and the verb under
// `*\shell` and `Directory\shell` that names the class as its Explorer command handler.
// Writing again rewrites the same values. The Win32 error of the first write that failed.
std::expected<void, std::uint32_t> register_shell(std::wstring_view library);

// Removes the class and both verbs, then the keys between them and the classes key that are
// left empty; the classes key itself stays, as every profile of Windows has one. Nothing
// registered is no error.
std::expected<void, std::uint32_t> unregister_shell();

int run_register_shell();
int run_unregister_shell();

}  // namespace vorn::cli
