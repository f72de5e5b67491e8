// The demo; see Demo.h.
#include "tools/Demo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tools/DemoSequence.h"
#include "tools/Render.h"
#include "tools/Session.h"
#include "tools/Utf8.h"
#include "tools/draw/Draw.h"
#include "tools/sequence/SequenceCommands.h"
#include "tools/sequence/SequencePlot.h"
#include "tools/sequence/SequenceTools.h"
#include "tools/video/Output.h"
#include "tools/video/VideoSource.h"
#if defined(TOLVANE_TRACKING)
#if defined(TOLVANE_FOOTAGE)
#include "tools/track/FootageClip.h"
#endif
#include "tools/track/Track.h"
#endif

namespace tools {

namespace {

// The contact sheet shows clips at half this size, 320 by 180, so both sides should stay even.
constexpr int32_t CardWidth = 640;
constexpr int32_t CardHeight = 360;
// Twelve frames fill two rows of six on the contact sheet, and their numbers fit the two digits of
// the file names.
constexpr int32_t ClipFrames = 12;

// A failure while encoding or writing throws past Commit, so Commit is reached only with the whole
// picture written.
void WritePng(const Picture& picture, const std::string& path) {
  OutputFile out(path);
  out.Write(EncodePicture(picture, PictureKind::Png));
  out.Commit();
}

// Renders the clip's frames as the session's sequence gives them, into NAME-00.png on.
std::vector<Picture> RenderClip(Session& session, const Picture& card, const std::string& base,
                                const char* name) {
  // The session must already hold the sequence wanted. The pictures are returned as well as
  // written, because the contact sheet shows them again.
  std::vector<Picture> clip;
  for (int32_t n = 0; n < ClipFrames; ++n) {
    // RenderPicture changes the picture in place, so each frame starts from a fresh copy of the
    // card; otherwise one frame's warp would be warped again in the next.
    Picture frame = card;
    RenderPicture(session, frame, n);
    char file[32];
    std::snprintf(file, sizeof file, "%s-%02d.png", name, static_cast<int>(n));
    WritePng(frame, base + file);
    clip.push_back(std::move(frame));
  }
  return clip;
}

// Frames of the tracked clip, of which every TrackedStride-th is shown.
constexpr int32_t TrackedFrameCount = 4 * ClipFrames;
// The 48 frames in steps of 4 give frames 0, 4 and so on to 44, which is 12 pictures. The contact
// sheet reads exactly ClipFrames of them, so the two constants must keep that ratio.
constexpr int32_t TrackedStride = 4;

// The tracked clip: the pictures shown (none where the tool does not track), the
// sequence tracking wrote and its steps.
struct TrackedClip {
  // Being empty is the sign by which RunDemo leaves the tracked clip out of the sheet, the count
  // and the printed list.
  std::vector<Picture> Shown;
  std::string Path;
  // The number LoadSequence returned for the written file.
  int32_t Steps = 0;
  bool Real = false;  // from the recording
};

#if defined(TOLVANE_TRACKING)
// The frames to track and the rectangle at frame 0: a real recording (people walking past
// a sign on a lamp post, seen through a window that zooms in), or where the recording is
// missing a part of the test card moving over the card.
struct TrackedFrames {
  // The size shared by all the frames; the luma buffer and the view given to the tracker are laid
  // out from it.
  int32_t Width = 0, Height = 0;
  std::vector<Picture> Frames;
  TrackBox Box;
  bool Real = false;
};
#if defined(TOLVANE_FOOTAGE)
// The recording's frames as RGB, read as `render` reads video and converted to RGB as the
// module's YcToRgb converts.
RecordingFrames ReadRecording(const std::string& recording) {
  struct Reader {
    std::unique_ptr<VideoSource> Source;
    VideoFrame Video;
    std::unique_ptr<host::Frame> Frame;
  };
  // Reader holds unique pointers and cannot be copied. A shared pointer keeps the lambda copyable
  // and keeps the open source alive after this function has returned.
  auto reader = std::make_shared<Reader>();
  reader->Source = OpenMediaFile(recording);
  return [reader](Picture& rgb) {
    // False ends the recording for whoever calls the lambda, and rgb is then left untouched.
    if (!reader->Source->Read(reader->Video)) return false;
    const VideoFormat& format = reader->Source->Format();
    // Made once, at the first frame, and reused for the rest, which relies on the video keeping
    // one size throughout.
    if (!reader->Frame) reader->Frame = std::make_unique<host::Frame>(format.Width, format.Height);
    host::PlanesToPixels(PlanesOf(format, reader->Video.Samples.data()), format.Range,
                         reader->Frame->Image(), reader->Frame->Stride());
    rgb.Width = format.Width;
    rgb.Height = format.Height;
    rgb.Channels = 3;
    rgb.Grey = false;
    // The sides are widened to size_t before they are multiplied, so a large frame does not
    // overflow 32 bits. The size and channels are set before FrameToPicture fills the pixels.
    rgb.Pixels.resize(static_cast<size_t>(format.Width) * static_cast<size_t>(format.Height) * 3);
    FrameToPicture(*reader->Frame, rgb);
    return true;
  };
}
#endif

// Both ways must give frames of one size, the rectangle at frame 0 and enough frames for
// RenderTrackedClip, which indexes up to frame 44.
TrackedFrames MakeTrackedFrames(const Picture& card) {
  TrackedFrames t;
#if defined(TOLVANE_FOOTAGE)
  const std::string recording = InstalledRecordingPath();
  // An empty path means the recording is not there, and the moving test card below is made
  // instead.
  if (!recording.empty()) {
    const FootageClip clip(ReadRecording(recording), recording, FootagePath::Zoom, 300,
                           TrackedFrameCount);
    for (int32_t n = 0; n < clip.Frames(); ++n) t.Frames.push_back(clip.Frame(n));
    const FootageBox b = clip.Truth(FootagePatches()[0].Box, 0);  // the sign
    // The tracker's box is in whole pixels, so the true position is rounded to the nearest rather
    // than cut off.
    t.Box = {static_cast<int32_t>(std::lround(b.X)), static_cast<int32_t>(std::lround(b.Y)),
             static_cast<int32_t>(std::lround(b.Width)),
             static_cast<int32_t>(std::lround(b.Height))};
    t.Width = clip.Width();
    t.Height = clip.Height();
    t.Real = true;
    return t;
  }
#endif
  // The card's middle (ObjectWidth x ObjectHeight) moves on a loop over the card, which
  // drifts left under it.
  constexpr int32_t ObjectWidth = 240, ObjectHeight = 170;
  // For the 640 by 360 card these are 200 and 95, the top left corner of the part that is cut out.
  const int32_t middleX = (CardWidth - ObjectWidth) / 2, middleY = (CardHeight - ObjectHeight) / 2;
  Picture object = Blank(ObjectWidth, ObjectHeight, Rgb{0, 0, 0});
  for (int32_t y = 0; y < ObjectHeight; ++y) {
    // Offset of the first byte of row y of the cut: for y = 0 it is (95 * 640 + 200) * 3 = 183000.
    // The copy goes row by row because the card's rows are longer than the object's.
    const size_t from = (static_cast<size_t>(middleY + y) * CardWidth + middleX) * 3;
    std::copy_n(card.Pixels.begin() + static_cast<std::ptrdiff_t>(from), ObjectWidth * 3,
                object.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * ObjectWidth * 3);
  }
  // An offset from the middle position, swinging by radius pixels with period counted in frames.
  // The two axes use different periods, so the path is not a straight line to and fro.
  const auto objectAt = [&](int32_t n, double radius, double period, double phase) {
    return static_cast<int32_t>(
        std::lround(radius * std::sin(6.283185307179586 * n / period + phase)));
  };
  std::vector<Picture>& frames = t.Frames;
  std::vector<TrackBox> boxes;
  for (int32_t n = 0; n < TrackedFrameCount; ++n) {
    Picture frame = Blank(CardWidth, CardHeight, Rgb{0, 0, 0});
    const int32_t drift = (3 * n) % CardWidth;
    // Two copies side by side leave no gap as the card drifts: at n = 10 the drift is 30, so they
    // start at x = -30 and x = 610. Paste has to cut off what lies outside the frame.
    Paste(frame, card, -drift, 0);
    Paste(frame, card, CardWidth - drift, 0);
    // With swings of 120 and 57 pixels, x stays within 80 to 320 and y within 38 to 152, so the
    // 240 by 170 object never leaves the frame.
    const int32_t x = middleX + objectAt(n, 0.6 * middleX, 48, 0);
    const int32_t y = middleY + objectAt(n, 0.6 * middleY, 33, 0.7);
    // The object goes on after both copies of the card, or they would cover it.
    Paste(frame, object, x, y);
    frames.push_back(std::move(frame));
    // The box sits inside the object with a margin of 20 pixels at the sides and 15 above and
    // below: 240 - 40 = 200 and 170 - 30 = 140. At frame 0 it starts at 220, 147.
    boxes.push_back({x + 20, y + 15, 200, 140});
  }
  t.Box = boxes.front();
  t.Width = CardWidth;
  t.Height = CardHeight;
  return t;
}

// The frames tracked from frame 0 and rendered following the written sequence, every
// TrackedStride-th frame into track-00.png on, each shown on a frame of the card's size.
TrackedClip RenderTrackedClip(Session& session, const Picture& card, const std::string& base) {
  // The path is frames to luma, luma to tracked steps, steps to a CSV file, and that file back
  // into the session for rendering. The session is left with the tracked sequence loaded in place
  // of the earlier one.
  TrackedClip result;
  std::string& sequencePath = result.Path;
  int32_t& steps = result.Steps;
  const TrackedFrames t = MakeTrackedFrames(card);
  result.Real = t.Real;
  const std::vector<Picture>& frames = t.Frames;
  const int32_t width = t.Width, height = t.Height;
  const TrackBox box = t.Box;
  TrackRequest request;
  // A single key at frame 0 is all the tracker is told; the places in later frames are its own
  // result.
  request.Keys = {{0, box.X, box.Y, box.Width, box.Height, 0, 0, 1}};
  size_t next = 0;
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
  // Gives the frames in order, one a call, and false after the last. The view points into luma,
  // which the next call overwrites, so it holds only until then.
  const FrameSource source = [&](LumaView& view) {
    if (next >= frames.size()) return false;
    const std::vector<uint8_t>& rgb = frames[next++].Pixels;
    for (size_t i = 0; i < luma.size(); ++i) {
      // The weights add up to 1000 and the 500 rounds to nearest, so a grey keeps its value and
      // white gives (255000 + 500) / 1000 = 255. The sum fits easily in an int.
      luma[i] = static_cast<uint8_t>(
          (299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2] + 500) / 1000);
    }
    view = {width, height, width, luma.data()};
    return true;
  };
  const TrackResult tracked = TrackFrames(source, request, RangesOf(session.Editor().Live));
  // A frame without a place for the rectangle stops the whole demo, rather than leaving a clip
  // that follows nothing. Files written before this point stay.
  if (!tracked.Unplaced.empty()) {
    throw std::runtime_error("the demo's tracked clip lost its rectangle");
  }
  sequencePath = base + "demo_tracked.csv";
  // The steps are saved and then loaded back, so the pictures show what the file holds rather than
  // the tracker's values in memory.
  WriteSequenceThroughModule(session, tracked.Steps, sequencePath);
  steps = session.LoadSequence(sequencePath, base + "test-card.png");
  std::vector<Picture>& shown = result.Shown;
  for (int32_t n = 0; n < TrackedFrameCount; n += TrackedStride) {
    // The same n picks the frame and the step of the sequence; rendering frame 4 with the number 1
    // would put the warp in an earlier place. The files are numbered by n / 4 instead, so frame 44
    // becomes track-11.png.
    Picture frame = frames[static_cast<size_t>(n)];
    RenderPicture(session, frame, n);
    char file[32];
    std::snprintf(file, sizeof file, "track-%02d.png", static_cast<int>(n / TrackedStride));
    WritePng(frame, base + file);
    // Only the copy for the contact sheet is centred on a card-sized ground; the PNG keeps the
    // frame's own size. Without this a recording of another size would not fit the sheet's cells.
    Picture shownFrame = Blank(CardWidth, CardHeight, Rgb{40, 40, 46});
    Paste(shownFrame, frame, (CardWidth - width) / 2, (CardHeight - height) / 2);
    shown.push_back(std::move(shownFrame));
  }
  return result;
}
#else
// Without tracking the result is empty, and RunDemo needs no conditional code of its own.
TrackedClip RenderTrackedClip(Session&, const Picture&, const std::string&) { return {}; }
#endif

}  // namespace

// Built in layers, each drawn over the last: paper, fine lines, strong lines, then rings, dots and
// text.
Picture MakeTestCard(int32_t width, int32_t height) {
  Picture p = Blank(width, height, Rgb{244, 241, 232});
  for (int32_t x = 0; x < width; x += 20) FillRect(p, x, 0, x + 1, height, Rgb{176, 176, 176});
  for (int32_t y = 0; y < height; y += 20) FillRect(p, 0, y, width, y + 1, Rgb{176, 176, 176});
  // Every fourth fine line falls on a strong one, so the strong lines must come second to stay
  // visible.
  for (int32_t x = 0; x < width; x += 80) FillRect(p, x, 0, x + 2, height, Rgb{60, 60, 84});
  for (int32_t y = 0; y < height; y += 80) FillRect(p, 0, y, width, y + 2, Rgb{60, 60, 84});
  const Rgb rings[4] = {{200, 40, 40}, {30, 110, 200}, {40, 150, 60}, {220, 140, 20}};
  // A cell is drawn when its middle lies inside the picture. At 640 by 360 that gives columns A to
  // H and rows 1 to 4; a fifth row would need 360 < 360.
  for (int32_t row = 0; 80 * row + 40 < height; ++row) {
    for (int32_t column = 0; 80 * column + 40 < width; ++column) {
      // A strong line takes pixels 0 and 1 of a cell and leaves 2 to 79, whose middle is 40.5,
      // hence 41.
      const int32_t cx = 80 * column + 41;
      const int32_t cy = 80 * row + 41;
      // Neighbours across or down differ by one in the sum, so they never share a colour.
      const Rgb ring = rings[(row + column) % 4];
      for (int32_t y = cy - 32; y <= cy + 32; ++y) {
        for (int32_t x = cx - 32; x <= cx + 32; ++x) {
          // Comparing squared distances needs no square root: 729 to 900 is a ring with radius 27
          // to 30, and up to 4 is a dot of radius 2. The square of 32 pixels each way around the
          // centre holds the whole ring.
          const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (d2 >= 27 * 27 && d2 <= 30 * 30) Put(p, x, y, ring);
          if (d2 <= 4) Put(p, x, y, Rgb{20, 20, 20});
        }
      }
      // Letters and digits follow on from A and 1, so the labels read properly for up to 26
      // columns and 9 rows.
      const std::string label{static_cast<char>('A' + column), static_cast<char>('1' + row)};
      DrawText(p, cx - TextWidth(label, 2) / 2, cy - 20, label, 2, Rgb{24, 24, 32});
      DrawText(p, cx - TextWidth("tolvane", 1) / 2, cy + 8, "tolvane", 1, Rgb{90, 90, 90});
    }
  }
  return p;
}

// One session serves the whole demo, and its controls and sequence carry over from step to step,
// so the order below matters. The single pictures are written as they are made and the contact
// sheet comes last.
void RunDemo(const std::string& folder) {
  std::error_code error;
  // An existing file of that name gets a message of its own. If the test itself fails it counts as
  // false, and create_directories then reports the trouble; a folder already there is no error to
  // it.
  if (std::filesystem::exists(FsPath(folder), error) &&
      !std::filesystem::is_directory(FsPath(folder), error)) {
    throw std::runtime_error("cannot write " + folder + ": it is not a folder");
  }
  std::filesystem::create_directories(FsPath(folder), error);
  if (error) throw std::runtime_error("cannot create " + folder + ": " + error.message());
  // File names are simply appended to base, so "out" becomes "out/" while a folder that already
  // ends in a slash or backslash is kept.
  const std::string base =
      folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  const std::string sequencePath = base + "demo_sequence.csv";
  {
    // The block ends the life of the output file before the module opens the same path further
    // down.
    OutputFile out(sequencePath);
    // The array ends in a null character that belongs to the string and not to the CSV, so one
    // byte is left off.
    out.Write(DemoSequenceCsv, sizeof DemoSequenceCsv - 1);
    out.Commit();
  }

  Session session(LoadRegistration());
  const Picture card = MakeTestCard(CardWidth, CardHeight);
  // These values and the spherical switch stay set for both the range-check and the warp view.
  const int32_t rectangle[TrackCount] = {120, 60, 400, 240, 0, 0};
  for (int i = 0; i < TrackCount; ++i) session.SetTrack(i, rectangle[i]);
  session.SetCheck(CheckSpherical, true);

  // The order is fixed: the sheet takes the first three by index and pairs them with its labels.
  std::vector<std::pair<std::string, Picture>> views;
  views.emplace_back("test-card.png", card);
  Picture rangeView = card;
  session.SetCheck(CheckRangeCheck, true);
  RenderPicture(session, rangeView, 0);
  views.emplace_back("range-check.png", rangeView);
  Picture warpView = card;
  // The range check must go off again before the warp view, and it stays off for all the clips
  // that follow.
  session.SetCheck(CheckRangeCheck, false);
  RenderPicture(session, warpView, 0);
  views.emplace_back("warp.png", warpView);
  for (const auto& [name, picture] : views) WritePng(picture, base + name);

  // The sample sequence as the module follows it (stepped), then tweened between its
  // keys, each as a clip; and the chart of the sample.
  const int32_t steps = session.LoadSequence(sequencePath, base + "test-card.png");
  const std::vector<Picture> stepped = RenderClip(session, card, base, "clip");
  // The steps read from the sample serve twice, as the keys for tweening and as the data of the
  // chart.
  const std::vector<SequenceRecord> keyed = ReadSequenceThroughModule(session, sequencePath);
  const std::string tweenedPath = base + "demo_sequence_tweened.csv";
  WriteSequenceThroughModule(
      session, Tween(keyed, RangesOf(session.Editor().Live), 1, Ease::Smooth), tweenedPath);
  // This replaces the sample in the session, so the stepped clip has to be rendered before it and
  // the tweened one after.
  const int32_t tweenedSteps = session.LoadSequence(tweenedPath, base + "test-card.png");
  const std::vector<Picture> tweened = RenderClip(session, card, base, "tween");
  PlotRequest plot = MakePlotRequest(session.Editor().Live, keyed, "demo_sequence.csv");
  // The chart covers frames 0 to 11, the same ones the two clips show.
  plot.From = 0;
  plot.To = ClipFrames - 1;
  const Picture chart = PlotPicture(plot);
  WritePng(chart, base + "sequence-plot.png");
  const TrackedClip tracked = RenderTrackedClip(session, card, base);

  // The contact sheet: the three views on top, both clips at half size below, the chart.
  constexpr int32_t Gap = 8;
  constexpr int32_t LabelHeight = 26;
  constexpr int32_t PerRow = 6;
  const int32_t thumbWidth = CardWidth / 2;
  const int32_t thumbHeight = CardHeight / 2;
  // The wider of the two arrangements wins: 3 * 640 + 32 = 1952 for the views against 6 * 320 + 56
  // = 1976 for a row of thumbnails.
  const int32_t sheetWidth = std::max(3 * CardWidth + 4 * Gap, PerRow * thumbWidth + 7 * Gap);
  // Division rounded up, so a last row that is only partly filled still gets its space: (12 + 5) /
  // 6 = 2.
  const int32_t clipRows = (ClipFrames + PerRow - 1) / PerRow;
  // One heading, then each row with its gap, label and thumbnail, then a gap: 26 + 2 * (8 + 26 +
  // 180) + 8 = 462.
  const int32_t clipHeight = LabelHeight + clipRows * (Gap + LabelHeight + thumbHeight) + Gap;
  // Must agree with the steps of top below. Without the tracked clip it comes to 1376 plus the
  // chart's height: the chart's heading starts at 1342, followed by 26 for the heading, the chart
  // and a gap of 8.
  int32_t sheetHeight = Gap + LabelHeight + CardHeight + 2 * (Gap + clipHeight) + Gap +
                        LabelHeight + chart.Height + Gap;
  // The tracked clip below everything else: where the tool does not track, the sheet is
  // the same without it.
  const bool hasTracked = !tracked.Shown.empty();
  if (hasTracked) sheetHeight += clipHeight + Gap;
  Picture sheet = Blank(sheetWidth, sheetHeight, Rgb{40, 40, 46});
  const Rgb ink{235, 235, 235};
  const char* labels[3] = {"test card", "range-check view (--range-check on)",
                           "warp view (--range-check off --spherical on)"};
  // Each block is centred by itself: the views start at x = 20 and the thumbnails at x = 8.
  const int32_t topLeft = (sheetWidth - (3 * CardWidth + 2 * Gap)) / 2;
  for (int i = 0; i < 3; ++i) {
    const int32_t x = topLeft + i * (CardWidth + Gap);
    DrawText(sheet, x, Gap + 4, labels[i], 2, ink);
    Paste(sheet, views[static_cast<size_t>(i)].second, x, Gap + LabelHeight);
  }
  const int32_t clipLeft = (sheetWidth - (PerRow * thumbWidth + (PerRow - 1) * Gap)) / 2;
  // Reads ClipFrames pictures whatever the clip's length, so a shorter one must not be passed. The
  // stride only changes the labels: with 4, the second thumbnail reads frame 4.
  const auto drawClip = [&](const std::vector<Picture>& clip, const char* heading, int32_t stride,
                            int32_t top) {
    DrawText(sheet, clipLeft, top + 6, heading, 2, Rgb{255, 214, 120});
    for (int32_t n = 0; n < ClipFrames; ++n) {
      // Thumbnails run from left to right and then down: n = 7 is column 1 of row 1, at x = 8 +
      // 328 = 336 and 248 below top.
      const int32_t x = clipLeft + (n % PerRow) * (thumbWidth + Gap);
      const int32_t y = top + LabelHeight + (n / PerRow) * (Gap + LabelHeight + thumbHeight) + Gap;
      DrawText(sheet, x, y + 4, "frame " + std::to_string(n * stride), 2, ink);
      Paste(sheet, Half(clip[static_cast<size_t>(n)]), x, y + LabelHeight);
    }
  };
  int32_t top = Gap + LabelHeight + CardHeight + Gap;
  drawClip(stepped,
           "stepped: each frame follows the last step at or before it "
           "(--sequence demo_sequence.csv)",
           1, top);
  top += clipHeight + Gap;
  drawClip(tweened, "tweened: tolvane sequence tween demo_sequence.csv --ease smooth", 1, top);
  top += clipHeight + Gap;
  const int32_t chartLeft = (sheetWidth - chart.Width) / 2;
  DrawText(sheet, chartLeft, top + 6, "tolvane sequence plot demo_sequence.csv -o plot.png", 2,
           Rgb{255, 214, 120});
  Paste(sheet, chart, chartLeft, top + LabelHeight);
  if (hasTracked) {
    // Moves past the chart, whose height is known only once it is drawn, into the space added to
    // sheetHeight for this clip.
    top += LabelHeight + chart.Height + Gap;
    drawClip(tracked.Shown,
             tracked.Real
                 ? "tracked: tolvane sequence track clip.y4m -o demo_tracked.csv --start-x ... "
                   "(a real recording, zooming in: the lobes follow the sign, in place and size)"
                 : "tracked: tolvane sequence track clip.y4m -o demo_tracked.csv --start-x ... "
                   "(the lobes follow the moving picture)",
             TrackedStride, top);
  }
  WritePng(sheet, base + "contact-sheet.png");

  // The 5 are the three views, the chart and the contact sheet, so the total is 29, or 41 with the
  // tracked clip.
  const int pictures = 2 * ClipFrames + 5 + (hasTracked ? ClipFrames : 0);
  std::printf("tolvane demo: %d pictures in %s\n", pictures, folder.c_str());
  std::printf("  test card          %stest-card.png\n", base.c_str());
  std::printf("  range-check view   %srange-check.png\n", base.c_str());
  std::printf("  warp view          %swarp.png\n", base.c_str());
  std::printf(
      "  stepped clip       %sclip-00.png ... clip-%02d.png (%d frames following %s, %d "
      "steps)\n",
      base.c_str(), static_cast<int>(ClipFrames - 1), static_cast<int>(ClipFrames),
      sequencePath.c_str(), static_cast<int>(steps));
  std::printf("  tweened clip       %stween-00.png ... tween-%02d.png (following %s, %d steps)\n",
              base.c_str(), static_cast<int>(ClipFrames - 1), tweenedPath.c_str(),
              static_cast<int>(tweenedSteps));
  std::printf("  sequence plot      %ssequence-plot.png\n", base.c_str());
  if (hasTracked) {
    std::printf(
        "  tracked clip       %strack-00.png ... track-%02d.png (every %d frames of %d, "
        "following %s, %d steps)\n",
        base.c_str(), static_cast<int>(ClipFrames - 1), static_cast<int>(TrackedStride),
        static_cast<int>(TrackedFrameCount), tracked.Path.c_str(), static_cast<int>(tracked.Steps));
  }
  std::printf("  contact sheet      %scontact-sheet.png\n", base.c_str());
}

}  // namespace tools
