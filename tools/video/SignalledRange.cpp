// The range an H.264 stream signals; see SignalledRange.h.
#include "tools/video/SignalledRange.h"

#include <cstdio>
#include <cstring>

#include "tools/Utf8.h"

namespace tools {

namespace {

// Bits of a NAL unit's payload, emulation prevention bytes removed; reading past the end
// sets Failed and gives zeros.
class Bits {
 public:
  explicit Bits(const std::vector<uint8_t>& nal) {
    int zeros = 0;
    for (size_t i = 1; i < nal.size(); ++i) {  // after the header byte
      if (zeros >= 2 && nal[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = nal[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(nal[i]);
    }
  }
  bool Failed = false;
  uint32_t U(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  // Exp-Golomb codes, as long as a 32-bit value needs.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (Failed || ++zeros > 31) {
        Failed = true;
        return 0;
      }
    }
    return zeros == 0 ? 0 : ((uint32_t{1} << zeros) - 1 + U(zeros));
  }
  int32_t Se() {
    const uint32_t code = Ue();
    return (code & 1) != 0 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }

 private:
  uint32_t Bit() {
    if (at_ >= bytes_.size() * 8) {
      Failed = true;
      return 0;
    }
    const uint32_t bit = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
    ++at_;
    return bit;
  }
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

void SkipScalingList(Bits& b, int size) {
  int32_t last = 8;
  int32_t next = 8;
  for (int j = 0; j < size && !b.Failed; ++j) {
    if (next != 0) next = ((last + b.Se()) % 256 + 256) % 256;
    if (next != 0) last = next;
  }
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t{static_cast<uint8_t>(t[0])} << 24 | uint32_t{static_cast<uint8_t>(t[1])} << 16 |
         uint32_t{static_cast<uint8_t>(t[2])} << 8 | static_cast<uint8_t>(t[3]);
}

// The boxes of one level of an in-memory box tree.
struct Span {
  const uint8_t* Begin;
  const uint8_t* End;
};

// The payload of each child box `type` of `in`, in order, passed to `each` until it
// returns a value.
template <class F>
std::optional<bool> EachChild(Span in, uint32_t type, F each) {
  const uint8_t* p = in.Begin;
  while (in.End - p >= 8) {
    uint64_t size = Be32(p);
    size_t header = 8;
    if (size == 1) {
      if (in.End - p < 16) break;
      size = uint64_t{Be32(p + 8)} << 32 | Be32(p + 12);
      header = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(in.End - p);
    }
    if (size < header || size > static_cast<uint64_t>(in.End - p)) break;
    if (Be32(p + 4) == type) {
      const std::optional<bool> found = each(Span{p + header, p + size});
      if (found) return found;
    }
    p += size;
  }
  return std::nullopt;
}

// The range an avc1/avc3 sample entry signals: its first sequence parameter set, else its
// colour box.
std::optional<bool> EntryRange(Span entry) {
  constexpr size_t VisualEntry = 78;  // the sample entry's fields before its boxes
  if (entry.End - entry.Begin < static_cast<ptrdiff_t>(VisualEntry)) return std::nullopt;
  const Span boxes{entry.Begin + VisualEntry, entry.End};
  std::optional<bool> range = EachChild(boxes, Tag("avcC"), [](Span c) -> std::optional<bool> {
    if (c.End - c.Begin < 8 || (c.Begin[5] & 0x1f) == 0) return std::nullopt;
    const size_t length = size_t{c.Begin[6]} << 8 | c.Begin[7];
    if (static_cast<size_t>(c.End - c.Begin) < 8 + length) return std::nullopt;
    return SpsFullRange(std::vector<uint8_t>(c.Begin + 8, c.Begin + 8 + length));
  });
  if (range) return range;
  return EachChild(boxes, Tag("colr"), [](Span c) -> std::optional<bool> {
    if (c.End - c.Begin < 11 || Be32(c.Begin) != Tag("nclx")) return std::nullopt;
    return (c.Begin[10] & 0x80) != 0;
  });
}

std::optional<bool> MoovRange(Span moov) {
  return EachChild(moov, Tag("trak"), [](Span trak) {
    return EachChild(trak, Tag("mdia"), [](Span mdia) {
      return EachChild(mdia, Tag("minf"), [](Span minf) {
        return EachChild(minf, Tag("stbl"), [](Span stbl) {
          return EachChild(stbl, Tag("stsd"), [](Span stsd) -> std::optional<bool> {
            if (stsd.End - stsd.Begin < 8) return std::nullopt;
            const Span entries{stsd.Begin + 8, stsd.End};
            std::optional<bool> range = EachChild(entries, Tag("avc1"), EntryRange);
            return range ? range : EachChild(entries, Tag("avc3"), EntryRange);
          });
        });
      });
    });
  });
}

int Seek(FILE* file, uint64_t at) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<int64_t>(at), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(at), SEEK_SET);
#endif
}

}  // namespace

std::optional<bool> SpsFullRange(const std::vector<uint8_t>& nal) {
  if (nal.empty() || (nal[0] & 0x1f) != 7) return std::nullopt;
  Bits b(nal);
  const uint32_t profile = b.U(8);
  b.U(16);  // constraint flags, level
  b.Ue();   // seq_parameter_set_id
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
      profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
      profile == 139 || profile == 134 || profile == 135) {
    const uint32_t chroma = b.Ue();
    if (chroma == 3) b.U(1);
    b.Ue();
    b.Ue();
    b.U(1);
    if (b.U(1) != 0) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && !b.Failed; ++i) {
        if (b.U(1) != 0) SkipScalingList(b, i < 6 ? 16 : 64);
      }
    }
  }
  b.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = b.Ue();
  if (pocType == 0) {
    b.Ue();
  } else if (pocType == 1) {
    b.U(1);
    b.Se();
    b.Se();
    const uint32_t cycle = b.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && !b.Failed; ++i) b.Se();
  }
  b.Ue();  // max_num_ref_frames
  b.U(1);
  b.Ue();  // picture width and height in macroblocks
  b.Ue();
  if (b.U(1) == 0) b.U(1);  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  b.U(1);
  if (b.U(1) != 0) {  // frame cropping
    for (int i = 0; i < 4; ++i) b.Ue();
  }
  if (b.U(1) == 0 || b.Failed) return std::nullopt;  // no VUI
  if (b.U(1) != 0 && b.U(8) == 255) b.U(32);         // aspect ratio, extended SAR
  if (b.U(1) != 0) b.U(1);                           // overscan
  if (b.U(1) == 0) return std::nullopt;              // no video signal type
  b.U(3);                                            // video_format
  const bool full = b.U(1) != 0;
  if (b.Failed) return std::nullopt;
  return full;
}

std::optional<bool> Mp4FullRange(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::optional<bool> range;
  uint64_t at = 0;
  for (int boxes = 0; boxes < 4096; ++boxes) {
    uint8_t head[16];
    if (Seek(file, at) != 0 || std::fread(head, 1, 8, file) != 8) break;
    uint64_t size = Be32(head);
    uint64_t header = 8;
    if (size == 1) {
      if (std::fread(head + 8, 1, 8, file) != 8) break;
      size = uint64_t{Be32(head + 8)} << 32 | Be32(head + 12);
      header = 16;
    }
    if (size < header && size != 0) break;
    if (Be32(head + 4) == Tag("moov")) {
      // The movie's index, a few megabytes even for long files; more is no movie box.
      if (size == 0 || size - header > (uint64_t{64} << 20)) break;
      std::vector<uint8_t> moov(static_cast<size_t>(size - header));
      if (std::fread(moov.data(), 1, moov.size(), file) == moov.size()) {
        range = MoovRange(Span{moov.data(), moov.data() + moov.size()});
      }
      break;
    }
    const uint32_t type = Be32(head + 4);
    if (boxes == 0 && type != Tag("ftyp") && type != Tag("wide") && type != Tag("mdat") &&
        type != Tag("free") && type != Tag("skip") && type != Tag("pnot")) {
      break;  // not an MP4 or QuickTime file
    }
    if (size == 0) break;
    at += size;
  }
  std::fclose(file);
  return range;
}

}  // namespace tools
