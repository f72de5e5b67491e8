// A contact sheet of a track, to look at: every Nth frame of a video (or of a clip made
// from the recording along a known path), each with the rectangle the tracker placed (green,
// red where it did not claim the frame and the step before holds; yellow where bridged)
// and, for a footage clip, the truth (thin white). Each tile is labelled with its frame
// number. One line a frame on standard output: frame, claimed, centre and size.
//
// Usage:
//   track_sheet VIDEO --key F --box X Y W H [--frames N] [--every N] [--columns C] -o SHEET.png
//   track_sheet --footage pan|fast|zoom|turn --patch sign|cones|road|stone|tripod
//               [--start S] [--frames N] [--every N] -o SHEET.png
// --around R cuts each tile to 2R pixels square about the rectangle (the truth on a
// footage clip), shown twice as large.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tools/sequence/SequenceTools.h"
#include "tools/track/FootageClip.h"
#include "tools/track/Track.h"

namespace {

using namespace tools;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "track_sheet: %s\n", why);
  std::exit(2);
}

void Box(cv::Mat& m, double x, double y, double w, double h, const cv::Scalar& c, int thick) {
  cv::rectangle(
      m, cv::Point(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))),
      cv::Point(static_cast<int>(std::lround(x + w)), static_cast<int>(std::lround(y + h))), c,
      thick);
}

}  // namespace

int main(int argc, char** argv) {
  std::string video, output, footage, patchName;
  int32_t key = 0, frames = 0, every = 4, columns = 6, start = 0, around = 0;
  TrackBox box;
  bool haveBox = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("a value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--key") {
      key = std::atoi(value());
    } else if (a == "--box") {
      box.X = std::atoi(value());
      box.Y = std::atoi(value());
      box.Width = std::atoi(value());
      box.Height = std::atoi(value());
      haveBox = true;
    } else if (a == "--frames") {
      frames = std::atoi(value());
    } else if (a == "--every") {
      every = std::max(1, std::atoi(value()));
    } else if (a == "--columns") {
      columns = std::max(1, std::atoi(value()));
    } else if (a == "--around") {
      around = std::atoi(value());
    } else if (a == "--start") {
      start = std::atoi(value());
    } else if (a == "--footage") {
      footage = value();
    } else if (a == "--patch") {
      patchName = value();
    } else if (a == "-o") {
      output = value();
    } else if (video.empty() && a[0] != '-') {
      video = a;
    } else {
      Usage(("unknown argument " + a).c_str());
    }
  }
  if (output.empty()) Usage("-o SHEET.png is needed");
  std::vector<cv::Mat> bgr;
  std::unique_ptr<FootageClip> clip;
  FootageBox patch;
  if (!footage.empty()) {
    const FootagePath paths[] = {FootagePath::Pan, FootagePath::Fast, FootagePath::Zoom,
                                 FootagePath::Turn};
    const FootagePath* path = std::find_if(std::begin(paths), std::end(paths), [&](FootagePath p) {
      return footage == FootagePathName(p);
    });
    if (path == std::end(paths)) Usage("--footage is pan, fast, zoom or turn");
    bool found = false;
    for (const FootagePatch& p : FootagePatches()) {
      if (patchName == p.Name) {
        patch = p.Box;
        found = true;
      }
    }
    if (!found) Usage("--patch names one of the footage's patches");
    clip = std::make_unique<FootageClip>(InstalledRecordingPath(), *path, start,
                                         frames > 0 ? frames : 120);
    for (int32_t n = 0; n < clip->Frames(); ++n) {
      cv::Mat rgb(clip->Height(), clip->Width(), CV_8UC3,
                  const_cast<uint8_t*>(clip->Frame(n).Pixels.data()));
      cv::Mat b;
      cv::cvtColor(rgb, b, cv::COLOR_RGB2BGR);
      bgr.push_back(b);
    }
    const FootageBox t = clip->Truth(patch, key);
    box = {static_cast<int32_t>(std::lround(t.X)), static_cast<int32_t>(std::lround(t.Y)),
           static_cast<int32_t>(std::lround(t.Width)), static_cast<int32_t>(std::lround(t.Height))};
  } else {
    if (video.empty() || !haveBox) Usage("a video and --box X Y W H are needed");
    cv::VideoCapture capture(video, cv::CAP_FFMPEG);
    if (!capture.isOpened()) Usage(("cannot read " + video).c_str());
    cv::Mat m;
    while ((frames <= 0 || static_cast<int32_t>(bgr.size()) < frames) && capture.read(m)) {
      bgr.push_back(m.clone());
    }
  }
  if (bgr.empty() || key >= static_cast<int32_t>(bgr.size())) Usage("the key is past the video");
  std::vector<std::vector<uint8_t>> luma;
  for (const cv::Mat& m : bgr) {
    cv::Mat g;
    cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    luma.emplace_back(g.data, g.data + g.total());
  }
  const int32_t width = bgr[0].cols, height = bgr[0].rows;
  TrackRequest request;
  request.Keys = {{key, box.X, box.Y, box.Width, box.Height, 0, 0, 1}};
  TrackRanges ranges;
  for (int i = 0; i < 4; ++i) {
    ranges.Min[i] = i < 2 ? -100000 : 1;
    ranges.Max[i] = 100000;
  }
  size_t next = 0;
  const FrameSource source = [&](LumaView& view) {
    if (next >= luma.size()) return false;
    view = {width, height, width, luma[next++].data()};
    return true;
  };
  const TrackResult r = TrackFrames(source, request, ranges);
  std::vector<const SequenceRecord*> step(bgr.size(), nullptr);
  for (const SequenceRecord& s : r.Steps) {
    if (s.Frame >= 0 && s.Frame < static_cast<int32_t>(bgr.size()))
      step[static_cast<size_t>(s.Frame)] = &s;
  }
  auto bridged = [&](int32_t n) {
    return std::any_of(r.Bridged.begin(), r.Bridged.end(),
                       [n](const FrameRun& b) { return n >= b.From && n <= b.To; });
  };
  std::vector<cv::Mat> tiles;
  const SequenceRecord* holding = nullptr;
  for (int32_t n = 0; n < static_cast<int32_t>(bgr.size()); ++n) {
    const SequenceRecord* s = step[static_cast<size_t>(n)];
    if (s != nullptr) holding = s;
    if (s != nullptr) {
      std::printf("%d placed %.1f %.1f %d %d%s\n", n, s->StartX + s->Width / 2.0,
                  s->StartY + s->Height / 2.0, s->Width, s->Height, bridged(n) ? " bridged" : "");
    } else {
      std::printf("%d unplaced\n", n);
    }
    if ((n - key) % every != 0) continue;
    cv::Mat tile = bgr[static_cast<size_t>(n)].clone();
    if (clip != nullptr) {
      const FootageBox t = clip->Truth(patch, n);
      Box(tile, t.X, t.Y, t.Width, t.Height, cv::Scalar(255, 255, 255), 1);
    }
    if (holding != nullptr) {
      const cv::Scalar colour = s == nullptr ? cv::Scalar(0, 0, 255)
                                : bridged(n) ? cv::Scalar(0, 255, 255)
                                             : cv::Scalar(0, 255, 0);
      Box(tile, holding->StartX, holding->StartY, holding->Width, holding->Height, colour, 2);
    }
    if (around > 0) {
      // The tile cut to `around` pixels each way of the key's centre where the rectangle is
      // (or the truth's), shown twice as large.
      double cx = box.X + box.Width / 2.0, cy = box.Y + box.Height / 2.0;
      if (clip != nullptr) {
        cx = clip->Truth(patch, n).CentreX();
        cy = clip->Truth(patch, n).CentreY();
      } else if (holding != nullptr) {
        cx = holding->StartX + holding->Width / 2.0;
        cy = holding->StartY + holding->Height / 2.0;
      }
      const int side = std::min({2 * around, width, height});
      const int x0 = std::clamp(static_cast<int>(cx) - side / 2, 0, width - side);
      const int y0 = std::clamp(static_cast<int>(cy) - side / 2, 0, height - side);
      cv::Mat cut;
      cv::resize(tile(cv::Rect(x0, y0, side, side)), cut, cv::Size(2 * side, 2 * side), 0, 0,
                 cv::INTER_NEAREST);
      tile = cut;
    }
    cv::putText(tile, std::to_string(n), cv::Point(6, 22), cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(0, 0, 0), 4);
    cv::putText(tile, std::to_string(n), cv::Point(6, 22), cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(255, 255, 255), 1);
    tiles.push_back(tile);
  }
  const int32_t rows = (static_cast<int32_t>(tiles.size()) + columns - 1) / columns;
  const int32_t tw = tiles[0].cols, th = tiles[0].rows;
  cv::Mat sheet(rows * th, std::min<int32_t>(columns, static_cast<int32_t>(tiles.size())) * tw,
                CV_8UC3, cv::Scalar(40, 40, 40));
  for (size_t i = 0; i < tiles.size(); ++i) {
    const int32_t c = static_cast<int32_t>(i) % columns, row = static_cast<int32_t>(i) / columns;
    tiles[i].copyTo(sheet(cv::Rect(c * tw, row * th, tw, th)));
  }
  if (!cv::imwrite(output, sheet)) Usage(("cannot write " + output).c_str());
  return 0;
}
