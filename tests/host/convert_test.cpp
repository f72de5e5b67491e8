// The host side's conversions between 8-bit pixels and PixelYC: exact inverses for
// every 8-bit value, so pixels the filter leaves alone come back unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "host/VideoConvert.h"
#include "host/standin/Host.h"

namespace {

using host::YccRange;

TEST(VideoConvert, EveryByteComesBackInBothRanges) {
  for (const YccRange range : {YccRange::Studio, YccRange::Full}) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int v = 0; v < 256; ++v) {
      const auto byte = static_cast<uint8_t>(v);
      EXPECT_EQ(host::LumaToByte(host::LumaFromByte(byte, range), range), byte) << v;
      EXPECT_EQ(host::ChromaToByte(host::ChromaFromByte(byte, range), range), byte) << v;
    }
  }
}

TEST(VideoConvert, NominalLevelsMeetThePixelYcScale) {
  struct Case {
    YccRange Range;
    uint8_t Black, White, ChromaLow, ChromaHigh;
  };
  for (const Case& c :
       {Case{YccRange::Studio, 16, 235, 16, 240}, Case{YccRange::Full, 0, 255, 0, 255}}) {
    // In studio range the 219 codes from 16 to 235 span 0 to 4096, about 18.7 units a code; in
    // full range 255 codes span the same, about 16.
    EXPECT_EQ(host::LumaFromByte(c.Black, c.Range), 0);
    EXPECT_EQ(host::LumaFromByte(c.White, c.Range), 4096);
    EXPECT_EQ(host::ChromaFromByte(128, c.Range), 0);
    // In full range 0 lies 128 codes below the neutral 128 but 255 only 127 above it, so the two
    // ends cannot both be exactly 2048 away. The tolerance of 17 is about one full-range code.
    EXPECT_NEAR(host::ChromaFromByte(c.ChromaLow, c.Range), -2048, 17);
    EXPECT_NEAR(host::ChromaFromByte(c.ChromaHigh, c.Range), 2048, 17);
  }
  // Out-of-range PixelYC values clamp to the 8-bit codes.
  EXPECT_EQ(host::LumaToByte(-5000, YccRange::Studio), 0);
  // The clamp is at the ends of the byte, not at the studio levels 16 and 235, so codes outside
  // the nominal range can still round trip.
  EXPECT_EQ(host::LumaToByte(9000, YccRange::Studio), 255);
}

TEST(VideoConvert, EveryRgbColourComesBackThroughTheHostConversions) {
  // Mismatches are counted and checked once at the end, which keeps 16,777,216 colours from each
  // going through an expectation.
  int wrong = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const PixelBGR in{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                          static_cast<uint8_t>(r)};
        const PixelBGR out = host::YcToRgbPixel(host::RgbToYcPixel(in));
        wrong += out.B != in.B || out.G != in.G || out.R != in.R;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Planes of random samples with odd sizes, so edge blocks are partial.
struct Layout {
  const char* Name;
  // Shifts are powers of two: 1 shares a chroma sample between two columns or rows, 0 gives each
  // its own.
  int ShiftX, ShiftY;
};

TEST(VideoConvert, PlanesComeBackByteForByteInEveryLayout) {
  std::mt19937 random(7);
  for (const Layout layout : {Layout{"420", 1, 1}, Layout{"422", 1, 0}, Layout{"444", 0, 0}}) {
    host::YccPlanes p;
    p.Width = 37;
    p.Height = 23;
    p.ShiftX = layout.ShiftX;
    p.ShiftY = layout.ShiftY;
    const size_t luma = 37 * 23;
    const size_t chroma = static_cast<size_t>(p.ChromaWidth()) * p.ChromaHeight();
    // Y, Cb and Cr lie back to back in one buffer, so a single comparison at the end covers all
    // three planes.
    std::vector<uint8_t> in(luma + 2 * chroma);
    for (uint8_t& s : in) s = static_cast<uint8_t>(random());
    std::vector<uint8_t> out(in.size(), 0);
    p.Y = in.data();
    p.Cb = in.data() + luma;
    p.Cr = in.data() + luma + chroma;
    // The stride is counted in pixels and is four more than the width, so mistaking one for the
    // other would misplace every row after the first.
    const int32_t stride = 41;
    std::vector<PixelYC> image(static_cast<size_t>(stride) * p.Height);
    host::PlanesToPixels(p, YccRange::Studio, image.data(), stride);
    // The copy keeps the size and shifts; its three pointers must then be moved to the output
    // buffer, or the result would overwrite the input it is compared with.
    host::YccPlanes back = p;
    back.Y = out.data();
    back.Cb = out.data() + luma;
    back.Cr = out.data() + luma + chroma;
    host::PixelsToPlanes(image.data(), stride, YccRange::Studio, back);
    EXPECT_EQ(in, out) << layout.Name;
  }
}

// Packed 4:2:2 straight from the pixels is PixelsToPlanes' 4:2:2 interleaved, for any
// PixelYC values (far outside the nominal range too, where the codes clamp) and any even
// length, the eight-pixel steps and the pairs after them.
TEST(VideoConvert, PackedPairsAreThePlanesInterleaved) {
  std::mt19937 random(23);
  const int16_t extremes[] = {INT16_MIN, -4097, -2048, -1, 0, 1, 2047, 4096, 4097, INT16_MAX};
  for (const YccRange range : {YccRange::Studio, YccRange::Full}) {
    // Lengths up to 34 cover every even remainder after the eight-pixel steps: 6 is pairs alone,
    // 16 is two steps, 34 is four steps and one pair.
    for (int32_t count = 2; count <= 34; count += 2) {
      std::vector<PixelYC> pixels(static_cast<size_t>(count));
      for (size_t i = 0; i < pixels.size(); ++i) {
        // About one value in four is an extreme; the others run from -4096 to 4095. The remainder
        // is made signed before the subtraction, which would otherwise be unsigned.
        auto value = [&] {
          return random() % 4 == 0
                     ? extremes[random() % std::size(extremes)]
                     : static_cast<int16_t>(static_cast<int32_t>(random() % 8192) - 4096);
        };
        pixels[i] = {value(), value(), value()};
      }
      std::vector<uint8_t> y(pixels.size()), cb(pixels.size() / 2), cr(pixels.size() / 2);
      host::YccPlanes planes;
      planes.Width = count;
      planes.Height = 1;
      planes.ShiftX = 1;
      planes.Y = y.data();
      planes.Cb = cb.data();
      planes.Cr = cr.data();
      host::PixelsToPlanes(pixels.data(), count, range, planes);
      std::vector<uint8_t> want;
      for (size_t k = 0; k < cb.size(); ++k) {
        // Each pair of pixels becomes four bytes; for k = 1 they are y[2], cb[1], y[3], cr[1].
        want.insert(want.end(), {y[2 * k], cb[k], y[2 * k + 1], cr[k]});
      }
      // The extra last byte is a sentinel for a write past the end, checked and then removed
      // before the comparison.
      std::vector<uint8_t> got(want.size() + 1, 0xA5);
      host::PixelsToPacked422(pixels.data(), count, range, got.data());
      EXPECT_EQ(got.back(), 0xA5) << "a byte past the pairs written";
      got.pop_back();
      EXPECT_EQ(got, want) << count << " pixels";
    }
  }
}

TEST(VideoConvert, ChangedChromaIsAveragedOverItsBlock) {
  uint8_t y[4] = {100, 100, 100, 100};
  uint8_t cb = 128;
  uint8_t cr = 128;
  host::YccPlanes p{2, 2, 1, 1, y, &cb, &cr};
  PixelYC image[4];
  host::PlanesToPixels(p, YccRange::Full, image, 2);
  for (const PixelYC& px : image) EXPECT_EQ(px.Cb, 0);
  // One pixel of four moved to chroma +2048 (255): the block's mean is 512 = +32 codes.
  image[3].Cb = 2048;
  // The planes still point at the local y, cb and cr, so this overwrites the samples the image was
  // made from.
  host::PixelsToPlanes(image, 2, YccRange::Full, p);
  EXPECT_EQ(cb, 160);
  EXPECT_EQ(cr, 128);
}

}  // namespace
