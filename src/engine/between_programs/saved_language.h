// The user's language as the GUI saves it (HKCU\Software\VORN, value Language), read by every
// program of the product so that all of them speak the language the user chose.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "engine/base/language.h"
#include "engine/base/text.h"

namespace vorn {

inline constexpr const wchar_t* settings_key = L"Software\\VORN";
inline constexpr const wchar_t* language_value = L"Language";

// The system's message for a Win32 code, trailing white space removed, then " (os error N)".
Text describe_win32_error(std::uint32_t code);

// The language a registry value names: "en" or "ru" in a string type, exactly; otherwise the
// description of what is wrong with it.
std::expected<UiLanguage, Text> language_of_value(DWORD type, std::span<const std::uint8_t> data);

// The saved language; absent when none is saved; the description of a saved value that
// cannot be used, or of a key that cannot be read.
std::expected<std::optional<UiLanguage>, Text> read_saved_language();

// Reads the saved language and puts it in force; English when nothing is saved. Returns the
// notice for a saved value that could not be used (always in English).
std::optional<Text> load_language();
// Writes the language's code; the Win32 error of the first call that failed, if any.
std::expected<void, std::uint32_t> save_language(UiLanguage language);

}  // namespace vorn
