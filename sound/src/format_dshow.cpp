// Decoding on libavformat/libavcodec: the compressed WAV formats (ADPCM,
// a-law, u-law, GSM, MPEG audio in a RIFF wrapper) and the media reader that
// streams take as the last resort for files no other reader accepts and for
// "http://" addresses.  Output is always interleaved signed 16-bit, one or two
// channels, at the source's rate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "internal/audsys_readers.h"
#include "libav_api.h"
#include "vexil/byte_reader.h"

using vx::libav;
using vx::libavAvailable;

namespace {

AVCodecID codecForTag(uint16_t tag) {
  switch (tag) {
    case 0x0002: return AV_CODEC_ID_ADPCM_MS;
    case 0x0011: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case 0x0006: return AV_CODEC_ID_PCM_ALAW;
    case 0x0007: return AV_CODEC_ID_PCM_MULAW;
    case 0x0031: return AV_CODEC_ID_GSM_MS;
    case 0x0050: return AV_CODEC_ID_MP2;
    case 0x0055: return AV_CODEC_ID_MP3;
    default: return AV_CODEC_ID_NONE;
  }
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { libav().avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { libav().av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { libav().av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { libav().swr_free(&s); }
};
struct ParserFree {
  void operator()(AVCodecParserContext* p) const { libav().av_parser_close(p); }
};

// Turns decoded frames into interleaved s16 of at most two channels.  The
// converter is made from the first frame (the decoder may only know the
// layout then) and remade when a frame's format changes.
struct ToS16 {
  std::unique_ptr<SwrContext, SwrFree> swr;
  int32_t channels = 0, rate = 0;
  int inFormat = -1, inRate = 0, inChannels = 0;

  bool push(const AVFrame* fr, std::vector<int16_t>& out) {
    if (!swr || fr->format != inFormat || fr->sample_rate != inRate || fr->ch_layout.nb_channels != inChannels) {
      if (fr->ch_layout.nb_channels < 1 || fr->sample_rate < 1) return false;
      if (!swr) {
        channels = std::min(fr->ch_layout.nb_channels, 2);
        rate = fr->sample_rate;
      }
      AVChannelLayout outLayout;
      libav().av_channel_layout_default(&outLayout, channels);
      AVChannelLayout inLayout;
      if (fr->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        libav().av_channel_layout_default(&inLayout, fr->ch_layout.nb_channels);
      else
        libav().av_channel_layout_copy(&inLayout, &fr->ch_layout);
      SwrContext* s = nullptr;
      int err = libav().swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                            AVSampleFormat(fr->format), fr->sample_rate, 0, nullptr);
      libav().av_channel_layout_uninit(&inLayout);
      libav().av_channel_layout_uninit(&outLayout);
      if (err < 0 || libav().swr_init(s) < 0) {
        libav().swr_free(&s);
        return false;
      }
      swr.reset(s);
      inFormat = fr->format;
      inRate = fr->sample_rate;
      inChannels = fr->ch_layout.nb_channels;
    }
    int room = libav().swr_get_out_samples(swr.get(), fr->nb_samples);
    if (room < 0) return false;
    size_t at = out.size();
    out.resize(at + size_t(room) * size_t(channels));
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
    int got = libav().swr_convert(swr.get(), &dst, room, const_cast<const uint8_t**>(fr->extended_data),
                                  fr->nb_samples);
    if (got < 0) return false;
    out.resize(at + size_t(got) * size_t(channels));
    return true;
  }
};

// Receives every frame the decoder has ready.  False on a decoding failure.
bool drain(AVCodecContext* ctx, AVFrame* fr, ToS16& conv, std::vector<int16_t>& out) {
  for (;;) {
    int r = libav().avcodec_receive_frame(ctx, fr);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    bool ok = conv.push(fr, out);
    libav().av_frame_unref(fr);
    if (!ok) return false;
  }
}

bool sendAndDrain(AVCodecContext* ctx, AVPacket* pkt, AVFrame* fr, ToS16& conv, std::vector<int16_t>& out) {
  int r = libav().avcodec_send_packet(ctx, pkt);
  if (r == AVERROR(EAGAIN)) {
    if (!drain(ctx, fr, conv, out)) return false;
    r = libav().avcodec_send_packet(ctx, pkt);
  }
  if (r < 0 && r != AVERROR_EOF) return false;
  return drain(ctx, fr, conv, out);
}

}  // namespace

bool acmKnowsTag(uint16_t tag) {
  AVCodecID id = codecForTag(tag);
  // Without the media libraries no tag has a decoder.
  return id != AV_CODEC_ID_NONE && libavAvailable() && libav().avcodec_find_decoder(id) != nullptr;
}

ReadResult acmDecode(const std::vector<uint8_t>& fmt, const uint8_t* data, size_t bytes, std::vector<int16_t>& out,
                     int32_t& channels, int32_t& rate) {
  out.clear();
  if (fmt.size() < 18 || !libavAvailable()) return readNotMine();
  const vx::ByteView f{fmt};
  const uint16_t tag = uint16_t(f.u16le(0));
  const int32_t inChannels = f.u16le(2);
  const int32_t inRate = int32_t(f.u32le(4));
  const uint32_t byteRate = f.u32le(8);
  int32_t blockAlign = f.u16le(12);
  const int32_t bits = f.u16le(14);
  const AVCodec* codec = libav().avcodec_find_decoder(codecForTag(tag));
  if (!codec || inChannels < 1 || inChannels > 2 || inRate < 1) return readNotMine();
  std::unique_ptr<AVCodecContext, CodecFree> ctx(libav().avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> fr(libav().av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> pkt(libav().av_packet_alloc());
  if (!ctx || !fr || !pkt) return readFailed(AUDSYS_ERR_MEMORY);
  // MPEG frames carry their own rate: a rate from the format block that
  // contradicts them would be given to the first frames only, and every later
  // frame resampled to it (a hostile block's rate in the gigahertz makes a
  // few kilobytes decode to gigabytes).
  const bool mpeg = codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3;
  if (!mpeg) ctx->sample_rate = inRate;
  libav().av_channel_layout_default(&ctx->ch_layout, inChannels);
  ctx->block_align = blockAlign;
  ctx->bits_per_coded_sample = bits;
  ctx->bit_rate = int64_t(byteRate) * 8;
  // The format block's extension (ADPCM coefficients, samples per block).
  size_t extra = std::min<size_t>(f.u16le(16), fmt.size() - 18);
  if (extra > 0) {
    ctx->extradata = static_cast<uint8_t*>(libav().av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) return readFailed(AUDSYS_ERR_MEMORY);
    std::memcpy(ctx->extradata, &fmt[18], extra);
    ctx->extradata_size = int(extra);
  }
  if (libav().avcodec_open2(ctx.get(), codec, nullptr) < 0) return readFailed(AUDSYS_ERR_FILE_BAD);
  ToS16 conv;
  std::vector<uint8_t> chunk;
  auto fail = [&] {
    out.clear();
    return readFailed(AUDSYS_ERR_FILE_BAD);
  };

  if (mpeg) {
    // MPEG audio has no fixed blocks: a parser finds the frames.
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(libav().av_parser_init(codec->id));
    if (!parser) return fail();
    size_t pos = 0;
    for (;;) {
      const bool flushing = pos >= bytes;
      uint8_t* frameData = nullptr;
      int frameSize = 0;
      int used = libav().av_parser_parse2(parser.get(), ctx.get(), &frameData, &frameSize,
                                          flushing ? nullptr : data + pos,
                                          flushing ? 0 : int(std::min<size_t>(bytes - pos, 4096)),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) return fail();
      pos += size_t(used);
      if (frameSize > 0) {
        chunk.assign(frameData, frameData + frameSize);
        chunk.resize(chunk.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt->data = chunk.data();
        pkt->size = frameSize;
        // A damaged frame is skipped, as a player would.
        int r = libav().avcodec_send_packet(ctx.get(), pkt.get());
        if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN)) return fail();
        if (!drain(ctx.get(), fr.get(), conv, out)) return fail();
      } else if (flushing) {
        break;
      }
    }
  } else {
    if (blockAlign < 1) blockAlign = inChannels;
    // Block codecs take one block per packet, sample codecs any whole number
    // of blocks; the last, short block is decoded as far as it goes.
    const bool blockCodec = codec->id != AV_CODEC_ID_PCM_ALAW && codec->id != AV_CODEC_ID_PCM_MULAW;
    const size_t per = blockCodec ? size_t(blockAlign) : size_t(blockAlign) * std::max<size_t>(1, 4096 / size_t(blockAlign));
    for (size_t pos = 0; pos < bytes; pos += per) {
      size_t n = std::min(per, bytes - pos);
      chunk.assign(data + pos, data + pos + n);
      chunk.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      pkt->data = chunk.data();
      pkt->size = int(n);
      if (!sendAndDrain(ctx.get(), pkt.get(), fr.get(), conv, out)) {
        // A short last block that the decoder cannot use ends the data.
        if (pos + n >= bytes && n < size_t(blockAlign) && !out.empty()) break;
        return fail();
      }
    }
  }
  pkt->data = nullptr;
  pkt->size = 0;
  libav().avcodec_send_packet(ctx.get(), nullptr);
  if (!drain(ctx.get(), fr.get(), conv, out)) return fail();
  if (conv.channels == 0) {
    // Nothing decoded: the layout of the header stands.
    channels = inChannels;
    rate = inRate;
  } else {
    channels = conv.channels;
    rate = conv.rate;
  }
  return readOk();
}

// ---- the media reader ----------------------------------------------------------

namespace {

struct FormatFree {
  void operator()(AVFormatContext* f) const { libav().avformat_close_input(&f); }
};

struct MediaDecoder {
  std::unique_ptr<AVFormatContext, FormatFree> fmt;
  std::unique_ptr<AVCodecContext, CodecFree> ctx;
  std::unique_ptr<AVFrame, FrameFree> frame{libav().av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketFree> packet{libav().av_packet_alloc()};
  ToS16 conv;
  int stream = -1;
  int32_t record = -1;  // index of the extra channel record held
  int32_t channels = 0, rate = 0;
  std::vector<int16_t> pending;
  size_t pendingAt = 0;
  bool ended = false;
};

// The extra channel records that follow the ordinary channels: the index of
// the one taken, or the error (negated) when none can be.
int32_t claimRecord() {
  AudsysGuard g;
  SoundSystem& s = audsys();
  if (!s.channels) return -AUDSYS_ERR_UNINITIALISED;
  for (int32_t i = 0; i < s.extraChannels; ++i) {
    MixChannel& c = s.channels[s.channelCount + i];
    if (!(c.flags & CHAN_EXTRA)) {
      c.flags |= CHAN_EXTRA;
      return s.channelCount + i;
    }
  }
  return -AUDSYS_ERR_BUFFER;
}

void releaseRecord(int32_t index) {
  if (index < 0) return;
  AudsysGuard g;
  SoundSystem& s = audsys();
  if (s.channels && index < s.channelCount + s.extraChannels) s.channels[index].flags &= ~CHAN_EXTRA;
}

std::string mediaName(const std::string& name) {
  std::string n = name;
  for (char& ch : n)
    if (ch == '\\') ch = '/';
  if (n.rfind("http://", 0) == 0 || n.rfind("http:/", 0) == 0) {
    if (n.rfind("http://", 0) != 0) n = "http://" + n.substr(6);  // "http:\host" came in with one slash
    return n;
  }
  return sysResolvePath(name.c_str());
}

void mediaClose(void* decoder) {
  auto* d = static_cast<MediaDecoder*>(decoder);
  if (!d) return;
  releaseRecord(d->record);
  delete d;
}

ReadResult mediaOpen(const StreamSource& src, SoundFormat& out, void** decoder) {
  out = SoundFormat{};
  // libavformat opens names; a memory image is never its to read.
  if (src.file && (src.file->kind & 0xF) == SYSFILE_MEMORY) return readNotMine();
  if (!libavAvailable()) return readFailed(AUDSYS_ERR_MEDIA);
  auto d = std::make_unique<MediaDecoder>();
  if (!d->frame || !d->packet) return readFailed(AUDSYS_ERR_MEMORY);
  d->record = claimRecord();
  if (d->record < 0) {
    const int32_t err = -d->record;
    d->record = -1;
    return readFailed(err);
  }
  auto fail = [&](int32_t err) {
    mediaClose(d.release());
    return err == AUDSYS_ERR_FORMAT ? readNotMine() : readFailed(err);
  };
  const std::string name = mediaName(src.name);
  AVFormatContext* fc = nullptr;
  if (libav().avformat_open_input(&fc, name.c_str(), nullptr, nullptr) < 0) return fail(AUDSYS_ERR_FORMAT);
  d->fmt.reset(fc);
  if (libav().avformat_find_stream_info(fc, nullptr) < 0) return fail(AUDSYS_ERR_FORMAT);
  // Only the sound plays: the best audio stream, nothing else.
  const AVCodec* codec = nullptr;
  d->stream = libav().av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (d->stream < 0 || !codec) return fail(AUDSYS_ERR_FORMAT);
  d->ctx.reset(libav().avcodec_alloc_context3(codec));
  if (!d->ctx) return fail(AUDSYS_ERR_MEMORY);
  if (libav().avcodec_parameters_to_context(d->ctx.get(), fc->streams[d->stream]->codecpar) < 0 ||
      libav().avcodec_open2(d->ctx.get(), codec, nullptr) < 0)
    return fail(AUDSYS_ERR_MEDIA);
  int32_t srcChannels = d->ctx->ch_layout.nb_channels;
  d->rate = d->ctx->sample_rate;
  d->channels = std::min(srcChannels, 2);
  if (d->channels < 1 || d->rate < 1) return fail(AUDSYS_ERR_FORMAT);
  d->conv.channels = d->channels;
  d->conv.rate = d->rate;
  // The converter is made by the first frame with these targets.
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (int(i) != d->stream) fc->streams[i]->discard = AVDISCARD_ALL;

  uint32_t mode = src.mode & ~0x1F8u;
  mode |= AUDSYS_16BITS | AUDSYS_SIGNED | (d->channels == 1 ? AUDSYS_MONO : AUDSYS_STEREO);
  out.mode = mode;
  out.frequency = d->rate;
  out.channels = d->channels;
  out.bits = 16;
  out.blockAlign = 2 * d->channels;
  int64_t durationUs = fc->duration;
  const AVStream* st = fc->streams[d->stream];
  if (st->duration != AV_NOPTS_VALUE)
    durationUs = libav().av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000});
  out.lengthMs = durationUs > 0 && durationUs != AV_NOPTS_VALUE ? int32_t(durationUs / 1000) : 0;
  out.decodedLength = int64_t(out.lengthMs) * d->rate / 1000 * out.blockAlign;
  out.codedLength = out.decodedLength;
  *decoder = d.release();
  return readOk();
}

// Decodes until some output is pending or the source ends.
bool mediaFill(MediaDecoder* d) {
  while (d->pendingAt >= d->pending.size() && !d->ended) {
    d->pending.clear();
    d->pendingAt = 0;
    int r = libav().av_read_frame(d->fmt.get(), d->packet.get());
    if (r < 0) {
      libav().avcodec_send_packet(d->ctx.get(), nullptr);
      d->ended = true;
      if (!drain(d->ctx.get(), d->frame.get(), d->conv, d->pending)) return false;
      break;
    }
    if (d->packet->stream_index == d->stream) {
      int s = libav().avcodec_send_packet(d->ctx.get(), d->packet.get());
      libav().av_packet_unref(d->packet.get());
      if (s < 0 && s != AVERROR_INVALIDDATA && s != AVERROR(EAGAIN)) return false;
      if (!drain(d->ctx.get(), d->frame.get(), d->conv, d->pending)) return false;
    } else {
      libav().av_packet_unref(d->packet.get());
    }
  }
  return true;
}

int32_t mediaRead(void* decoder, void* dst, int32_t bytes) {
  auto* d = static_cast<MediaDecoder*>(decoder);
  int32_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (done + 1 < bytes) {
    if (!mediaFill(d)) {
      audsysSetError(AUDSYS_ERR_MEDIA);
      return done > 0 ? done : -1;
    }
    size_t left = d->pending.size() - d->pendingAt;
    if (left == 0) break;
    size_t n = std::min(left, size_t(bytes - done) / 2);
    if (n == 0) break;
    std::memcpy(out + done, d->pending.data() + d->pendingAt, n * 2);
    d->pendingAt += n;
    done += int32_t(n * 2);
  }
  return done;
}

bool mediaSeek(void* decoder, int64_t offset) {
  auto* d = static_cast<MediaDecoder*>(decoder);
  const int64_t frameBytes = 2 * d->channels;
  const int64_t ms = offset / frameBytes * 1000 / d->rate;
  const AVStream* st = d->fmt->streams[d->stream];
  int64_t ts = libav().av_rescale_q(ms, AVRational{1, 1000}, st->time_base);
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  if (libav().av_seek_frame(d->fmt.get(), d->stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
    audsysSetError(AUDSYS_ERR_MEDIA);
    return false;
  }
  libav().avcodec_flush_buffers(d->ctx.get());
  d->pending.clear();
  d->pendingAt = 0;
  d->ended = false;
  return true;
}

const StreamReader kMediaReader = {"media", mediaOpen, mediaRead, mediaSeek, mediaClose};

// Volume in hundredths of a decibel for the library's volume 0-255: a smooth
// logarithmic curve through fixed points.
int32_t volumeCentibels(int32_t v) {
  static const struct {
    int32_t v, cb;
  } points[] = {{1, -7678}, {2, -6830}, {3, -6299}, {60, -2087}, {120, -1090}, {128, -997},
                {250, -32}, {253, -14}, {254, -5},  {255, 0}};
  if (v <= 0) return -10000;
  if (v >= 255) return 0;
  for (size_t i = 1; i < std::size(points); ++i) {
    if (v <= points[i].v) {
      double a = std::log(double(points[i - 1].v)), b = std::log(double(points[i].v));
      double t = (std::log(double(v)) - a) / (b - a);
      return int32_t(std::lround(points[i - 1].cb + t * (points[i].cb - points[i - 1].cb)));
    }
  }
  return 0;
}

float centibelsToGain(int32_t cb) { return cb <= -10000 ? 0.0f : float(std::pow(10.0, cb / 2000.0)); }

}  // namespace

const StreamReader* streamReaderMedia() { return &kMediaReader; }

int32_t mediaChannelIndex(void* decoder) { return decoder ? static_cast<MediaDecoder*>(decoder)->record : -1; }

float mediaVolumeGain(int32_t volume) { return centibelsToGain(volumeCentibels(std::clamp(volume, 0, 255))); }

void mediaPanGains(int32_t pan, float* left, float* right) {
  // The balance attenuates the far side only.
  int32_t balance = 0;
  if (pan >= 0 && pan != 128) {
    pan = std::min(pan, 255);
    balance = pan < 128 ? volumeCentibels(std::min(2 * pan, 255)) : -volumeCentibels(std::min(2 * (255 - pan) + 1, 255));
  }
  *left = balance > 0 ? centibelsToGain(-balance) : 1.0f;
  *right = balance < 0 ? centibelsToGain(balance) : 1.0f;
}
