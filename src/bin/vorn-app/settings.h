// The main window's normal size and maximised state in the shell's storage; the user's
// language, which the other programs read too, lives beneath them in the engine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "engine/base/text.h"
#include "engine/between_programs/saved_language.h"
#include "shell/storage.h"

namespace vorn::app {

inline const ImVec2 default_window_size{575.0f, 900.0f};
inline constexpr const char* window_size_key = "normal_window_size";
inline constexpr const char* window_maximized_key = "window_maximized";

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
