// The warp kernel against the plain transcription evaluated with the warp's own sine,
// cosine and arctangent instead of the math library's: the same functions on both
// sides, so the two must agree to the byte on every pixel, with no pixel excused. This
// holds the kernel's own machinery to the formulas exactly: the two-lane blocks and
// their padding, the runs shared by both lobes and by mirrored columns and rows, the
// shared centre-row column, and the pixels skipped for loaded parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "render/WarpMath.h"
#include "tests/support/KernelBands.h"
#include "tests/support/Random.h"

namespace {

using reference::Params;

// Where destination (c, r) of the lobe centred on column x takes its colour from,
// formula by formula as in the transcription, with the warp's own functions.
void MapWithOwnFunctions(const reference::Geometry& g, const reference::Row& row, int64_t x,
                         int64_t c, double* sx, double* sy) {
  const bool left = c < x;
  const double dx = static_cast<double>(left ? x - c : c - x);
  const double rh = left ? g.RadiusLeft : g.RadiusRight;
  const double u = dx / rh;
  const double theta = WarpAtan2(row.V, u);
  double sine;
  double cosine;
  WarpSinCos(theta, &sine, &cosine);
  const double ex = cosine * rh;
  const double ey = sine * row.Rv;
  const double rim = std::sqrt(ex * ex + ey * ey);
  const double d = std::sqrt(dx * dx + row.Dy * row.Dy);
  const double f = WarpProfileSin(((d / rim) * 90.0 + 270.0) * reference::K) + 1.0;
  const double cx = static_cast<double>(x);
  const double cy = static_cast<double>(g.CentreY);
  *sx = left ? cx - ex * f : cx + ex * f;
  *sy = row.Upper ? cy - ey * f : cy + ey * f;
}

// The transcription's warp loop: every row, every column, the left lobe, then the
// right one; destinations and sources outside the band are skipped.
void WarpWithOwnFunctions(const Params& p, const reference::Geometry& g, const uint8_t* source,
                          uint8_t* target) {
  if (p.Spherical == 0 || !g.Fits) return;
  if (!(g.RadiusLeft >= 1.0 && g.RadiusRight >= 1.0 && g.RadiusUp >= 1.0 && g.RadiusDown >= 1.0)) {
    return;
  }
  const int64_t firstColumn = p.StartX < 0 ? -int64_t{p.StartX} : 0;
  for (int64_t r = 0; r < g.ClipHeight && r < reference::BandRows; ++r) {
    const reference::Row row = reference::RowOf(g, r);
    for (int64_t c = firstColumn; c < g.ClipWidth && p.StartX + c < reference::BandPixels; ++c) {
      for (const int64_t x : {g.LeftCentreX, g.RightCentreX}) {
        if (!reference::InLobe(row, x, c)) continue;
        double sx;
        double sy;
        MapWithOwnFunctions(g, row, x, c, &sx, &sy);
        const int64_t column = p.StartX + static_cast<int64_t>(sx);
        const int64_t sourceRow = static_cast<int64_t>(sy);
        if (!reference::InBand(column, sourceRow)) continue;
        std::memcpy(target + r * reference::BandRowBytes + (p.StartX + c) * 3,
                    source + sourceRow * reference::BandRowBytes + column * 3, 3);
      }
    }
  }
}

// Runs both on bands of positions and compares the whole guarded allocations.
void ExpectSameBytes(const Params& p, int32_t frameWidth, int32_t frameHeight,
                     const std::string& name) {
  const reference::Geometry g = reference::ComputeGeometry(p, frameWidth, frameHeight);
  support::GuardedBand source;
  support::FillPositions(source.Data());
  support::GuardedBand product;
  std::memcpy(product.Data(), source.Data(), reference::BandBytes);
  support::GuardedBand expected = product;
  WarpLobes(p.StartX, p.Spherical, support::ModuleGeometry(g), source.Data(), product.Data());
  WarpWithOwnFunctions(p, g, source.Data(), expected.Data());
  if (product.Block() == expected.Block()) return;
  for (int64_t r = 0; r < reference::BandRows; ++r) {
    for (int64_t x = 0; x < reference::BandPixels; ++x) {
      const uint32_t a = support::CodeAt(product.Data(), x, r);
      const uint32_t b = support::CodeAt(expected.Data(), x, r);
      ASSERT_EQ(a, b) << name << ": band pixel " << x << ", row " << r;
    }
  }
  ADD_FAILURE() << name << ": bytes outside the whole pixels differ";
}

std::string Describe(const Params& p, int32_t frameWidth, int32_t frameHeight) {
  return "{" + std::to_string(p.StartX) + ", " + std::to_string(p.StartY) + ", " +
         std::to_string(p.Width) + ", " + std::to_string(p.Height) + ", " +
         std::to_string(p.ApexX) + ", " + std::to_string(p.ApexY) + "} on " +
         std::to_string(frameWidth) + "x" + std::to_string(frameHeight);
}

TEST(WarpOwnMath, KernelMatchesTheTranscriptionToTheByte) {
  struct Case {
    const char* Name;
    Params P;
    int32_t FrameWidth;
    int32_t FrameHeight;
  };
  // Widths 128, 130, 132, 256 and 260 put the centre row's runs at 32, 33, 64 and 65
  // offsets, one block and a little more; odd heights leave a lower row unmirrored.
  const Case cases[] = {
      {"defaults", {0, 0, 200, 120, 0, 0, 1}, 1920, 1080},
      {"runs of one block", {3, 0, 128, 61, 0, 0, 1}, 1920, 1080},
      {"runs of a block and one", {0, 7, 132, 64, 0, 0, 1}, 1920, 1080},
      {"sides of 32 and 33", {0, 0, 130, 90, 0, 0, 1}, 1920, 1080},
      {"runs of two blocks", {11, 0, 256, 250, 0, 0, 1}, 1920, 1080},
      {"runs of two blocks and one", {0, 0, 260, 249, 0, 13, 1}, 1920, 1080},
      {"largest, apex 0", {0, 0, 600, 250, 0, 0, 1}, 1920, 1080},
      {"largest, apex 90", {0, 0, 600, 250, 90, 90, 1}, 1920, 1080},
      {"largest, apex -90", {0, 0, 600, 250, -90, -90, 1}, 1920, 1080},
      {"smallest semi-axis", {0, 0, 40, 30, -90, 0, 1}, 1920, 1080},
      {"width mod 4 is 3", {0, 0, 203, 121, 7, -3, 1}, 1920, 1080},
      {"clipped right and bottom", {1100, 600, 600, 250, 40, -60, 1}, 1280, 720},
      // Loaded values: sources and destinations outside the band are skipped.
      {"negative StartX", {-100, 0, 200, 120, 0, 0, 1}, 640, 480},
      {"StartX + Width beyond the band", {2600, 0, 600, 120, 0, 0, 1}, 3000, 480},
      {"Height above 256", {0, 0, 300, 600, -40, 70, 1}, 640, 720},
      {"huge lobes", {-50000, -40000, 100000, 100000, 30, -20, 1}, 3000, 480},
  };
  for (const Case& c : cases) {
    ExpectSameBytes(c.P, c.FrameWidth, c.FrameHeight, c.Name);
    if (HasFatalFailure()) return;
  }
}

TEST(WarpOwnMath, KernelMatchesTheTranscriptionToTheByteOnRandomSets) {
  std::mt19937 random(0x0A7A2);
  int done = 0;
  while (done < 150) {
    int32_t frameWidth;
    int32_t frameHeight;
    Params p;
    if (done % 3 != 0) {
      frameWidth = support::Uniform(random, 64, 1920);
      frameHeight = support::Uniform(random, 48, 1080);
      p = support::TrackbarParams(random, frameWidth, frameHeight, 1);
    } else {
      frameWidth = support::Uniform(random, 1, done % 10 == 0 ? 4000 : 640);
      frameHeight = support::Uniform(random, 1, 400);
      p = support::AnyParams(random, 1);
      // Only the sets the renderer would warp.
      if (!support::Warps(p, frameWidth, frameHeight)) continue;
    }
    ExpectSameBytes(p, frameWidth, frameHeight, Describe(p, frameWidth, frameHeight));
    if (HasFatalFailure()) return;
    ++done;
  }
}

}  // namespace
