// The picture reader over malformed and awkward inputs: no pixels, header numbers beyond
// an int or outside their range, files shorter than their pixels, PNG chunks that
// claim more than the file holds, an empty IDAT chunk first, 16-bit grey. (The values
// read from good files are checked against other readers in picture_values.sh.)
#include "tools/video/Picture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using tools::DecodePicture;

std::string Refusal(const std::string& bytes, int64_t areaLimit = tools::PictureAreaLimit) {
  try {
    DecodePicture(bytes, areaLimit);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(PictureReader, RefusesMalformedAndShortFiles) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  const Case cases[] = {
      {"a PGM of width 0", std::string("P5\n0 2\n255\n\0\0", 13), "no pixels"},
      {"a PPM width beyond an int", "P6 16555555555555551 1 255\n", "too large"},
      {"a PGM maximum beyond an int", "P5 1 1 #c\n9999999999\n\x01", "too large"},
      {"a PNG chunk claiming 1.5 GB",
       png + std::string("\0\0\0\x0dIHDR\0\0\0\3\0\0\0\2\x08\x02\0\0\0\0\0\0\0", 25) +
           std::string("\x5a\0\0\x1cIDAT", 8) + "xyz",
       "runs past the end"},
      {"a picture over the area limit", "P6 300 300 255\n", "300x300 (at most 65536 pixels)"},
      {"a PPM of 3 of its 6 bytes", "P6 2 1 255\nabc", "truncated PPM: 3 of 6 bytes of pixels"},
      {"a 16-bit PGM an odd byte short", "P5 2 1 65535\nabc", "truncated PGM: 3 of 4 bytes"},
      {"a PPM that ends in its header", "P6 2 1 255", "truncated PPM: 0 of 6 bytes"},
      {"a PPM maximum of 0", std::string("P6 1 1 0\n\0\0\0", 12), "maximum value 0 is outside"},
      {"a PGM maximum above 65535", "P5 1 1 65536\n\1\1", "maximum value 65536 is outside"},
      {"a PGM without a height", "P5 2\n", "malformed PGM header: no height"},
      {"a sign in a PPM width", "P6 -2 1 255\n", "malformed PPM header: no width"},
      {"no space after the magic", "P61 1 255\nabc", "malformed PPM header: no width"},
      {"no whitespace after the maximum", "P5 1 1 255x", "no whitespace after the maximum"},
      {"neither PNG nor PNM", "GIF89a", "neither a PNG nor a binary PGM or PPM"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Refusal(c.Bytes, 65536).find(c.Reason), std::string::npos) << c.Name;
  }
}

TEST(PictureReader, AnEmptyFirstIdatChunkChangesNothing) {
  tools::Picture picture;
  picture.Width = 3;
  picture.Height = 2;
  picture.Pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::string png = tools::EncodePicture(picture, tools::PictureKind::Png);
  std::string padded = png;
  padded.insert(png.find("IDAT") - 4, std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12));
  const tools::Picture decoded = DecodePicture(padded);
  EXPECT_EQ(decoded.Pixels, picture.Pixels);
  EXPECT_EQ(DecodePicture(png).Pixels, picture.Pixels);
}

TEST(PictureReader, TheSampleAfterTheHeaderIsTheFirstPixel) {
  // One whitespace byte ends the header, so a first sample of 10 (a line feed) or 32
  // (a space) is a pixel, also after a comment that ends the header.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"after the maximum", std::string("P5 2 1 255\n\n ", 13)},
      {"after a comment", std::string("P5 2 1 255#c\n\n ", 15)},
  };
  for (const auto& c : cases) {
    const tools::Picture p = DecodePicture(c.Bytes);
    EXPECT_EQ(p.Pixels, (std::vector<uint8_t>{10, 10, 10, 32, 32, 32})) << c.Name;
    EXPECT_TRUE(p.Grey) << c.Name;
  }
}

TEST(PictureReader, GreyPgmBecomesRgbAtEitherDepth) {
  const tools::Picture eight = DecodePicture(std::string("P5\n2 1\n255\n\x10\xF0", 13));
  EXPECT_EQ(eight.Channels, 3);
  EXPECT_EQ(eight.Pixels, (std::vector<uint8_t>{0x10, 0x10, 0x10, 0xF0, 0xF0, 0xF0}));
  // 16-bit grey reads as the 16-bit colour picture of the same samples does.
  const tools::Picture grey = DecodePicture(std::string("P5\n2 1\n65535\n\x12\x34\xAB\xCD", 17));
  const tools::Picture colour = DecodePicture(
      std::string("P6\n2 1\n65535\n\x12\x34\x12\x34\x12\x34\xAB\xCD\xAB\xCD\xAB\xCD", 25));
  EXPECT_EQ(grey.Channels, 3);
  EXPECT_EQ(grey.Pixels, colour.Pixels);
}

}  // namespace
