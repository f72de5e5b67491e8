// The filter's analysis for Kdenlive's filter job; see Analysis.h.
#include "mlt/Analysis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tolvane_mlt {

namespace {

// The least confidence a placed frame has, as `tolvane sequence track` takes it.
constexpr double MinConfidence = tools::DefaultMinConfidence;

// BT.601 luma of each RGBA pixel; the tracker's normalised correlation needs no more.
void LumaOfRgba(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& luma) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  luma.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = rgba + i * 4;
    luma[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
  }
}

}  // namespace

Analysis::Analysis(const std::string& keys, int length, double fps, int every)
    : keys_(mlt_animation_new()),
      percent_(keys.find('%') != std::string::npos),
      every_(every < 1 ? 1 : every) {
  mlt_animation_parse(keys_, keys.c_str(), length, fps, nullptr);
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  for (int i = 0; i < mlt_animation_key_count(keys_); ++i) {
    if (mlt_animation_key_get(keys_, &item, i) == 0) userKeys_.insert(item.frame);
  }
  mlt_property_close(item.property);
}

Analysis::~Analysis() { mlt_animation_close(keys_); }

tools::TrackBox Analysis::UserBox(int position) const {
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  mlt_animation_get_item(keys_, &item, position);
  const mlt_rect r = mlt_property_get_rect(item.property, nullptr);
  mlt_property_close(item.property);
  auto whole = [](double v) { return std::isfinite(v) ? static_cast<int32_t>(std::trunc(v)) : 0; };
  return {whole(r.x), whole(r.y), whole(r.w), whole(r.h)};
}

bool Analysis::Frame(int position, const uint8_t* rgba, int width, int height) {
  if (position <= last_) return false;  // frames come in order; a repeat is not tracked
  const bool consecutive = position == last_ + 1;
  last_ = position;
  LumaOfRgba(rgba, width, height, luma_);
  const tools::LumaView view{width, height, width, luma_.data()};
  const bool userKey = userKeys_.count(position) != 0 || keyFrame_ < 0;
  if (userKey) {  // the user's rectangle here: tracking starts afresh from it
    tracker_.reset();
    keyFrame_ = position;
    box_ = UserBox(position);
    if (percent_) {
      problem_ = "a rectangle in percent is not tracked";
      return false;
    }
    try {
      tracker_ = std::make_unique<tools::Tracker>(view, box_);
    } catch (const std::invalid_argument&) {
      if (problem_.empty()) {
        problem_ = "the rectangle at frame " + std::to_string(position) +
                   " does not lie inside the picture";
      }
    }
    return false;
  }
  if (tracker_ == nullptr) return false;
  if (!consecutive) {  // a frame left out: what was between is unknown
    tracker_.reset();
    return false;
  }
  const tools::TrackPoint point = tracker_->Next(view);
  if (!point.Placed) {
    if (lostFrame_ < 0) {
      lostFrame_ = position;
      lostMatch_ = point.Confidence;
    }
    tracker_.reset();
    return false;
  }
  lowest_ = std::min(lowest_, point.Confidence);
  if ((position - keyFrame_) % every_ != 0) return false;
  tools::TrackBox moved = box_;
  // The key's size stays: the position follows the content's centre.
  moved.X = static_cast<int32_t>(std::lround(point.CentreX - box_.Width / 2.0));
  moved.Y = static_cast<int32_t>(std::lround(point.CentreY - box_.Height / 2.0));
  tracked_[position] = moved;
  return true;
}

std::string Analysis::Text() const {
  mlt_animation out = mlt_animation_new();
  char* user = mlt_animation_serialize(keys_);
  mlt_animation_parse(out, user != nullptr ? user : "", mlt_animation_get_length(keys_), 0,
                      nullptr);
  free(user);
  mlt_animation_item_s item{};
  item.property = mlt_property_init();
  for (const auto& [frame, box] : tracked_) {
    item.is_key = 1;
    item.frame = frame;
    item.keyframe_type = mlt_keyframe_linear;
    mlt_property_set_rect(item.property,
                          {static_cast<double>(box.X), static_cast<double>(box.Y),
                           static_cast<double>(box.Width), static_cast<double>(box.Height), 1.0});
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
  std::string text = "tracked " + std::to_string(tracked_.size()) + " keyframes, one every " +
                     std::to_string(every_) + " frames";
  if (!tracked_.empty()) {
    char lowest[32];
    std::snprintf(lowest, sizeof lowest, "%.2f", lowest_);
    text += ", the lowest confidence placed " + std::string(lowest);
  }
  if (lostFrame_ >= 0) {
    char match[32];
    std::snprintf(match, sizeof match, "%.2f", lostMatch_);
    text += "; lost at frame " + std::to_string(lostFrame_) + " (confidence " + match + ", below " +
            std::to_string(MinConfidence).substr(0, 4) +
            "): no keyframes after it up to the next of yours";
  }
  if (!problem_.empty()) text += "; " + problem_;
  return text;
}

}  // namespace tolvane_mlt
