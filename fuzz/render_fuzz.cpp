// Arbitrary parameter sets and frame sizes through FilterProc, in both modes, live or
// loaded into the sequence. The frame has guard pixels around it and padding at the
// end of every row; after the call nothing outside the frame, the rectangle's rows
// (and, in range-check mode, the rectangle and the luma) may have changed, and the
// frame must be what the tests' transcription of the renderer gives.
//
// Input (little-endian, zero-padded when short):
//   byte 0       bit 0: range check; bit 1: the values come from a loaded step
//   byte 1       the frame's size class, value % 32: 0-27 small frames (so most inputs
//                take little time), 28-30 middle-sized, 31 up to the largest
//   bytes 2-3    frame width, 1 + value % 48, % 160 or % 3000 by the class
//   bytes 4-5    frame height, 1 + value % 48, % 96 or % 600 by the class (at most
//                120000 pixels in all)
//   byte 6       stride padding, value % 8 pixels
//   then 7 times a selector byte and 4 value bytes, for StartX, StartY, Width, Height,
//   ApexX, ApexY, Spherical; the selector's low two bits pick how the value is read:
//   0 any int32, 1 int16, 2 int8, 3 within the trackbar's range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/standin/Host.h"
#include "plugin/WorkingMemory.h"
#include "tests/support/ReferenceWarp.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Range {
  int32_t Low;
  int32_t High;
};

constexpr Range TrackRanges[7] = {{0, 1279}, {0, 719},  {40, 600}, {30, 250},
                                  {-90, 90}, {-90, 90}, {0, 1}};

int32_t Value(Input& in, Range range) {
  const uint8_t selector = in.Byte();
  const uint32_t raw = in.U32();
  switch (selector & 3) {
    case 0:
      return static_cast<int32_t>(raw);
    case 1:
      return static_cast<int16_t>(raw);
    case 2:
      return static_cast<int8_t>(raw);
    default:
      return range.Low +
             static_cast<int32_t>(raw % static_cast<uint32_t>(range.High - range.Low + 1));
  }
}

host::Host& Editor() {
  static host::Host* editor = [] {
    auto* made = new host::Host(host::LoadModule());
    made->RecordCalls = false;
    if (made->Init() != 1) std::abort();
    return made;
  }();
  return *editor;
}

[[noreturn]] void Fail(const char* what, int32_t x, int32_t y) {
  std::fprintf(stderr, "render_fuzz: %s at (%d, %d)\n", what, x, y);
  std::abort();
}

bool Same(const PixelYC& a, const PixelYC& b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

// The frame checks are no code under test: their branches would only add noise to
// the coverage that guides the fuzzer, and time.
#define NOT_GUIDING __attribute__((no_sanitize("coverage")))

// A frame between guard pixels, each row followed by its padding; guards and padding
// hold a canary. `before` keeps the frame as it was handed to the module.
class Canvas {
 public:
  PixelYC* Image() { return now_.data() + Guard; }

  NOT_GUIDING void Fill(int32_t width, int32_t height, int32_t stride) {
    width_ = width;
    height_ = height;
    stride_ = stride;
    now_.assign(2 * Guard + static_cast<size_t>(height) * static_cast<size_t>(stride),
                PixelYC{0x5A5A, 0x5A5A, 0x5A5A});
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t h =
            static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
        At(now_, x, y) = {static_cast<int16_t>(h % 4097),
                          static_cast<int16_t>((h >> 12) % 4097 - 2048),
                          static_cast<int16_t>((h >> 20) % 4097 - 2048)};
      }
    }
    before_ = now_;
  }

  // What may change: the rectangle's rows inside the frame; in range-check mode only
  // the luma of the rectangle; in warp mode only the band's part of those rows. Guards
  // and padding never.
  NOT_GUIDING void CheckUntouched(const reference::Params& p, bool rangeCheck) const {
    const int64_t top = p.StartY;
    const int64_t bottom = top + p.Height;
    const int64_t left = p.StartX;
    const int64_t right = left + p.Width;
    if (!SameRun(now_, before_, 0, Guard) ||
        !SameRun(now_, before_, now_.size() - Guard, now_.size())) {
      Fail("a guard pixel changed", -1, -1);
    }
    for (int32_t y = 0; y < height_; ++y) {
      const size_t row = Guard + static_cast<size_t>(y) * stride_;
      if (!SameRun(now_, before_, row + width_, row + stride_)) {
        Fail("row padding changed", width_, y);
      }
      if (y < top || y >= bottom) {
        if (!SameColumns(y, 0, width_)) Fail("a pixel outside the rectangle's rows changed", 0, y);
      } else if (rangeCheck) {
        if (!SameColumns(y, 0, left) || !SameColumns(y, right, width_)) {
          Fail("a pixel outside the rectangle changed", 0, y);
        }
        for (int64_t x = left < 0 ? 0 : left; x < right && x < width_; ++x) {
          const PixelYC& now = At(now_, x, y);
          const PixelYC& was = At(before_, x, y);
          if (now.Cb != was.Cb || now.Cr != was.Cr) {
            Fail("chroma changed", static_cast<int32_t>(x), y);
          }
        }
      } else if (y - top >= reference::BandRows) {
        if (!SameColumns(y, 0, width_)) Fail("a row beyond the band changed", 0, y);
      } else if (!SameColumns(y, reference::BandPixels, width_)) {
        Fail("a pixel beyond the band changed", 0, y);
      }
    }
  }

  // And the frame is the transcription's, but where its warp source lies within 1e-9
  // of a whole number.
  NOT_GUIDING void CheckRendered(const reference::Params& p, bool rangeCheck) {
    expected_ = before_;
    nearWhole_.clear();
    reference::Render(p, rangeCheck, expected_.data() + Guard, width_, height_, stride_, bands_,
                      &nearWhole_);
    const bool masked =
        nearWhole_.size() == static_cast<size_t>(width_) * static_cast<size_t>(height_);
    for (int32_t y = 0; y < height_; ++y) {
      const size_t row = Guard + static_cast<size_t>(y) * stride_;
      if (SameRun(now_, expected_, row, row + width_)) continue;
      for (int32_t x = 0; x < width_; ++x) {
        if (Same(At(now_, x, y), At(expected_, x, y))) continue;
        if (masked && nearWhole_[static_cast<size_t>(y) * width_ + x]) continue;
        Fail("the frame differs from the transcription's", x, y);
      }
    }
  }

 private:
  static constexpr size_t Guard = 64;

  NOT_GUIDING PixelYC& At(std::vector<PixelYC>& frame, int64_t x, int64_t y) const {
    return frame[Guard + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x)];
  }
  NOT_GUIDING const PixelYC& At(const std::vector<PixelYC>& frame, int64_t x, int64_t y) const {
    return frame[Guard + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x)];
  }
  NOT_GUIDING static bool SameRun(const std::vector<PixelYC>& a, const std::vector<PixelYC>& b,
                                  size_t first, size_t end) {
    return first >= end || std::memcmp(&a[first], &b[first], (end - first) * sizeof(PixelYC)) == 0;
  }
  NOT_GUIDING bool SameColumns(int32_t y, int64_t first, int64_t end) const {
    if (first < 0) first = 0;
    if (end > width_) end = width_;
    if (first >= end) return true;
    const size_t row = Guard + static_cast<size_t>(y) * stride_;
    return SameRun(now_, before_, row + static_cast<size_t>(first), row + static_cast<size_t>(end));
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  std::vector<PixelYC> now_;
  std::vector<PixelYC> before_;
  std::vector<PixelYC> expected_;
  std::vector<uint8_t> nearWhole_;
  reference::Bands bands_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t flags = in.Byte();
  const bool rangeCheck = (flags & 1) != 0;
  const bool loaded = (flags & 2) != 0;
  struct SizeClass {
    int32_t Width, Height;
  };
  constexpr SizeClass Small{48, 48}, Middle{160, 96}, Large{3000, 600};
  const uint8_t sizeClass = in.Byte() % 32;
  const SizeClass limit = sizeClass < 28 ? Small : sizeClass < 31 ? Middle : Large;
  const int32_t width = 1 + in.U16() % limit.Width;
  int32_t height = 1 + in.U16() % limit.Height;
  if (int64_t{width} * height > 120000) height = 120000 / width;
  const int32_t stride = width + in.Byte() % 8;
  int32_t v[7];
  for (int i = 0; i < 7; ++i) v[i] = Value(in, TrackRanges[i]);
  const reference::Params p{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};

  host::Host& editor = Editor();
  editor.Check[CheckRangeCheck] = rangeCheck ? 1 : 0;
  if (loaded) {
    // Live values that would leave the frame alone, and one step that applies.
    const int32_t live[TrackCount] = {100000, 100000, 200, 120, 0, 0};
    std::memcpy(editor.Track, live, sizeof live);
    editor.Check[CheckSpherical] = 1;
    SequenceStorage[0] = {0, p.StartX, p.StartY, p.Width, p.Height, p.ApexX, p.ApexY, p.Spherical};
    RecordCount = 1;
    editor.Check[CheckFollowSequence] = 1;
    editor.CurrentFrame = 0;
  } else {
    const int32_t live[TrackCount] = {p.StartX, p.StartY, p.Width, p.Height, p.ApexX, p.ApexY};
    std::memcpy(editor.Track, live, sizeof live);
    editor.Check[CheckSpherical] = p.Spherical;
    RecordCount = 0;
    editor.Check[CheckFollowSequence] = 0;
  }

  // The frame between guard pixels, each row followed by its padding; guards and
  // padding hold a canary.
  static Canvas canvas;
  canvas.Fill(width, height, stride);

  FrameProcInfo info{};
  info.Image = canvas.Image();
  info.Width = width;
  info.Height = height;
  info.Stride = stride;
  info.Edit = editor.Edit();
  if (editor.Proc(&info) != 1) Fail("FilterProc did not return 1", 0, 0);

  canvas.CheckUntouched(p, rangeCheck);
  canvas.CheckRendered(p, rangeCheck);
  return 0;
}
