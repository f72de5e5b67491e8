// Writes a clip with a known motion for the command-line tests of tracking: YUV4MPEG2
// on standard output, and into TRUTH the rectangle (200 x 140, or the object's middle
// when the frame is smaller) at frame 0, the frames at which a cover reaches it and
// hides half of it, and the object's position at every frame.
//
// Usage: make_track_clip WIDTH HEIGHT FRAMES COVER_FROM TRUTH   (COVER_FROM -1: no cover)
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/TrackClip.h"
#include "tools/video/Output.h"

int main(int argc, char** argv) {
  using namespace tools;
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_track_clip WIDTH HEIGHT FRAMES COVER_FROM TRUTH\n");
    return 2;
  }
  try {
    const std::string photo = InstalledPhotoPath();
    if (photo.empty()) {
      std::fprintf(stderr,
                   "make_track_clip: the photo of python-matplotlib-data is missing (run "
                   "scripts/bootstrap)\n");
      return 1;
    }
    ClipSpec spec;
    spec.Width = std::atoi(argv[1]);
    spec.Height = std::atoi(argv[2]);
    spec.ObjectWidth = std::min(320, spec.Width / 2);
    spec.ObjectHeight = std::min(240, spec.Height / 2);
    spec.CoverFrom = std::atoi(argv[4]);
    const int frames = std::atoi(argv[3]);
    const TrackClip clip(ReadPhoto(photo), spec);
    const TrackBox box = clip.BoxOnObject(0, std::min(200, spec.ObjectWidth * 5 / 8),
                                          std::min(140, spec.ObjectHeight * 5 / 8));
    FILE* truth = std::fopen(argv[5], "w");
    if (truth == nullptr) return 1;
    std::fprintf(truth, "box %d %d %d %d\n", box.X, box.Y, box.Width, box.Height);
    if (spec.CoverFrom >= 0) {
      std::fprintf(truth, "cover %d %d\n", clip.CoverReaches(box, 0, 0),
                   clip.CoverReaches(box, 0, 0.5));
    }
    UseBinaryStdio();
    OutputFile out("-");
    out.Write(Y4mHeaderFor(spec.Width, spec.Height));
    for (int n = 0; n < frames; ++n) {
      std::fprintf(truth, "%d %.4f %.4f\n", n, clip.ObjectX(n), clip.ObjectY(n));
      out.Write(Y4mFrameOf(clip.Frame(n)));
    }
    out.Commit();
    return std::fclose(truth) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_track_clip: %s\n", e.what());
    return 1;
  }
}
