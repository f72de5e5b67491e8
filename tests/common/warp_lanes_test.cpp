// The warp kernel's two forms, two lanes (SSE2) and four (AVX2), give the same target
// band to the byte; and the kernel reads no source pixel outside the area it names,
// which is all the frame callback clears. Kernel tests on bands of their own: natively
// against the linked module, in the Windows build against the kernel compiled into
// the test program with the module's flags.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "tests/support/KernelBands.h"
#include "tests/support/Random.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

using reference::Params;

// Builds without optimisation (Debug, and the sanitizer build) take fewer sets.
constexpr int Scale = warpmath_inputs::Thorough ? 10 : 1;

struct FrameSize {
  int32_t Width;
  int32_t Height;
};

// Frames of several widths: narrower than most rectangles, usual ones, and wider than
// a band row.
constexpr FrameSize Frames[] = {{90, 60}, {640, 480}, {1280, 720}, {1920, 1080}, {3000, 300}};

// In-range sets on each frame and any-value ones (a few with Spherical 0), then loaded
// sets that do warp: any value mostly misses the frame or overflows the geometry.
template <class Body>
void ForTestSets(uint32_t seed, int count, int warpingCount, Body body) {
  std::mt19937 random(seed);
  for (int i = 0; i < count + warpingCount && !::testing::Test::HasFailure(); ++i) {
    const FrameSize frame = Frames[i % std::size(Frames)];
    const int32_t spherical = i % 13 == 12 ? 0 : 1;
    Params p = i % 2 == 0 ? support::TrackbarParams(random, frame.Width, frame.Height, spherical)
                          : support::AnyParams(random, spherical);
    if (i >= count) {
      do {
        p = support::LoadedAround(random, frame.Width, frame.Height);
      } while (!support::Warps(p, frame.Width, frame.Height));
    }
    body(p, frame, (i < count ? "case " : "loaded ") + std::to_string(i));
  }
}

TEST(WarpLanes, FourLanesGiveTheBandsOfTwo) {
  if (!WarpLanesUsable(WarpLanes::Avx2)) GTEST_SKIP() << "no AVX2 on this machine";
  support::GuardedBand source;
  support::FillPositions(source.Data());
  support::GuardedBand twoLanes;
  support::GuardedBand fourLanes;
  int warped = 0;
  auto compare = [&](const Params& p, const FrameSize& frame, const std::string& name) {
    const LobeGeometry g =
        support::ModuleGeometry(reference::ComputeGeometry(p, frame.Width, frame.Height));
    std::memset(twoLanes.Data(), 0xEE, reference::BandBytes);
    std::memset(fourLanes.Data(), 0xEE, reference::BandBytes);
    WarpLobesWith(WarpLanes::Sse2, p.StartX, p.Spherical, g, source.Data(), twoLanes.Data());
    WarpLobesWith(WarpLanes::Avx2, p.StartX, p.Spherical, g, source.Data(), fourLanes.Data());
    ASSERT_TRUE(twoLanes.Block() == fourLanes.Block()) << name;
    warped += support::Warps(p, frame.Width, frame.Height) ? 1 : 0;
  };
  ForTestSets(20261220, 12 * Scale, 4 * Scale, compare);
  EXPECT_GT(warped, 8 * Scale);  // the sets exercise the warp, not only its gates
}

// Source pixels outside the named area are poisoned: the target must come out as with
// the plain source band.
TEST(WarpLanes, ReadOnlyTheSourceAreaTheyName) {
  support::GuardedBand source;
  support::GuardedBand poisoned;
  support::FillPositions(source.Data());
  support::GuardedBand plain;
  support::GuardedBand fromPoisoned;
  int narrowed = 0;
  auto check = [&](const Params& p, const FrameSize& frame, const std::string& name) {
    const LobeGeometry g =
        support::ModuleGeometry(reference::ComputeGeometry(p, frame.Width, frame.Height));
    const BandArea area = WarpSourceArea(p.StartX, p.Spherical, g);
    std::memcpy(poisoned.Data(), source.Data(), reference::BandBytes);
    for (int64_t r = 0; r < reference::BandRows; ++r) {
      uint8_t* row = poisoned.Data() + r * reference::BandRowBytes;
      const bool inRows = r >= area.RowFirst && r < area.RowEnd;
      const int64_t first = inRows ? area.ColumnFirst : reference::BandPixels;
      const int64_t end = inRows ? area.ColumnEnd : reference::BandPixels;
      std::memset(row, 0xFF, static_cast<size_t>(first * 3));
      std::memset(row + end * 3, 0xFF, static_cast<size_t>((reference::BandPixels - end) * 3));
    }
    const bool whole = area.RowFirst == 0 && area.RowEnd == reference::BandRows &&
                       area.ColumnFirst == 0 && area.ColumnEnd == reference::BandPixels;
    narrowed += whole ? 0 : 1;
    for (const WarpLanes lanes : {WarpLanes::Sse2, WarpLanes::Avx2}) {
      if (!WarpLanesUsable(lanes)) continue;
      std::memset(plain.Data(), 0xEE, reference::BandBytes);
      std::memset(fromPoisoned.Data(), 0xEE, reference::BandBytes);
      WarpLobesWith(lanes, p.StartX, p.Spherical, g, source.Data(), plain.Data());
      WarpLobesWith(lanes, p.StartX, p.Spherical, g, poisoned.Data(), fromPoisoned.Data());
      ASSERT_TRUE(plain.Block() == fromPoisoned.Block())
          << name << ": a source outside columns [" << area.ColumnFirst << ", " << area.ColumnEnd
          << ") of rows [" << area.RowFirst << ", " << area.RowEnd << ") was read";
    }
  };
  // A right semi-axis of 1990000 whose centre column lies two columns left of the
  // frame's edge: the pixels right of the centre take their colour from columns beyond
  // the edge, further out than themselves.
  check({-2009000, 0, 4000000, 120, -99, 0, 1}, {1003, 200}, "huge semi-axis at the edge");
  ForTestSets(424242, 6 * Scale, 3 * Scale, check);
  EXPECT_GT(narrowed, 4 * Scale);  // most areas are smaller than the band
}

}  // namespace
