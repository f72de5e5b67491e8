// The warp kernel's two forms, two lanes (SSE2) and four (AVX2), give the same target
// band to the byte; and the kernel writes no target byte outside the area it names,
// which the frame callback counts as written. Kernel tests on bands of their own: natively
// against the linked module, in the Windows build against the kernel compiled into
// the test program with the module's flags.
#include <gtest/gtest.h>

#include <algorithm>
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

// Every byte of the target band outside the named area keeps what it held. The area lies
// in the columns the frame converts and ends with its converted rows: only rows above
// them, from a loaded set starting above the frame, take a copy there.
TEST(WarpLanes, WriteOnlyTheTargetAreaTheyName) {
  support::GuardedBand source;
  support::FillPositions(source.Data());
  support::GuardedBand target;
  int written = 0;
  auto check = [&](const Params& p, const FrameSize& frame, const std::string& name) {
    const LobeGeometry g =
        support::ModuleGeometry(reference::ComputeGeometry(p, frame.Width, frame.Height));
    const BandArea area = WarpTargetArea(p.StartX, p.Spherical, g);
    const bool empty = area.ColumnFirst >= area.ColumnEnd || area.RowFirst >= area.RowEnd;
    if (!empty) {
      const int64_t convertedEnd = std::min<int64_t>(
          {int64_t{frame.Height} - p.StartY, int64_t{p.Height}, reference::BandRows});
      EXPECT_EQ(area.RowFirst, 0) << name;
      EXPECT_LE(area.RowEnd, convertedEnd) << name;
      EXPECT_GE(area.ColumnFirst, 0) << name;
      EXPECT_LE(area.ColumnEnd, std::min<int64_t>(frame.Width, reference::BandPixels)) << name;
    }
    bool changed = false;
    for (const WarpLanes lanes : {WarpLanes::Sse2, WarpLanes::Avx2}) {
      if (!WarpLanesUsable(lanes)) continue;
      std::memset(target.Data(), 0xEE, reference::BandBytes);
      WarpLobesWith(lanes, p.StartX, p.Spherical, g, source.Data(), target.Data());
      ASSERT_TRUE(target.GuardsIntact()) << name;
      for (int64_t r = 0; r < reference::BandRows; ++r) {
        const uint8_t* row = target.Data() + r * reference::BandRowBytes;
        const bool inRows = !empty && r >= area.RowFirst && r < area.RowEnd;
        for (int64_t i = 0; i < reference::BandRowBytes; ++i) {
          const bool inArea = inRows && i >= area.ColumnFirst * 3 && i < area.ColumnEnd * 3;
          if (row[i] == 0xEE) continue;
          changed = true;
          ASSERT_TRUE(inArea) << name << ": byte " << i << " of band row " << r
                              << " written outside columns [" << area.ColumnFirst << ", "
                              << area.ColumnEnd << ") of rows [" << area.RowFirst << ", "
                              << area.RowEnd << ")";
        }
      }
    }
    written += changed ? 1 : 0;
  };
  ForTestSets(424242, 6 * Scale, 3 * Scale, check);
  EXPECT_GE(written, 2 * Scale);  // the sets write, not only the gates
}

}  // namespace
