// Our tracker beside OpenCV's CSRT (what Kdenlive's Motion Tracker runs) and KCF on real
// footage with an exact ground truth: clips seen through a window moving along known paths
// (pan, fast pan, zoom to 4/3, turn to 20 degrees) over a static-camera recording of people
// walking, five patches each (plain, at the frame's edge, under and beside pedestrians).
// Tracked from frame 0 to the clip's end. Per case and tracker: the frames whose centre
// lies within 10 px of the truth, the frames more than 20 px off while the tracker claims
// them, the mean size error where it claims them, the frames it does not claim, and the
// frames per second of the tracking alone. Frames where the patch's centre is outside the
// clip are left out of the within-10 count and count as wrong when claimed.
//
// Usage: track_accuracy [--frames N] [--only ours] [--case "pan sign"] [--clip FILE.y4m]
//   --clip also writes the zoom clip as YUV4MPEG2 and, on a line "box: X Y W H", the sign's
//   rectangle at its frame 0, for timing the command on it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <string>
#include <vector>

#include "host/standin/Host.h"
#include "tests/support/TrackClip.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/track/FootageClip.h"
#include "tools/track/Track.h"
#include "tools/video/Output.h"

namespace {

using namespace tools;

struct Score {
  int Frames = 0, Within = 0, ClaimedOff = 0, Unclaimed = 0, SizeFrames = 0;
  double SizeError = 0, Seconds = 0;
  void Add(const Score& s) {
    Frames += s.Frames;
    Within += s.Within;
    ClaimedOff += s.ClaimedOff;
    Unclaimed += s.Unclaimed;
    SizeFrames += s.SizeFrames;
    SizeError += s.SizeError;
    Seconds += s.Seconds;
  }
};

struct Estimate {
  bool Claimed = false;
  double X = 0, Y = 0, Width = 0, Height = 0;  // centre and size
};

// A rectangle as a step can hold it: its corner and size rounded into the trackbar
// ranges, given by its centre and size.
Estimate AsStep(const Estimate& e, const TrackRanges& r) {
  const double w = std::clamp(std::round(e.Width), 1.0 * r.Min[2], 1.0 * r.Max[2]);
  const double h = std::clamp(std::round(e.Height), 1.0 * r.Min[3], 1.0 * r.Max[3]);
  const double x = std::clamp(std::round(e.X - e.Width / 2), 1.0 * r.Min[0], 1.0 * r.Max[0]);
  const double y = std::clamp(std::round(e.Y - e.Height / 2), 1.0 * r.Min[1], 1.0 * r.Max[1]);
  return {e.Claimed, x + w / 2, y + h / 2, w, h};
}

// Each tracker's rectangle against the truth, both as the steps that would hold them.
Score ScoreOf(const FootageClip& clip, const FootageBox& patch,
              const std::vector<Estimate>& estimates, double seconds, const TrackRanges& ranges) {
  Score s;
  s.Seconds = seconds;
  for (int32_t n = 1; n < clip.Frames(); ++n) {
    const FootageBox b = clip.Truth(patch, n);
    const Estimate truth = AsStep({true, b.CentreX(), b.CentreY(), b.Width, b.Height}, ranges);
    const FootageBox t{truth.X - truth.Width / 2, truth.Y - truth.Height / 2, truth.Width,
                       truth.Height};
    const Estimate e = AsStep(estimates[static_cast<size_t>(n)], ranges);
    const bool inside = b.CentreX() >= 0 && b.CentreY() >= 0 && b.CentreX() < clip.Width() &&
                        b.CentreY() < clip.Height();
    const double error = std::hypot(e.X - t.CentreX(), e.Y - t.CentreY());
    if (inside) {
      ++s.Frames;
      if (e.Claimed && error <= 10) ++s.Within;
    }
    if (!e.Claimed) {
      ++s.Unclaimed;
      continue;
    }
    const bool gone =
        b.X + b.Width <= 0 || b.Y + b.Height <= 0 || b.X >= clip.Width() || b.Y >= clip.Height();
    if (gone || error > 20) ++s.ClaimedOff;
    if (inside) {
      ++s.SizeFrames;
      s.SizeError += 0.5 * (std::abs(e.Width / t.Width - 1) + std::abs(e.Height / t.Height - 1));
    }
  }
  return s;
}

std::vector<Estimate> Ours(const std::vector<std::vector<uint8_t>>& luma, const FootageClip& clip,
                           const TrackBox& key, const TrackRanges& ranges, double& seconds) {
  TrackRequest request;
  request.Keys = {{0, key.X, key.Y, key.Width, key.Height, 0, 0, 1}};
  size_t next = 0;
  const FrameSource source = [&](LumaView& view) {
    if (next >= luma.size()) return false;
    view = {clip.Width(), clip.Height(), clip.Width(), luma[next++].data()};
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  const TrackResult r = TrackFrames(source, request, ranges);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<Estimate> out(luma.size());
  for (const SequenceRecord& step : r.Steps) {
    out[static_cast<size_t>(step.Frame)] = {true, step.StartX + step.Width / 2.0,
                                            step.StartY + step.Height / 2.0, 1.0 * step.Width,
                                            1.0 * step.Height};
  }
  return out;
}

std::vector<Estimate> OpenCv(const std::vector<cv::Mat>& bgr, const TrackBox& key, bool csrt,
                             double& seconds) {
  cv::Ptr<cv::Tracker> tracker = csrt ? cv::Ptr<cv::Tracker>(cv::TrackerCSRT::create())
                                      : cv::Ptr<cv::Tracker>(cv::TrackerKCF::create());
  std::vector<Estimate> out(bgr.size());
  const auto start = std::chrono::steady_clock::now();
  tracker->init(bgr[0], cv::Rect(key.X, key.Y, key.Width, key.Height));
  for (size_t n = 1; n < bgr.size(); ++n) {
    cv::Rect r;
    if (tracker->update(bgr[n], r)) {
      out[n] = {true, r.x + r.width / 2.0, r.y + r.height / 2.0, 1.0 * r.width, 1.0 * r.height};
    }
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void Print(const char* name, const char* who, const Score& s) {
  std::printf("| %s | %s | %.1f %% | %d | %.1f %% | %d | %.0f |\n", name, who,
              s.Frames > 0 ? 100.0 * s.Within / s.Frames : 0.0, s.ClaimedOff,
              s.SizeFrames > 0 ? 100.0 * s.SizeError / s.SizeFrames : 0.0, s.Unclaimed,
              s.Seconds > 0 ? (s.Frames + 0.0) / s.Seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t frames = 120;
  bool onlyOurs = false;
  std::string clipPath, only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--clip") == 0 && i + 1 < argc) clipPath = argv[++i];
    if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) only = argv[++i];
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      onlyOurs = std::strcmp(argv[++i], "ours") == 0;
  }
  const std::string recording = InstalledRecordingPath();
  if (recording.empty()) {
    std::fprintf(stderr,
                 "track_accuracy: vtest.avi of opencv-doc is missing: run scripts/bootstrap\n");
    return 1;
  }
  cv::setNumThreads(1);
  const TrackRanges ranges = RangesOf(*host::LoadModule());
  const FootagePath paths[] = {FootagePath::Pan, FootagePath::Fast, FootagePath::Zoom,
                               FootagePath::Turn};
  const char* names[] = {"ours", "CSRT", "KCF"};
  Score total[3];
  std::printf(
      "| case | tracker | within 10 px | >20 px off, claimed | size error | not claimed | fps |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  int32_t start = 0;
  for (const FootagePath path : paths) {
    const FootageClip clip(recording, path, start, frames);
    start += 150;
    if (path == FootagePath::Zoom && !clipPath.empty()) {
      OutputFile out(clipPath);
      out.Write(Y4mHeaderFor(clip.Width(), clip.Height()));
      for (int32_t n = 0; n < clip.Frames(); ++n) out.Write(Y4mFrameOf(clip.Frame(n)));
      out.Commit();
      const FootageBox b = clip.Truth(FootagePatches()[0].Box, 0);
      std::printf("box: %ld %ld %ld %ld\n", std::lround(b.X), std::lround(b.Y),
                  std::lround(b.Width), std::lround(b.Height));
    }
    std::vector<std::vector<uint8_t>> luma;
    std::vector<cv::Mat> bgr;
    for (int32_t n = 0; n < clip.Frames(); ++n) {
      luma.push_back(LumaOf(clip.Frame(n)));
      cv::Mat rgb(clip.Height(), clip.Width(), CV_8UC3,
                  const_cast<uint8_t*>(clip.Frame(n).Pixels.data()));
      cv::Mat b;
      cv::cvtColor(rgb, b, cv::COLOR_RGB2BGR);
      bgr.push_back(b);
    }
    for (const FootagePatch& patch : FootagePatches()) {
      const FootageBox t = clip.Truth(patch.Box, 0);
      const TrackBox key{
          static_cast<int32_t>(std::lround(t.X)), static_cast<int32_t>(std::lround(t.Y)),
          static_cast<int32_t>(std::lround(t.Width)), static_cast<int32_t>(std::lround(t.Height))};
      const std::string name = std::string(FootagePathName(path)) + " " + patch.Name;
      if (!only.empty() && name != only) continue;
      for (int w = 0; w < 3; ++w) {
        if (onlyOurs && w > 0) break;
        double seconds = 0;
        const std::vector<Estimate> e =
            w == 0 ? Ours(luma, clip, key, ranges, seconds) : OpenCv(bgr, key, w == 1, seconds);
        const Score s = ScoreOf(clip, patch.Box, e, seconds, ranges);
        total[w].Add(s);
        Print(name.c_str(), names[w], s);
      }
    }
  }
  for (int w = 0; w < 3; ++w) {
    if (onlyOurs && w > 0) break;
    Print("all", names[w], total[w]);
  }
  return 0;
}
