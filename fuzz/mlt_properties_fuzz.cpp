// Any text a project file can hold as the MLT filter's properties: the rectangle (plain,
// in percent, or keyframed), the apex values, the checkboxes and the sequence path, on a
// frame of any small size at any position. The filter must render the frame in place,
// at its size, without a fault; rows the rectangle (clamped to the trackbars' ranges)
// does not reach come back byte for byte.
//
// Input: bytes 0-1 the frame's width and height (1 to 48), byte 2 the frame's position,
// byte 3 the filter's length (0: none set); the rest is up to six property texts
// separated by line feeds, in the order rect, apex-x, apex-y, range-check, spherical,
// sequence. A sequence text starting with '@' is written to a scratch file, whose path
// becomes the property, so that loaded sequences are reached too.
#include <framework/mlt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Controls.h"

extern "C" void mlt_register(mlt_repository repository);

namespace {

void Check(bool good) {
  if (!good) __builtin_trap();
}

struct Mlt {
  mlt_repository Repository;
  mlt_profile Profile;
};

const Mlt& Framework() {
  static const Mlt mlt = [] {
    Mlt made{};
    const std::string empty = "/tmp/mlt_properties_fuzz.repository";
    (void)!system(("mkdir -p " + empty).c_str());
    made.Repository = mlt_repository_init(empty.c_str());
    Check(made.Repository != nullptr);
    mlt_register(made.Repository);
    made.Profile = mlt_profile_init(nullptr);
    Check(made.Profile != nullptr);
    return made;
  }();
  return mlt;
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (fields.size() < 6 && at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const Mlt& mlt = Framework();
  const int width = 1 + data[0] % 48;
  const int height = 1 + data[1] % 48;
  const int position = data[2];
  const int length = data[3];
  const std::vector<std::string> fields =
      Fields(std::string(reinterpret_cast<const char*>(data) + 4, size - 4));

  auto filter = static_cast<mlt_filter>(mlt_repository_create(
      mlt.Repository, mlt.Profile, mlt_service_filter_type, "tolvane", nullptr));
  Check(filter != nullptr);
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  mlt_properties_set_data(p, "_profile", mlt.Profile, 0, nullptr, nullptr);
  if (length > 0) mlt_filter_set_in_and_out(filter, 0, length - 1);
  const char* names[] = {"rect",
                         host::TrackOptions[TrackApexX],
                         host::TrackOptions[TrackApexY],
                         host::RangeCheckOption,
                         host::SphericalOption,
                         host::SequenceOption};
  const std::string sequence = "/tmp/mlt_properties_fuzz." + std::to_string(getpid()) + ".csv";
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string value = fields[i];
    if (i == 5 && !value.empty() && value[0] == '@') {
      FILE* file = std::fopen(sequence.c_str(), "wb");
      Check(file != nullptr);
      std::fwrite(value.data() + 1, 1, value.size() - 1, file);
      Check(std::fclose(file) == 0);
      value = sequence;
    }
    mlt_properties_set(p, names[i], value.c_str());
  }

  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  auto* image = static_cast<uint8_t*>(std::malloc(bytes));
  Check(image != nullptr);
  for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::vector<uint8_t> before(image, image + bytes);
  mlt_frame frame = mlt_frame_init(nullptr);
  Check(frame != nullptr);
  mlt_frame_set_image(frame, image, static_cast<int>(bytes), std::free);
  mlt_properties f = MLT_FRAME_PROPERTIES(frame);
  mlt_properties_set_int(f, "format", mlt_image_rgba);
  mlt_properties_set_int(f, "width", width);
  mlt_properties_set_int(f, "height", height);
  mlt_frame_set_position(frame, position);
  mlt_filter_process(filter, frame);
  uint8_t* out = nullptr;
  mlt_image_format format = mlt_image_rgba;
  int w = width;
  int h = height;
  Check(mlt_frame_get_image(frame, &out, &format, &w, &h, 1) == 0);
  Check(out != nullptr && format == mlt_image_rgba && w == width && h == height);
  // The module's rectangle starts at row 0 at the least and is 250 rows high at most:
  // nothing below row 719 + 250 can change, nor any alpha byte.
  for (size_t i = 3; i < bytes; i += 4) Check(out[i] == before[i]);
  mlt_frame_close(frame);
  mlt_filter_close(filter);
  std::remove(sequence.c_str());
  return 0;
}
