// tolvane.so driven directly through its frei0r entry points, as a host would, and
// compared with the command line's render of the same picture.
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include "frei0r/tests/Frei0rTest.h"

namespace frei0r_test {
namespace {

TEST(Frei0rPlugin, DescribesItselfWithTheControls) {
  const Plugin& p = LoadPlugin();
  f0r_plugin_info_t info{};
  p.GetPluginInfo(&info);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  ASSERT_EQ(info.num_params, 10);
  struct Expected {
    const char* Name;
    int Type;
    const char* InExplanation;  // the control's label, in UTF-8, and its range
  };
  const Expected expected[] = {
      {"start-x", F0R_PARAM_DOUBLE,
       "\"始点X\": left edge of the effect rectangle, pixels; 0 to 1 "
       "spans 0 to 1279 (nearest step), default 0 (0)"},
      {"start-y", F0R_PARAM_DOUBLE, "\"始点Y\""},
      {"width", F0R_PARAM_DOUBLE, "\"横幅  \": rectangle width, pixels; 0 to 1 spans 40 to 600"},
      {"height", F0R_PARAM_DOUBLE, "\"高さ  \""},
      {"apex-x", F0R_PARAM_DOUBLE, "\"頂点X(%)\""},
      {"apex-y", F0R_PARAM_DOUBLE, "-90 to 90 (nearest step), default 0.5 (0)"},
      {"range-check", F0R_PARAM_BOOL, "\"*有効範囲確認(座標合せの時用)\""},
      {"spherical", F0R_PARAM_BOOL, "\"球面処理する\": bulge the lobes; default on"},
      {"sequence", F0R_PARAM_STRING, "\"*打込みシーケンスに従う\""},
      {"frame-rate", F0R_PARAM_DOUBLE, "frame = round(time × 1000 × value)"},
  };
  for (int i = 0; i < 10; ++i) {
    f0r_param_info_t param{};
    p.GetParamInfo(&param, i);
    SCOPED_TRACE(i);
    EXPECT_STREQ(param.name, expected[i].Name);
    EXPECT_EQ(param.type, expected[i].Type);
    ASSERT_NE(param.explanation, nullptr);
    EXPECT_NE(std::string(param.explanation).find(expected[i].InExplanation), std::string::npos)
        << param.explanation;
  }
  Instance fresh(64, 48);
  EXPECT_EQ(fresh.GetDouble("start-x"), 0.0);
  EXPECT_EQ(fresh.GetDouble("apex-x"), 0.5);
  EXPECT_EQ(fresh.GetDouble("range-check"), 1.0);
  EXPECT_EQ(fresh.GetDouble("spherical"), 1.0);
  EXPECT_EQ(fresh.GetDouble("frame-rate"), 0.025);
  EXPECT_EQ(fresh.GetText("sequence"), "");
}

// The mapping of [0, 1] onto a trackbar: ends, nearest steps, clamping, NaN.
// Past 1 on frames beyond 1280 x 720, by the module's steps, up to the frame's range; the
// values in [0, 1] give what they always gave; the shortest text gives each value back.
TEST(Frei0rPlugin, GoesPastOneOnLargerFrames) {
  const FilterTable& t = *host::LoadModule();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int Index;
    double X;
    int32_t Width, Height, Value;
  };
  const Case cases[] = {
      {TrackStartX, 1.0, 1920, 1080, 1279}, {TrackStartX, 1500.0 / 1279, 1920, 1080, 1500},
      {TrackStartX, 2.0, 1920, 1080, 1919}, {TrackStartX, 2.0, 640, 480, 1279},
      {TrackStartX, 3.0, 3840, 2160, 3837}, {TrackStartY, 1.5, 3840, 2160, 1079},
      {TrackStartY, 9.0, 3840, 2160, 2159}, {TrackWidth, 1.0, 640, 480, 600},
      {TrackWidth, 2.0, 640, 480, 1160},    {TrackWidth, 9.0, 640, 480, 2730},
      {TrackHeight, 1.01, 1920, 1080, 252}, {TrackHeight, 2.0, 1920, 1080, 256},
      {TrackApexX, 1.5, 3840, 2160, 90},    {TrackWidth, -1.0, 3840, 2160, 40},
      {TrackWidth, nan, 3840, 2160, 40},    {TrackStartX, 1e300, 8192, 4320, 8191},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frei0r_plugin::NativeTrackFromUnit(t, c.Index, c.X, c.Width, c.Height), c.Value)
        << c.Index << " " << c.X << " on " << c.Width << "x" << c.Height;
  }
  for (int32_t v : {1280, 1500, 1919, 4000, 8191}) {
    const std::string text = frei0r_plugin::NativeUnitTextForTrack(t, TrackStartX, v);
    EXPECT_EQ(frei0r_plugin::NativeTrackFromUnit(t, TrackStartX, std::strtod(text.c_str(), nullptr),
                                                 8192, 4320),
              v)
        << text;
  }
  Instance self(3840, 2160);
  self.SetDouble("start-x", 2.5);
  EXPECT_EQ(self.GetDouble("start-x"), 2.5);
}

// A sequence's step past the band's 2730 columns on a wide frame draws as the command line
// draws it (through a window of the frame), as the same values set live do.
TEST(Frei0rPlugin, ASequencesStepBeyondTheBandDrawsAsTheCommandLine) {
  const tools::Picture in = TestPicture(3200, 300);
  Settings step = Warp(2600, 30, 500, 250, 40, -30);
  step.RangeCheck = false;
  Settings s = Warp(10, 10, 200, 120);
  s.RangeCheck = false;
  s.Sequence = Folder("files") + "/beyond.csv";
  WriteFile(s.Sequence, SequenceCsv({{0, 2600, 30, 500, 250, 40, -30, 1}}));
  Instance self(3200, 300);
  self.Apply(s);
  const tools::Picture expected = Reference(in, step, 0);
  EXPECT_FALSE(SamePixels(in, expected));
  EXPECT_TRUE(SamePixels(expected, self.Update(in, 0.0)));
}

TEST(Frei0rPlugin, MapsValuesOntoTheTrackbars) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double X;
    int32_t Minimum, Maximum, Value;
  };
  const Case cases[] = {
      {0.0, 0, 1279, 0},      {1.0, 0, 1279, 1279},   {0.5, 0, 1279, 640},  // 639.5 up
      {0.5, -90, 90, 0},      {0.0, -90, 90, -90},    {1.0, -90, 90, 90},   {0.2, 40, 600, 152},
      {0.00089, 40, 600, 40}, {0.00090, 40, 600, 41}, {-3.0, 40, 600, 40},  {7.0, 40, 600, 600},
      {nan, 30, 250, 30},     {-nan, -90, 90, -90},   {1e300, 0, 719, 719},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frei0r_plugin::TrackFromUnit(c.X, c.Minimum, c.Maximum), c.Value) << c.X;
  }
  for (int32_t v = -90; v <= 90; ++v) {
    const std::string text = frei0r_plugin::UnitTextForTrack(v, -90, 90);
    EXPECT_EQ(frei0r_plugin::TrackFromUnit(std::strtod(text.c_str(), nullptr), -90, 90), v) << text;
  }
  Instance self(64, 48);
  self.SetDouble("width", -0.5);
  EXPECT_EQ(self.GetDouble("width"), 0.0);
  self.SetDouble("width", 3.0);  // beyond 1 the steps go on, up to the native range
  EXPECT_EQ(self.GetDouble("width"), 3.0);
  self.SetDouble("width", nan);
  EXPECT_EQ(self.GetDouble("width"), 0.0);
  self.SetDouble("frame-rate", nan);
  EXPECT_EQ(self.GetDouble("frame-rate"), 0.0);
  EXPECT_EQ(frei0r_plugin::FrameAtTime(0.12, 0.025), 3);
  EXPECT_EQ(frei0r_plugin::FrameAtTime(120.00000000000001, 0.000025), 3);
  EXPECT_EQ(frei0r_plugin::FrameAtTime(0.059, 0.025), 1);  // 1.475
  EXPECT_EQ(frei0r_plugin::FrameAtTime(1e300, 1.0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(frei0r_plugin::FrameAtTime(-1e300, 1.0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(frei0r_plugin::FrameAtTime(nan, 0.025), 0);
}

TEST(Frei0rPlugin, ReadsFrameRatesAsUsersWriteThem) {
  struct Case {
    const char* Text;
    double Fps;  // 0: refused
  };
  const Case cases[] = {
      {"25", 25.0},
      {"12.5", 12.5},
      {"30000/1001", 30000.0 / 1001},
      {"29.97", 30000.0 / 1001},
      {"23.976", 24000.0 / 1001},
      {"59.94", 60000.0 / 1001},
      {"24000/1001", 24000.0 / 1001},
      {"50/2", 25.0},
      {"1000000", 1e6},
      {"0", 0},
      {"-25", 0},
      {"1/0", 0},
      {"25/", 0},
      {"/25", 0},
      {"abc", 0},
      {"2e6", 0},
      {"1000001", 0},
      {"29.97fps", 0},
      {"", 0},
      {"1/2/3", 0},
  };
  for (const Case& c : cases) {
    double fps = -1.0;
    const bool read = frei0r_plugin::ParseFrameRate(c.Text, fps);
    EXPECT_EQ(read, c.Fps > 0) << c.Text;
    EXPECT_EQ(fps, read ? c.Fps : -1.0) << c.Text;
  }
}

// A frame's time back to its number, over the first hours, as MLT (seconds: position /
// fps, frame-rate fps / 1000) and ffmpeg (milliseconds from the stream's time base,
// frame-rate fps / 1000000) pass it: rounded, since the products fall just below whole
// numbers at some frames of every rate.
TEST(Frei0rPlugin, TimeBecomesTheFrameAtEveryRate) {
  struct Rate {
    double Numerator, Denominator;
  };
  const Rate rates[] = {{25, 1}, {30, 1}, {60, 1}, {24000, 1001}, {30000, 1001}, {60000, 1001}};
  for (const Rate& r : rates) {
    const double fps = r.Numerator / r.Denominator;
    SCOPED_TRACE(fps);
    int wrong = 0;
    for (int32_t n = 0; n < 400000; ++n) {
      const double seconds = n / fps;
      const double milliseconds = n * (r.Denominator / r.Numerator) * 1000;
      wrong += frei0r_plugin::FrameAtTime(seconds, fps / frei0r_plugin::FrameRateScale) != n;
      wrong += frei0r_plugin::FrameAtTime(milliseconds,
                                          fps / (1000 * frei0r_plugin::FrameRateScale)) != n;
    }
    EXPECT_EQ(wrong, 0);
  }
}

struct RenderCase {
  const char* Name;
  int32_t Width, Height;
  Settings Controls;
};

// Every case: the plug-in gives the command line's bytes, alpha included; rows away
// from the rectangle and the alpha of every pixel stay the input's.
TEST(Frei0rPlugin, GivesTheCommandLinesPixels) {
  Settings rangeCheck = Warp(30, 20, 120, 60);
  rangeCheck.RangeCheck = true;
  Settings flat = Warp(10, 10, 200, 100, 50, -50);
  flat.Spherical = false;
  // Only a sequence's values reach past a band row's 2730 pixels: the trackbars end at
  // 1279 + 600. The range-check view shades the frame itself, there too.
  Settings farRight = Warp(1200, 5, 300, 30, 20, 0);
  farRight.RangeCheck = true;
  farRight.Sequence = Folder("files") + "/far-right.csv";
  // The step moves the rectangle to x = 2600, so it ends at 2900, beyond 2730. Its top and height,
  // 5 and 30, equal the trackbars' on purpose of the row check below, which reads them from
  // Controls.Track and not from the sequence; change them together.
  WriteFile(farRight.Sequence, SequenceCsv({{0, 2600, 5, 300, 30, 20, 0, 1}}));
  const RenderCase cases[] = {
      {"defaults: range check", 320, 240, Settings{}},
      {"range check placed", 320, 240, rangeCheck},
      {"warp", 320, 240, Warp(40, 30, 200, 120, 30, -20)},
      {"warp, apex at the ends", 320, 240, Warp(0, 0, 600, 250, 90, 90)},
      {"clipped at the right and bottom", 320, 240, Warp(250, 200, 200, 120, -90, -90)},
      {"outside the frame", 320, 240, Warp(320, 0, 200, 120)},
      {"spherical off: round trip only", 320, 240, flat},
      {"wider than a band row", 3000, 40, Warp(1200, 5, 600, 30, 40, 0)},
      {"range check past a band row's end", 3000, 40, farRight},
      {"narrow", 17, 300, Warp(3, 250, 40, 30)},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const tools::Picture in = TestPicture(c.Width, c.Height);
    Instance self(static_cast<unsigned>(c.Width), static_cast<unsigned>(c.Height));
    self.Apply(c.Controls);
    const tools::Picture out = self.Update(in, 0.0);
    EXPECT_TRUE(SamePixels(Reference(in, c.Controls), out));
    const int32_t top = c.Controls.Track[TrackStartY];
    EXPECT_TRUE(KeepsInput(in, out, top, top + c.Controls.Track[TrackHeight]));
    // Pixels differ from the input only where lobes are bulged inside the frame or the range is
    // shaded. A rectangle starting at x = 320 in a frame 320 wide fails 320 < 320 and must leave
    // the picture as it was, and so must the bare round trip with Spherical off.
    const bool changes = c.Controls.Spherical && c.Controls.Track[TrackStartX] < c.Width;
    EXPECT_EQ(in.Pixels != out.Pixels, changes || c.Controls.RangeCheck);
  }
}

TEST(Frei0rPlugin, RendersInPlace) {
  const Settings warp = Warp(40, 30, 200, 120, 30, -20);
  tools::Picture picture = TestPicture(320, 240);
  // Taken before the update, which overwrites the only copy of the input.
  const tools::Picture expected = Reference(picture, warp);
  Instance self(320, 240);
  self.Apply(warp);
  auto* pixels = reinterpret_cast<uint32_t*>(picture.Pixels.data());
  LoadPlugin().Update(self.Handle(), 0.0, pixels, pixels);
  EXPECT_TRUE(SamePixels(expected, picture));
}

// A zero width or height still has to give an instance that can be updated and destroyed. A null
// input, output or instance makes the update do nothing, and the last check shows that the
// instance used for those calls renders normally afterwards.
TEST(Frei0rPlugin, EmptyAndNullFramesTouchNothing) {
  const Plugin& p = LoadPlugin();
  const tools::Picture in = TestPicture(8, 8);
  const auto* pixels = reinterpret_cast<const uint32_t*>(in.Pixels.data());
  // 64 words cover the 8 by 8 frame; the fill pattern makes a stray write visible.
  std::vector<uint32_t> out(64, 0xA5A5A5A5u);
  for (const auto& size : {std::pair<unsigned, unsigned>{0, 8}, {8, 0}, {0, 0}}) {
    f0r_instance_t self = p.Construct(size.first, size.second);
    ASSERT_NE(self, nullptr);
    p.Update(self, 0.0, pixels, out.data());
    p.Destruct(self);
  }
  const Settings warp = Warp(0, 0, 40, 30);
  Instance self(8, 8);
  self.Apply(warp);
  p.Update(self.Handle(), 0.0, nullptr, out.data());
  p.Update(self.Handle(), 0.0, pixels, nullptr);
  p.Update(nullptr, 0.0, pixels, out.data());
  EXPECT_EQ(out, std::vector<uint32_t>(64, 0xA5A5A5A5u));
  EXPECT_TRUE(SamePixels(Reference(in, warp), self.Update(in, 0.0)));
}

// Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A time that cannot be a frame's (ffmpeg 5.1 passes its "no timestamp" times the time
// base, about -3.8e20, at some widths): said once, in one line, and the parameters apply;
// a frame time after it follows the sequence again.
TEST(Frei0rPlugin, ATimeThatIsNoFramesIsSaidOnce) {
  const std::string folder = Folder("files");
  const Settings live = Warp(40, 30, 200, 120, 30, -20);
  const Settings step = Warp(100, 80, 180, 140, -40, 50);
  Settings s = live;
  s.Sequence = folder + "/steps.csv";
  WriteFile(s.Sequence, SequenceCsv({{0, 100, 80, 180, 140, -40, 50, 1}}));
  const tools::Picture in = TestPicture(320, 240);
  const double times[] = {-3.8e20, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -0.04, 1e300};
  Instance self(320, 240);
  self.Apply(s);
  std::vector<tools::Picture> out;
  tools::Picture followed;
  const std::string said = StandardErrorOf([&] {
    for (const double time : times) out.push_back(self.Update(in, time));
    followed = self.Update(in, 0.04);
  });
  EXPECT_EQ(said,
            "tolvane (frei0r): the host gives no frame time; the sequence cannot be followed\n");
  const tools::Picture plain = Reference(in, live);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(SamePixels(plain, out[i])) << times[i];
  EXPECT_TRUE(SamePixels(Reference(in, step, 1), followed));
}

TEST(Frei0rPlugin, AnUnusableSequenceIsReportedOnceAndTheParametersApply) {
  const std::string folder = Folder("files");
  const std::string missing = folder + "/missing.csv";
  const Settings live = Warp(40, 30, 200, 120, 30, -20);
  const tools::Picture in = TestPicture(320, 240);
  const tools::Picture expected = Reference(in, live);
  for (const std::string& path : {missing, folder}) {
    SCOPED_TRACE(path);
    Instance self(320, 240);
    Settings s = live;
    s.Sequence = path;
    tools::Picture out;
    // Both rounds of setting and rendering run inside one capture, so a repeated report would show
    // as a second occurrence. Counting line ends as well rules out other messages.
    const std::string said = StandardErrorOf([&] {
      self.Apply(s);
      out = self.Update(in, 0.0);
      self.Apply(s);  // the same value again, as MLT sets it before every frame
      out = self.Update(in, 0.04);
    });
    EXPECT_EQ(Occurrences(said, "cannot use the sequence " + path), 1) << said;
    EXPECT_EQ(Occurrences(said, "\n"), 1) << said;
    EXPECT_EQ(self.GetText("sequence"), path);
    EXPECT_TRUE(SamePixels(expected, out));
  }
}

// Instances with their own sequences, and one without, rendered in turns: each
// follows its own steps, by the frame its time and frame rate give.
TEST(Frei0rPlugin, EachInstanceFollowsItsOwnSequence) {
  const std::string folder = Folder("files");
  const std::string first = folder + "/first.csv";
  const std::string second = folder + "/second.csv";
  // The steps begin at frames 0 and 3 here and at 2 and 4 in the second file, so six frames cross
  // every change, including frames 0 and 1, which come before the second file's first step. That
  // file's last step also turns the bulge off.
  WriteFile(first,
            SequenceCsv({{0, 20, 10, 120, 80, 0, 0, 1}, {3, 100, 60, 160, 100, 40, -30, 1}}));
  WriteFile(second, SequenceCsv({{2, 0, 100, 300, 120, -90, 90, 1}, {4, 50, 0, 100, 60, 0, 0, 0}}));
  Settings a = Warp(0, 0, 600, 250, 10, 10);
  a.Sequence = first;
  Settings b = Warp(5, 5, 40, 30);
  b.Sequence = second;
  const Settings c = Warp(60, 60, 200, 120, -30, 30);
  Instance one(320, 240);
  Instance two(320, 240);
  Instance three(320, 240);
  one.Apply(a);
  two.Apply(b);
  three.Apply(c);
  for (int32_t frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    const tools::Picture in = TestPicture(320, 240, frame);
    // At 25 frames a second one frame lasts 0.04 seconds, so frame 3 is passed as 0.12.
    const double seconds = frame * 0.04;
    EXPECT_TRUE(SamePixels(Reference(in, a, frame), one.Update(in, seconds)));
    EXPECT_TRUE(SamePixels(Reference(in, c, frame), three.Update(in, seconds)));
    EXPECT_TRUE(SamePixels(Reference(in, b, frame), two.Update(in, seconds)));
  }
  // A new file under the same name changes nothing until the value is set anew.
  WriteFile(first, SequenceCsv({{0, 0, 0, 40, 30, 0, 0, 1}}));
  // The 9 only selects another test picture. The time 0.2 is frame 5, past the step at 3, so the
  // values first read from the file are still expected.
  const tools::Picture in = TestPicture(320, 240, 9);
  EXPECT_TRUE(SamePixels(Reference(in, Warp(100, 60, 160, 100, 40, -30)), one.Update(in, 0.2)));
  // Clearing the text drops the sequence and brings back the instance's own trackbar values, which
  // were kept while it was followed.
  one.SetText("sequence", "");
  EXPECT_TRUE(SamePixels(Reference(in, Warp(0, 0, 600, 250, 10, 10)), one.Update(in, 0.2)));
}

// Hosts that render on several threads (MLT) get the results of one thread.
TEST(Frei0rPlugin, ThreadsGetTheResultsOfOne) {
  const std::string csv = Folder("files") + "/steps.csv";
  WriteFile(csv, SequenceCsv({{0, 10, 10, 100, 60, 0, 0, 1}, {2, 80, 40, 200, 150, 60, 60, 1}}));
  std::vector<Settings> settings = {Warp(0, 0, 200, 120, 90, -90), Warp(100, 50, 300, 200),
                                    Settings{}};
  settings.push_back(Warp(0, 0, 40, 30));
  settings.back().Sequence = csv;
  const tools::Picture in = TestPicture(256, 200);
  // All references are made on this thread before any other starts.
  std::vector<std::vector<tools::Picture>> expected(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) {
    for (int32_t frame = 0; frame < 4; ++frame)
      expected[i].push_back(Reference(in, settings[i], frame));
  }
  // Sized up front: each thread appends only to its own element and the outer vector does not
  // grow, so no lock is needed.
  std::vector<std::vector<tools::Picture>> got(settings.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < settings.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      Instance self(256, 200);
      self.Apply(settings[i]);
      // Five rounds of frames 0 to 3 make 20 pictures, so picture n belongs to frame n % 4. Each
      // new round jumps back from frame 3 to 0, so the sequence must also follow time that runs
      // backwards.
      for (int round = 0; round < 5; ++round) {
        for (int32_t frame = 0; frame < 4; ++frame) got[i].push_back(self.Update(in, frame * 0.04));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < settings.size(); ++i) {
    ASSERT_EQ(got[i].size(), 20u);
    for (size_t n = 0; n < got[i].size(); ++n) {
      EXPECT_TRUE(SamePixels(expected[i][n % 4], got[i][n])) << "instance " << i << " call " << n;
    }
  }
}

}  // namespace
}  // namespace frei0r_test
