// Video files through FFmpeg's libraries: the first video stream decoded into the 8-bit
// planes the host converts, numbered as Kdenlive and Shotcut (MLT) number them, and
// written back with the other streams (audio, subtitles) copied packet for packet.
#include "tools/video/VideoSink.h"
#include "tools/video/VideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tools/Files.h"
#include "tools/Messages.h"

namespace tools {

namespace {

// av_strerror writes a generic text for a code it does not know, so the message is not left empty.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The libraries' own messages would break the one-line errors; they say only what is fatal.
void QuietLibraries() {
  // The log level belongs to the whole process, and sources and sinks may be opened in any order
  // or on several threads; it is set once, by whichever comes first.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The shifts are the base-2 logarithms of the chroma subsampling: 0 and 0 give 4:4:4, 1 and 0 give
// 4:2:2, and the remaining pair LayoutFor produces, 1 and 1, gives 4:2:0.
AVPixelFormat PlanarFormat(int shiftX, int shiftY) {
  if (shiftX == 0 && shiftY == 0) return AV_PIX_FMT_YUV444P;
  return shiftY == 0 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

// The 8-bit layout a decoded format is read as: its own chroma layout when that is
// 4:2:0, 4:2:2 or 4:4:4, 4:4:4 for RGB, 4:2:0 for grey and every other layout.
void LayoutFor(AVPixelFormat format, int& shiftX, int& shiftY, bool& rgb) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  rgb = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // 4:2:0 is the starting point, and the early return keeps it for an unknown format and for grey
  // with or without alpha. 10-bit 4:2:2 has the shifts 1 and 0 and clears only shiftY; 4:1:1 has 2
  // and 0, matches neither branch and stays 4:2:0.
  shiftX = shiftY = 1;
  if (d == nullptr || d->nb_components < 3) return;
  if (rgb || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0)) {
    shiftX = shiftY = 0;
  } else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) {
    shiftY = 0;
  }
}

// These formats carry full range in the format itself, so it is known even when the decoder leaves
// its colour range unspecified.
bool IsFullRangeFormat(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P;
}

// The 8-bit planar format itself, in studio or full range: its planes are taken as they are.
bool SameLayout(AVPixelFormat format, AVPixelFormat target) {
  if (format == target) return true;
  return (format == AV_PIX_FMT_YUVJ420P && target == AV_PIX_FMT_YUV420P) ||
         (format == AV_PIX_FMT_YUVJ422P && target == AV_PIX_FMT_YUV422P) ||
         (format == AV_PIX_FMT_YUVJ444P && target == AV_PIX_FMT_YUV444P);
}

// Copies rows of `width` bytes between buffers of different strides.
void CopyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width,
               int height) {
  // FFmpeg pads its rows, so a stride can exceed the width and the plane cannot be copied in one
  // piece. The row number is widened before the multiplication so that the offset is not computed
  // in int.
  for (int y = 0; y < height; ++y) {
    std::memcpy(to + static_cast<ptrdiff_t>(y) * toStride,
                from + static_cast<ptrdiff_t>(y) * fromStride, static_cast<size_t>(width));
  }
}

// Open sets up the container and decoder and fixes the output format for good. Read then pulls
// pictures from Decode, numbers them by time and has Take copy or convert them. One decoded
// picture is held between calls, because the same one may be handed out under several numbers. The
// FFmpeg objects are owned through raw pointers, which is why copying is ruled out.
class FfmpegSource : public VideoSource {
 public:
  explicit FfmpegSource(const std::string& path);
  ~FfmpegSource() override;
  FfmpegSource(const FfmpegSource&) = delete;
  FfmpegSource& operator=(const FfmpegSource&) = delete;

  const VideoFormat& Format() const override { return format_; }
  bool Read(VideoFrame& frame) override;

  // Packets of the streams other than the video go to `other` as they are read.
  void PassOthers(std::function<void(AVPacket*)> other) { other_ = std::move(other); }
  // Borrowed, not handed over: the sink keeps this pointer to look up stream time bases, so the
  // source has to outlive the sink's use of it.
  AVFormatContext* Container() const { return container_; }
  int VideoIndex() const { return video_; }

 private:
  void Open();
  void Release();
  bool Decode();
  SwsContext* NewScaler(int width, int height, AVPixelFormat from);
  void Take(VideoFrame& frame);

  std::string path_;
  AVFormatContext* container_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* decoded_ = nullptr;
  SwsContext* scaler_ = nullptr;
  // It starts with a size and format no decoded picture has, so the first picture that needs
  // converting sets up a scaler.
  struct {
    int Width, Height;
    AVPixelFormat Format;
  } scaled_{0, 0, AV_PIX_FMT_NONE};  // what scaler_ was set up for
  int video_ = -1;
  AVRational timeBase_{0, 1};
  AVRational rate_{0, 1};
  VideoFormat format_;
  AVPixelFormat target_ = AV_PIX_FMT_YUV420P;
  bool rgb_ = false;
  bool flushed_ = false;
  bool holding_ = false;  // decoded_ holds a frame not yet passed by the numbering
  int64_t position_ = 0;  // the held frame's position, in frames from the first
  // Positions are measured from the first timestamp, so a file that does not start at 0 still
  // begins with frame 0. The last timestamp serves to place a picture that comes without one.
  int64_t firstPts_ = AV_NOPTS_VALUE;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  int64_t next_ = 0;  // the number of the next frame handed out
  std::function<void(AVPacket*)> other_;
};

// The destructor does not run for an object whose constructor throws, so whatever Open had set up
// by then is released here.
FfmpegSource::FfmpegSource(const std::string& path) : path_(path) {
  try {
    Open();
  } catch (...) {
    Release();
    throw;
  }
}

void FfmpegSource::Open() {
  const std::string& path = path_;
  QuietLibraries();
  CheckInputPath(path);
  int r = avformat_open_input(&container_, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    Fail("unsupported input " + path +
         ": not a YUV4MPEG2 stream, a PNG or a binary PGM or PPM picture, nor a video ffmpeg "
         "reads (" +
         AvError(r) + ")");
  }
  // Some containers name their streams' properties only in the packets, so this reads ahead; the
  // packets read are buffered and still come out of av_read_frame.
  r = avformat_find_stream_info(container_, nullptr);
  if (r < 0) Fail("cannot read " + path + ": " + AvError(r));
  video_ = av_find_best_stream(container_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video_ < 0) {
    Fail("cannot read " + path + ": no video stream in it; give a file with a video track");
  }
  AVStream* stream = container_->streams[video_];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    Fail("cannot read " + path + ": no decoder for its " +
         avcodec_get_name(stream->codecpar->codec_id) +
         " video; convert it to H.264 or FFV1 with ffmpeg first");
  }
  decoder_ = avcodec_alloc_context3(codec);
  if (decoder_ == nullptr) Fail("cannot read " + path + ": out of memory");
  avcodec_parameters_to_context(decoder_, stream->codecpar);
  decoder_->thread_count = 0;  // as many as the machine has
  // The unit of the packets' timestamps, which the decoder has to know before it is opened.
  decoder_->pkt_timebase = stream->time_base;
  r = avcodec_open2(decoder_, codec, nullptr);
  if (r < 0) Fail("cannot read " + path + ": cannot open its decoder (" + AvError(r) + ")");
  packet_ = av_packet_alloc();
  decoded_ = av_frame_alloc();
  if (packet_ == nullptr || decoded_ == nullptr) Fail("cannot read " + path + ": out of memory");

  timeBase_ = stream->time_base;
  rate_ = av_guess_frame_rate(container_, stream, nullptr);
  // Frame numbers are worked out with the inverse of this rate, so a zero or unknown rate must not
  // get through; 25 per second stands in for it.
  if (rate_.num <= 0 || rate_.den <= 0) rate_ = {25, 1};
  format_.Width = decoder_->width;
  format_.Height = decoder_->height;
  // Both limits count: 8192 x 8192 is exactly 2^26 and passes, while 16384 x 16384 keeps to the
  // side limit but has 2^28 pixels. The product is taken in 64 bits.
  if (format_.Width <= 0 || format_.Height <= 0 || format_.Width > 16384 ||
      format_.Height > 16384 || int64_t{format_.Width} * format_.Height > int64_t{1} << 26) {
    Fail("cannot read " + path + ": unsupported frame size " + std::to_string(format_.Width) + "x" +
         std::to_string(format_.Height) + " (at most 16384 a side and 2^26 pixels)");
  }
  LayoutFor(decoder_->pix_fmt, format_.ShiftX, format_.ShiftY, rgb_);
  target_ = PlanarFormat(format_.ShiftX, format_.ShiftY);
  // RGB is reported as studio range, since that is what NewScaler turns it into.
  const bool full =
      !rgb_ && (decoder_->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(decoder_->pix_fmt));
  format_.Range = full ? host::YccRange::Full : host::YccRange::Studio;
  // A location that is neither left nor top left, including an unspecified one, is taken as
  // centred.
  format_.Siting = decoder_->chroma_sample_location == AVCHROMA_LOC_LEFT ? ChromaSiting::Left
                   : decoder_->chroma_sample_location == AVCHROMA_LOC_TOPLEFT
                       ? ChromaSiting::TopLeft
                       : ChromaSiting::Centre;
  format_.FrameRate = {rate_.num, rate_.den};
  format_.TimeBase = {timeBase_.num, timeBase_.den};
  // An estimate from the duration: 900000 ticks of 1/90000 s at 25 frames per second make 250
  // frames. The stream's own duration is preferred to the container's, which is in microseconds;
  // with neither, the count keeps its default.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    format_.FrameCount = av_rescale_q(stream->duration, timeBase_, av_inv_q(rate_));
  } else if (container_->duration > 0) {
    format_.FrameCount = av_rescale_q(container_->duration, AV_TIME_BASE_Q, av_inv_q(rate_));
  }
  const char* name = av_get_pix_fmt_name(decoder_->pix_fmt);
  // Filled in only when the samples will not be taken as they are. 10-bit HEVC gives "hevc
  // yuv420p10le, read as 8-bit 4:2:0".
  if (!SameLayout(decoder_->pix_fmt, target_)) {
    format_.Conversion = std::string(avcodec_get_name(codec->id)) + " " +
                         (name != nullptr ? name : "?") + ", read as 8-bit " +
                         (target_ == AV_PIX_FMT_YUV420P   ? "4:2:0"
                          : target_ == AV_PIX_FMT_YUV422P ? "4:2:2"
                                                          : "4:4:4");
  }
}

FfmpegSource::~FfmpegSource() { Release(); }

// Serves both the destructor and a failed Open, so any of the pointers may still be null; these
// calls accept that. The others reset the pointer they are given, but sws_freeContext takes it by
// value, so scaler_ is cleared by hand.
void FfmpegSource::Release() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&decoded_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&container_);
}

// The next decoded picture into decoded_; false at the end of the stream. Packets of
// the other streams are passed on as they come.
bool FfmpegSource::Decode() {
  // The decoder is asked for a picture before it is fed, because one packet can give none, one or
  // several pictures. Only when it reports EAGAIN is another packet read.
  for (;;) {
    int r = avcodec_receive_frame(decoder_, decoded_);
    if (r == 0) return true;
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) Fail(path_ + ": cannot decode the video (" + AvError(r) + ")");
    if (flushed_) return false;
    r = av_read_frame(container_, packet_);
    if (r == AVERROR_EOF) {
      // A null packet tells the decoder that the input has ended, and it then gives out the
      // pictures it still held back for reordering. The flag keeps the loop from reading or
      // flushing again.
      avcodec_send_packet(decoder_, nullptr);
      flushed_ = true;
      continue;
    }
    if (r < 0) Fail("cannot read " + path_ + ": " + AvError(r));
    if (packet_->stream_index == video_) {
      // The decoder has just asked for input, so it has room for this packet.
      r = avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
      // A damaged packet is skipped, as ffmpeg does; anything else ends the run.
      if (r < 0 && r != AVERROR_INVALIDDATA) {
        Fail(path_ + ": cannot decode the video (" + AvError(r) + ")");
      }
    } else {
      // The receiver may rewrite the packet or take over its data; the unref after it releases
      // whatever is left and does nothing to an emptied packet. Without a receiver the packet is
      // simply dropped.
      if (other_) other_(packet_);
      av_packet_unref(packet_);
    }
  }
}

// Frame N is the first picture, in presentation order, whose time from the first
// picture, in frames of the nominal rate and rounded to nearest, is N or later: a
// picture is shown again over a gap, and one that a later picture rounds onto is left out.
bool FfmpegSource::Read(VideoFrame& frame) {
  // Pictures at positions 0, 1 and 3 come out as frames 0, 1, 2 and 3, the last picture serving
  // for both 2 and 3. With positions 0, 1 and 1, the third picture finds next_ at 2 and is
  // dropped. The last picture is not repeated past its own position.
  for (;;) {
    if (!holding_) {
      if (!Decode()) return false;
      int64_t pts = decoded_->best_effort_timestamp;
      // A picture without a timestamp is placed one frame after the one before: 3600 ticks later
      // at 25 frames per second in units of 1/90000 s. The very first one is placed at 0.
      if (pts == AV_NOPTS_VALUE) {
        pts =
            lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + av_rescale_q(1, av_inv_q(rate_), timeBase_);
      }
      if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = pts;
      lastPts_ = pts;
      // Measured from the first picture rather than from the one before, so rounding does not add
      // up. At 30000/1001 frames per second, 3003 ticks of 1/90000 s are position 1.
      position_ = av_rescale_q(pts - firstPts_, timeBase_, av_inv_q(rate_));
      holding_ = true;
    }
    if (position_ < next_) {
      holding_ = false;
      continue;
    }
    // holding_ stays set, so the next call tests this same picture against the next number before
    // decoding another. That is how a picture fills a gap.
    Take(frame);
    frame.Number = next_;
    // The time follows from the number, not from the picture's own timestamp, so frames are evenly
    // spaced even when the source's are not. It is in the stream's time base, which the sink
    // converts from.
    frame.Time = firstPts_ + av_rescale_q(next_, av_inv_q(rate_), timeBase_);
    frame.Line = "FRAME";
    ++next_;
    return true;
  }
}

// A conversion of decoded frames of this size and format to the source's planes. Y'CbCr
// keeps its range (only the bit depth or the chroma layout changes); RGB becomes studio
// range with BT.709 coefficients from 720 rows on, BT.601 below. The colour details are
// set before the context is set up, as ffmpeg's scale filter does.
SwsContext* FfmpegSource::NewScaler(int width, int height, AVPixelFormat from) {
  SwsContext* scaler = sws_alloc_context();
  if (scaler == nullptr) Fail("out of memory");
  av_opt_set_int(scaler, "srcw", width, 0);
  av_opt_set_int(scaler, "srch", height, 0);
  av_opt_set_int(scaler, "src_format", from, 0);
  av_opt_set_int(scaler, "dstw", format_.Width, 0);
  av_opt_set_int(scaler, "dsth", format_.Height, 0);
  av_opt_set_int(scaler, "dst_format", target_, 0);
  av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
  const int full = format_.Range == host::YccRange::Full ? 1 : 0;
  // OpenEncoder tags the output by the same test on 720 rows. The two must change together, or RGB
  // sources would be written with a tag that contradicts their coefficients.
  const int* matrix =
      sws_getCoefficients(rgb_ && format_.Height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The range is given alike for both sides with Y'CbCr, so levels are not stretched. Brightness
  // is 0, and contrast and saturation are 1 in 16.16 fixed point, which leaves the colours
  // unchanged.
  sws_setColorspaceDetails(scaler, matrix, rgb_ ? 0 : full, matrix, rgb_ ? 0 : full, 0, 1 << 16,
                           1 << 16);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) {
    // The context is not yet in scaler_, where Release would find it, so it is freed here before
    // failing.
    sws_freeContext(scaler);
    const char* name = av_get_pix_fmt_name(from);
    Fail(path_ + ": cannot convert its " + std::string(name != nullptr ? name : "?") +
         " frames to 8-bit planes");
  }
  return scaler;
}

// The held picture as tightly packed 8-bit planes, converted where it is not already so.
void FfmpegSource::Take(VideoFrame& frame) {
  frame.Samples.resize(format_.FrameBytes());
  host::YccPlanes planes = PlanesOf(format_, frame.Samples.data());
  const int cw = planes.ChromaWidth();
  const int ch = planes.ChromaHeight();
  const auto pixFmt = static_cast<AVPixelFormat>(decoded_->format);
  // The size is compared too, since a stream may change it midway; such pictures are scaled to the
  // size announced in Format, and the frame's buffer keeps its layout.
  if (SameLayout(pixFmt, target_) && decoded_->width == format_.Width &&
      decoded_->height == format_.Height) {
    CopyPlane(planes.Y, format_.Width, decoded_->data[0], decoded_->linesize[0], format_.Width,
              format_.Height);
    CopyPlane(planes.Cb, cw, decoded_->data[1], decoded_->linesize[1], cw, ch);
    CopyPlane(planes.Cr, cw, decoded_->data[2], decoded_->linesize[2], cw, ch);
    return;
  }
  if (scaled_.Width != decoded_->width || scaled_.Height != decoded_->height ||
      scaled_.Format != pixFmt) {
    sws_freeContext(scaler_);
    scaler_ = NewScaler(decoded_->width, decoded_->height, pixFmt);
    scaled_ = {decoded_->width, decoded_->height, pixFmt};
  }
  // sws_scale works with up to four planes; the fourth, for alpha, is unused here.
  uint8_t* to[4] = {planes.Y, planes.Cb, planes.Cr, nullptr};
  const int strides[4] = {format_.Width, cw, cw, 0};
  sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, decoded_->height, to, strides);
}

// Encodes frames into a temporary file beside the output, with the source's other
// streams copied, and moves it into place on Finish.
class FfmpegSink : public VideoSink {
 public:
  FfmpegSink(const std::string& path, const VideoFormat& format, const EncodeSettings& settings,
             FfmpegSource* source);
  ~FfmpegSink() override;
  FfmpegSink(const FfmpegSink&) = delete;
  FfmpegSink& operator=(const FfmpegSink&) = delete;

  void Write(const VideoFrame& frame) override;
  void Finish() override;

 private:
  void Open(const EncodeSettings& settings, FfmpegSource* source);
  void Release();
  void OpenEncoder(const EncodeSettings& settings, FfmpegSource* source);
  void CopyStreams(FfmpegSource* source);
  void Drain(bool flush);
  void Mux(AVPacket* packet);
  void Other(AVPacket* packet);

  std::string path_;
  // Empty until Open has chosen the name, which tells Release whether there is a file to remove.
  std::string temp_;
  VideoFormat format_;
  AVFormatContext* container_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPixelFormat given_ = AV_PIX_FMT_YUV420P;  // the layout frames come in
  AVRational sourceBase_{0, 1};               // the unit of VideoFrame::Time
  AVFormatContext* sourceContainer_ = nullptr;
  std::vector<int> mapped_;  // source stream -> output stream, or -1
  std::mutex mux_;           // the reader's packets and the encoder's
  // What is added to a frame's number to get its timestamp in the output; unset until the first
  // Write.
  int64_t base_ = AV_NOPTS_VALUE;
  bool opened_ = false;
  bool finished_ = false;
};

// A file moved into place is on the disk first: after a crash the name holds the old
// file or the whole new one, never a truncated one.
bool SyncToDisk(const std::string& path) {
  // FFmpeg has closed its own handle by now, so the file is opened again just to be synced. The
  // error is saved across close, which may overwrite errno, because Finish prints it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

// Lets OpenEncoder ask whether an encoder has a setting before relying on it. Without private data
// there are no such options to search.
bool HasOption(void* object, const char* name) {
  return object != nullptr &&
         av_opt_find(object, name, nullptr, 0, AV_OPT_SEARCH_CHILDREN) != nullptr;
}

FfmpegSink::FfmpegSink(const std::string& path, const VideoFormat& format,
                       const EncodeSettings& settings, FfmpegSource* source)
    : path_(path), format_(format) {
  // As in the source, a throwing constructor gets no destructor call; here Release also removes
  // the temporary file.
  try {
    Open(settings, source);
  } catch (...) {
    Release();
    throw;
  }
}

void FfmpegSink::Open(const EncodeSettings& settings, FfmpegSource* source) {
  const std::string& path = path_;
  QuietLibraries();
  const std::string target = ResolveLinks(path);
  // The temporary file lies in the same directory as the target, so the rename in Finish stays
  // within one file system. The process number keeps two runs writing the same output apart.
  temp_ = target + ".tolvane-" + std::to_string(ProcessId()) + ".part";
  // The container is chosen by the target's name, because the temporary name ends in .part and
  // would tell FFmpeg nothing.
  const AVOutputFormat* container = av_guess_format(nullptr, target.c_str(), nullptr);
  if (container == nullptr) {
    Fail("cannot write " + path + ": ffmpeg knows no container for ." + Extension(path) +
         "; give .mp4, .mkv, .mov, .nut or .y4m");
  }
  int r = avformat_alloc_output_context2(&container_, container, nullptr, temp_.c_str());
  if (r < 0) Fail("cannot write " + path + ": " + AvError(r));
  given_ = PlanarFormat(format_.ShiftX, format_.ShiftY);
  // The video stream is created first and so becomes stream 0, with the copied ones after it. All
  // of them must exist before the header is written.
  OpenEncoder(settings, source);
  if (source != nullptr) CopyStreams(source);
  // Marked before the file is created, so that it does not exist unmarked even briefly.
  MarkPendingTemp(temp_);
  r = avio_open(&container_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) Fail("cannot write " + path + ": " + AvError(r));
  opened_ = true;
  // The muxer may replace the streams' time bases here, which is why packets are rescaled to the
  // stream's base and not passed on in the encoder's.
  r = avformat_write_header(container_, nullptr);
  if (r < 0) Fail("cannot write " + path + ": " + AvError(r));
  // Connected last: a packet passed on any earlier would reach the muxer before the header. The
  // callback refers to this sink, so the source must not be read after the sink is gone.
  if (source != nullptr) source->PassOthers([this](AVPacket* p) { Other(p); });
}

FfmpegSink::~FfmpegSink() { Release(); }

void FfmpegSink::Release() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&picture_);
  av_packet_free(&packet_);
  avcodec_free_context(&encoder_);
  if (container_ != nullptr) {
    // The I/O handle hangs off the container and is not closed by freeing it, so it has to go
    // first. opened_ tells whether there is one to close.
    if (opened_) avio_closep(&container_->pb);
    avformat_free_context(container_);
    container_ = nullptr;
  }
  // An unfinished run leaves only the temporary file, which is removed here; a file already at the
  // output path stays as it was.
  if (!finished_ && !temp_.empty()) {
    std::remove(temp_.c_str());
    ReleasePendingTemp();
  }
}

// The encoder: by name, or the container's own; H.264 for .mp4, .mkv and .mov; for
// --lossless FFV1, or H.264 at quantiser 0 in containers that do not take FFV1.
void FfmpegSink::OpenEncoder(const EncodeSettings& settings, FfmpegSource* source) {
  const std::string extension = Extension(path_);
  const AVCodec* codec = nullptr;
  if (!settings.Codec.empty()) {
    codec = avcodec_find_encoder_by_name(settings.Codec.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
      Fail("--codec " + settings.Codec +
           ": no such video encoder in this ffmpeg; ffmpeg -encoders lists them (libx264, "
           "ffv1, ...)");
    }
  } else {
    const bool h264 = extension == "mp4" || extension == "mkv" || extension == "mov";
    // The query gives 1 for yes, 0 for no and a negative value when the container does not know.
    // FFV1 is chosen only on a clear yes, while the check further down refuses only on a clear no,
    // so a codec of unknown standing can still be used when asked for.
    if (settings.Lossless &&
        avformat_query_codec(container_->oformat, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1) {
      codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    } else if (h264 || settings.Lossless) {
      codec = avcodec_find_encoder_by_name("libx264");
    }
    // Reached for other containers, and also when this ffmpeg was built without libx264; the
    // container's default codec then takes over.
    if (codec == nullptr) codec = avcodec_find_encoder(container_->oformat->video_codec);
    if (codec == nullptr) {
      Fail("cannot write " + path_ + ": no video encoder for ." + extension +
           "; choose one with --codec");
    }
  }
  if (avformat_query_codec(container_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
    Fail("cannot write " + path_ + ": ." + extension + " cannot hold " + codec->name +
         " video; give another name (.mkv holds most) or another --codec");
  }
  encoder_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (encoder_ == nullptr || picture_ == nullptr || packet_ == nullptr) Fail("out of memory");

  AVPixelFormat pixFmt = given_;
  // An encoder without a list names no restriction, so the frames' own layout is kept. Otherwise
  // the closest listed format is used when the layout is not in it, and Write converts each frame.
  if (codec->pix_fmts != nullptr) {
    bool supported = false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
      supported = supported || *f == given_;
    }
    if (!supported) pixFmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, given_, 0, nullptr);
  }
  AVRational rate = format_.FrameRate.Known() ? AVRational{static_cast<int>(format_.FrameRate.Num),
                                                           static_cast<int>(format_.FrameRate.Den)}
                                              : AVRational{25, 1};
  encoder_->width = format_.Width;
  encoder_->height = format_.Height;
  encoder_->pix_fmt = pixFmt;
  // One tick is one frame, so a timestamp is simply a frame count.
  encoder_->time_base = av_inv_q(rate);
  encoder_->framerate = rate;
  encoder_->thread_count = 0;
  encoder_->color_range =
      format_.Range == host::YccRange::Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  if (format_.ShiftY == 1) {
    encoder_->chroma_sample_location = format_.Siting == ChromaSiting::Left ? AVCHROMA_LOC_LEFT
                                       : format_.Siting == ChromaSiting::TopLeft
                                           ? AVCHROMA_LOC_TOPLEFT
                                           : AVCHROMA_LOC_CENTER;
  }
  // With a source, its colour tags, chroma location, field order and pixel shape are carried over,
  // replacing the chroma location set just above. The range is not taken from it, because the
  // frames may have been converted.
  if (source != nullptr) {
    const AVStream* in = source->Container()->streams[source->VideoIndex()];
    const AVCodecParameters* p = in->codecpar;
    encoder_->color_primaries = p->color_primaries;
    encoder_->color_trc = p->color_trc;
    encoder_->colorspace = p->color_space;
    // An RGB source was read as Y'CbCr with the coefficients below; the tag says which.
    if (p->color_space == AVCOL_SPC_RGB) {
      encoder_->colorspace = format_.Height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
    encoder_->chroma_sample_location = p->chroma_location;
    encoder_->field_order = p->field_order;
    encoder_->sample_aspect_ratio =
        in->sample_aspect_ratio.num > 0 ? in->sample_aspect_ratio : p->sample_aspect_ratio;
    // Without a source this keeps its numerator of 0, by which Write knows that frame times have
    // no unit.
    sourceBase_ = in->time_base;
  }
  // Containers such as MP4 store the codec's headers once, outside the packets. The encoder must
  // be told before it is opened.
  if ((container_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  AVDictionary* options = nullptr;
  const std::string name = codec->name;
  if (settings.Crf >= 0) {
    // avcodec_open2 does not fail on an option it does not recognise but leaves it in the
    // dictionary, which is freed unread below. Without this test --crf would be ignored silently.
    // A negative Crf means it was not given.
    if (!HasOption(encoder_->priv_data, "crf")) {
      Fail("--crf: the " + name + " encoder has no constant rate factor; leave --crf out");
    }
    av_dict_set_int(&options, "crf", settings.Crf, 0);
  }
  // FFV1 needs no setting. The x264 encoders get quantiser 0, others their own "lossless" option
  // if they have one; an encoder with neither passes only when FFmpeg marks it as capable of
  // lossless coding.
  if (settings.Lossless && codec->id != AV_CODEC_ID_FFV1) {
    if (name == "libx264" || name == "libx264rgb") {
      av_dict_set(&options, "qp", "0", 0);
    } else if (HasOption(encoder_->priv_data, "lossless")) {
      av_dict_set(&options, "lossless", "1", 0);
    } else if ((codec->capabilities & AV_CODEC_CAP_LOSSLESS) == 0) {
      Fail("--lossless: the " + name + " encoder has no lossless mode; give .mkv or .nut (FFV1)");
    }
  }
  const int r = avcodec_open2(encoder_, codec, &options);
  av_dict_free(&options);
  if (r < 0)
    Fail("cannot write " + path_ + ": cannot open the " + name + " encoder (" + AvError(r) + ")");
  stream_ = avformat_new_stream(container_, nullptr);
  if (stream_ == nullptr) Fail("out of memory");
  // Copied only after the encoder is open, since opening fills in the codec headers the container
  // has to store.
  avcodec_parameters_from_context(stream_->codecpar, encoder_);
  stream_->time_base = encoder_->time_base;
  stream_->avg_frame_rate = rate;
  stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
  picture_->format = pixFmt;
  picture_->width = format_.Width;
  picture_->height = format_.Height;
  // The buffer is sized from the format, width and height, so those are set first. This one
  // picture is reused for all frames.
  if (av_frame_get_buffer(picture_, 0) < 0) Fail("out of memory");
}

// Audio and subtitle streams, packet for packet; anything else (data, attachments) is left.
void FfmpegSink::CopyStreams(FfmpegSource* source) {
  sourceContainer_ = source->Container();
  // Indexed by the source's stream number; -1 marks a stream whose packets Other drops.
  mapped_.assign(sourceContainer_->nb_streams, -1);
  for (unsigned i = 0; i < sourceContainer_->nb_streams; ++i) {
    const AVStream* in = sourceContainer_->streams[i];
    const AVMediaType type = in->codecpar->codec_type;
    if (static_cast<int>(i) == source->VideoIndex() ||
        (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)) {
      continue;
    }
    // A stream the container cannot hold ends the run instead of going missing from the output
    // unnoticed. This happens before the temporary file is created.
    if (avformat_query_codec(container_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
        0) {
      Fail("cannot write " + path_ + ": ." + Extension(path_) + " cannot hold the " +
           avcodec_get_name(in->codecpar->codec_id) + " " + av_get_media_type_string(type) +
           " stream of the input; give .mkv, which holds it as it is");
    }
    AVStream* out = avformat_new_stream(container_, nullptr);
    if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
      Fail("out of memory");
    }
    // Tags differ between containers, and one from the input may be invalid in the output; 0 lets
    // the muxer choose its own.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    mapped_[i] = out->index;
  }
}

void FfmpegSink::Mux(AVPacket* packet) {
  // The muxer is not made for calls from two threads, and packets arrive both from the thread
  // reading the source and from the one encoding. The call takes over the packet's data and holds
  // packets back until it can write them in time order.
  std::lock_guard<std::mutex> lock(mux_);
  const int r = av_interleaved_write_frame(container_, packet);
  if (r < 0) Fail("cannot write " + path_ + ": " + AvError(r));
}

void FfmpegSink::Other(AVPacket* packet) {
  const int index = packet->stream_index;
  // The upper bound matters because some containers reveal new streams while being read, with
  // numbers past the end of mapped_. Those packets are dropped like the ones of unmapped streams.
  if (index < 0 || index >= static_cast<int>(mapped_.size()) || mapped_[index] < 0) return;
  AVStream* out = container_->streams[mapped_[index]];
  // Only the unit changes, not the moment: copied streams keep the source's timing, and Write
  // shifts the video to match it.
  av_packet_rescale_ts(packet, sourceContainer_->streams[index]->time_base, out->time_base);
  packet->stream_index = out->index;
  // The byte position was that in the source file and means nothing in the output.
  packet->pos = -1;
  Mux(packet);
}

// Passes on the packets the encoder has ready, which may be none, since encoders hold frames back.
// A flush sends a null frame first, after which the loop runs until the encoder reports its end;
// without one it stops when more frames are wanted.
void FfmpegSink::Drain(bool flush) {
  if (flush) avcodec_send_frame(encoder_, nullptr);
  for (;;) {
    const int r = avcodec_receive_packet(encoder_, packet_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) Fail("cannot write " + path_ + ": the encoder failed (" + AvError(r) + ")");
    // If the muxer chose 1/12800 s, timestamp 3 at 25 frames per second becomes 1536.
    av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    Mux(packet_);
  }
}

void FfmpegSink::Write(const VideoFrame& frame) {
  // The first frame fixes the offset. With time 7200 in units of 1/90000 s at 25 frames per second
  // and number 0, base_ is 2 and frame n gets timestamp n + 2, in step with the copied audio.
  // Subtracting the number gives the same offset when writing starts at a later frame. Without a
  // source, the first frame gets timestamp 0.
  if (base_ == AV_NOPTS_VALUE) {
    base_ = sourceBase_.num > 0 ? av_rescale_q(frame.Time, sourceBase_, encoder_->time_base) : 0;
    base_ -= frame.Number;
  }
  // The encoder may still refer to the buffer of an earlier frame; this gives the picture a buffer
  // of its own before it is overwritten.
  if (av_frame_make_writable(picture_) < 0) Fail("out of memory");
  VideoFormat layout = format_;
  // PlanesOf wants writable samples, but the planes are only read from here.
  host::YccPlanes planes = PlanesOf(layout, const_cast<uint8_t*>(frame.Samples.data()));
  if (picture_->format == given_) {
    CopyPlane(picture_->data[0], picture_->linesize[0], planes.Y, planes.Width, planes.Width,
              planes.Height);
    CopyPlane(picture_->data[1], picture_->linesize[1], planes.Cb, planes.ChromaWidth(),
              planes.ChromaWidth(), planes.ChromaHeight());
    CopyPlane(picture_->data[2], picture_->linesize[2], planes.Cr, planes.ChromaWidth(),
              planes.ChromaWidth(), planes.ChromaHeight());
  } else {
    // The cached call returns the same context while sizes and formats are unchanged, so it is set
    // up once for the run.
    scaler_ = sws_getCachedContext(scaler_, planes.Width, planes.Height, given_, planes.Width,
                                   planes.Height, static_cast<AVPixelFormat>(picture_->format),
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr)
      Fail("cannot write " + path_ + ": no conversion to the encoder's format");
    const uint8_t* from[4] = {planes.Y, planes.Cb, planes.Cr, nullptr};
    const int strides[4] = {planes.Width, planes.ChromaWidth(), planes.ChromaWidth(), 0};
    sws_scale(scaler_, from, strides, 0, planes.Height, picture_->data, picture_->linesize);
  }
  picture_->pts = base_ + frame.Number;
  picture_->color_range = encoder_->color_range;
  picture_->color_primaries = encoder_->color_primaries;
  picture_->color_trc = encoder_->color_trc;
  picture_->colorspace = encoder_->colorspace;
  picture_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
  const int r = avcodec_send_frame(encoder_, picture_);
  if (r < 0) Fail("cannot write " + path_ + ": the encoder failed (" + AvError(r) + ")");
  // Emptying the encoder after each frame leaves it room for the next, so avcodec_send_frame does
  // not have to be retried.
  Drain(false);
}

// The order matters: the encoder's last packets, the trailer, closing, syncing to disk, and only
// then the rename. A failure at any of these steps leaves finished_ unset, so Release removes the
// temporary file and the old output stays.
void FfmpegSink::Finish() {
  Drain(true);
  {
    std::lock_guard<std::mutex> lock(mux_);
    const int r = av_write_trailer(container_);
    if (r < 0) Fail("cannot write " + path_ + ": " + AvError(r));
  }
  // Closing writes out what is still buffered, so a full disk may show only here. opened_ is
  // cleared before the result is tested, because the handle is gone even when closing failed and
  // Release must not close it again.
  const int r = avio_closep(&container_->pb);
  opened_ = false;
  if (r < 0) Fail("cannot write " + path_ + ": " + AvError(r));
  if (!SyncToDisk(temp_)) Fail("cannot write " + path_ + ": " + std::strerror(errno));
  // rename replaces an existing file in one step, so a reader sees either the old file or the
  // complete new one.
  if (std::rename(temp_.c_str(), ResolveLinks(path_).c_str()) != 0) {
    Fail("cannot replace " + path_ + ": " + std::strerror(errno));
  }
  ReleasePendingTemp();
  finished_ = true;
}

}  // namespace

bool ReadsMediaFiles() { return true; }

std::unique_ptr<VideoSource> OpenMediaFile(const std::string& path) {
  return std::make_unique<FfmpegSource>(path);
}

// Goes by the name alone: whether the container can hold the chosen codec and the source's other
// streams is found out only when the sink is opened.
bool WritesMediaFile(const std::string& path) {
  QuietLibraries();
  return !Extension(path).empty() &&
         av_guess_format(nullptr, ResolveLinks(path).c_str(), nullptr) != nullptr;
}

std::unique_ptr<VideoSink> OpenMediaSink(const std::string& path, const VideoFormat& format,
                                         const EncodeSettings& settings, VideoSource* source) {
  // A source that is not read through FFmpeg, or none at all, becomes null here. The sink then
  // copies no streams or tags and starts its timestamps at 0.
  return std::make_unique<FfmpegSink>(path, format, settings, dynamic_cast<FfmpegSource*>(source));
}

}  // namespace tools
