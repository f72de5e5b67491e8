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
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "frei0r/Params.h"
#include "host/Controls.h"
#include "host/FrameWindow.h"
#include "host/Host.h"
#include "host/Once.h"
#include "host/Text.h"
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

namespace {

const FilterTable& Table() { return *host::LoadModule(); }

// One filter's plug-in instance, made for the frame size it last saw. The lock keeps
// one frame's parameters together with its update when MLT renders on several threads.
struct State {
  std::mutex Lock;
  f0r_instance_t Instance = nullptr;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> In;
};

void CloseState(void* state) {
  auto* s = static_cast<State*>(state);
  if (s->Instance != nullptr) f0r_destruct(s->Instance);
  delete s;
}

void SetDouble(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

// The six trackbar values at this position: the rectangle, then the two apex values.
// Each within its native range on a frame of width x height.
void TracksAt(mlt_filter filter, mlt_position position, mlt_position length, int width, int height,
              int32_t (&track)[TrackCount]) {
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  mlt_rect r = mlt_properties_anim_get_rect(p, RectProperty, position, length);
  const char* text = mlt_properties_get(p, RectProperty);
  if (text != nullptr && std::strchr(text, '%') != nullptr) {
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
    const double w = profile != nullptr ? profile->width : 0;
    const double h = profile != nullptr ? profile->height : 0;
    r.x *= w;
    r.w *= w;
    r.y *= h;
    r.h *= h;
  }
  const double values[TrackCount] = {
      r.x,
      r.y,
      r.w,
      r.h,
      mlt_properties_anim_get_double(p, host::TrackOptions[TrackApexX], position, length),
      mlt_properties_anim_get_double(p, host::TrackOptions[TrackApexY], position, length)};
  const FilterTable& t = Table();
  for (int i = 0; i < TrackCount; ++i) {
    const host::TrackRange range = host::NativeTrackRange(t, i, width, height);
    track[i] = TrackValue(values[i], range.Minimum, range.Maximum);
  }
  const struct {
    int Index;
    const char* What;
  } band[] = {{TrackWidth, " pixels wide"}, {TrackHeight, " rows tall"}};
  for (const auto& b : band) {
    const double given = values[b.Index];
    if (!(given > track[b.Index] + 0.5)) continue;
    const std::string text = "tolvane: a rectangle " + std::to_string(std::lround(given)) + b.What +
                             " is more than the module holds; it is drawn " +
                             std::to_string(track[b.Index]) + b.What;
    if (host::FirstTime(text)) std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// Sets the instance's parameters to the filter's values at this position.
void Apply(mlt_filter filter, f0r_instance_t instance, mlt_position position, mlt_position length,
           int width, int height) {
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
  int32_t track[TrackCount];
  TracksAt(filter, position, length, width, height, track);
  const FilterTable& t = Table();
  for (int i = 0; i < TrackCount; ++i) {
    SetDouble(instance, i,
              frei0r_plugin::UnitForTrack(track[i], t.TrackMinima[i], t.TrackMaxima[i]));
  }
  SetDouble(instance, frei0r_plugin::Frei0rRangeCheck,
            mlt_properties_get_int(p, host::RangeCheckOption) != 0 ? 1.0 : 0.0);
  SetDouble(instance, frei0r_plugin::Frei0rSpherical,
            mlt_properties_get_int(p, host::SphericalOption) != 0 ? 1.0 : 0.0);
  const char* sequence = mlt_properties_get(p, host::SequenceOption);
  f0r_param_string text = const_cast<char*>(sequence != nullptr ? sequence : "");
  f0r_set_param_value(instance, &text, frei0r_plugin::Frei0rSequence);
  SetDouble(instance, frei0r_plugin::Frei0rFrameRate, 1.0);
}

// Renders the frame's RGBA picture through the plug-in in place.
void Render(mlt_filter filter, mlt_frame frame, uint8_t* image, int width, int height) {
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
  Apply(filter, s->Instance, position, mlt_filter_get_length2(filter, frame), width, height);
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  s->In.assign(image, image + bytes);
  // The plug-in's frame number is round(time × 1000 × frame-rate), here the position.
  const double time = static_cast<double>(position) / frei0r_plugin::FrameRateScale;
  f0r_update(s->Instance, time, reinterpret_cast<const uint32_t*>(s->In.data()),
             reinterpret_cast<uint32_t*>(image));
}

// MLT asks for the filtered picture: the producer's in RGBA, then the module's work on it.
int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int /*writable*/) {
  auto filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
  *format = mlt_image_rgba;
  const int error = mlt_frame_get_image(frame, image, format, width, height, 1);
  if (error != 0 || *format != mlt_image_rgba || *width <= 0 || *height <= 0) return error;
  try {
    Render(filter, frame, *image, *width, *height);
  } catch (const std::exception&) {  // no memory for the copy: the frame passes unchanged
  }
  return 0;
}

// The picture is asked for later, perhaps on another thread: the filter goes with the frame.
mlt_frame Process(mlt_filter filter, mlt_frame frame) {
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

// A new filter at the module's defaults; an argument (melt's "tolvane:x y w h") is the rectangle.
mlt_filter Init(mlt_profile, mlt_service_type, const char*, char* argument) {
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
  const FilterTable& t = Table();
  mlt_properties p = MLT_FILTER_PROPERTIES(filter);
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
  mlt_properties_set(p, "title", title.c_str());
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
    mlt_properties_set(p, "unit", c.Unit);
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
  mlt_properties sequence =
      Parameter(follow.Option, follow.Label, "string",
                "sequence CSV file; each frame takes the last step at or before its position");
  mlt_properties_set(sequence, "widget", "fileopen");
  add(sequence);
  SetChild(m, "parameters", params);
  return m;
}

}  // namespace
}  // namespace tolvane_mlt

extern "C" MLT_REPOSITORY {
  MLT_REGISTER(mlt_service_filter_type, tolvane_mlt::ServiceName, tolvane_mlt::Init);
  MLT_REGISTER_METADATA(mlt_service_filter_type, tolvane_mlt::ServiceName, tolvane_mlt::Metadata,
                        nullptr);
}
