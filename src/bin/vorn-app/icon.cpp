/*
 * Builds the window icon from the embedded PNG. stb_image decodes it to RGBA, then its centred
 * square is cut out and resized to icon_side on each side. The resize is separable: first a
 * horizontal pass, then a vertical one, both over premultiplied doubles. Each pass weights source
 * pixels with per-output taps from taps_for, and the result is turned back into straight 8-bit
 * RGBA.
 */
#include "icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/embedded.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// stb_image's internal assertions compile to nothing.
#define STBI_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace vorn::app {

namespace {

// sinc(x)·sinc(x/3) written out; near zero it returns the limit 1 instead of dividing 0 by 0, and
// beyond 3 it is zero.
double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights of each output position along one axis: first source index and the weights from it.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps taps_for(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  // Example, 512 to 256: scale and stretch are 2 and support is 6. Output 0 centres at 0.5, taking
  // sources -5 through 6, which is 12 taps. When enlarging, stretch stays 1 and support stays 3.
  const double scale = static_cast<double>(from) / to;
  const double stretch = std::max(1.0, scale);  // widen the filter when shrinking
  const double support = 3.0 * stretch;
  for (std::uint32_t o = 0; o < to; ++o) {
    // Maps output pixel centres onto source pixel centres.
    const double centre = (o + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - support)) + 1;
    const int hi = static_cast<int>(std::floor(centre + support));
    std::vector<double> w;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) {
      const double v = lanczos3((i - centre) / stretch);
      w.push_back(v);
      sum += v;
    }
    // Normalising makes the weights sum to 1, so a flat area keeps its value; a zero sum is left
    // as is to avoid dividing by zero.
    if (sum != 0.0)
      for (double& v : w) v /= sum;
    taps.first.push_back(lo);
    taps.weights.push_back(std::move(w));
  }
  return taps;
}

// One pass along rows (horizontal) or columns, on premultiplied doubles; edges repeat.
std::vector<double> resample(const std::vector<double>& in, std::uint32_t w, std::uint32_t h, std::uint32_t out_w,
                             std::uint32_t out_h, bool horizontal) {
  const Taps taps = horizontal ? taps_for(w, out_w) : taps_for(h, out_h);
  std::vector<double> out(std::size_t{out_w} * out_h * 4, 0.0);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const std::uint32_t o = horizontal ? x : y;
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < taps.weights[o].size(); ++k) {
        const int limit = static_cast<int>(horizontal ? w : h) - 1;
        // Taps past either edge read the edge pixel.
        const int s = std::clamp(taps.first[o] + static_cast<int>(k), 0, limit);
        const std::size_t at = horizontal ? (std::size_t{y} * w + s) * 4 : (std::size_t(s) * w + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += in[at + c] * taps.weights[o][k];
      }
      const std::size_t to = (std::size_t{y} * out_w + x) * 4;
      for (int c = 0; c < 4; ++c) out[to + c] = acc[c];
    }
  }
  return out;
}

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> data) {
  // stb_image takes the length as an int, so larger inputs are refused, as is empty data.
  if (data.empty() || data.size() > 0x7FFFFFFF) return std::nullopt;
  int w = 0;
  int h = 0;
  int channels = 0;
  // Asking for 4 channels gives RGBA whatever the file stores; stb allocates the buffer, which is
  // copied and then freed below.
  stbi_uc* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  Image image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgba.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  stbi_image_free(pixels);
  return image;
}

Image crop_center_square(const Image& image) {
  const std::uint32_t side = std::min(image.width, image.height);
  // Example 301 × 200: side 200, left (301−200)/2 = 50, top 0.
  const std::uint32_t left = (image.width - side) / 2;
  const std::uint32_t top = (image.height - side) / 2;
  Image out;
  out.width = out.height = side;
  out.rgba.resize(std::size_t{side} * side * 4);
  for (std::uint32_t y = 0; y < side; ++y) {
    const auto* row = image.rgba.data() + (std::size_t{top + y} * image.width + left) * 4;
    std::copy(row, row + std::size_t{side} * 4, out.rgba.data() + std::size_t{y} * side * 4);
  }
  return out;
}

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
  // Same size returns an unchanged copy, skipping both passes.
  if (image.width == width && image.height == height) return image;
  std::vector<double> premultiplied(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // Colour is scaled by alpha as a fraction, while alpha itself stays in 0–255.
    const double a = image.rgba[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) premultiplied[i + c] = image.rgba[i + c] * a;
    premultiplied[i + 3] = image.rgba[i + 3];
  }
  const auto wide = resample(premultiplied, image.width, image.height, width, image.height, true);
  const auto done = resample(wide, width, image.height, width, height, false);
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(done.size());
  for (std::size_t i = 0; i < done.size(); i += 4) {
    // Lanczos lobes can overshoot, so alpha is clamped before colour is divided by it.
    const double a = std::clamp(done[i + 3], 0.0, 255.0);
    for (int c = 0; c < 3; ++c) {
      // Undoes the premultiplication; a fully transparent pixel gets black colour.
      const double straight = a > 0.0 ? done[i + c] * 255.0 / a : 0.0;
      out.rgba[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0, 255.0)));
    }
    out.rgba[i + 3] = static_cast<std::uint8_t>(std::lround(a));
  }
  return out;
}

std::optional<gui::IconData> icon_from_png(std::span<const std::uint8_t> data) {
  auto image = decode_png(data);
  // Zero-size images are refused before cropping and resizing.
  if (!image || std::min(image->width, image->height) == 0) return std::nullopt;
  Image square = resize_lanczos3(crop_center_square(*image), icon_side, icon_side);
  return gui::IconData{std::move(square.rgba), square.width, square.height};
}

std::optional<gui::IconData> load_window_icon() { return icon_from_png(assets::icon_png()); }

}  // namespace vorn::app
