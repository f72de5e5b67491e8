// What a host can see of the two bands through the pointers it is handed: in one run of
// the module, frame after frame (in-range and loaded sets, frames narrower than the
// rectangle and wider than a band row, range-check frames and failing gates in
// between), the whole of both bands is at every conversion call and after the call
// what a round trip gives that clears the whole source band before converting and
// copies the whole of it to the target band before the warp. The model is the
// transcription's round trip on bands of its own, which start zero as the module's do.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/KernelBands.h"
#include "tests/support/RenderFixture.h"
#include "tests/warpmath/WarpMathInputs.h"

namespace {

using support::Params;

constexpr size_t BandBytes = reference::BandBytes;
constexpr int64_t RowBytes = reference::BandRowBytes;

// One frame of the run: its parameters, its size, and how it is shown.
struct FrameCase {
  Params P;
  int32_t Width;
  int32_t Height;
  bool RangeCheck = false;
  bool Editing = true;  // false: neither edited nor saved, so the gate fails
};

std::string Describe(const FrameCase& c, int index) {
  const Params& p = c.P;
  return "frame " + std::to_string(index) + " {" + std::to_string(p.StartX) + ", " +
         std::to_string(p.StartY) + ", " + std::to_string(p.Width) + ", " +
         std::to_string(p.Height) + ", " + std::to_string(p.ApexX) + ", " +
         std::to_string(p.ApexY) + ", " + std::to_string(p.Spherical) + "} on " +
         std::to_string(c.Width) + "x" + std::to_string(c.Height) +
         (c.RangeCheck ? " range check" : "") + (c.Editing ? "" : " not edited");
}

class BandContents : public support::RenderTest {
 protected:
  // The first band byte (row r, byte i) where `band` and `expected` differ, or -1. A
  // target pixel may differ where the model's warp source came within 1e-9 of a whole
  // number (`nearWhole`, one byte per band pixel).
  static int64_t FirstDifference(const uint8_t* band, const uint8_t* expected,
                                 const uint8_t* nearWhole) {
    if (std::memcmp(band, expected, BandBytes) == 0) return -1;
    for (int64_t at = 0; at < static_cast<int64_t>(BandBytes); ++at) {
      if (band[at] == expected[at]) continue;
      const int64_t column = (at % RowBytes) / 3;
      if (nearWhole != nullptr && column < reference::BandPixels &&
          nearWhole[(at / RowBytes) * reference::BandPixels + column] != 0) {
        continue;
      }
      return at;
    }
    return -1;
  }

  void ExpectBand(const char* which, const uint8_t* band, const uint8_t* expected,
                  const uint8_t* nearWhole, const std::string& when) {
    const int64_t at = FirstDifference(band, expected, nearWhole);
    EXPECT_EQ(at, -1) << when << ": " << which << " band row " << at / RowBytes << " byte "
                      << at % RowBytes << " holds " << int{band[at < 0 ? 0 : at]} << ", expected "
                      << int{expected[at < 0 ? 0 : at]};
  }

  // The model's source band as it stands once band row `row` is converted: the rows up
  // to it as converted, zero from the next on.
  void SourceUpTo(int64_t row, std::vector<uint8_t>* out) const {
    const size_t kept = static_cast<size_t>((row + 1) * RowBytes);
    std::memcpy(out->data(), bands_.Source.data(), kept);
    std::memset(out->data() + kept, 0, BandBytes - kept);
  }

  // Renders one frame while watching both bands at its conversion calls, then checks
  // them after the call; the model follows.
  void Run(const FrameCase& c, int index) {
    const std::string name = Describe(c, index);
    SetParams(c.P);
    SetRangeCheck(c.RangeCheck);
    editor->Editing = c.Editing ? 1 : 0;
    host::Frame frame(c.Width, c.Height, c.Width + 3);
    support::FillPositions(frame);
    const host::Frame original = frame;

    const std::vector<uint8_t> before = bands_.Target;  // the target band of the last frame
    const bool roundTrip = c.Editing && !c.RangeCheck && c.P.StartX < c.Width &&
                           c.P.StartY < c.Height &&
                           reference::ComputeGeometry(c.P, c.Width, c.Height).Fits;
    // The model's bands are brought up to date before the module's call.
    const uint8_t* mask = roundTrip ? bands_.NearWhole.data() : nullptr;

    // Band rows converted, in call order, as the model converts them.
    std::vector<int64_t> rows;
    for (int64_t r = 0; roundTrip && r < c.P.Height && r < reference::BandRows; ++r) {
      const int64_t y = c.P.StartY + r;
      if (y >= 0 && y < c.Height && c.Width >= 0) rows.push_back(r);
    }
    size_t toRgb = 0;
    size_t toYc = 0;
    std::vector<uint8_t> source(BandBytes);
    editor->Calls.clear();
    editor->DuringConversion = [&] {
      const host::ServiceCall& call = editor->Calls.back();
      if (call.Name == "YcToRgb") {
        ASSERT_LT(toRgb, rows.size()) << name;
        const int64_t r = rows[toRgb];
        const uint8_t* to = reinterpret_cast<const uint8_t*>(call.Args[0]);
        if (sourceBand_ == nullptr) sourceBand_ = to - r * RowBytes;
        ASSERT_EQ(to, sourceBand_ + r * RowBytes) << name;
        const std::string when = name + ", YcToRgb of band row " + std::to_string(r);
        if (toRgb == 0 || toRgb + 1 == rows.size()) {
          SourceUpTo(r, &source);
          ExpectBand("source", sourceBand_, source.data(), nullptr, when);
          if (targetBand_ != nullptr)
            ExpectBand("target", targetBand_, before.data(), nullptr, when);
        } else {  // the row just converted, and the next one still black
          EXPECT_EQ(std::memcmp(to, bands_.Source.data() + r * RowBytes, RowBytes), 0) << when;
          const uint8_t* next = to + RowBytes;
          EXPECT_TRUE(std::all_of(next, next + RowBytes, [](uint8_t b) { return b == 0; })) << when;
        }
        ++toRgb;
      } else if (call.Name == "RgbToYc") {
        ASSERT_LT(toYc, rows.size()) << name;
        const int64_t r = rows[toYc];
        const uint8_t* from = reinterpret_cast<const uint8_t*>(call.Args[1]);
        if (targetBand_ == nullptr) targetBand_ = from - r * RowBytes;
        ASSERT_EQ(from, targetBand_ + r * RowBytes) << name;
        if (toYc == 0) {
          const std::string when = name + ", first RgbToYc";
          ExpectBand("source", sourceBand_, bands_.Source.data(), nullptr, when);
          ExpectBand("target", targetBand_, bands_.Target.data(), mask, when);
        }
        ++toYc;
      }
    };
    if (c.Editing) {
      RenderAndCompare(c.P, c.RangeCheck, frame, name);
    } else {
      EXPECT_EQ(editor->Proc(frame), 1) << name;
      EXPECT_TRUE(support::SameStorage(frame, original)) << name;
    }
    editor->DuringConversion = nullptr;
    EXPECT_EQ(toRgb, rows.size()) << name;
    EXPECT_EQ(toYc, rows.size()) << name;
    if (sourceBand_ != nullptr) {
      ExpectBand("source", sourceBand_, bands_.Source.data(), nullptr, name + ", after");
    }
    if (targetBand_ != nullptr) {
      ExpectBand("target", targetBand_, bands_.Target.data(), mask, name + ", after");
    }
    ++(roundTrip ? roundTrips_ : untouched_);
  }

  const uint8_t* sourceBand_ = nullptr;  // learnt from the first conversion calls
  const uint8_t* targetBand_ = nullptr;
  int roundTrips_ = 0;
  int untouched_ = 0;
};

TEST_F(BandContents, EveryBandByteIsTheWholeBandRoundTripsAtEveryCall) {
  struct Size {
    int32_t Width;
    int32_t Height;
  };
  const Size sizes[] = {{640, 480}, {1280, 720}, {3000, 260}, {100, 80}, {2000, 300}};
  // Fixed frames first: the defaults, the bottom-clipped rectangle, a wide frame, a
  // rectangle above the frame's top (the warp writes band rows no conversion writes),
  // then a narrow one whose frame leaves most of the last ones' bytes to clear.
  std::vector<FrameCase> cases = {
      {{0, 0, 200, 120, 0, 0, 1}, 640, 480},
      {{0, 400, 200, 120, 0, 0, 1}, 640, 480},
      {{2500, 100, 600, 250, 90, -90, 1}, 3000, 400},
      {{-40, -60, 700, 200, 30, 50, 1}, 640, 480},
      {{10, 5, 60, 40, -90, 90, 1}, 100, 80},
      {{0, 0, 200, 120, 0, 0, 1}, 640, 480, true},
      {{0, 0, 200, 120, 0, 0, 1}, 640, 480, false, false},
      {{0, 300, 200, 400, 10, 0, 0}, 1280, 720},
  };
  std::mt19937 random(20261220);
  const int count = warpmath_inputs::Thorough ? 60 : 24;
  for (int i = 0; i < count; ++i) {
    const Size size = sizes[i % std::size(sizes)];
    FrameCase c{support::TrackbarParams(random, size.Width, size.Height, i % 7 == 6 ? 0 : 1),
                size.Width, size.Height};
    if (i % 4 == 1) c.P = support::LoadedAround(random, size.Width, size.Height);
    if (i % 8 == 3) c.P = support::AnyParams(random, 1);
    if (i % 6 == 5) c.P.StartY = size.Height - support::Uniform(random, 1, 60);
    if (i % 9 == 4) c.RangeCheck = true;
    if (i % 11 == 7) c.Editing = false;
    if (i % 13 == 10) c.P.StartX = size.Width + support::Uniform(random, 0, 50);
    cases.push_back(c);
  }
  for (size_t i = 0; i < cases.size() && !HasFailure(); ++i) Run(cases[i], static_cast<int>(i));
  EXPECT_GT(roundTrips_, count / 2);
  EXPECT_GT(untouched_, 4);
}

}  // namespace
