// Movies: a media file decoded on the main thread, one video frame per draw
// at its time, into a frame canvas; the sound goes to an audio device of the
// movie's own.
#include <SDL.h>

#include <algorithm>

#include "libav_api.h"
#include "vexil/clock.h"
#include "vexil/graphics_device.h"

namespace vx {

namespace {

// Matches 32-bit pixels by byte order: 0x00RRGGBB stored little-endian lies in memory as B, G, R,
// unused. A kind without an entry gives AV_PIX_FMT_NONE, which makes Movie::open refuse the canvas
// before draw can hand that value to the scaler.
AVPixelFormat avLayoutOf(const PixelFormat& f) {
  switch (f.kind) {
    case PxKind::RGB565:
      return AV_PIX_FMT_RGB565LE;
    case PxKind::BGR24:
      return AV_PIX_FMT_BGR24;
    case PxKind::XRGB8888:
    case PxKind::ARGB8888:
      return AV_PIX_FMT_BGR0;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// Longest a single frame may make the program wait (broken time stamps must
// not freeze it).
constexpr int64_t kMaxFrameWait = 1000 * kNsPerMs;

}  // namespace

// Owns the decoding state. Each handle stays null or zero until its step succeeds, so open can
// give up at any point and let the destructor release what exists.
struct Movie::Impl {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoStream = -1, audioStream = -1;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  SDL_AudioDeviceID audioDev = 0;
  bool audioInit = false;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* audioFrame = nullptr;
  // The file has no more packets; the video decoder may still hold frames.
  bool eof = false;
  bool started = false;
  // Clock time at which a frame with time stamp 0 would be due.
  int64_t startNs = 0;

  // The audio device closes before its subsystem is shut down, and the decoders go before the
  // container they were opened from.
  ~Impl() {
    if (audioDev) SDL_CloseAudioDevice(audioDev);
    if (audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (sws) libav().sws_freeContext(sws);
    if (swr) libav().swr_free(&swr);
    if (frame) libav().av_frame_free(&frame);
    if (audioFrame) libav().av_frame_free(&audioFrame);
    if (packet) libav().av_packet_free(&packet);
    if (video) libav().avcodec_free_context(&video);
    if (audio) libav().avcodec_free_context(&audio);
    if (fmt) libav().avformat_close_input(&fmt);
  }

  // The caller owns the returned context; null means no decoder was found or it would not open.
  AVCodecContext* openDecoder(int stream) {
    const AVCodecParameters* par = fmt->streams[stream]->codecpar;
    const AVCodec* codec = libav().avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = libav().avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (libav().avcodec_parameters_to_context(ctx, par) < 0 || libav().avcodec_open2(ctx, codec, nullptr) < 0) {
      libav().avcodec_free_context(&ctx);
      return nullptr;
    }
    return ctx;
  }

  // Failure at any step just leaves the movie silent: queueAudio does nothing without a device, a
  // resampler and a frame.
  void openAudio() {
    audioStream = libav().av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioStream < 0) return;
    audio = openDecoder(audioStream);
    if (!audio) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    audioInit = true;
    SDL_AudioSpec want{}, have{};
    want.freq = audio->sample_rate > 0 ? audio->sample_rate : 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    // No callback is set, so the device plays what SDL_QueueAudio gives it. Allowing no changes
    // makes SDL convert to the hardware's format itself, which keeps the 16-bit stereo that
    // queueAudio counts on.
    audioDev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audioDev) return;
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    if (libav().swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, have.freq, &audio->ch_layout,
                                    audio->sample_fmt, audio->sample_rate, 0, nullptr) < 0 ||
        libav().swr_init(swr) < 0) {
      // Zeroing the id keeps the destructor from closing the device twice; audioInit stays set, so
      // the subsystem is still released there.
      SDL_CloseAudioDevice(audioDev);
      audioDev = 0;
      return;
    }
    audioFrame = libav().av_frame_alloc();
    // SDL opens devices paused.
    SDL_PauseAudioDevice(audioDev, 0);
  }

  // Takes every frame the decoder has ready, as one packet may hold several. outMax is an upper
  // bound that includes samples held back in the resampler; n is what really came out. A stereo
  // sample pair is 4 bytes, so n = 1024 queues 4096 bytes.
  void queueAudio() {
    if (!audioDev || !swr || !audioFrame) return;
    while (libav().avcodec_receive_frame(audio, audioFrame) == 0) {
      const int outMax = libav().swr_get_out_samples(swr, audioFrame->nb_samples);
      if (outMax > 0) {
        std::vector<int16_t> buf(size_t(outMax) * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(buf.data());
        const int n = libav().swr_convert(swr, &out, outMax,
                                          const_cast<const uint8_t**>(audioFrame->extended_data),
                                          audioFrame->nb_samples);
        if (n > 0) SDL_QueueAudio(audioDev, buf.data(), Uint32(n) * 4);
      }
      libav().av_frame_unref(audioFrame);
    }
  }

  // The next decoded video frame into `frame`; false at the end.
  bool nextFrame() {
    // The decoder is asked before the file is read, since a packet may yield several frames or
    // none. Packets come in file order, so sound stored before the next picture is queued on the
    // way to it.
    for (;;) {
      const int r = libav().avcodec_receive_frame(video, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) return false;
      // A drained decoder that still asks for input would otherwise loop forever.
      if (eof) return false;
      // A read error counts as the end of the file. The null packet makes the decoder hand out its
      // delayed frames and then report AVERROR_EOF.
      if (libav().av_read_frame(fmt, packet) < 0) {
        eof = true;
        libav().avcodec_send_packet(video, nullptr);  // drain
        continue;
      }
      if (packet->stream_index == videoStream) {
        libav().avcodec_send_packet(video, packet);
      } else if (packet->stream_index == audioStream && audio) {
        if (libav().avcodec_send_packet(audio, packet) == 0) queueAudio();
      }
      // Packets of other streams need releasing too, before the next read reuses the packet.
      libav().av_packet_unref(packet);
    }
  }
};

// The canvas belongs to the device, so the device must outlive the movie.
Movie::~Movie() {
  if (device_ && frame_) device_->freeCanvas(frame_);
}

// Returns a movie the caller owns, or null. Sound is opened last, after every check that can fail,
// so a refused movie never touches the audio device.
Movie* Movie::open(GraphicsDevice& device, const std::string& path) {
  // Without the media libraries no movie opens, as for an unreadable file.
  if (!libavAvailable()) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (libav().avformat_open_input(&impl->fmt, path.c_str(), nullptr, nullptr) < 0) {
    impl->fmt = nullptr;
    return nullptr;
  }
  if (libav().avformat_find_stream_info(impl->fmt, nullptr) < 0) return nullptr;
  impl->videoStream = libav().av_find_best_stream(impl->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (impl->videoStream < 0) return nullptr;
  impl->video = impl->openDecoder(impl->videoStream);
  if (!impl->video) return nullptr;
  const int w = impl->video->width, h = impl->video->height;
  if (w <= 0 || h <= 0 || w > Surface::kMaxSide || h > Surface::kMaxSide) return nullptr;
  impl->packet = libav().av_packet_alloc();
  impl->frame = libav().av_frame_alloc();
  if (!impl->packet || !impl->frame) return nullptr;
  Canvas* frame = device.createCanvas(w, h, 0);
  if (!frame) return nullptr;
  // The canvas is not owned by Impl and has to be freed by hand here.
  if (avLayoutOf(frame->format()) == AV_PIX_FMT_NONE) {
    device.freeCanvas(frame);
    return nullptr;
  }
  impl->openAudio();
  Movie* m = new Movie();
  m->impl_ = std::move(impl);
  m->width_ = w;
  m->height_ = h;
  m->device_ = &device;
  m->frame_ = frame;
  return m;
}

// Each call decodes and shows one frame, blocking until it is due; late frames are not skipped. At
// the end it returns false without touching the target, and so do later calls.
bool Movie::draw(Canvas& target, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!playing_) return false;
  Impl& im = *impl_;
  if (!im.nextFrame()) {
    playing_ = false;
    return false;
  }
  // Wait for the frame's time on the movie's clock, which starts with the
  // first frame shown.
  Clock& clk = clock();
  const AVRational tb = im.fmt->streams[im.videoStream]->time_base;
  int64_t pts = im.frame->best_effort_timestamp;
  // Converts stream units to nanoseconds: 3000 at a time base of 1/90000 gives 33,333,333. A frame
  // without a time stamp counts as 0.
  int64_t ptsNs = pts == AV_NOPTS_VALUE ? 0 : libav().av_rescale_q(pts, tb, AVRational{1, 1000000000});
  // Makes the first frame due at once, whatever its time stamp. If it is stamped 0.5 s and the
  // clock reads 10 s, startNs is 9.5 s and a frame stamped 0.54 s is due at 10.04 s.
  if (!im.started) {
    im.started = true;
    im.startNs = clk.now() - ptsNs;
  }
  const int64_t due = im.startNs + ptsNs;
  const int64_t now = clk.now();
  if (due > now) clk.sleepUntil(std::min(due, now + kMaxFrameWait));

  Surface& s = *frame_->getSurface();
  // The scaler is reused until the frame's size or format changes, which can happen mid-stream. If
  // none can be made, the canvas keeps its previous picture and that is drawn.
  im.sws = libav().sws_getCachedContext(im.sws, im.frame->width, im.frame->height,
                                        AVPixelFormat(im.frame->format), s.width(), s.height(),
                                        avLayoutOf(s.format()), SWS_POINT, nullptr, nullptr, nullptr);
  if (im.sws) {
    uint8_t* dst[4] = {s.pixels(), nullptr, nullptr, nullptr};
    int pitch[4] = {s.pitch(), 0, 0, 0};
    libav().sws_scale(im.sws, im.frame->data, im.frame->linesize, 0, im.frame->height, dst, pitch);
    frame_->damage(frame_->bounds());
  }
  libav().av_frame_unref(im.frame);
  device_->copyCanvasRect(target, x, y, w, h, *frame_, 0, 0, width_, height_);
  return true;
}

}  // namespace vx
