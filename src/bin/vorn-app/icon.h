// The window icon, made at run time from the PNG the program carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/app.h"

namespace vorn::app {

inline constexpr std::uint32_t icon_side = 256;

// RGBA, 4 bytes a pixel, rows top to bottom.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Image> decode_png(std::span<const std::uint8_t> data);
// The centred square of the image, as large as its shorter side; left and top rounded down.
Image crop_center_square(const Image& image);
// Lanczos resampling with radius 3, on premultiplied alpha so transparent pixels lend no colour.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

// The 256 × 256 icon from PNG data; nothing when it does not decode or is empty.
std::optional<gui::IconData> icon_from_png(std::span<const std::uint8_t> data);
std::optional<gui::IconData> load_window_icon();

}  // namespace vorn::app
