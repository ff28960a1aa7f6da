// The media libraries (libavformat, libavcodec, libavutil, libswscale,
// libswresample), loaded on the first movie or media file instead of being
// linked: they pull about 130 codec libraries in with them, which would cost
// every process start a tenth of a second of CPU, and most processes never
// decode media.  Callers compile against the libraries' headers as before and
// call through the table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Every function called through the table: X(library, function).
#define VX_LIBAV_FUNCTIONS(X)                  \
  X(avformat, avformat_open_input)             \
  X(avformat, avformat_find_stream_info)       \
  X(avformat, avformat_close_input)            \
  X(avformat, av_find_best_stream)             \
  X(avformat, av_read_frame)                   \
  X(avformat, av_seek_frame)                   \
  X(avcodec, avcodec_find_decoder)             \
  X(avcodec, avcodec_alloc_context3)           \
  X(avcodec, avcodec_free_context)             \
  X(avcodec, avcodec_parameters_to_context)    \
  X(avcodec, avcodec_open2)                    \
  X(avcodec, avcodec_send_packet)              \
  X(avcodec, avcodec_receive_frame)            \
  X(avcodec, avcodec_flush_buffers)            \
  X(avcodec, av_packet_alloc)                  \
  X(avcodec, av_packet_free)                   \
  X(avcodec, av_packet_unref)                  \
  X(avcodec, av_parser_init)                   \
  X(avcodec, av_parser_parse2)                 \
  X(avcodec, av_parser_close)                  \
  X(avutil, av_frame_alloc)                    \
  X(avutil, av_frame_free)                     \
  X(avutil, av_frame_unref)                    \
  X(avutil, av_mallocz)                        \
  X(avutil, av_rescale_q)                      \
  X(avutil, av_channel_layout_default)         \
  X(avutil, av_channel_layout_copy)            \
  X(avutil, av_channel_layout_uninit)          \
  X(swscale, sws_getCachedContext)             \
  X(swscale, sws_scale)                        \
  X(swscale, sws_freeContext)                  \
  X(swresample, swr_alloc_set_opts2)           \
  X(swresample, swr_init)                      \
  X(swresample, swr_get_out_samples)           \
  X(swresample, swr_convert)                   \
  X(swresample, swr_free)

namespace vx {

struct LibAv {
#define VX_LIBAV_MEMBER(lib, fn) decltype(&::fn) fn = nullptr;
  VX_LIBAV_FUNCTIONS(VX_LIBAV_MEMBER)
#undef VX_LIBAV_MEMBER
};

// Loads the libraries on the first call (once, whichever thread calls);
// false when one of them or one of the functions is missing, and then the
// caller fails its open as it does for an unreadable file.
bool libavAvailable();

// The functions; only once libavAvailable() has answered true.
const LibAv& libav();

// Tests: while hidden, libavAvailable() answers false as if the libraries
// were missing.  Objects opened before keep working.
void libavHideForTesting(bool hidden);

}  // namespace vx
