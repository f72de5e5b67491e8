// The filter's analysis for Kdenlive's filter job; see Analysis.h.
#include "mlt/Analysis.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane_mlt {

namespace {

// A rectangle's value in whole pixels of the frame, as the filter draws it (fractions
// cut off), kept where the module's number reading cannot wrap.
int32_t WholePixels(double value) {
  // Infinity and NaN become 0, because converting them to an integer is undefined.
  if (!std::isfinite(value)) return 0;
  const double cut = std::trunc(value);
  // The clamp at a billion either way keeps the cast below inside int32_t. Truncation goes towards
  // zero, so -3.7 gives -3.
  if (cut < -1e9) return -1000000000;
  if (cut > 1e9) return 1000000000;
  return static_cast<int32_t>(cut);
}

// BT.601 luma of an RGBA pixel, as the tracker reads the picture (its correlation takes
// no notice of the range).
uint8_t LumaOf(const uint8_t* p) {
  // The weights add up to 1000 and the 500 rounds to nearest, so white gives (255000 + 500) / 1000
  // = 255 and the result fits a byte.
  return static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}

// One line of the tool's steps: eight whole numbers apart by commas, as the module's save
// button writes them.
bool ParseStep(const std::string& line, int32_t (&values)[8]) {
  const char* c = line.c_str();
  for (int i = 0; i < 8; ++i) {
    while (*c == ' ' || *c == '\t') ++c;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(c, &end, 10);
    // An empty field leaves end at c, and errno reports a number too large for long. The explicit
    // range check is needed where long is wider than 32 bits.
    if (end == c || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    values[i] = static_cast<int32_t>(v);
    c = end;
    while (*c == ' ' || *c == '\t') ++c;
    if (i < 7) {
      if (*c != ',') return false;
      ++c;
    }
  }
  while (*c == ' ' || *c == '\t' || *c == '\r') ++c;
  // Anything left after the eighth number, even a comma, rejects the line; a carriage return from
  // a CRLF ending is allowed.
  return *c == '\0';
}

// What the tool said on its standard error, one part per line, without its own name
// and without the stream names ("-") it was given.
std::string SaidBy(const std::string& err) {
  std::string said;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // One prefix at most is removed, so the longer ones must stand before the bare "tolvane: ",
    // which would otherwise match first and leave "note: " behind.
    for (const char* prefix :
         {"tolvane: note: ", "tolvane: warning: ", "tolvane: error: ", "tolvane: ", "-: "}) {
      if (line.rfind(prefix, 0) == 0) {
        line.erase(0, std::strlen(prefix));
        break;
      }
    }
    const size_t stream = line.find(" of - (");
    // Removes the five characters " of -" and keeps the bracket: "steps of - (3)" becomes "steps
    // (3)".
    if (stream != std::string::npos) line.erase(stream, 5);
    if (line.empty()) continue;
    said += (said.empty() ? "" : "; ") + line;
  }
  return said;
}

// The last line the tool wrote on its standard error, for a failure.
std::string LastLineOf(const std::string& err) {
  std::string said = SaidBy(err);
  const size_t cut = said.rfind("; ");
  return cut == std::string::npos ? said : said.substr(cut + 2);
}

}  // namespace

// A single '%' anywhere in the text makes the whole rectangle count as fractions of the picture,
// both when the keys are sent and when the result is written.
Analysis::Analysis(const AnalysisClip& clip)
    : clip_(clip), keys_(mlt_animation_new()), percent_(clip.Keys.find('%') != std::string::npos) {
  if (clip_.Every < 1) clip_.Every = 1;
  // The rate matters to keys written as times, which MLT turns into frame numbers; a zero
  // denominator falls back to 25.
  const double fps = clip_.RateDen > 0 ? static_cast<double>(clip_.RateNum) / clip_.RateDen : 25.0;
  mlt_animation_parse(keys_, clip_.Keys.c_str(), clip_.Length, fps, nullptr);
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  for (int i = 0; i < mlt_animation_key_count(keys_); ++i) {
    // The frames are kept apart from the animation because Start() sends these keys to the tracker
    // and Read() must not replace them.
    if (mlt_animation_key_get(keys_, &item, i) == 0) userKeys_.insert(item.frame);
  }
  mlt_property_close(item.property);
}

// No result is collected here. An owner that wants one calls Finish() first, as CloseState does.
Analysis::~Analysis() { mlt_animation_close(keys_); }

// The tool started on the first frame: the keys in the frame's pixels, counted from it.
void Analysis::Start(int position, mlt_image_format format, int width, int height) {
  started_ = true;
  // The tracker counts from 0 at this frame, so base_ is subtracted from the keys sent and added
  // to the steps read back.
  base_ = position;
  width_ = width;
  height_ = height;
  // MLT reads "50%" as 0.5, so the frame size itself is the scale: 0.5 on a width of 640 is 320.
  // Pixel values are scaled from the profile to the frame instead, by 0.5 for a 960 wide preview
  // of a 1920 profile.
  if (percent_) {
    scaleX_ = width;
    scaleY_ = height;
  } else if (clip_.ProfileWidth > 0 && clip_.ProfileHeight > 0) {
    scaleX_ = static_cast<double>(width) / clip_.ProfileWidth;
    scaleY_ = static_cast<double>(height) / clip_.ProfileHeight;
  }
  std::set<int> frames;
  for (const int k : userKeys_) {
    if (k >= base_ && (clip_.Length <= 0 || k < clip_.Length)) frames.insert(k);
  }
  if (frames.empty()) frames.insert(base_);  // keyed before the clip only: the rectangle there
  std::string keys;
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  for (const int frame : frames) {
    // For a frame that is no key, such as base_ added above, MLT works out the value from the keys
    // around it.
    mlt_animation_get_item(keys_, &item, frame);
    const mlt_rect r = mlt_property_get_rect(item.property, nullptr);
    // With base_ 10 and a scale of 0.5, a key at frame 12 holding 100 50 200 80 becomes
    // "2,50,25,100,40,0,0,1".
    char line[128];
    std::snprintf(
        line, sizeof line, "%d,%d,%d,%d,%d,0,0,1\r\n", frame - base_,
        static_cast<int>(WholePixels(r.x * scaleX_)), static_cast<int>(WholePixels(r.y * scaleY_)),
        static_cast<int>(WholePixels(r.w * scaleX_)), static_cast<int>(WholePixels(r.h * scaleY_)));
    keys += line;
  }
  mlt_property_close(item.property);

  tool_ = FindTool();
  // The first "-" is the video on standard input and the second the steps on standard output, so
  // the keys need a descriptor of their own, 3.
  const std::vector<std::string> arguments = {"sequence",  "track",   "-",
                                              "-o",        "-",       "--from",
                                              "/dev/fd/3", "--every", std::to_string(clip_.Every)};
  std::string why;
  if (!child_.Start(tool_, arguments, keys, why)) {
    problem_ = "cannot start the tracker " + tool_.Program + " (" + tool_.Origin + "): " + why;
    // Set directly rather than through Finish(), as there is no child whose result could be read;
    // Report() then gives problem_.
    done_ = true;
    return;
  }
  // In 4:2:2 two neighbouring pixels share their chroma, so an odd width is sent as 4:4:4 with
  // grey chroma. The choice holds for the whole stream, and Send() fits later frames to it.
  chroma422_ = format == mlt_image_yuv422 && width % 2 == 0;
  char header[128];
  std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 %s\n", width, height,
                clip_.RateNum > 0 ? clip_.RateNum : 25, clip_.RateDen > 0 ? clip_.RateDen : 1,
                chroma422_ ? "C422" : "C444 XCOLORRANGE=FULL");
  if (!child_.Write(reinterpret_cast<const uint8_t*>(header), std::strlen(header))) Finish();
}

// One frame of the stream: its luma, and chroma as MLT gave it (4:2:2) or none (grey).
bool Analysis::Send(const uint8_t* image, mlt_image_format format) {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  const size_t chroma = chroma422_ ? pixels / 2 : pixels;
  static const char Frame[] = "FRAME\n";
  // For 4 x 2 pixels this is 6 + 8 + 2 * 4 = 22 bytes in 4:2:2 and 6 + 8 + 2 * 8 = 30 in 4:4:4;
  // the marker goes without its terminating zero.
  buffer_.resize(sizeof Frame - 1 + pixels + 2 * chroma);
  std::memcpy(buffer_.data(), Frame, sizeof Frame - 1);
  uint8_t* y = buffer_.data() + sizeof Frame - 1;
  uint8_t* cb = y + pixels;
  uint8_t* cr = cb + chroma;
  if (format == mlt_image_yuv422) {
    for (size_t i = 0; i < pixels; ++i) y[i] = image[2 * i];
    if (chroma422_) {
      // MLT packs two pixels in four bytes as Y Cb Y Cr, while the stream wants each plane whole.
      for (size_t i = 0; i < chroma; ++i) {
        cb[i] = image[4 * i + 1];
        cr[i] = image[4 * i + 3];
      }
    } else {
      std::memset(cb, 128, 2 * chroma);
    }
  } else {
    for (size_t i = 0; i < pixels; ++i) y[i] = LumaOf(image + 4 * i);
    // 128 is neutral chroma. The cr plane follows cb directly, so one call fills both.
    std::memset(cb, 128, 2 * chroma);
  }
  return child_.Write(buffer_.data(), buffer_.size());
}

void Analysis::Frame(int position, const uint8_t* image, mlt_image_format format, int width,
                     int height) {
  if (done_) return;
  // An ignored frame does not advance last_, so once tracking runs the next position counts as a
  // gap below.
  if (format != mlt_image_yuv422 && format != mlt_image_rgba) return;
  if (!started_) {
    Start(position, format, width, height);
    if (done_) return;
  }
  if (position <= last_) return;  // frames come in order; a repeat is not sent again
  // The stream carries no frame numbers, so a missing frame would shift the steps after it. With
  // last_ at 41 and position 45, the report names frames 42 to 44. The first frame may have any
  // position.
  if (last_ >= 0 && position != last_ + 1) {
    problem_ = "frames " + std::to_string(last_ + 1) + " to " + std::to_string(position - 1) +
               " never reached the filter; tracked up to frame " + std::to_string(last_);
    Finish();
    return;
  }
  // The stream's header fixed the size, and the planes and scales depend on it.
  if (width != width_ || height != height_) {
    problem_ = "the picture changed size at frame " + std::to_string(position) +
               "; tracked up to frame " + std::to_string(last_);
    Finish();
    return;
  }
  if (!Send(image, format)) {  // the tracker stopped reading: what it says tells why
    Finish();
    return;
  }
  last_ = position;
  if (clip_.Length > 0 && position >= clip_.Length - 1) Finish();  // else when the filter closes
}

void Analysis::Finish() {
  if (done_) return;
  // Set before the child is waited for and read, so that a second call does nothing.
  done_ = true;
  Read(child_.Finish());
}

// The tool's steps as the rectangle's keyframes, or why there are none.
void Analysis::Read(const ToolOutcome& outcome) {
  const std::string tracker = "the tracker " + tool_.Program;
  auto fail = [&](const std::string& why) {
    // The tracker's failure comes first, and a reason noted earlier, such as a gap in the frames,
    // is kept after it.
    problem_ = problem_.empty() ? tracker + " " + why : tracker + " " + why + "; " + problem_;
  };
  if (outcome.Signal != 0) {
    const char* name = strsignal(outcome.Signal);
    fail("was stopped by signal " + std::to_string(outcome.Signal) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string()) + " after frame " +
         std::to_string(last_));
    return;
  }
  // Status 3 is let through like 0; whether there is a result then depends on the steps written.
  if (outcome.Exited && outcome.Status != 0 && outcome.Status != 3) {
    const std::string said = LastLineOf(outcome.Err);
    fail("failed (exit status " + std::to_string(outcome.Status) + ")" +
         (said.empty() ? std::string() : ": " + said));
    return;
  }
  // Collected locally, so that a bad line further on leaves boxes_ empty and tracked_ false.
  std::map<int, AnalysedBox> boxes;
  int previous = -1;
  int steps = 0;
  size_t at = 0;
  for (int number = 1; at < outcome.Out.size(); ++number) {
    size_t end = outcome.Out.find('\n', at);
    if (end == std::string::npos) end = outcome.Out.size();
    const std::string line = outcome.Out.substr(at, end - at);
    at = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    int32_t v[8];
    // Frame numbers must rise strictly; starting previous at -1 also refuses negative ones.
    if (!ParseStep(line, v) || v[0] <= previous) {
      std::string shown = line.substr(0, 40);
      for (char& c : shown) {
        // Control and non-ASCII bytes are masked to keep the report one readable line.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
      }
      fail("wrote what is no sequence (line " + std::to_string(number) + ": \"" + shown + "\")");
      return;
    }
    previous = v[0];
    // Counted before the user's keys are skipped, so steps that fall on those keys alone still
    // make a valid result.
    ++steps;
    const int frame = v[0] + base_;
    if (userKeys_.count(frame) != 0) continue;  // the user's own, kept as it was
    // Undoes the preview's scale: with a profile of 1920 and frames of 960 the factor is 2, and x
    // 50 becomes 100. Without a profile the box stays in frame pixels.
    const double backX =
        clip_.ProfileWidth > 0 ? static_cast<double>(clip_.ProfileWidth) / width_ : 1;
    const double backY =
        clip_.ProfileHeight > 0 ? static_cast<double>(clip_.ProfileHeight) / height_ : 1;
    boxes[frame] = {v[1] * backX, v[2] * backY, v[3] * backX, v[4] * backY};
  }
  if (outcome.OutCut) {
    fail("wrote more than any sequence holds");
    return;
  }
  if (steps == 0) {
    fail(outcome.Exited ? "wrote no steps" : "ended without a word");
    return;
  }
  boxes_ = std::move(boxes);
  tracked_ = true;
  said_ = SaidBy(outcome.Err);
}

std::string Analysis::Text() const {
  mlt_animation out = mlt_animation_new();
  char* user = mlt_animation_serialize(keys_);
  // The keys are copied through their text so that keys_ stays untouched and Text() can be called
  // again. That text counts in frames, so no rate is needed.
  mlt_animation_parse(out, user != nullptr ? user : "", mlt_animation_get_length(keys_), 0,
                      nullptr);
  free(user);
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  for (const auto& [frame, box] : boxes_) {
    item.is_key = 1;
    item.frame = frame;
    item.keyframe_type = mlt_keyframe_linear;
    char value[160];
    if (percent_) {  // as the user's keys are: fractions of the picture
      // The divisor must be in the unit Read() stored: profile pixels, or frame pixels without a
      // profile. X 480 of 1920 is written as 25%.
      const double w = clip_.ProfileWidth > 0 ? clip_.ProfileWidth : width_;
      const double h = clip_.ProfileHeight > 0 ? clip_.ProfileHeight : height_;
      std::snprintf(value, sizeof value, "%.4g%% %.4g%% %.4g%% %.4g%% 1", box.X * 100 / w,
                    box.Y * 100 / h, box.Width * 100 / w, box.Height * 100 / h);
    } else {
      std::snprintf(value, sizeof value, "%ld %ld %ld %ld 1", std::lround(box.X),
                    std::lround(box.Y), std::lround(box.Width), std::lround(box.Height));
    }
    mlt_property_set_string(item.property, value);
    // MLT copies the item on insertion, which lets one item serve all boxes and its property be
    // closed before the text is made.
    mlt_animation_insert(out, &item);
  }
  mlt_property_close(item.property);
  char* text = mlt_animation_serialize(out);
  std::string result = text != nullptr ? text : "";
  free(text);
  mlt_animation_close(out);
  return result;
}

std::string Analysis::Report() const {
  if (!tracked_) return problem_.empty() ? "nothing was tracked" : problem_;
  // The number leaves out the user's own keys, which are not in boxes_.
  std::string text =
      "tracked " + std::to_string(boxes_.size()) + " keyframes, one every " +
      (clip_.Every == 1 ? std::string("frame") : std::to_string(clip_.Every) + " frames");
  if (!said_.empty()) text += "; " + said_;
  // A tracked result can still carry a problem, when a gap or a change of size ended the stream
  // early.
  if (!problem_.empty()) text += "; " + problem_;
  return text;
}

}  // namespace tolvane_mlt
