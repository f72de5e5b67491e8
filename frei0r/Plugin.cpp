// tolvane.so (tolvane.dll on 64-bit Windows): the filter as a frei0r plug-in, for ffmpeg
// (-vf frei0r=tolvane), MLT (frei0r.tolvane, under Kdenlive and Shotcut) and GStreamer.
//
// A host of the module like the command line: one session of the module
// (host::ModuleSession, around the table from GetFilterTable), and the frames. The module keeps its
// state module-wide, so all instances share that one editor: every call into the module holds one
// lock, and before it the instance's controls go into the live record and its sequence into the
// module's table.
//
// Frames are frei0r's RGBA, served to the module by host::RgbaFrame: while warping, the
// module reads and writes a frame only through the conversion services, and since every
// colour comes back unchanged through them, no pixel is converted at all; the output is
// the input with the RGB the module wrote, each with the alpha at its place. In the
// range-check view the module shades the frame's luma itself, so there every row is
// converted first, over the process's one pool, and the changed pixels back.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "frei0r/Linked.h"
#include "frei0r/Params.h"
#include "host/Controls.h"
#include "host/ModuleSession.h"
#include "host/Once.h"
#include "host/RgbaFrame.h"
#include "host/SequenceFile.h"
#include "host/Text.h"
#include "host/Yuv422Frame.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

// The header declares the entry points without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

namespace {

using host::SequenceCopy;

constexpr int ParamCount = frei0r_plugin::Frei0rParamCount;

frei0r_plugin::Reporter TheReporter = nullptr;

void Say(const std::string& text) {
  if (TheReporter != nullptr) {
    TheReporter(text.c_str());
  } else {
    std::fprintf(stderr, "tolvane (frei0r): %s\n", text.c_str());
  }
}

// Runs an entry point's work; nothing it throws (no memory, most likely) may reach the
// host, which is C. Returns false when something was thrown.
template <typename Work>
bool Guarded(Work work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    return false;
  }
}

struct Instance {
  int32_t Width = 0;
  int32_t Height = 0;
  double Units[ParamCount] = {};  // the values as set, clamped; the sequence's is unused
  int32_t Track[TrackCount] = {};
  std::string SequenceText;                      // the "sequence" value as set
  std::shared_ptr<const SequenceCopy> Sequence;  // null: the live parameters apply
};

// The one editor around the module, and the frame it renders.
class Editor {
 public:
  // Throws std::runtime_error when no settings window can be made.
  explicit Editor(FilterTable* registration) : session_(registration) {
    session_.Editor().UseConversions(&frame_);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Throws std::runtime_error when the pool's threads cannot be started.
  void StartPool() {
    if (pool_ == nullptr) pool_ = std::make_unique<host::WorkPool>(host::DefaultThreads());
  }
  void StopPool() { pool_.reset(); }

  // Loads the file through the module's load button, unless the module's table holds
  // its steps already. False with the reason when the module could not load it.
  bool Load(const std::shared_ptr<const SequenceCopy>& file, std::string& problem) {
    if (loaded_ == file) return true;
    if (loaded_ != nullptr && loaded_->Bytes() == file->Bytes()) {
      loaded_ = file;
      return true;
    }
    loaded_ = nullptr;
    const host::ButtonPress press = session_.Load(file->Path());
    if (!press.Message.empty()) {
      problem = "the module says: " + host::Cp932ToUtf8(press.Message);
      return false;
    }
    if (!press.Asked || press.Steps < 0) {
      problem = "the module did not load it";
      return false;
    }
    loaded_ = file;
    steps_ = press.Steps;
    ReadBackSteps();
    return true;
  }
  int32_t LoadedSteps() const { return steps_; }

  // The steps of the module's table, as its save button writes them into a temporary
  // file, for the frame window (host/FrameWindow.h); none when they cannot be read back,
  // and the window then follows the live values only.
  void ReadBackSteps() {
    std::vector<SequenceRecord>& steps = session_.Editor().Steps;
    steps.clear();
    stepsRead_ = false;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return;
    static int serial = 0;
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const long process = static_cast<long>(getpid());
#endif
    const std::string path = (folder / ("tolvane-steps-" + std::to_string(process) + "-" +
                                        std::to_string(++serial) + ".csv"))
                                 .string();
    const host::ButtonPress press = session_.Save(path);
    if (press.Message.empty() && press.Asked) host::ReadSavedSteps(path, steps);
    std::remove(path.c_str());
    stepsRead_ = static_cast<int32_t>(steps.size()) == steps_;
    if (!stepsRead_) steps.clear();
  }

  void Render(Instance& self, double time, const uint8_t* in, uint8_t* out) {
    const bool rangeCheck = Prepare(self, time);
    frame_.Start(in, self.Width, self.Height);
    host::WorkPool& pool = *pool_;
    frame_.StartCopy(pool, out);
    if (rangeCheck) frame_.ConvertAll(&pool);  // the module shades the frame itself
    FrameProcInfo info = frame_.Info();
    session_.Render(info, FrameNumber(self, time));
    frame_.Compose(pool, out);
  }

  // The same on a packed 4:2:2 frame, in place.
  void RenderYuv422(Instance& self, double time, uint8_t* data, host::YccRange range) {
    const bool rangeCheck = Prepare(self, time);
    yuv_.Start(data, self.Width, self.Height, range);
    host::WorkPool& pool = *pool_;
    const int32_t number = FrameNumber(self, time);
    if (!rangeCheck) {
      yuv_.ConvertAhead(pool);
    } else if (const auto& editor = session_.Editor(); editor.FollowFrame) {
      // The module shades the frame itself, in the rectangle of this frame.
      const host::FrameArea area = host::ShadedArea(
          host::ValuesAt(editor.Track, editor.Check[CheckSpherical],
                         editor.Check[CheckFollowSequence] != 0, editor.Steps, number),
          self.Width, self.Height);
      yuv_.FillRows(pool, area.FirstRow, area.EndRow, area.FirstColumn, area.EndColumn);
    } else {
      yuv_.FillAll(pool);  // the steps are not known here: every row
    }
    FrameProcInfo info = yuv_.Info();
    // Its conversions cost by the column: the warp view through its narrowest window.
    session_.Editor().UseConversions(&yuv_);
    session_.Editor().NarrowWarp = true;
    struct Back {
      Editor& Of;
      ~Back() {
        Of.session_.Editor().UseConversions(&Of.frame_);
        Of.session_.Editor().NarrowWarp = false;
      }
    } back{*this};
    session_.Render(info, number);
    yuv_.Compose(pool);
  }

 private:
  static int32_t FrameNumber(const Instance& self, double time) {
    return frei0r_plugin::FrameAtTime(time, self.Units[frei0r_plugin::Frei0rFrameRate]);
  }

  // The instance's controls and sequence into the live record; whether it is the
  // range-check view.
  bool Prepare(Instance& self, double time) {
    const bool rangeCheck =
        frei0r_plugin::SwitchFromUnit(self.Units[frei0r_plugin::Frei0rRangeCheck]);
    std::string problem;
    if (self.Sequence != nullptr && !Load(self.Sequence, problem)) {
      Say("the sequence " + self.SequenceText + " no longer loads (" + problem +
          "); the parameters apply");
      self.Sequence = nullptr;
    }
    bool follow = self.Sequence != nullptr;
    if (follow && !frei0r_plugin::IsFrameTime(time, self.Units[frei0r_plugin::Frei0rFrameRate])) {
      const std::string text = "the host gives no frame time; the sequence cannot be followed";
      if (host::FirstTime(text)) Say(text);
      follow = false;
    }
    for (int i = 0; i < TrackCount; ++i) session_.SetTrack(i, self.Track[i]);
    session_.SetCheck(CheckRangeCheck, rangeCheck);
    session_.SetCheck(CheckSpherical,
                      frei0r_plugin::SwitchFromUnit(self.Units[frei0r_plugin::Frei0rSpherical]));
    session_.SetCheck(CheckFollowSequence, follow);
    // The frame window needs the values of the frame: those of its step, when read back.
    session_.Editor().FollowFrame = !follow || stepsRead_;
    return rangeCheck;
  }

  // The process's one pool, for every instance, while there is one: the host may unload
  // the library once the last has gone, and no thread of it may be left then.
  std::unique_ptr<host::WorkPool> pool_;
  host::RgbaFrame frame_;  // the frame being rendered, declared before the session using it
  host::Yuv422Frame yuv_;  // or this one
  host::ModuleSession session_;
  std::shared_ptr<const SequenceCopy> loaded_;  // whose steps the module's table holds
  int32_t steps_ = 0;
  bool stepsRead_ = false;  // the Editor's Steps are those of the module's table
};

// Every entry point holds the lock; the editor lives from the first instance to the
// last one's f0r_destruct: MLT unloads the library after its last filter without calling
// f0r_deinit, so nothing may wait for it. It is not destroyed with the library either,
// whose static objects (the platform's records among them) may already be gone by then.
std::mutex Lock;
Editor* TheEditor = nullptr;
int Instances = 0;

FilterTable* Table() {
  static FilterTable* const table = host::LoadModule();
  return table;
}

// The frei0r parameter descriptions, built once from the module's table.
struct ParamInfo {
  const char* Name;
  int Type;
  std::string Explanation;
};

// The text in double quotes; built by appending, since gcc 12 warns (wrongly) about
// inserting a string literal in front of a string.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

const std::vector<ParamInfo>& Params() {
  static const std::vector<ParamInfo> params = [] {
    const host::Controls controls(*Table());
    std::vector<ParamInfo> p;
    for (int i = 0; i < TrackCount; ++i) {
      const host::Control& c = controls.Trackbar(i);
      const std::string range =
          std::to_string(c.Module.Minimum) + " to " + std::to_string(c.Module.Maximum);
      p.push_back(
          {c.Option, F0R_PARAM_DOUBLE,
           Quoted(c.Label) + ": " + c.Meaning + "; 0 to 1 " + "spans " + range +
               " (nearest step), default " +
               frei0r_plugin::UnitTextForTrack(c.Default, c.Module.Minimum, c.Module.Maximum) +
               " (" + std::to_string(c.Default) + ")"});
    }
    for (const int check : {CheckRangeCheck, CheckSpherical}) {
      const host::Control& c = *controls.Checkbox(check);
      p.push_back({c.Option, F0R_PARAM_BOOL,
                   "\"" + c.Label + "\": " + c.Meaning + "; default " + host::OnOff(c.Default)});
    }
    const host::Control& follow = *controls.Checkbox(CheckFollowSequence);
    p.push_back({follow.Option, F0R_PARAM_STRING,
                 "sequence CSV file, loaded through the module's \"打込みLoad\" button; while set, "
                 "\"" +
                     follow.Label +
                     "\" is ticked and each frame takes the last step at or before its number"});
    p.push_back({frei0r_plugin::FrameRateOption, F0R_PARAM_DOUBLE,
                 "turns the host's time into the frame number the sequence is looked up by: "
                 "frame = round(time × 1000 × value); 0.025 is 25 fps where the time is in "
                 "seconds (MLT, GStreamer), 0.000025 where it is in milliseconds (ffmpeg); "
                 "default 0.025"});
    return p;
  }();
  return params;
}

void SetDefaults(Instance& self) {
  const FilterTable& t = *Table();
  for (int i = 0; i < TrackCount; ++i) {
    self.Track[i] = t.TrackDefaults[i];
    const double span = static_cast<double>(t.TrackMaxima[i]) - t.TrackMinima[i];
    self.Units[i] = span > 0 ? (t.TrackDefaults[i] - t.TrackMinima[i]) / span : 0.0;
  }
  self.Units[frei0r_plugin::Frei0rRangeCheck] = t.CheckDefaults[CheckRangeCheck] != 0 ? 1.0 : 0.0;
  self.Units[frei0r_plugin::Frei0rSpherical] = t.CheckDefaults[CheckSpherical] != 0 ? 1.0 : 0.0;
  self.Units[frei0r_plugin::Frei0rFrameRate] = frei0r_plugin::DefaultFrameRateUnit;
}

// A new value of "sequence": the file is read and loaded now, so that a file the module
// cannot use is reported once, when it is set, and the instance follows the parameters.
void SetSequence(Instance& self, const char* text) {
  const std::string path = text != nullptr ? text : "";
  if (path == self.SequenceText) return;
  self.SequenceText = path;
  self.Sequence = nullptr;
  if (path.empty()) return;
  std::string bytes;
  std::string problem;
  std::shared_ptr<const SequenceCopy> file;
  if (host::ReadSequenceFile(path, bytes, problem)) {
    file = SequenceCopy::Make(std::move(bytes), problem);
  }
  if (file == nullptr || !TheEditor->Load(file, problem)) {
    const std::string text = "cannot use the sequence " + path + " (" + problem + ")";
    if (host::FirstTime(text)) Say(text + "; the parameters apply");
    return;
  }
  self.Sequence = file;
  const std::string empty = "the sequence " + path + " holds no step";
  if (TheEditor->LoadedSteps() == 0 && host::FirstTime(empty)) Say(empty);
}

}  // namespace

bool frei0r_plugin::UpdateYuv422(f0r_instance_t instance, double time, uint8_t* data,
                                 bool fullRange) noexcept {
  if (instance == nullptr || data == nullptr) return false;
  Instance& self = *static_cast<Instance*>(instance);
  if (self.Width <= 0 || self.Height <= 0 || self.Width % 2 != 0) return false;
  bool rendered = false;
  Guarded([&] {
    std::lock_guard<std::mutex> hold(Lock);
    rendered = Guarded([&] {
      TheEditor->RenderYuv422(self, time, data,
                              fullRange ? host::YccRange::Full : host::YccRange::Studio);
    });
  });
  return rendered;
}

void frei0r_plugin::SetReporter(Reporter reporter) noexcept {
  std::lock_guard<std::mutex> hold(Lock);
  TheReporter = reporter;
}

extern "C" {

int f0r_init(void) {
  int ok = 0;
  Guarded([&] {
    const FilterTable* t = Table();
    ok = t != nullptr && t->TrackCount == TrackCount && t->CheckCount == CheckCount ? 1 : 0;
  });
  return ok;
}

void f0r_deinit(void) {
  Guarded([] {
    std::lock_guard<std::mutex> hold(Lock);
    if (Instances == 0) {
      delete TheEditor;
      TheEditor = nullptr;
    }
  });
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = "Tolvane";
  info->author = "Tolvane";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = ParamCount;
  info->explanation = "";
  Guarded([&] {
    static const std::string explanation =
        Quoted(host::Cp932ToUtf8(Table()->Name != nullptr ? Table()->Name : "")) +
        ": bulges two side-by-side elliptical lobes inside a rectangle, or shades them to "
        "line them up; keyed over time by a sequence file";
    info->explanation = explanation.c_str();
  });
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info == nullptr || index < 0 || index >= ParamCount) return;
  Guarded([&] {
    const ParamInfo& p = Params()[static_cast<size_t>(index)];
    info->name = p.Name;
    info->type = p.Type;
    info->explanation = p.Explanation.c_str();
  });
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return nullptr;
  Instance* self = nullptr;
  Guarded([&] {
    if (Table() == nullptr) return;
    std::lock_guard<std::mutex> hold(Lock);
    try {
      if (TheEditor == nullptr) TheEditor = new Editor(Table());
      TheEditor->StartPool();
    } catch (const std::exception& e) {  // no memory, or the pool's threads cannot start
      Say(e.what());
      return;
    }
    auto made = std::make_unique<Instance>();
    made->Width = static_cast<int32_t>(width);
    made->Height = static_cast<int32_t>(height);
    SetDefaults(*made);
    self = made.release();
    ++Instances;
  });
  return self;
}

void f0r_destruct(f0r_instance_t instance) {
  if (instance == nullptr) return;
  Guarded([&] {
    std::lock_guard<std::mutex> hold(Lock);
    delete static_cast<Instance*>(instance);
    if (--Instances == 0) {
      TheEditor->StopPool();
      delete TheEditor;  // the module's working memory and the settings window with it
      TheEditor = nullptr;
    }
  });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr || param == nullptr || index < 0 || index >= ParamCount) return;
  Instance& self = *static_cast<Instance*>(instance);
  const bool done = Guarded([&] {
    std::lock_guard<std::mutex> hold(Lock);
    if (index == frei0r_plugin::Frei0rSequence) {
      SetSequence(self, *static_cast<f0r_param_string*>(param));
      return;
    }
    const double given = *static_cast<const double*>(param);
    self.Units[index] = frei0r_plugin::ClampUnit(given);
    if (index < TrackCount) {
      // Past 1 on frames whose native range reaches beyond the module's.
      self.Units[index] = std::isnan(given) || given < 0.0 ? 0.0 : given;
      self.Track[index] =
          frei0r_plugin::NativeTrackFromUnit(*Table(), index, given, self.Width, self.Height);
    }
  });
  if (!done && index == frei0r_plugin::Frei0rSequence) {
    Guarded([&] {
      std::lock_guard<std::mutex> hold(Lock);
      self.Sequence = nullptr;
      Say("no memory to take the sequence; the parameters apply");
    });
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr || param == nullptr || index < 0 || index >= ParamCount) return;
  Guarded([&] {
    std::lock_guard<std::mutex> hold(Lock);
    Instance& self = *static_cast<Instance*>(instance);
    if (index == frei0r_plugin::Frei0rSequence) {
      *static_cast<f0r_param_string*>(param) = self.SequenceText.data();
    } else {
      *static_cast<double*>(param) = self.Units[index];
    }
  });
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
  if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
  Instance& self = *static_cast<Instance*>(instance);
  if (self.Width <= 0 || self.Height <= 0) return;
  const auto* in = reinterpret_cast<const uint8_t*>(inframe);
  auto* out = reinterpret_cast<uint8_t*>(outframe);
  static bool said = false;
  bool rendered = false;
  Guarded([&] {
    std::lock_guard<std::mutex> hold(Lock);
    if (Guarded([&] { TheEditor->Render(self, time, in, out); })) {
      rendered = true;
    } else if (!said) {  // no memory for a frame of this size
      said = true;
      Say("out of memory for a frame of this size; frames pass unchanged");
    }
  });
  if (!rendered && out != in) {
    std::memmove(out, in, static_cast<size_t>(self.Width) * static_cast<size_t>(self.Height) * 4);
  }
}

}  // extern "C"
