/*
 * Tests the window icon pipeline: decoding a PNG, cropping the centred square, resizing to 256
 * with a Lanczos-3 filter, and turning the RGBA result into a system icon. The image checks run on
 * synthetic pictures built in memory and encoded to PNG with stb_image_write. The embedded asset
 * is compared against the program's own icon resource.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "assets/embedded.h"
#include "icon.h"
#include "shell/native.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

using namespace vorn;
using namespace vorn::app;

namespace {

// Builds a row-major RGBA image, 4 bytes per pixel, with each pixel taken from pixel(x, y); size_t
// arithmetic keeps w * h * 4 from overflowing 32 bits.
Image filled(std::uint32_t w, std::uint32_t h, auto pixel) {
  Image image{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> p = pixel(x, y);
      std::copy(p.begin(), p.end(), image.rgba.begin() + (std::size_t{y} * w + x) * 4);
    }
  return image;
}

// Same indexing as filled; the caller keeps x < width and y < height.
std::array<std::uint8_t, 4> at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// stb calls the lambda for each chunk of encoded bytes, and `context` is &out, so the chunks are
// appended in order; the row stride is width * 4.
std::vector<std::uint8_t> png_of(const Image& image) {
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, static_cast<int>(image.width), static_cast<int>(image.height), 4, image.rgba.data(),
      static_cast<int>(image.width * 4));
  return out;
}

}  // namespace

// The program icon is already a 256 square, so it must match the embedded PNG exactly, with no
// resampling.
TEST(WindowIcon, IsTheProgramIconsLargestImageUnchanged) {
  const auto icon = load_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  const auto decoded = decode_png(assets::icon_png());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(icon->rgba, decoded->rgba);

  // The embedded image is byte for byte the tenth image of icon group 1.
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(3) /* RT_ICON */);
  ASSERT_NE(resource, nullptr);
  // The resource's data stays mapped for the module's lifetime; its length comes from
  // SizeofResource.
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  const std::vector<std::uint8_t> image(bytes, bytes + SizeofResource(nullptr, resource));
  const auto embedded = assets::icon_png();
  EXPECT_EQ(image, std::vector<std::uint8_t>(embedded.begin(), embedded.end()));
}

// An empty buffer, eight arbitrary bytes and a PNG cut after 40 bytes must each give no icon.
TEST(WindowIcon, UndecodableDataGivesNoIcon) {
  const auto png = assets::icon_png();
  const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(icon_from_png({}));
  EXPECT_FALSE(icon_from_png(garbage));
  EXPECT_FALSE(icon_from_png(png.first(40)));
}

TEST(WindowIcon, CropsTheCentredSquareOfAWideOrTallPicture) {
  struct Case {
    std::uint32_t w, h, left, top;
  };
  // The offset is half the surplus, rounded down: 6×4 gives left 1, 5×4 gives 0, 4×7 gives top
  // (7−4)/2 = 1, and 9×2 gives left 3.
  const Case cases[] = {{6, 4, 1, 0}, {5, 4, 0, 0}, {4, 7, 0, 1}, {3, 3, 0, 0}, {9, 2, 3, 0}};
  for (const auto& c : cases) {
    // Red holds x and green holds y, so a pixel of the crop tells where it came from.
    const Image image = filled(c.w, c.h, [](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255};
    });
    const Image square = crop_center_square(image);
    const std::uint32_t side = std::min(c.w, c.h);
    ASSERT_EQ(square.width, side);
    ASSERT_EQ(square.height, side);
    EXPECT_EQ(at(square, 0, 0)[0], c.left) << c.w << "x" << c.h;
    EXPECT_EQ(at(square, 0, 0)[1], c.top) << c.w << "x" << c.h;
    EXPECT_EQ(at(square, side - 1, side - 1)[0], c.left + side - 1);
  }
}

// The centred 200-point square of 300×200 spans x 50–249, exactly the green part, and it is then
// enlarged to 256, so every pixel must stay pure green.
TEST(WindowIcon, WidePictureBecomesA256SquareOfItsMiddle) {
  // Red margins left and right of a green square: only green remains.
  const Image wide = filled(300, 200, [](std::uint32_t x, std::uint32_t) {
    return x >= 50 && x < 250 ? std::array<std::uint8_t, 4>{0, 200, 0, 255} : std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  const auto icon = icon_from_png(png_of(wide));
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 256u);
  ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
    ASSERT_EQ(icon->rgba[i], 0) << i / 4;
    ASSERT_EQ(icon->rgba[i + 1], 200) << i / 4;
  }
}

// A flat colour must survive resampling within 1 of rounding, with alpha exact, and resizing to
// the same size must give the input byte for byte.
TEST(Lanczos3, KeepsAFlatColourAndCopiesTheTargetSize) {
  const Image flat = filled(300, 300, [](auto, auto) { return std::array<std::uint8_t, 4>{12, 140, 250, 200}; });
  const Image out = resize_lanczos3(flat, 256, 256);
  ASSERT_EQ(out.width, 256u);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    ASSERT_NEAR(out.rgba[i], 12, 1);
    ASSERT_NEAR(out.rgba[i + 1], 140, 1);
    ASSERT_NEAR(out.rgba[i + 2], 250, 1);
    ASSERT_EQ(out.rgba[i + 3], 200);
  }
  const Image same = resize_lanczos3(flat, 300, 300);
  EXPECT_EQ(same.rgba, flat.rgba);
}

TEST(Lanczos3, TransparentPixelsLendNoColour) {
  // Fully transparent blue beside opaque white: a straight-alpha filter would tint the edge blue.
  const Image image = filled(200, 200, [](std::uint32_t x, std::uint32_t) {
    return x < 100 ? std::array<std::uint8_t, 4>{0, 0, 255, 0} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  const Image out = resize_lanczos3(image, 256, 256);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    // Nearly transparent pixels are skipped, because their colour does not show.
    if (out.rgba[i + 3] < 8) continue;
    // The opaque pixels must stay white, so the transparent blue must not have been weighted in.
    ASSERT_GE(out.rgba[i], 253) << i / 4;
    ASSERT_GE(out.rgba[i + 1], 253) << i / 4;
  }
}

TEST(Lanczos3, ShrinkingAveragesFineDetail) {
  // One-pixel stripes cannot survive halving; a filter that is not widened would alias them.
  const Image stripes = filled(512, 512, [](std::uint32_t x, std::uint32_t) {
    const std::uint8_t v = x % 2 ? 255 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  const Image out = resize_lanczos3(stripes, 256, 256);
  // Alternating 0 and 255 columns halved must give about 128; the four columns at each edge are
  // left out.
  for (std::uint32_t x = 4; x < 252; ++x) ASSERT_NEAR(at(out, x, 128)[0], 128, 3) << x;
}

// Turns the icon into a system icon and checks that its colour bitmap is 256×256 at 32 bits per
// pixel.
TEST(WindowIcon, BecomesA256PixelSystemIcon) {
  const auto icon = load_window_icon();
  ASSERT_TRUE(icon);
  const IconHandle handle = gui::make_icon(*icon);
  ASSERT_TRUE(handle);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(handle.get(), &info));
  // GetIconInfo hands over the colour and mask bitmaps, so both are wrapped here to be released.
  const GdiObject color(info.hbmColor);
  const GdiObject mask(info.hbmMask);
  BITMAP bitmap{};
  ASSERT_NE(GetObjectW(color.get(), sizeof(bitmap), &bitmap), 0);
  EXPECT_EQ(bitmap.bmWidth, 256);
  EXPECT_EQ(bitmap.bmHeight, 256);
  EXPECT_EQ(bitmap.bmBitsPixel, 32);

  // One byte short of width × height × 4 makes make_icon refuse the data.
  gui::IconData short_data = *icon;
  short_data.rgba.pop_back();
  EXPECT_FALSE(gui::make_icon(short_data));
}
