// Video files on Windows through Media Foundation's source reader: the first video stream
// decoded by whatever decoders the machine has, handed out as NV12 and split into 8-bit
// 4:2:0 planes. Frames are counted in the order the reader gives them (presentation
// order), never numbered from their timestamps, which some containers start late.
#include <windows.h>
// windows.h first: the Media Foundation headers need its types.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "tools/Utf8.h"
#include "tools/video/SignalledRange.h"
#include "tools/video/VideoSource.h"

namespace tools {

namespace {

constexpr DWORD VideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// What the one-line errors end with: what a user can do about a file Windows cannot read.
std::string Remedy(const std::string& path) {
  return "install the codec for it (for HEVC or AV1 the Microsoft Store's video extensions; "
         "an N edition of Windows needs the Media Feature Pack) or convert it to H.264, e.g. "
         "ffmpeg -i \"" +
         path + "\" -c:v libx264 -pix_fmt yuv420p converted.mp4";
}

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

template <class T>
struct ComPtr {
  T* P = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }
  void Reset() {
    if (P != nullptr) P->Release();
    P = nullptr;
  }
  T** operator&() {
    Reset();
    return &P;
  }
  T* operator->() const { return P; }
};

// COM on this thread, in the multithreaded apartment; the source reader is free-threaded,
// so the pipeline's reading thread may use what another thread opened.
void EnterCom() {
  thread_local bool entered = false;
  if (!entered) {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    entered = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
  }
}

// Media Foundation for the whole process, started once and left running to the end.
void StartMediaFoundation() {
  EnterCom();
  static const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(started)) {
    Fail("Media Foundation does not start on this Windows (" + Hex(started) +
         "); an N edition needs the Media Feature Pack");
  }
}

// The four characters of a subtype such as H264 or MJPG, for messages.
std::string FourCc(const GUID& subtype) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((subtype.Data1 >> (8 * i)) & 0xff);
    text += c >= 32 && c < 127 ? c : '?';
  }
  return text;
}

// Whether the stream's own pixels are of another layout than 8-bit 4:2:0 (packed 4:2:2,
// RGB, 10-bit), which the reader converts. Compressed streams name no layout here.
bool Subsampled(const GUID& subtype) {
  for (const GUID& other :
       {MFVideoFormat_YUY2, MFVideoFormat_UYVY, MFVideoFormat_RGB24, MFVideoFormat_RGB32,
        MFVideoFormat_ARGB32, MFVideoFormat_AYUV, MFVideoFormat_P010, MFVideoFormat_P016,
        MFVideoFormat_Y210, MFVideoFormat_v210}) {
    if (subtype == other) return true;
  }
  return false;
}

class MediaFoundationSource : public VideoSource {
 public:
  explicit MediaFoundationSource(const std::string& path) : path_(path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) Fail("cannot read " + path + ": no such file");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Fail("cannot read " + path + ": it is a folder");
    }
    StartMediaFoundation();
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    const std::wstring url = length > 0 && length < MAX_PATH * 4 ? std::wstring(full) : wide;

    ComPtr<IMFAttributes> settings;
    HRESULT hr = MFCreateAttributes(&settings, 1);
    if (SUCCEEDED(hr)) hr = settings->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
    if (SUCCEEDED(hr)) hr = MFCreateSourceReaderFromURL(url.c_str(), settings.P, &reader_);
    if (FAILED(hr)) {
      Fail(path + ": Windows cannot open this file as video (" + Hex(hr) + "); " + Remedy(path));
    }
    reader_->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    hr = reader_->SetStreamSelection(VideoStream, TRUE);
    if (FAILED(hr)) Fail(path + ": no video stream; give a file with a video track");

    GUID codec{};
    UINT32 nominal = MFNominalRange_Unknown;
    {
      ComPtr<IMFMediaType> native;
      if (SUCCEEDED(reader_->GetNativeMediaType(VideoStream, 0, &native))) {
        native->GetGUID(MF_MT_SUBTYPE, &codec);
        native->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &nominal);
      }
    }
    ComPtr<IMFMediaType> wanted;
    hr = MFCreateMediaType(&wanted);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    if (SUCCEEDED(hr)) hr = reader_->SetCurrentMediaType(VideoStream, nullptr, wanted.P);
    if (FAILED(hr)) {
      Fail(path + ": Windows has no decoder for its " + FourCc(codec) + " video (" + Hex(hr) +
           "); " + Remedy(path));
    }
    ReadType();
    // The range the stream itself signals, as FFmpeg reads it, else what the decoder says
    // (Wine's decoders say nothing).
    {
      ComPtr<IMFMediaType> current;
      if (nominal == MFNominalRange_Unknown &&
          SUCCEEDED(reader_->GetCurrentMediaType(VideoStream, &current))) {
        current->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &nominal);
      }
    }
    const std::optional<bool> signalled = Mp4FullRange(path);
    const bool fullRange = signalled ? *signalled : nominal == MFNominalRange_0_255;
    format_.Range = fullRange ? host::YccRange::Full : host::YccRange::Studio;
    format_.TimeBase = Ratio{1, 10000000};
    if (Subsampled(codec)) {
      format_.Conversion = FourCc(codec) + " through Media Foundation, read as 8-bit 4:2:0";
    }
    format_.FrameCount = ExpectedFrames();
  }

  const VideoFormat& Format() const override { return format_; }

  bool Read(VideoFrame& frame) override {
    EnterCom();
    for (;;) {
      DWORD stream = 0;
      DWORD flags = 0;
      LONGLONG time = 0;
      ComPtr<IMFSample> sample;
      const HRESULT hr = reader_->ReadSample(VideoStream, 0, &stream, &flags, &time, &sample);
      if (FAILED(hr)) {
        Fail(path_ + ": decoding failed at frame " + std::to_string(frames_) + " (" + Hex(hr) +
             ")");
      }
      if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
        const int32_t width = format_.Width;
        const int32_t height = format_.Height;
        ReadType();
        if (format_.Width != width || format_.Height != height) {
          Fail(path_ + ": the frame size changes at frame " + std::to_string(frames_) +
               "; this tool reads video of one size");
        }
      }
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) return false;
      if ((flags & MF_SOURCE_READERF_ERROR) != 0) {
        Fail(path_ + ": decoding failed at frame " + std::to_string(frames_));
      }
      if (sample.P == nullptr) continue;  // a gap in the stream: no frame
      CopyPlanes(*sample.P, frame);
      frame.Number = frames_++;
      frame.Time = time;
      frame.Line.clear();
      return true;
    }
  }

 private:
  // The frames the duration holds at the frame rate, or -1 when either is unknown.
  int64_t ExpectedFrames() {
    if (!format_.FrameRate.Known()) return -1;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    int64_t frames = -1;
    if (SUCCEEDED(reader_->GetPresentationAttribute(
            static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION, &duration)) &&
        duration.vt == VT_UI8) {
      const double seconds = static_cast<double>(duration.uhVal.QuadPart) / 1e7;
      frames = static_cast<int64_t>(seconds * format_.FrameRate.Value() + 0.5);
    }
    PropVariantClear(&duration);
    return frames;
  }

  // The size, crop, frame rate and row pitch of the current output type.
  void ReadType() {
    ComPtr<IMFMediaType> type;
    if (FAILED(reader_->GetCurrentMediaType(VideoStream, &type))) {
      Fail(path_ + ": the decoder gives no picture format; " + Remedy(path_));
    }
    UINT32 width = 0;
    UINT32 height = 0;
    MFGetAttributeSize(type.P, MF_MT_FRAME_SIZE, &width, &height);
    if (width == 0 || height == 0 || width > 32767 || height > 32767) {
      Fail(path_ + ": the decoder gives frames of " + std::to_string(width) + "x" +
           std::to_string(height) + " pixels; this tool reads 1 to 32767 a side");
    }
    codedWidth_ = static_cast<int32_t>(width);
    codedHeight_ = static_cast<int32_t>(height);
    // The picture shown may be a window of the decoded one (1080 rows of 1088).
    left_ = 0;
    top_ = 0;
    format_.Width = codedWidth_;
    format_.Height = codedHeight_;
    MFVideoArea area{};
    UINT32 size = 0;
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area),
                                sizeof area, &size)) &&
        size == sizeof area && area.OffsetX.value >= 0 && area.OffsetY.value >= 0 &&
        area.Area.cx > 0 && area.Area.cy > 0 && area.OffsetX.value + area.Area.cx <= codedWidth_ &&
        area.OffsetY.value + area.Area.cy <= codedHeight_) {
      left_ = area.OffsetX.value & ~1;
      top_ = area.OffsetY.value & ~1;
      format_.Width = static_cast<int32_t>(area.Area.cx);
      format_.Height = static_cast<int32_t>(area.Area.cy);
    }
    UINT32 rate = 0;
    UINT32 scale = 0;
    if (SUCCEEDED(MFGetAttributeRatio(type.P, MF_MT_FRAME_RATE, &rate, &scale)) && rate > 0 &&
        scale > 0) {
      format_.FrameRate = Ratio{rate, scale};
    }
    UINT32 stride = 0;
    defaultPitch_ = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))
                        ? static_cast<int32_t>(stride)
                        : codedWidth_;
  }

  // The sample's NV12 picture into Y, Cb and Cr planes. The row pitch comes from the
  // 2-D buffer when there is one, else from the buffer's length, since a decoder may pad
  // rows beyond the stride its type states.
  void CopyPlanes(IMFSample& sample, VideoFrame& frame) {
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample.ConvertToContiguousBuffer(&buffer))) {
      Fail(path_ + ": the decoder gave a frame without pixels at frame " + std::to_string(frames_));
    }
    const int64_t rows = codedHeight_;
    const int64_t chromaRows = (rows + 1) / 2;
    int64_t lumaRows = rows;  // rows before the chroma plane
    BYTE* data = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    ComPtr<IMF2DBuffer> flat;
    bool locked2d = false;
    if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(&flat))) &&
        SUCCEEDED(flat->Lock2D(&data, &pitch))) {
      locked2d = true;
      length = static_cast<DWORD>(static_cast<int64_t>(pitch < 0 ? -pitch : pitch) *
                                  (rows + chromaRows));
    } else {
      DWORD most = 0;
      if (FAILED(buffer->Lock(&data, &most, &length))) {
        Fail(path_ + ": cannot read the pixels of frame " + std::to_string(frames_));
      }
      pitch = defaultPitch_;
      if (pitch < 0) pitch = -pitch;
      if (static_cast<int64_t>(pitch) * (rows + chromaRows) != length &&
          length % (rows + chromaRows) == 0) {
        pitch = static_cast<LONG>(length / (rows + chromaRows));
      }
      // A decoder may also pad the picture's height (1088 rows for 1080, say), which moves
      // the chroma plane down; the length tells.
      if (pitch > 0 && length % pitch == 0 && length / pitch * 2 % 3 == 0) {
        const int64_t padded = static_cast<int64_t>(length / pitch) * 2 / 3;
        if (padded > rows && padded <= rows + 64) lumaRows = padded;
      }
    }
    const int64_t need = static_cast<int64_t>(pitch) * (rows + chromaRows);
    if (pitch < codedWidth_ || need > static_cast<int64_t>(length)) {
      if (locked2d) {
        flat->Unlock2D();
      } else {
        buffer->Unlock();
      }
      Fail(path_ + ": frame " + std::to_string(frames_) + " holds " + std::to_string(length) +
           " bytes, too few for its " + std::to_string(codedWidth_) + "x" +
           std::to_string(codedHeight_) + " pixels");
    }
    frame.Samples.resize(format_.FrameBytes());
    const host::YccPlanes planes = PlanesOf(format_, frame.Samples.data());
    for (int32_t y = 0; y < format_.Height; ++y) {
      std::memcpy(planes.Y + static_cast<size_t>(y) * format_.Width,
                  data + static_cast<int64_t>(pitch) * (top_ + y) + left_,
                  static_cast<size_t>(format_.Width));
    }
    const BYTE* chroma = data + static_cast<int64_t>(pitch) * lumaRows;
    const int32_t cw = planes.ChromaWidth();
    for (int32_t y = 0; y < planes.ChromaHeight(); ++y) {
      const BYTE* row = chroma + static_cast<int64_t>(pitch) * (top_ / 2 + y) + left_;
      uint8_t* cb = planes.Cb + static_cast<size_t>(y) * cw;
      uint8_t* cr = planes.Cr + static_cast<size_t>(y) * cw;
      for (int32_t x = 0; x < cw; ++x) {
        cb[x] = row[2 * x];
        cr[x] = row[2 * x + 1];
      }
    }
    if (locked2d) {
      flat->Unlock2D();
    } else {
      buffer->Unlock();
    }
  }

  std::string path_;
  ComPtr<IMFSourceReader> reader_;
  VideoFormat format_;
  int32_t codedWidth_ = 0;
  int32_t codedHeight_ = 0;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t defaultPitch_ = 0;
  int64_t frames_ = 0;
};

}  // namespace

bool ReadsMediaFiles() { return true; }

std::unique_ptr<VideoSource> OpenMediaFile(const std::string& path) {
  return std::make_unique<MediaFoundationSource>(path);
}

}  // namespace tools
