// The range-check kernel on frames with guard pixels and stride padding: the same
// frame as the transcription's for in-range and loaded parameter sets, and nothing
// outside the frame or the rectangle touched.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/FrameCompare.h"
#include "tests/support/KernelBands.h"
#include "tests/support/Random.h"

namespace {

using reference::Params;

// Luma and chroma that differ from pixel to pixel, negative values included.
void FillVaried(host::Frame& frame) {
  frame.Fill([](int32_t x, int32_t y) {
    // Unsigned arithmetic makes the products wrap instead of overflowing a signed int. The low
    // half of h gives the first value and the high half the second, so pixel (1, 0) with h =
    // 0x9E3779B1 becomes 31153, -25033 and 1.
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return PixelYC{static_cast<int16_t>(h), static_cast<int16_t>(h >> 16),
                   static_cast<int16_t>(x - y)};
  });
}

void ExpectSameAsTranscription(const Params& p, int32_t frameWidth, int32_t frameHeight,
                               int32_t stride, const std::string& name) {
  // The kernel is given this same geometry, converted, so a mismatch below points at the shading
  // and not at how the geometry was computed.
  const reference::Geometry g = reference::ComputeGeometry(p, frameWidth, frameHeight);
  ASSERT_TRUE(g.Fits) << name;
  host::Frame product(frameWidth, frameHeight, stride);
  FillVaried(product);
  // Copied after the fill, so both frames start out equal and a stray write outside the rectangle
  // shows up as a difference.
  host::Frame expected = product;
  ShadeRangeCheck(p.StartX, p.StartY, p.Width, p.Height, support::ModuleGeometry(g),
                  product.Image(), frameWidth, frameHeight, product.Stride());
  reference::Shade(p, g, expected.Image(), frameWidth, frameHeight, expected.Stride());
  EXPECT_TRUE(host::GuardsIntact(product)) << name;
  // The whole storage is compared first; the loops below run only after a mismatch, to name the
  // first pixel that differs.
  if (support::SameStorage(product, expected)) return;
  for (int32_t y = 0; y < frameHeight; ++y) {
    for (int32_t x = 0; x < frameWidth; ++x) {
      const PixelYC a = product.At(x, y);
      const PixelYC b = expected.At(x, y);
      ASSERT_TRUE(support::SamePixel(a, b))
          << name << ": pixel (" << x << ", " << y << ") luma " << a.Y << ", expected " << b.Y;
    }
  }
  // Reached when every image pixel matched but the storage did not, which leaves the stride
  // padding or the guards.
  ADD_FAILURE() << name << ": the frames differ outside the image";
}

TEST(RangeCheckKernel, MatchesTranscriptionOnTheEdgeCases) {
  struct Case {
    const char* Name;
    // In order: StartX, StartY, Width, Height, ApexX, ApexY, then one more value.
    Params P;
    int32_t FrameWidth;
    int32_t FrameHeight;
    // Counted in pixels, not bytes: 661 for a width of 640 leaves 21 padding pixels after each
    // row.
    int32_t Stride;
  };
  // The rectangle ends at start plus size: 440 + 200 = 640 just touches the right edge, while 500
  // + 200 = 700 has 60 columns cut off. The loaded sets each hold at least one value outside the
  // trackbar ranges drawn in the random test.
  const Case cases[] = {
      {"defaults", {0, 0, 200, 120, 0, 0, 1}, 640, 480, 640},
      {"defaults, padded rows", {0, 0, 200, 120, 0, 0, 1}, 640, 480, 661},
      {"apex 90, -50", {0, 0, 200, 120, 90, -50, 1}, 640, 480, 640},
      {"clipped right", {500, 0, 200, 120, 0, 0, 1}, 640, 480, 650},
      {"clipped bottom", {0, 400, 200, 120, 0, 0, 1}, 640, 480, 640},
      {"exactly at the right edge", {440, 0, 200, 120, 0, 0, 1}, 640, 480, 641},
      {"largest, apex -90", {1279, 719, 600, 250, -90, -90, 1}, 1920, 1080, 1920},
      // Loaded values.
      {"negative StartX", {-100, 0, 200, 120, 0, 0, 1}, 640, 480, 648},
      {"negative StartY", {0, -60, 200, 120, 0, 0, 1}, 640, 480, 640},
      {"negative both, far", {-5000, -3000, 200, 120, 0, 0, 1}, 640, 480, 640},
      {"Height above 256", {0, 0, 200, 400, 0, 0, 1}, 640, 720, 640},
      {"wider than the band", {2600, 0, 600, 120, 0, 0, 1}, 3000, 200, 3001},
      {"RadiusRight 0", {0, 0, 200, 120, 100, 0, 1}, 640, 480, 640},
      {"RadiusLeft negative", {0, 0, 200, 120, -150, 0, 1}, 640, 480, 640},
      {"RadiusDown 0", {0, 0, 200, 120, 0, 100, 1}, 640, 480, 640},
      {"RadiusUp negative", {0, 0, 200, 120, 0, -250, 1}, 640, 480, 640},
      {"CentreY below the rectangle", {0, 0, 200, 120, 0, 180, 1}, 640, 480, 640},
      {"Width 0, Height 0", {10, 10, 0, 0, 0, 0, 1}, 640, 480, 640},
      {"negative size", {10, 10, -200, -120, 0, 0, 1}, 640, 480, 640},
      {"huge rectangle", {-1000000, -1000000, 700000000, 700000000, 0, 0, 1}, 640, 480, 640},
  };
  // A fatal failure ends only that call of the helper, so the remaining cases still run.
  for (const Case& c : cases) {
    ExpectSameAsTranscription(c.P, c.FrameWidth, c.FrameHeight, c.Stride, c.Name);
  }
}

TEST(RangeCheckKernel, MatchesTranscriptionOnRandomParameterSets) {
  std::mt19937 random(0xC0FFEE);
  int compared = 0;
  while (compared < 200) {
    // Rejected sets do not advance the count, so the same kind is drawn again until one is
    // accepted: 100 sets of each kind in the end.
    const bool fromTrackbars = compared % 2 == 0;
    const int32_t frameWidth = support::Uniform(random, 1, 800);
    const int32_t frameHeight = support::Uniform(random, 1, fromTrackbars ? 600 : 400);
    const int32_t stride = frameWidth + support::Uniform(random, 0, 5);
    Params p;
    if (fromTrackbars) {
      // A braced list is evaluated left to right, which keeps the order of the draws fixed.
      p = {support::Uniform(random, 0, 1279),
           support::Uniform(random, 0, 719),
           support::Uniform(random, 40, 600),
           support::Uniform(random, 30, 250),
           support::Uniform(random, -90, 90),
           support::Uniform(random, -90, 90),
           0};
    } else {
      p = support::AnyParams(random, 0);
    }
    if (p.StartX >= frameWidth || p.StartY >= frameHeight) continue;
    // Checked before the call because the helper treats a geometry that does not fit as a failure.
    if (!reference::ComputeGeometry(p, frameWidth, frameHeight).Fits) continue;
    ExpectSameAsTranscription(p, frameWidth, frameHeight, stride,
                              "{" + std::to_string(p.StartX) + ", " + std::to_string(p.StartY) +
                                  ", " + std::to_string(p.Width) + ", " + std::to_string(p.Height) +
                                  ", " + std::to_string(p.ApexX) + ", " + std::to_string(p.ApexY) +
                                  "}");
    // An ASSERT in the helper returns only from the helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
    ++compared;
  }
}

}  // namespace
