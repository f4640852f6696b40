// The program's two small settings: the user's language in the registry (HKCU\Software\VORN,
// value Language) and the main window's normal size and maximised state in the shell's storage.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "engine/language.h"
#include "engine/text.h"
#include "shell/storage.h"

namespace vorn::app {

inline constexpr const wchar_t* settings_key = L"Software\\VORN";
inline constexpr const wchar_t* language_value = L"Language";
inline const ImVec2 default_window_size{575.0f, 900.0f};
inline constexpr const char* window_size_key = "normal_window_size";
inline constexpr const char* window_maximized_key = "window_maximized";

// The system's message for a Win32 code, trailing white space removed, then " (os error N)".
Text describe_win32_error(std::uint32_t code);

// The language a registry value names: "en" or "ru" in a string type, exactly; otherwise the
// description of what is wrong with it.
std::expected<UiLanguage, Text> language_of_value(DWORD type, std::span<const std::uint8_t> data);

// Reads the saved language and puts it in force; English when nothing is saved. Returns the
// notice for a saved value that could not be used (always in English).
std::optional<Text> load_language();
// Writes the language's code; the Win32 error of the first call that failed, if any.
std::expected<void, std::uint32_t> save_language(UiLanguage language);

// Each value finite, at least 64 and at most 32,768 points.
bool is_valid_window_size(float width, float height);

// The shortest decimal that reads back as the same float, never with an exponent, with ".0"
// when it has no fraction; absent for a value that is not finite.
std::optional<Text> float_text(float value);
// "(width,height)"; absent when a value cannot be written.
std::optional<Text> window_size_text(ImVec2 size);
// The pair a "(width,height)" text holds (blanks around the numbers allowed), when valid.
std::optional<ImVec2> parse_window_size(std::string_view text);

// The saved values, or the defaults when absent or unusable.
ImVec2 stored_window_size(const gui::Storage* storage);
bool stored_window_maximized(const gui::Storage* storage);

}  // namespace vorn::app
