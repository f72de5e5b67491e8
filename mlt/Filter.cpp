// libmlttolvane.so: the filter as a native MLT service, "tolvane", for Kdenlive, Shotcut
// and melt.
//
// A host of the module beside the frei0r plug-in, and a thin one: each frame's values of
// the filter's properties, animated by MLT from the editor's keyframes at the frame's
// position, become the plug-in's parameters, and the frame goes through the plug-in's
// own entry points (linked in, not exported), which serialise all instances onto the
// one module. The frame number the sequence is looked up by is the filter's position,
// handed over as a time in thousandths with a frame rate of one frame a thousandth, so
// the plug-in's rounding gives it back exactly, at any frame rate of the project.
#include <framework/mlt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frei0r/Linked.h"
#include "frei0r/Params.h"
#include "host/Controls.h"
#include "host/FrameWindow.h"
#include "host/Module.h"
#include "host/Once.h"
#include "host/Text.h"
#include "mlt/Analysis.h"
#include "mlt/Properties.h"

extern "C" {
#include <frei0r.h>
}

namespace tolvane_mlt {

std::string DefaultRect(const FilterTable& t) {
  return std::to_string(t.TrackDefaults[TrackStartX]) + " " +
         std::to_string(t.TrackDefaults[TrackStartY]) + " " +
         std::to_string(t.TrackDefaults[TrackWidth]) + " " +
         std::to_string(t.TrackDefaults[TrackHeight]);
}

int32_t TrackValue(double value, int32_t minimum, int32_t maximum) {
  if (std::isnan(value) || value <= minimum) return minimum;
  if (value >= maximum) return maximum;
  return static_cast<int32_t>(std::round(value));
}

bool Switch(const char* text, bool absent) {
  if (text == nullptr) return absent;
  std::string t;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ' ' && *c != '\t')
      t += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  if (t.empty()) return absent;
  if (t == "yes" || t == "true" || t == "on") return true;
  if (t == "no" || t == "false" || t == "off") return false;
  char* end = nullptr;
  const double number = std::strtod(t.c_str(), &end);
  return end != t.c_str() && number != 0;
}

std::string XmlRootOf(const std::string& document) {
  const size_t open = document.find("<mlt");
  if (open == std::string::npos) return "";
  const size_t close = document.find('>', open);
  const std::string tag = document.substr(open, close == std::string::npos ? close : close - open);
  for (size_t at = tag.find("root"); at != std::string::npos; at = tag.find("root", at + 1)) {
    const char before = at > 0 ? tag[at - 1] : ' ';
    if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
    size_t i = at + 4;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n')) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const size_t end = tag.find(tag[i], i + 1);
    if (end == std::string::npos) return "";
    std::string raw = tag.substr(i + 1, end - i - 1);
    std::string value;
    static const struct {
      const char* Entity;
      char Character;
    } entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (size_t k = 0; k < raw.size(); ++k) {
      bool replaced = false;
      for (const auto& e : entities) {
        const size_t n = std::strlen(e.Entity);
        if (raw.compare(k, n, e.Entity) == 0) {
          value += e.Character;
          k += n - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) value += raw[k];
    }
    return value;
  }
  return "";
}

std::string ResolvedPath(const std::string& path, const std::string& root) {
  if (path.empty() || path[0] == '/' || root.empty()) return path;
  return root.back() == '/' ? root + path : root + "/" + path;
}

namespace {

const FilterTable& Table() { return *host::LoadModule(); }

// The roots of the MLT documents being read on this thread, innermost last: the filters
// the XML reader makes meanwhile belong to the last. MLT makes a document's file
// properties (a producer's "resource") absolute against its root but not ours.
thread_local std::vector<std::string> DocumentRoots;

// The root of the document an "xml" or "xml-string" producer is about to read: its
// `root` attribute, or else the folder of its file, as MLT's XML reader takes it.
std::string DocumentRoot(const char* service, const char* input) {
  if (input == nullptr) return "";
  if (std::strcmp(service, "xml-string") == 0) return XmlRootOf(input);
  std::string path = input;
  if (path.rfind("xml:", 0) == 0) path.erase(0, 4);
  std::ifstream file(path, std::ios::binary);
  std::string head(65536, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  std::string root = XmlRootOf(head);
  if (root.empty()) {
    const size_t slash = path.rfind('/');
    root = slash == std::string::npos ? "" : path.substr(0, slash);
  }
  return root;
}

bool IsXmlService(const char* name) {
  return name != nullptr &&
         (std::strcmp(name, "xml") == 0 || std::strcmp(name, "xml-string") == 0 ||
          std::strcmp(name, "xml-nogl") == 0);
}

void DocumentStarts(mlt_properties, void*, mlt_event_data data) {
  auto* d = static_cast<mlt_factory_event_data*>(mlt_event_data_to_object(data));
  if (d == nullptr || !IsXmlService(d->name)) return;
  try {
    DocumentRoots.push_back(DocumentRoot(d->name, static_cast<const char*>(d->input)));
  } catch (const std::exception&) {
    DocumentRoots.push_back("");
  }
}

void DocumentEnds(mlt_properties, void*, mlt_event_data data) {
  auto* d = static_cast<mlt_factory_event_data*>(mlt_event_data_to_object(data));
  if (d == nullptr || !IsXmlService(d->name) || DocumentRoots.empty()) return;
  DocumentRoots.pop_back();
}

// The filter whose values are being set on this thread: a message about them is kept in
// its ProblemProperty too, which Shotcut's panel shows.
thread_local mlt_properties ReportTo = nullptr;

void Report(const char* text) {
  std::fprintf(stderr, "tolvane (MLT filter): %s\n", text);
  if (ReportTo != nullptr) mlt_properties_set(ReportTo, ProblemProperty, text);
}

// One filter's plug-in instance, made for the frame size it last saw. The lock keeps
// one frame's parameters together with its update when MLT renders on several threads.
// The project's picture size, as the profile gave it when the filter was made: melt turns
// the profile itself into the consumer's size (-consumer … width=640), while the editors
// hand a preview's consumer a profile of its own.
struct ProjectSize {
  int Width = 0;
  int Height = 0;
};

struct State {
  std::mutex Lock;
  ProjectSize Project;
  std::string Root;      // the folder a relative sequence path is taken from
  std::string Sequence;  // the path last handed to the plug-in
  f0r_instance_t Instance = nullptr;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> In;
  std::unique_ptr<Analysis> Analysing;  // while Kdenlive's filter job runs the filter
};

void CloseState(void* state) {
  auto* s = static_cast<State*>(state);
  if (s->Analysing != nullptr && !s->Analysing->Done()) {  // closed before the clip's end
    s->Analysing->Finish();
    Report(s->Analysing->Report().c_str());
  }
  if (s->Instance != nullptr) f0r_destruct(s->Instance);
  delete s;
}

void SetDouble(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

// Whether a rectangle's text holds one: four numbers in its first value (after a
// keyframe's time and "=", before the next ";"). Kdenlive sets its hidden parameter for
// Analyse's keyframes to "0" until Analyse has run, which is none.
bool HoldsRectangle(const char* text) {
  if (text == nullptr) return false;
  std::string value(text, std::strcspn(text, ";"));
  const size_t equals = value.find('=');
  if (equals != std::string::npos) value.erase(0, equals + 1);
  int numbers = 0;
  for (const char* c = value.c_str(); *c != '\0' && numbers < 4;) {
    char* end = nullptr;
    std::strtod(c, &end);
    if (end == c) {
      ++c;
    } else {
      ++numbers;
      c = end;
    }
  }
  return numbers == 4;
}

// The six trackbar values at this position: the rectangle, then the two apex values.
// The rectangle is in the profile's pixels (or, with '%', fractions of the picture), and
// is scaled to the frame MLT hands over, which a preview makes smaller than the profile;
// each value within its native range on a frame of width x height.
void TracksAt(mlt_filter filter, const ProjectSize& base, mlt_position position,
              mlt_position length, int width, int height, int32_t (&track)[TrackCount]) {
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  const FilterTable& t = Table();
  // Analyse's keyframes, once there are any, stand for the user's.
  const char* results = mlt_properties_get(p, ResultsProperty);
  const bool tracked = HoldsRectangle(results);
  const char* name = tracked ? ResultsProperty : RectProperty;
  const char* text = tracked ? results : mlt_properties_get(p, RectProperty);
  const bool empty = text == nullptr || text[strspn(text, " \t")] == '\0';
  mlt_rect r{};
  if (empty) {
    r = {static_cast<double>(t.TrackDefaults[TrackStartX]),
         static_cast<double>(t.TrackDefaults[TrackStartY]),
         static_cast<double>(t.TrackDefaults[TrackWidth]),
         static_cast<double>(t.TrackDefaults[TrackHeight]), 1.0};
  } else {
    r = mlt_properties_anim_get_rect(p, name, position, length);
  }
  double sx = 1.0;
  double sy = 1.0;
  if (!empty && std::strchr(text, '%') != nullptr) {
    sx = width;
    sy = height;
  } else {
    int profileWidth = base.Width;
    int profileHeight = base.Height;
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
    if ((profileWidth <= 0 || profileHeight <= 0) && profile != nullptr) {
      profileWidth = profile->width;
      profileHeight = profile->height;
    }
    if (profileWidth > 0 && profileHeight > 0) {
      sx = static_cast<double>(width) / profileWidth;
      sy = static_cast<double>(height) / profileHeight;
    }
  }
  const double values[TrackCount] = {
      r.x * sx,
      r.y * sy,
      r.w * sx,
      r.h * sy,
      mlt_properties_anim_get_double(p, host::TrackOptions[TrackApexX], position, length),
      mlt_properties_anim_get_double(p, host::TrackOptions[TrackApexY], position, length)};
  // Kdenlive shows the rectangle between keyframes with its fractions cut off; the module
  // is given what it shows.
  for (int i = 0; i < TrackCount; ++i) {
    const double v = i <= TrackHeight ? std::trunc(values[i]) : values[i];
    const host::TrackRange range = host::NativeTrackRange(t, i, width, height);
    track[i] = TrackValue(v, range.Minimum, range.Maximum);
  }
  const struct {
    int Index;
    const char* What;
  } band[] = {{TrackWidth, " pixels wide"}, {TrackHeight, " rows tall"}};
  for (const auto& b : band) {
    const double given = values[b.Index];
    if (!(given > track[b.Index] + 0.5)) continue;
    const std::string text = "a rectangle " + std::to_string(std::lround(given)) + b.What +
                             " is more than the module holds; it is drawn " +
                             std::to_string(track[b.Index]) + b.What;
    if (host::FirstTime(text)) Report(text.c_str());
  }
}

// Sets the instance's parameters to the filter's values at this position.
void Apply(mlt_filter filter, State& s, mlt_position position, mlt_position length) {
  f0r_instance_t instance = s.Instance;
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  int32_t track[TrackCount];
  TracksAt(filter, s.Project, position, length, s.Width, s.Height, track);
  const FilterTable& t = Table();
  for (int i = 0; i < TrackCount; ++i) {
    SetDouble(instance, i,
              frei0r_plugin::UnitForTrack(track[i], t.TrackMinima[i], t.TrackMaxima[i]));
  }
  const bool checks[] = {t.CheckDefaults[CheckRangeCheck] != 0,
                         t.CheckDefaults[CheckSpherical] != 0};
  SetDouble(instance, frei0r_plugin::Frei0rRangeCheck,
            Switch(mlt_properties_get(p, host::RangeCheckOption), checks[0]) ? 1.0 : 0.0);
  SetDouble(instance, frei0r_plugin::Frei0rSpherical,
            Switch(mlt_properties_get(p, host::SphericalOption), checks[1]) ? 1.0 : 0.0);
  // Without the checkbox (projects saved before it), a named file is followed.
  const char* sequence = mlt_properties_get(p, host::SequenceOption);
  const bool follow = Switch(mlt_properties_get(p, FollowProperty), true);
  const std::string path =
      follow && sequence != nullptr ? ResolvedPath(sequence, s.Root) : std::string();
  f0r_param_string text = const_cast<char*>(path.c_str());
  ReportTo = p;
  if (path != s.Sequence) {  // a new file: what was said of the last no longer stands
    mlt_properties_set(p, ProblemProperty, nullptr);
    s.Sequence = path;
  }
  f0r_set_param_value(instance, &text, frei0r_plugin::Frei0rSequence);
  ReportTo = nullptr;
  SetDouble(instance, frei0r_plugin::Frei0rFrameRate, 1.0);
}

// Analysing: the frame goes to the tracker; when the clip's last frame has passed, the
// keyframes found go into "results", which the filter job reads back, and what the
// tracker said is reported.
void Analyse(mlt_filter filter, State& s, mlt_frame frame, const uint8_t* image,
             mlt_image_format format, int width, int height) {
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  if (s.Analysing == nullptr) {
    AnalysisClip clip;
    const char* keys = mlt_properties_get(p, RectProperty);
    const bool empty = keys == nullptr || keys[std::strspn(keys, " \t")] == '\0';
    clip.Keys = empty ? DefaultRect(Table()) : keys;
    clip.Length = mlt_filter_get_length2(filter, frame);
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
    if (profile != nullptr && profile->frame_rate_num > 0 && profile->frame_rate_den > 0) {
      clip.RateNum = profile->frame_rate_num;
      clip.RateDen = profile->frame_rate_den;
    }
    clip.ProfileWidth = s.Project.Width > 0  ? s.Project.Width
                        : profile != nullptr ? profile->width
                                             : 0;
    clip.ProfileHeight = s.Project.Height > 0 ? s.Project.Height
                         : profile != nullptr ? profile->height
                                              : 0;
    clip.Every = mlt_properties_get_int(p, TrackEveryProperty);
    s.Analysing = std::make_unique<Analysis>(clip);
  }
  if (s.Analysing->Done()) return;
  s.Analysing->Frame(mlt_filter_get_position(filter, frame), image, format, width, height);
  if (!s.Analysing->Done()) return;
  if (s.Analysing->Tracked()) mlt_properties_set(p, ResultsProperty, s.Analysing->Text().c_str());
  const std::string report = s.Analysing->Report();
  mlt_properties_set(p, TrackReportProperty, report.c_str());
  ReportTo = p;
  Report(report.c_str());
  ReportTo = nullptr;
}

// The frame through the plug-in in place: RGBA as frei0r frames, 4:2:2 (MLT's own video
// format) converting only the rows the module asks for.
void Render(mlt_filter filter, mlt_frame frame, uint8_t* image, mlt_image_format format, int width,
            int height) {
  auto* s = static_cast<State*>(filter->child);
  std::lock_guard<std::mutex> hold(s->Lock);
  if (s->Instance == nullptr || s->Width != width || s->Height != height) {
    if (s->Instance != nullptr) f0r_destruct(s->Instance);
    s->Instance = f0r_construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
    s->Width = width;
    s->Height = height;
  }
  if (s->Instance == nullptr) return;
  const mlt_position position = mlt_filter_get_position(filter, frame);
  Apply(filter, *s, position, mlt_filter_get_length2(filter, frame));
  // The plug-in's frame number is round(time × 1000 × frame-rate), here the position.
  const double time = static_cast<double>(position) / frei0r_plugin::FrameRateScale;
  if (format == mlt_image_yuv422) {
    const bool full = mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "full_range") != 0;
    frei0r_plugin::UpdateYuv422(s->Instance, time, image, full);
    return;
  }
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  s->In.assign(image, image + bytes);
  f0r_update(s->Instance, time, reinterpret_cast<const uint32_t*>(s->In.data()),
             reinterpret_cast<uint32_t*>(image));
}

// MLT asks for the filtered picture, in one request: as RGBA where the consumer wants RGBA
// (frei0r's frames, pictures with an alpha), or where the width is odd; otherwise as 4:2:2,
// MLT's own video format, converting only the rows the module asks for. Analysing takes
// either as it comes and hands it on unchanged.
int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int writable) {
  auto filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
  const bool analyse =
      Switch(mlt_properties_get(MLT_FILTER_PROPERTIES(filter), AnalyseProperty), false);
  if (!analyse && mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), AnalysedFrame) != 0) {
    return mlt_frame_get_image(frame, image, format, width, height, writable);
  }
  const mlt_image_format want =
      *format == mlt_image_rgba || *width % 2 != 0 ? mlt_image_rgba : mlt_image_yuv422;
  *format = want;
  const int error = mlt_frame_get_image(frame, image, format, width, height, 1);
  if (error != 0 || *format != want || *width <= 0 || *height <= 0) return error;
  if (want == mlt_image_yuv422 && *width % 2 != 0) return 0;
  try {
    auto* s = static_cast<State*>(filter->child);
    if (analyse) {
      std::lock_guard<std::mutex> hold(s->Lock);
      Analyse(filter, *s, frame, *image, *format, *width, *height);
    } else {
      Render(filter, frame, *image, *format, *width, *height);
    }
  } catch (const std::exception&) {  // no memory for the copy: the frame passes unchanged
  }
  return 0;
}

// The picture is asked for later, perhaps on another thread: the filter goes with the frame.
// A frame Analyse will track is marked, so that the clip's own Tolvane effects, which
// Kdenlive's filter job puts on the clip ahead of its copy, pass it unchanged: the
// tracker follows the picture, not what the effect draws.
mlt_frame Process(mlt_filter filter, mlt_frame frame) {
  if (Switch(mlt_properties_get(MLT_FILTER_PROPERTIES(filter), AnalyseProperty), false)) {
    mlt_properties_set_int(MLT_FRAME_PROPERTIES(frame), AnalysedFrame, 1);
  }
  mlt_frame_push_service(frame, filter);
  mlt_frame_push_get_image(frame, GetImage);
  return frame;
}

// The filter's own state first, then MLT's part of it.
void Close(mlt_filter filter) {
  CloseState(filter->child);
  filter->child = nullptr;
  filter->close = nullptr;
  filter->parent.close = nullptr;
  mlt_service_close(&filter->parent);
}

// Emptying the file (Kdenlive's file field) turns following off.
void SequenceChanged(mlt_properties owner, void*, mlt_event_data data) {
  const char* name = mlt_event_data_to_string(data);
  if (name == nullptr || std::strcmp(name, host::SequenceOption) != 0) return;
  const char* value = mlt_properties_get(owner, host::SequenceOption);
  if ((value == nullptr || value[0] == '\0') &&
      mlt_properties_get(owner, FollowProperty) != nullptr) {
    mlt_properties_set_int(owner, FollowProperty, 0);
  }
}

// A new filter at the module's defaults; an argument (melt's "tolvane:x y w h") is the rectangle.
mlt_filter Init(mlt_profile profile, mlt_service_type, const char*, char* argument) {
  if (f0r_init() != 1) return nullptr;
  mlt_filter filter = mlt_filter_new();
  if (filter == nullptr) return nullptr;
  filter->child = new (std::nothrow) State;
  if (filter->child == nullptr) {
    mlt_filter_close(filter);
    return nullptr;
  }
  filter->process = Process;
  filter->close = Close;
  auto* state = static_cast<State*>(filter->child);
  if (!DocumentRoots.empty()) state->Root = DocumentRoots.back();
  if (profile != nullptr) state->Project = {profile->width, profile->height};
  const FilterTable& t = Table();
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  mlt_events_listen(p, filter, "property-changed", SequenceChanged);
  mlt_properties_set(p, RectProperty, argument != nullptr ? argument : DefaultRect(t).c_str());
  for (int i : {TrackApexX, TrackApexY}) {
    mlt_properties_set_int(p, host::TrackOptions[i], t.TrackDefaults[i]);
  }
  mlt_properties_set_int(p, host::RangeCheckOption, t.CheckDefaults[CheckRangeCheck] != 0);
  mlt_properties_set_int(p, host::SphericalOption, t.CheckDefaults[CheckSpherical] != 0);
  mlt_properties_set(p, host::SequenceOption, "");
  return filter;
}

// Hangs `child` under `name`: without a serialiser, MLT's YAML writer shows it nested.
void SetChild(mlt_properties parent, const char* name, mlt_properties child) {
  mlt_properties_set_data(parent, name, child, 0,
                          reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
}

// One parameter of the metadata, as MLT's YAML files describe them.
mlt_properties Parameter(const char* identifier, const std::string& title, const char* type,
                         const std::string& description) {
  mlt_properties p = mlt_properties_new();
  mlt_properties_set(p, "identifier", identifier);
  mlt_properties_set(p, "title", MetadataText(title).c_str());
  mlt_properties_set(p, "type", type);
  mlt_properties_set(p, "description", description.c_str());
  mlt_properties_set(p, "mutable", "yes");
  return p;
}

// What `melt -query filter=tolvane` shows, built from the module's own tables: the
// descriptions of the editors are tested against it.
mlt_properties Metadata(mlt_service_type, const char*, void*) {
  const FilterTable& t = Table();
  mlt_properties m = mlt_properties_new();
  mlt_properties_set(m, "schema_version", "7.0");
  mlt_properties_set(m, "type", "filter");
  mlt_properties_set(m, "identifier", ServiceName);
  mlt_properties_set(m, "title", "Tolvane");
  mlt_properties_set(m, "version", "1");
  mlt_properties_set(m, "description",
                     "Bulges two side-by-side elliptical lobes inside a rectangle, or shades "
                     "them to line them up; keyframes, or a sequence file by frame number");
  mlt_properties tags = mlt_properties_new();
  mlt_properties_set(tags, "0", "Video");
  SetChild(m, "tags", tags);
  mlt_properties params = mlt_properties_new();
  int n = 0;
  auto add = [&](mlt_properties p) { SetChild(params, std::to_string(n++).c_str(), p); };
  const host::Controls controls(t);
  std::string rectTitle;
  std::string minima;
  std::string maxima;
  for (int i = TrackStartX; i <= TrackHeight; ++i) {
    const host::Control& c = controls.Trackbar(i);
    const char* gap = i == TrackStartX ? "" : " ";
    rectTitle += (i == TrackStartX ? "" : ", ") + c.Title;
    minima += gap + std::to_string(c.Module.Minimum);
    maxima += gap + std::to_string(c.Module.Maximum);
  }
  mlt_properties rect =
      Parameter(RectProperty, rectTitle, "rect",
                "the effect rectangle \"x y w h\" in frame pixels; past the maxima (the "
                "module's) on a larger frame: x to its last column, y to its "
                "last row, w up to 2730, h up to 256");
  mlt_properties_set(rect, "default", DefaultRect(t).c_str());
  mlt_properties_set(rect, "minimum", minima.c_str());
  mlt_properties_set(rect, "maximum", maxima.c_str());
  mlt_properties_set(rect, "animation", "yes");
  add(rect);
  for (int i : {TrackApexX, TrackApexY}) {
    const host::Control& c = controls.Trackbar(i);
    mlt_properties p = Parameter(c.Option, c.Label, "integer", c.Meaning);
    mlt_properties_set_int(p, "minimum", c.Module.Minimum);
    mlt_properties_set_int(p, "maximum", c.Module.Maximum);
    mlt_properties_set_int(p, "default", c.Default);
    mlt_properties_set(p, "unit", std::string(c.Unit) == "%" ? PercentUnit : c.Unit);
    mlt_properties_set(p, "animation", "yes");
    add(p);
  }
  for (const int check : {CheckRangeCheck, CheckSpherical}) {
    const host::Control& c = *controls.Checkbox(check);
    mlt_properties p = Parameter(c.Option, c.Label, "boolean", c.Meaning);
    mlt_properties_set_int(p, "default", c.Default);
    add(p);
  }
  const host::Control& follow = *controls.Checkbox(CheckFollowSequence);
  mlt_properties followSwitch =
      Parameter(FollowProperty, follow.Label, "boolean",
                "follow the sequence file; off, the keyframes apply (unset: on while a file "
                "is named)");
  mlt_properties_set_int(followSwitch, "default", follow.Default);
  add(followSwitch);
  mlt_properties sequence =
      Parameter(follow.Option, "Sequence file (CSV)", "string",
                "sequence CSV file, relative to the project's root or absolute; each frame "
                "takes the last step at or before its position");
  mlt_properties_set(sequence, "widget", "fileopen");
  add(sequence);
  mlt_properties analyse =
      Parameter(AnalyseProperty, "Analyse", "boolean",
                "track the picture inside the rectangle both ways from each keyframe with "
                "tolvane sequence track, run as a process of its own, and write the keyframes "
                "found into results; frames pass unchanged (Kdenlive's filter job)");
  mlt_properties_set_int(analyse, "default", 0);
  add(analyse);
  mlt_properties every = Parameter(TrackEveryProperty, "Keyframes spacing", "integer",
                                   "while analysing, frames from one keyframe to the next");
  mlt_properties_set_int(every, "minimum", 1);
  mlt_properties_set_int(every, "maximum", 120);
  mlt_properties_set_int(every, "default", 1);
  add(every);
  mlt_properties results = Parameter(ResultsProperty, "Tracked rectangle", "rect",
                                     "the keyframes Analyse found; while set, they stand for rect");
  mlt_properties_set(results, "animation", "yes");
  add(results);
  SetChild(m, "parameters", params);
  return m;
}

}  // namespace
}  // namespace tolvane_mlt

extern "C" MLT_REPOSITORY {
  frei0r_plugin::SetReporter(tolvane_mlt::Report);
  mlt_properties factory = mlt_factory_event_object();
  if (factory != nullptr) {
    mlt_events_listen(factory, nullptr, "producer-create-request", tolvane_mlt::DocumentStarts);
    mlt_events_listen(factory, nullptr, "producer-create-done", tolvane_mlt::DocumentEnds);
  }
  MLT_REGISTER(mlt_service_filter_type, tolvane_mlt::ServiceName, tolvane_mlt::Init);
  MLT_REGISTER_METADATA(mlt_service_filter_type, tolvane_mlt::ServiceName, tolvane_mlt::Metadata,
                        nullptr);
}
