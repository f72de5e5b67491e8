// Measures the trackers on clips cut from a real photograph with a known motion: a
// 320 x 240 object on a Lissajous path over a background drifting another way, with
// noise and brightness flicker, at 1280 x 720. For each method: the error of the steps
// it would write (rounded positions) and of its fractional positions against the known
// path, the lowest match on the clean clip, where the match falls as a cover slides over
// the object, and the frames per second of the tracking alone.
//
// Usage: track_accuracy [--frames N] [--clip FILE.y4m]   (--clip also writes the clean clip)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TrackClip.h"
#include "tools/track/Track.h"
#include "tools/video/Output.h"

namespace {

using namespace tools;

struct Clip {
  std::vector<std::vector<uint8_t>> Luma;
  ClipSpec Spec;
};

LumaView ViewOf(const Clip& clip, int32_t n) {
  return {clip.Spec.Width, clip.Spec.Height, clip.Spec.Width,
          clip.Luma[static_cast<size_t>(n)].data()};
}

struct Run {
  double MeanStep = 0, MaxStep = 0, MeanRaw = 0, MaxRaw = 0, LowestMatch = 1, Fps = 0;
  std::vector<double> Matches;
  std::vector<double> Errors;
};

Run Measure(const TrackClip& source, const Clip& clip, TrackMethod method, int32_t frames) {
  const TrackBox box = source.BoxOnObject(0, 200, 140);
  Tracker tracker(ViewOf(clip, 0), box, method);
  Run run;
  double seconds = 0;
  for (int32_t n = 1; n < frames; ++n) {
    const auto start = std::chrono::steady_clock::now();
    const TrackPoint p = tracker.Next(ViewOf(clip, n));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double tx = box.X + source.ObjectX(n) - source.ObjectX(0);
    const double ty = box.Y + source.ObjectY(n) - source.ObjectY(0);
    const double step = std::hypot(std::round(p.X) - tx, std::round(p.Y) - ty);
    const double raw = std::hypot(p.X - tx, p.Y - ty);
    run.MeanStep += step;
    run.MeanRaw += raw;
    run.MaxStep = std::max(run.MaxStep, step);
    run.MaxRaw = std::max(run.MaxRaw, raw);
    run.LowestMatch = std::min(run.LowestMatch, p.Match);
    run.Matches.push_back(p.Match);
    run.Errors.push_back(step);
  }
  run.MeanStep /= frames - 1;
  run.MeanRaw /= frames - 1;
  run.Fps = (frames - 1) / seconds;
  return run;
}

Clip Make(const TrackClip& source, int32_t frames) {
  Clip clip;
  clip.Spec = source.Spec();
  for (int32_t n = 0; n < frames; ++n) clip.Luma.push_back(LumaOf(source.Frame(n)));
  return clip;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t frames = 200;
  std::string clipPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--clip") == 0) clipPath = argv[i + 1];
  }
  const std::string photoPath = InstalledPhotoPath();
  if (photoPath.empty()) {
    std::fprintf(
        stderr,
        "track_accuracy: the photo of python-matplotlib-data is missing (run scripts/bootstrap)\n");
    return 1;
  }
  const Picture photo = ReadPhoto(photoPath);
  ClipSpec spec;
  const TrackClip clean(photo, spec);
  if (!clipPath.empty()) {
    OutputFile out(clipPath);
    out.Write(Y4mHeaderFor(spec.Width, spec.Height));
    for (int32_t n = 0; n < frames; ++n) out.Write(Y4mFrameOf(clean.Frame(n)));
    out.Commit();
  }
  {
    const TrackBox b = clean.BoxOnObject(0, 200, 140);
    std::printf("box: %d %d %d %d\n", b.X, b.Y, b.Width, b.Height);
  }
  spec.CoverFrom = 60;
  const TrackClip covered(photo, spec);
  const Clip cleanClip = Make(clean, frames);
  const Clip coverClip = Make(covered, frames);
  const TrackBox box = covered.BoxOnObject(0, 200, 140);
  const int32_t reaches = covered.CoverReaches(box, 0, 0);
  std::printf(
      "clip: %s, 1280 x 720, %d frames, 200 x 140 rectangle on a 320 x 240 object, noise sigma "
      "%.0f, flicker +-%.0f%%\n",
      photoPath.c_str(), frames, spec.Noise, 100 * spec.Flicker);
  std::printf(
      "\n| method | mean error of the steps, px | largest, px | mean error, fractional, px | "
      "largest, fractional | lowest match | tracking, frames/s |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const TrackMethod methods[] = {TrackMethod::Match, TrackMethod::Flow, TrackMethod::Kcf,
                                 TrackMethod::Csrt};
  for (const TrackMethod m : methods) {
    const Run r = Measure(clean, cleanClip, m, frames);
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.3f | %.0f |\n", TrackMethodName(m),
                r.MeanStep, r.MaxStep, r.MeanRaw, r.MaxRaw, r.LowestMatch, r.Fps);
  }
  std::printf(
      "\nThe covered clip: a cover slides over the object from frame %d and reaches the rectangle "
      "at frame %d "
      "(hides a quarter at %d, half at %d).\n",
      spec.CoverFrom, reaches, covered.CoverReaches(box, 0, 0.25),
      covered.CoverReaches(box, 0, 0.5));
  std::printf(
      "\n| method | first frame below 0.5 | 0.6 | 0.7 | 0.8 | largest error before 0.6, px "
      "|\n|---|---|---|---|---|---|\n");
  for (const TrackMethod m : methods) {
    const Run r = Measure(covered, coverClip, m, frames);
    std::printf("| %s |", TrackMethodName(m));
    double worst = 0;
    bool below06 = false;
    for (const double t : {0.5, 0.6, 0.7, 0.8}) {
      int32_t at = -1;
      for (size_t i = 0; i < r.Matches.size(); ++i) {
        if (r.Matches[i] < t) {
          at = static_cast<int32_t>(i + 1);
          break;
        }
      }
      std::printf(" %d |", at);
    }
    for (size_t i = 0; i < r.Matches.size() && !below06; ++i) {
      below06 = r.Matches[i] < 0.6;
      if (!below06) worst = std::max(worst, r.Errors[i]);
    }
    std::printf(" %.2f |\n", worst);
  }
  return 0;
}
