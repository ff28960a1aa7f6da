// Writes the seed corpus of one fuzz target into a folder, at build time:
//   fuzz_seeds <target> <folder>
// Every seed is made here (or by sox, for the compressed sound formats), so
// no binary file is kept in the source tree.
#include <FreeImage.h>
#include <elf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "image_formats.h"
#if VX_SEEDS_NET
#include "netplay/netplay.h"
#endif
#if VX_SEEDS_EDITOR
#include "tessaplot/files.h"
#include "tessaplot/tk/surface32.h"
#endif
#include "vexil/testing/md2_writer.h"
#include "vexil/testing/pictures.h"
#include "vexil/testing/smf_writer.h"
#include "vexil/testing/synthetic_level.h"
#include "vexil/testing/threeds_writer.h"
#include "vexil/testing/tracker_writer.h"
#include "vexil/testing/v3d_writer.h"
#include "vexil/testing/x_writer.h"
#include "vexil_game_data.h"

using namespace vx::fuzz;
namespace fs = std::filesystem;

namespace {

fs::path g_dir;

void seed(const std::string& name, const Bytes& b) {
  std::ofstream f(g_dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  if (!f) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (g_dir / name).c_str());
    std::exit(1);
  }
}

// ---- sound ------------------------------------------------------------------------------

// A short tone, `channels` interleaved, as signed 16-bit values.
std::vector<int16_t> tone(int frames, int channels) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) v.push_back(int16_t(12000 * std::sin(i * (0.05 + 0.02 * c))));
  return v;
}

Bytes wav(int rate, int channels, int bits, int tag = 1) {
  const std::vector<int16_t> t = tone(200, channels);
  Bytes data;
  for (int16_t s : t) {
    if (tag == 3) {
      const float f = s / 32768.0f;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put32le(data, u);
    } else if (bits == 16) {
      put16le(data, uint16_t(s));
    } else {
      data.push_back(uint8_t(128 + s / 256));
    }
  }
  Bytes b;
  putText(b, "RIFF");
  put32le(b, uint32_t(4 + (8 + 16) + (8 + 4) + 8 + data.size()));
  putText(b, "WAVE");
  putText(b, "fmt ");
  put32le(b, 16);
  put16le(b, uint32_t(tag));
  put16le(b, uint32_t(channels));
  put32le(b, uint32_t(rate));
  put32le(b, uint32_t(rate * channels * bits / 8));
  put16le(b, uint32_t(channels * bits / 8));
  put16le(b, uint32_t(bits));
  putText(b, "cue ");  // a cue list without points
  put32le(b, 4);
  put32le(b, 0);
  putText(b, "data");
  put32le(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The sample rate as an 80-bit extended float (big-endian).
void putExtended(Bytes& b, uint32_t rate) {
  int exp = 31;
  while (!(rate & 0x80000000u)) rate <<= 1, --exp;
  put16be(b, uint32_t(16383 + exp));
  put32be(b, rate);
  put32be(b, 0);
}

Bytes aiff(int rate, int channels, int bits) {
  const std::vector<int16_t> t = tone(200, channels);
  Bytes data;
  for (int16_t s : t) {
    if (bits == 16)
      put16be(data, uint16_t(s));
    else
      data.push_back(uint8_t(s / 256));
  }
  Bytes b;
  putText(b, "FORM");
  put32be(b, uint32_t(4 + 26 + 16 + data.size()));
  putText(b, "AIFF");
  putText(b, "COMM");
  put32be(b, 18);
  put16be(b, uint32_t(channels));
  put32be(b, uint32_t(t.size() / channels));
  put16be(b, uint32_t(bits));
  putExtended(b, uint32_t(rate));
  putText(b, "SSND");
  put32be(b, uint32_t(8 + data.size()));
  put32be(b, 0);
  put32be(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

void soundSeeds() {
  seed("pcm8_mono.wav", wav(8000, 1, 8));
  seed("pcm16_stereo.wav", wav(22050, 2, 16));
  seed("float32_mono.wav", wav(11025, 1, 32, 3));
  seed("pcm16_mono.aiff", aiff(8000, 1, 16));
  seed("pcm8_stereo.aiff", aiff(11025, 2, 8));
  // The compressed formats come from sox, when the build found it.
  const std::string sox = VX_FUZZ_SOX;
  if (sox.empty()) return;
  struct Tool {
    const char* name;
    const char* args;
  } made[] = {
      {"ima_adpcm.wav", "-r 8000 -c 1 -e ima-adpcm"}, {"ms_adpcm.wav", "-r 8000 -c 2 -e ms-adpcm"},
      {"ulaw.wav", "-r 8000 -c 1 -e u-law"},          {"gsm.wav", "-r 8000 -c 1 -e gsm-full-rate"},
      {"layer3.mp3", "-r 8000 -c 1"},                 {"layer2.mp2", "-r 16000 -c 2"},
      {"vorbis.ogg", "-r 8000 -c 1"},
  };
  for (const Tool& t : made) {
    const std::string cmd = sox + " -q -n " + t.args + " '" + (g_dir / t.name).string() +
                            "' synth 0.1 sine 440 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz_seeds: sox made no %s\n", t.name);
  }
}

// ---- tracker songs ----------------------------------------------------------------------

// A small song that uses the format's notes, effects and samples.
tracker_test::SongSpec trackerSong(int channels, int noteBase, int effects) {
  using namespace tracker_test;
  SongSpec s;
  s.channels = channels;
  s.samples = {SampleSpec{Wave::Sine, 800, 32, false, Loop::Forward},
               SampleSpec{Wave::Noise, 300, 10, true, Loop::None}};
  s.patterns.resize(2);
  s.orders = {0, 1, 0};
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 64; r += 2) {
      const int e = 1 + (r * 5 + p) % effects;
      s.patterns[size_t(p)].at(r, r % channels) = {uint8_t(noteBase + (r * 7) % 36), uint8_t(1 + r % 2),
                                                   0, uint8_t(e), uint8_t(r * 3 + 1)};
    }
  return s;
}

void modSeeds() {
  seed("four.mod", tracker_test::writeMod(trackerSong(4, 1, 15)));
  seed("eight.mod", tracker_test::writeMod(trackerSong(8, 1, 15)));
}

void s3mSeeds() {
  seed("song.s3m", tracker_test::writeS3m(trackerSong(6, 37, 26)));
  tracker_test::S3mOptions mono;
  mono.stereo = false;
  mono.panTable.assign(32, 0x17);
  seed("mono.s3m", tracker_test::writeS3m(trackerSong(4, 37, 26), mono));
}

void xmSeeds() {
  using namespace tracker_test;
  SongSpec s = trackerSong(6, 37, 34);
  s.instruments.resize(2);
  s.instruments[0].samples = {0, 1};
  s.instruments[0].noteMap.assign(96, 1);
  s.instruments[0].volume = {{{0, 0}, {4, 64}, {10, 20}}, 7, 1, 0, 2};
  s.instruments[0].pan = {{{0, 10}, {8, 50}}, 1};
  s.instruments[0].fadeout = 500;
  s.instruments[0].vibDepth = 6;
  s.instruments[0].vibRate = 9;
  s.instruments[1].samples = {1};
  seed("song.xm", writeXm(s));
  XmOptions amiga;
  amiga.linear = false;
  seed("amiga.xm", writeXm(trackerSong(4, 37, 34), amiga));
}

void itSeeds() {
  using namespace tracker_test;
  seed("samples.it", writeIt(trackerSong(6, 37, 26)));
  ItOptions ins;
  ins.instrumentMode = true;
  ins.compress = true;
  ItInstrumentSpec a;
  a.nna = 1;
  a.dupType = 2;
  a.dupAction = 2;
  a.fadeout = 100;
  a.volume = {{{0, 64}, {5, 30}, {12, 0}}, 1 | 4, 1, 0, 0};
  a.sustainEnd = 1;
  a.pitch = {{{0, 0}, {6, 12}}, 1};
  ins.instruments = {a, ItInstrumentSpec{}};
  ins.instruments[1].sample = 2;
  seed("instruments.it", writeIt(trackerSong(6, 37, 26), ins));
  ins.compat = 0x0215;
  seed("it215.it", writeIt(trackerSong(4, 37, 26), ins));
}

// ---- MIDI songs ---------------------------------------------------------------------------

void midiSeeds() {
  smf::Song multi;
  multi.track(0).gmOn(0).tempo(0, 500000).tempo(960, 300000);
  smf::Track& t = multi.track(1);
  t.program(0, 0, 19).controller(0, 0, 7, 100).controller(0, 0, 10, 20).controller(100, 0, 64, 127);
  for (int i = 0; i < 16; ++i) {
    t.note(uint32_t(i * 120), 0, 48 + i, 100, 100).note(uint32_t(i * 120), 9, 35 + i % 8, 90, 30);
    t.bend(uint32_t(i * 120 + 60), 0, 8192 + i * 400);
  }
  const smf::Bytes song = multi.bytes();
  seed("multi.mid", song);
  smf::Song single;
  single.format = 0;
  single.runningStatus = false;
  single.track(0).program(0, 1, 40).note(0, 1, 60, 100, 480).note(480, 9, 38, 120, 60);
  seed("single.mid", single.bytes());
  seed("wrapped.rmi", smf::rmid(song));
}

// ---- module containers --------------------------------------------------------------------

struct Entry {
  const char* name;
  uint32_t offset;
};

Bytes container(const Bytes& image, std::initializer_list<Entry> defs, std::initializer_list<Entry> rel,
                std::initializer_list<Entry> abs) {
  Bytes b;
  put32le(b, uint32_t(image.size()));
  b.insert(b.end(), image.begin(), image.end());
  for (const auto* table : {&defs, &rel, &abs}) {
    put32le(b, uint32_t(table->size()));
    for (const Entry& e : *table) {
      putText(b, e.name);
      b.push_back(0);
      put32le(b, e.offset);
    }
  }
  return b;
}

void loaderSeeds() {
  Bytes code(64, 0x90);
  seed("main_only", container(code, {{"__MAIN", 0}}, {}, {}));
  seed("calls", container(code, {{"__MAIN", 0}, {"_vdata", 32}},
                          {{"_fprint", 4}, {"_fend", 12}, {"_vdata", 20}}, {{"_vglobals", 40}, {"_vdata", 48}}));
  seed("far", container(code, {{"__MAIN", 0}}, {{"_ffar", 8}}, {}));
  seed("missing", container(code, {{"__MAIN", 0}}, {{"_fnosuch", 8}}, {}));
  seed("empty_image", container({}, {{"__MAIN", 0}}, {}, {}));
}

// ---- pictures -----------------------------------------------------------------------------

FIBITMAP* picture(unsigned w, unsigned h, unsigned bpp) {
  FIBITMAP* bm = FreeImage_Allocate(int(w), int(h), int(bpp));
  if (bpp == 8) {
    RGBQUAD* pal = FreeImage_GetPalette(bm);
    for (int i = 0; i < 256; ++i) pal[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
  }
  for (unsigned y = 0; y < h; ++y) {
    BYTE* row = FreeImage_GetScanLine(bm, int(y));
    for (unsigned i = 0; i < FreeImage_GetLine(bm); ++i) row[i] = BYTE(i * 37 + y * 11);
  }
  return bm;
}

Bytes saved(FREE_IMAGE_FORMAT fif, FIBITMAP* bm, int flags = 0) { return vxtest::encoded(fif, bm, flags); }

// Pictures in the formats the library cannot write, built here.  Each
// function gives the file; the seed's first byte names the format.
Bytes koalaFile() {
  Bytes b;
  put16le(b, 0x6000);  // load address
  for (int i = 0; i < 10001; ++i) b.push_back(uint8_t(i * 13));
  return b;
}

// One bit plane, uncompressed.
Bytes iffFile(uint32_t w, uint32_t h) {
  Bytes form;
  putText(form, "ILBMBMHD");
  put32be(form, 20);
  put16be(form, w), put16be(form, h), put32be(form, 0);
  form.insert(form.end(), {1, 0, 0, 0});
  put16be(form, 0);
  form.insert(form.end(), {1, 1});
  put16be(form, w), put16be(form, h);
  putText(form, "CMAP");
  put32be(form, 6);
  form.insert(form.end(), {0, 0, 0, 255, 255, 255});
  const uint32_t rowBytes = (w + 15) / 16 * 2;
  putText(form, "BODY");
  put32be(form, rowBytes * h);
  for (uint32_t i = 0; i < rowBytes * h; ++i) form.push_back(uint8_t(i % 2 ? 0xF0 : 0x0F));
  Bytes b;
  putText(b, "FORM");
  put32be(b, uint32_t(form.size()));
  b.insert(b.end(), form.begin(), form.end());
  return b;
}

// A PNG's chunks behind a frame header.
Bytes mngFile(const Bytes& png, uint32_t w, uint32_t h) {
  Bytes b = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes mhdr;
  put32be(mhdr, w), put32be(mhdr, h), put32be(mhdr, 1);
  mhdr.resize(28, 0);
  vxtest::pngChunk(b, "MHDR", mhdr);
  b.insert(b.end(), png.begin() + 8, png.end());
  vxtest::pngChunk(b, "MEND", {});
  return b;
}

// Uncompressed 32-bit surface.
Bytes ddsFile(uint32_t w, uint32_t h) {
  Bytes b;
  putText(b, "DDS ");
  put32le(b, 124), put32le(b, 0x100F), put32le(b, h), put32le(b, w), put32le(b, w * 4);
  b.resize(b.size() + 4 * 13, 0);
  put32le(b, 32), put32le(b, 0x41), put32le(b, 0), put32le(b, 32);
  put32le(b, 0x00FF0000), put32le(b, 0x0000FF00), put32le(b, 0x000000FF), put32le(b, 0xFF000000);
  put32le(b, 0x1000);
  b.resize(b.size() + 16, 0);
  for (uint32_t i = 0; i < w * h * 4; ++i) b.push_back(uint8_t(i * 7));
  return b;
}

// A BMP with a larger information header (108 or 124 bytes): `bpp` 8 (a
// palette of 4), 16 or 32; with bit fields for 16 and 32 bits.
Bytes bmpInfoFile(uint32_t infoSize, uint16_t bpp, uint32_t w, uint32_t h, const uint32_t masks[4]) {
  const uint32_t rowBytes = (w * bpp + 31) / 32 * 4, colours = bpp == 8 ? 4 : 0;
  const uint32_t offBits = 14 + infoSize + colours * 4;
  Bytes b;
  putText(b, "BM");
  put32le(b, offBits + rowBytes * h), put32le(b, 0), put32le(b, offBits);
  put32le(b, infoSize), put32le(b, w), put32le(b, h), put16le(b, 1), put16le(b, bpp);
  put32le(b, bpp == 8 ? 0 : 3), put32le(b, rowBytes * h), put32le(b, 2835), put32le(b, 2835);
  put32le(b, colours), put32le(b, 0);
  for (int i = 0; i < 4; ++i) put32le(b, bpp == 8 ? 0 : masks[i]);
  putText(b, "BGRs");
  b.resize(14 + infoSize, 0);
  for (uint32_t i = 0; i < colours; ++i) put32le(b, 0x3F3F3Fu * i);
  for (uint32_t i = 0; i < rowBytes * h; ++i) b.push_back(uint8_t(bpp == 8 ? i % 4 : i * 11));
  return b;
}

// Verbatim or run-length, one byte a channel.
Bytes sgiFile(uint32_t w, uint32_t h, uint32_t channels, bool rle) {
  Bytes b;
  put16be(b, 474);
  b.push_back(rle ? 1 : 0), b.push_back(1);
  put16be(b, channels == 1 ? 2 : 3), put16be(b, w), put16be(b, h), put16be(b, channels);
  put32be(b, 0), put32be(b, 255);
  b.resize(512, 0);
  const uint32_t rows = h * channels;
  if (!rle) {
    for (uint32_t i = 0; i < w * rows; ++i) b.push_back(uint8_t(i * 5));
    return b;
  }
  // Tables of row starts and lengths, then each row as one literal run and
  // the end mark.
  const uint32_t rowLength = w + 2, first = 512 + rows * 8;
  for (uint32_t r = 0; r < rows; ++r) put32be(b, first + r * rowLength);
  for (uint32_t r = 0; r < rows; ++r) put32be(b, rowLength);
  for (uint32_t r = 0; r < rows; ++r) {
    b.push_back(uint8_t(0x80 | w));
    for (uint32_t x = 0; x < w; ++x) b.push_back(uint8_t(r * 31 + x * 3));
    b.push_back(0);
  }
  return b;
}

// A frame rectangle of w x h at the origin.
void pictFrame(Bytes& b, int w, int h) {
  put16be(b, 0), put16be(b, 0), put16be(b, uint32_t(h)), put16be(b, uint32_t(w));
}

// The start of a version 2 picture of w x h: the empty 512-byte header, the
// size word and frame, the version and extended header opcodes, and the
// bounds of the picture, up to its first drawing opcode.
Bytes pictStart(int w, int h) {
  Bytes b(512, 0);
  put16be(b, 0);
  pictFrame(b, w, h);
  put16be(b, 0x0011), put16be(b, 0x02FF);
  put16be(b, 0x0C00), put16be(b, 0xFFFE), put16be(b, 0);
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  pictFrame(b, w, h);
  put32be(b, 0);
  return b;
}

// A version 2 picture with one indexed pixel map drawn by PackBitsRect
// (rows under 8 bytes are stored unpacked).
Bytes pictFile(int w, int h) {
  Bytes b = pictStart(w, h);
  auto frame = [&] { pictFrame(b, w, h); };
  put16be(b, 0x0098);
  put16be(b, uint32_t(0x8000 | w));
  frame();
  put16be(b, 0), put16be(b, 0), put32be(b, 0);
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put16be(b, 0), put16be(b, 8), put16be(b, 1), put16be(b, 8);
  put32be(b, 0), put32be(b, 0), put32be(b, 0);
  put32be(b, 0), put16be(b, 0), put16be(b, 1);
  for (uint32_t i = 0; i < 2; ++i) put16be(b, i), put16be(b, i * 0xFFFF), put16be(b, 0), put16be(b, 0);
  frame();
  frame();
  put16be(b, 0);
  for (int i = 0; i < w * h; ++i) b.push_back(uint8_t(i & 1));
  if (b.size() % 2) b.push_back(0);
  put16be(b, 0x00FF);
  return b;
}

// A version 2 picture with one 32-bit direct pixel map drawn by
// DirectBitsRect, each row packed a component at a time (literal runs).
Bytes pictDirectFile(int w, int h) {
  Bytes b = pictStart(w, h);
  auto frame = [&] { pictFrame(b, w, h); };
  put16be(b, 0x009A), put32be(b, 0xFF);
  put16be(b, uint32_t(0x8000 | 4 * w));
  frame();
  put16be(b, 0), put16be(b, 4), put32be(b, 0);  // version, pack type, pack size
  put32be(b, 0x00480000), put32be(b, 0x00480000);
  put16be(b, 16), put16be(b, 32), put16be(b, 3), put16be(b, 8);
  put32be(b, 0), put32be(b, 0), put32be(b, 0);
  frame();
  frame();
  put16be(b, 0);
  for (int y = 0; y < h; ++y) {  // rows of 3 * w <= 128 bytes: one run each
    b.push_back(uint8_t(3 * w + 1));
    b.push_back(uint8_t(3 * w - 1));
    for (int i = 0; i < 3 * w; ++i) b.push_back(uint8_t(i * 9 + y));
  }
  if (b.size() % 2) b.push_back(0);
  put16be(b, 0x00FF);
  return b;
}

// RGB with a resolution block and packed rows (the library writes its
// documents unpacked).
Bytes psdPackedFile(uint32_t w, uint32_t h) {
  Bytes b;
  putText(b, "8BPS");
  put16be(b, 1);
  b.resize(b.size() + 6, 0);
  put16be(b, 3), put32be(b, h), put32be(b, w), put16be(b, 8), put16be(b, 3);
  put32be(b, 0);
  put32be(b, 28);
  putText(b, "8BIM");
  put16be(b, 1005), put16be(b, 0), put32be(b, 16);
  put32be(b, 72 << 16), put16be(b, 1), put16be(b, 1), put32be(b, 72 << 16), put16be(b, 1), put16be(b, 1);
  put32be(b, 0);  // no layers
  put16be(b, 1);
  // Each row: a run of two, then the rest as one literal run.
  for (uint32_t r = 0; r < 3 * h; ++r) put16be(b, 2 + 1 + (w - 2));
  for (uint32_t r = 0; r < 3 * h; ++r) {
    b.push_back(0xFF), b.push_back(uint8_t(r * 40));
    b.push_back(uint8_t(w - 3));
    for (uint32_t x = 2; x < w; ++x) b.push_back(uint8_t(r * 40 + x * 9));
  }
  return b;
}

// An X bitmap of 11 x 3 with a hot spot, in 8-bit values or the older
// 16-bit ones.
Bytes xbmFile(bool shorts) {
  Bytes b;
  putText(b, "#define cur_width 11\n#define cur_height 3\n#define cur_x_hot 2\n#define cur_y_hot 1\n");
  putText(b, shorts ? "static short cur_bits[] = {\n   0x0401, 0x02aa,\n   0x07ff};\n"
                 : "static unsigned char cur_bits[] = {\n   0x01, 0x04, 0xaa, 0x02,\n   0xff, 0x07};\n");
  return b;
}

void imageSeeds() {
  FreeImage_Initialise(FALSE);
  auto formatByte = [](FREE_IMAGE_FORMAT fif, unsigned flags) {
    for (size_t i = 0; i < kImageFormatCount; ++i)
      if (kImageFormats[i].fif == fif) return uint8_t(i + kImageFormatCount * flags);
    std::fprintf(stderr, "fuzz_seeds: a format that is not fed\n");
    std::exit(1);
  };
  for (size_t i = 0; i < kImageFormatCount; ++i) {
    const ImageFormat& f = kImageFormats[i];
    for (unsigned bpp : {1u, 8u, 24u, 32u}) {
      // (the JPEG 2000 encoder's resolution levels want 32 pixels a side)
      const bool big = f.fif == FIF_J2K || f.fif == FIF_JP2;
      FIBITMAP* bm = big ? picture(40, 33, bpp) : picture(5 + bpp / 8, 3 + bpp / 8, bpp);
      if (FreeImage_FIFSupportsWriting(f.fif) && FreeImage_FIFSupportsExportBPP(f.fif, int(bpp))) {
        Bytes b = saved(f.fif, bm);
        if (!b.empty()) {
          // The first byte names the format; the flags cycle through it too.
          b.insert(b.begin(), uint8_t(i + kImageFormatCount * (bpp / 8)));
          seed(std::string(f.extension) + "_" + std::to_string(i) + "_" + std::to_string(bpp), b);
        }
      }
      FreeImage_Unload(bm);
    }
  }
  FIBITMAP* bm = picture(5, 3, 24);
  const Bytes png = saved(FIF_PNG, bm);
  FreeImage_Unload(bm);
  const uint32_t argbMasks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const uint32_t abgrMasks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  const uint32_t masks4444[4] = {0xF00, 0xF0, 0xF, 0xF000};
  const struct {
    const char* name;
    FREE_IMAGE_FORMAT fif;
    Bytes file;
  } built[] = {
      {"c64.koa", FIF_KOALA, koalaFile()},
      {"plane.iff", FIF_LBM, iffFile(19, 4)},
      {"frame.mng", FIF_MNG, mngFile(png, 5, 3)},
      {"argb.dds", FIF_DDS, ddsFile(4, 3)},
      {"grey.sgi", FIF_SGI, sgiFile(7, 5, 1, false)},
      {"rgb_rle.sgi", FIF_SGI, sgiFile(6, 4, 3, true)},
      {"map.pct", FIF_PICT, pictFile(4, 3)},
      {"direct.pct", FIF_PICT, pictDirectFile(9, 4)},
      {"packed.psd", FIF_PSD, psdPackedFile(6, 4)},
      {"cursor.xbm", FIF_XBM, xbmFile(false)},
      {"old.xbm", FIF_XBM, xbmFile(true)},
      {"v5_rgba.bmp", FIF_BMP, bmpInfoFile(124, 32, 5, 3, argbMasks)},
      {"v5_abgr.bmp", FIF_BMP, bmpInfoFile(124, 32, 4, 3, abgrMasks)},
      {"v5_4444.bmp", FIF_BMP, bmpInfoFile(124, 16, 6, 2, masks4444)},
      {"v4_palette.bmp", FIF_BMP, bmpInfoFile(108, 8, 7, 3, argbMasks)},
  };
  for (const auto& k : built) {
    Bytes b = k.file;
    b.insert(b.begin(), formatByte(k.fif, 1));
    seed(k.name, b);
  }
  FreeImage_DeInitialise();
}

void bmpSeeds() {
  for (uint8_t format = 0; format < 6; ++format) {
    Bytes b{format, uint8_t(3 + format), uint8_t(2 + format % 3)};
    for (int i = 0; i < 200; ++i) b.push_back(uint8_t(i * 29 + format));
    seed("canvas_" + std::to_string(format), b);
  }
}

#if VX_SEEDS_EDITOR
// ---- Tessaplot's files ----------------------------------------------------------------------

void bufferSeeds() {
  using namespace tessaplot;
  EditorSettings s;
  s.undoRingSize = 16;
  EditorCore core(s);
  core.allocateCells(kMapBuffer, 4, 3, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) core.setCell(kMapBuffer, x, y, 1, x + 4 * y - 1);
  seed("map_4x3x2", saveBufferData(core, kMapBuffer));
  seed("no_cells", saveBufferData(core, 5));
}

void transparencySeeds() {
  using namespace tessaplot;
  EditorSettings s;
  s.undoRingSize = 16;
  for (int tiles : {12, 3, 20}) {
    EditorCore core(s);
    core.allocateCells(kTilesBuffer, tiles, 1, 1);
    core.tileTransparency.assign(size_t(tiles), TileTransparency{});
    for (int i = 0; i < tiles; ++i) core.tileTransparency[size_t(i)] = {i & 1, i * 20, 255 - i, 7};
    seed("tiles_" + std::to_string(tiles), saveTransparencyData(core));
  }
}

#endif  // VX_SEEDS_EDITOR

// ---- typed reads ----------------------------------------------------------------------------

void ioSeeds() {
  // Operation bytes as io_fuzz.cpp reads them, with their arguments.
  Bytes b;
  for (uint8_t op = 0; op < 16; ++op) {
    b.push_back(op);
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(8 + i * 3 + op));
  }
  seed("every_op", b);
  Bytes s{3, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 4, 'l', 'i', 'n', 'e', '\r', '\n', 6, 8, 16, 'a', 'b'};
  seed("strings", s);
}

#if VX_SEEDS_NET
// ---- game protocol --------------------------------------------------------------------------

// A frame of every kind the protocol has, made from `Frame` itself, so that a
// kind added later has its seed with no change here.  The kinds whose lists,
// texts or packet shape what the reader does are given telling values.
template <size_t... I>
std::vector<vx::netplay::Frame> everyFrameKind(std::index_sequence<I...>) {
  return {vx::netplay::Frame(std::in_place_index<I>)...};
}

void netplaySeeds() {
  using namespace vx::netplay;
  std::vector<Frame> frames = everyFrameKind(std::make_index_sequence<std::variant_size_v<Frame>>{});
  const Frame telling[] = {
      Hello{{}, {}, 47624},
      GameInfo{{1, 2, 3}, kCreationFlags, 0, 2, 0, 0, "game"},
      JoinAccept{2, 1, {{1, 0, 47624}, {2, 0x7f000001, 40000}}, {{100, 1, "h"}, {101, 2, "j"}}},
      CreateReq{1, "j"},
      PlayerCreated{{102, 3, "k"}},
      Data{1, {101, 0, 0, 0, 0, 0, 0, 0, 200, 'h', 'i'}},
      MachineJoined{{3, 0x7f000001, 40001}},
      Rejoin{2, {{101, 2, "j"}}},
  };
  for (const Frame& f : telling) frames[f.index()] = f;
  Bytes all{0};  // read in one-byte pieces
  for (const Frame& f : frames) {
    const auto w = encode(f);
    seed("kind_" + std::to_string(int(kindOf(f))), Bytes(w.begin(), w.end()));
    all.insert(all.end(), w.begin(), w.end());
  }
  seed("every_kind", all);
}

// A session on the fake transport: steps as the session target reads them
// (7 kinds: connect, raw bytes, a frame body, a clock turn, create, send,
// receive), one game each as a host and as a joiner.
void sessionSeeds() {
  using namespace vx::netplay;
  const Guid game{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto frame = [](Bytes& b, uint8_t conn, const Frame& f) {
    const auto body = encodeBody(f);
    b.push_back(2);
    b.push_back(conn);
    put16le(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
  };
  auto raw = [](Bytes& b, uint8_t conn, const Bytes& bytes) {
    b.push_back(1);
    b.push_back(conn);
    put16le(b, uint32_t(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
  };

  Bytes host{0};
  host.push_back(4);  // the host's own player
  host.push_back(1);
  host.push_back(0);  // a connection, which asks for the game and joins
  frame(host, 0, Hello{});
  frame(host, 0, Hello{{}, game, 40000});
  frame(host, 0, CreateReq{1, "j"});
  frame(host, 0, Data{1, {1, 0, 0x10, 0, 0, 0, 0x10, 0, 7, 'x'}});  // the joiner's player's id is the next one
  frame(host, 0, Ping{7});
  host.push_back(5);
  host.push_back(0);
  host.push_back(0);
  host.push_back(3);
  host.push_back(1);
  host.push_back(6);
  frame(host, 0, DestroyReq{0x100001});
  host.push_back(0);  // a second connection: a rejoin nobody waits for
  frame(host, 1, Rejoin{3, {{9, 3, "r"}}});
  host.push_back(0);  // a third: more than a join may send
  Bytes big;
  put32le(big, kMaxFrame);
  big.push_back(1);
  raw(host, 2, big);
  frame(host, 0, Bye{});
  host.push_back(3);
  seed("host", host);

  Bytes joiner{1};
  frame(joiner, 0, PlayerCreated{{6, 1, "k"}});
  frame(joiner, 0, Data{1, {5, 0, 0, 0, 0, 0, 0, 0, 3, 'm'}});
  frame(joiner, 0, MachineJoined{{3, 0x7f000001, 40001}});
  frame(joiner, 0, PlayerCreated{{7, 3, "l"}});
  frame(joiner, 0, CreateAck{1, 8});
  frame(joiner, 0, JoinAccept{2, 1, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}, {{5, 1, "h"}, {7, 3, "l"}}});
  frame(joiner, 0, PlayerDestroyed{6});
  frame(joiner, 0, MachineLeft{3});
  frame(joiner, 0, Ping{1});
  joiner.push_back(6);
  joiner.push_back(0);  // a machine reconnecting before the take-over
  frame(joiner, 1, Rejoin{3, {{7, 3, "l"}}});
  frame(joiner, 0, Bye{});  // the host goes: this machine takes over
  joiner.push_back(3);
  frame(joiner, 1, Data{1, {7, 0, 0, 0, 0, 0, 0, 0, 3, 'n'}});
  joiner.push_back(6);
  seed("joiner", joiner);

  // Player ids at and past the top a host hands out: a take-over after the
  // top goes round again; a host that announces past it is dropped.
  for (const int32_t top : {kMaxPlayerId, INT32_MAX}) {
    Bytes b{1};
    frame(b, 0, MachineJoined{{3, 0x7f000001, 40001}});
    frame(b, 0, PlayerCreated{{top, 3, "t"}});
    frame(b, 0, Bye{});
    b.push_back(3);
    b.push_back(4);  // this machine, host now, makes a player
    b.push_back(1);
    b.push_back(6);
    seed(top == kMaxPlayerId ? "takeover_after_top_id" : "id_past_the_top", b);
  }
  // Machine ids the same way: after a take-over past the top machine the
  // next one to join gets a free id; a host that announces past it is dropped.
  for (const uint32_t top : {kMaxMachineId, UINT32_MAX}) {
    Bytes b{1};
    frame(b, 0, MachineJoined{{top, 0x7f000001, 40001}});
    frame(b, 0, Bye{});
    b.push_back(3);
    b.push_back(0);  // a machine joins the new host and makes a player
    frame(b, 1, Hello{{}, game, 40002});
    frame(b, 1, CreateReq{1, "n"});
    frame(b, 1, Bye{});
    b.push_back(3);
    b.push_back(6);
    seed(top == kMaxMachineId ? "takeover_after_top_machine" : "machine_past_the_top", b);
  }
}

#endif  // VX_SEEDS_NET

// ---- 3D model formats -------------------------------------------------------------------

void v3dSeeds() {
  const vx::testing3d::V3DWriter w = vx::testing3d::skinnedModel();
  seed("skinned", w.bytes);
}

void threeDSSeeds() {
  vx::testing3d::ThreeDSWriter w;
  w.begin(0x4D4D);
  w.begin(0x3D3D);
  w.begin(0xAFFF);
  w.begin(0xA000);
  w.str("m");
  w.end();
  w.begin(0xA020);
  w.begin(0x0011);
  w.u8(255), w.u8(128), w.u8(0);
  w.end();
  w.end();
  w.end();
  w.object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2}, {0, 0, 1, 0, 0, 1, 1, 1},
           {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}, "m");
  w.end();
  w.begin(0xB000);
  w.begin(0xB00A);
  w.u16(5);
  w.str("s");
  w.u32(10);
  w.end();
  w.begin(0xB002);
  w.nodeHeader("a", 0xFFFF);
  w.nodeId(0);
  w.track(0xB021, {{0, {1, 0, 0, 1}}, {5, {1, 1, 0, 0}}});
  w.end();
  w.end();
  w.end();
  seed("keyframed", w.bytes);
}

void xSeeds() {
  const std::string text =
      "Material M { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"t.png\"; } }\n"
      "Frame F { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1;; }\n"
      " Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 1; 4;0,1,2,3;;\n"
      "  MeshNormals { 4; 0;0;1;, 0;0;1;, 0;0;1;, 0;0;1;; 0; }\n"
      "  MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
      "  MeshMaterialList { 1; 1; 0;; { M } } } }\n"
      "AnimationSet { Animation { { F } AnimationKey { 2; 2; 0;3;0,0,0;;, 5;3;1,2,3;;; } } }\n";
  seed("text", vx::testing3d::xText(text));
  vx::testing3d::XBinaryWriter w(false);
  w.open("Frame", "F");
  w.open("Mesh");
  w.ints({3});
  w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  w.ints({1, 3, 0, 1, 2});
  w.close();
  w.close();
  seed("binary", w.bytes);
}

void md2Seeds() { seed("four_frames", vx::testing3d::writeMD2({}).bytes); }

// ---- compiled levels and terrains ---------------------------------------------------------

void bspSeeds() {
  seed("synthetic", vx::e3d::test::syntheticLevel().bytes());
  // Real levels, when the build found the game package, are copied in by
  // the build beside these.
}

// Height maps: square grey pictures of a few sides and depths, the first
// byte picking the extension (0 BMP, 1 PNG, 2 TGA, 3 PCX) as the target
// reads it.
void terrainSeeds() {
  FreeImage_Initialise(FALSE);
  const std::pair<const char*, FREE_IMAGE_FORMAT> kinds[] = {
      {"bmp", FIF_BMP}, {"png", FIF_PNG}, {"tga", FIF_TARGA}, {"pcx", FIF_PCX}};
  for (int k = 0; k < 4; ++k)
    for (int side : {4, 16}) {
      for (int bpp : {8, 24}) {
        if (kinds[k].second == FIF_PCX && bpp == 8) continue;
        FIBITMAP* bm = FreeImage_Allocate(side, side, bpp);
        if (bpp == 8) {
          RGBQUAD* pal = FreeImage_GetPalette(bm);
          for (int i = 0; i < 256; ++i) pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = BYTE(i);
        }
        for (int y = 0; y < side; ++y) {
          BYTE* row = FreeImage_GetScanLine(bm, y);
          for (int x = 0; x < side; ++x) {
            const BYTE v = BYTE((x * 37 + y * 11) * 255 / (side * 48));
            if (bpp == 8) row[x] = v;
            else row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
          }
        }
        Bytes b{uint8_t(k)};
        const Bytes file = saved(kinds[k].second, bm);
        FreeImage_Unload(bm);
        b.insert(b.end(), file.begin(), file.end());
        seed(std::string("side") + std::to_string(side) + "_" + std::to_string(bpp) + "." + kinds[k].first, b);
      }
    }
  // A TGA that is only two bytes and the footer's signature: the library
  // reads the footer from before the file's start and asks for an
  // impossible amount of memory, then gives up.
  Bytes footerOnly{2, 0, 0};
  const char kSignature[] = "TRUEVISION-XFILE.";
  footerOnly.insert(footerOnly.end(), kSignature, kSignature + sizeof kSignature);
  seed("footer_only.tga", footerOnly);
}

// ---- the module converter -----------------------------------------------------------------

// A relocatable object as the module compiler makes one: __MAIN at the start
// of its code section calling a runtime command, __DATA in the data with a
// 64-bit pointer to __MAIN, and a zero-filled section of `bssSize` bytes.
Bytes moduleObject(uint64_t bssSize = 64) {
  struct Sec {
    const char* name;
    uint32_t type;
    uint64_t flags;
    Bytes data;
    uint32_t link = 0, info = 0;
    uint64_t align = 1, entsize = 0, size = 0;  // size: of a zero-filled one
  };
  auto rela = [](uint64_t at, uint32_t sym, uint32_t type, int64_t addend) {
    Elf64_Rela r{at, ELF64_R_INFO(sym, type), addend};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
  };
  auto sym = [](uint32_t name, unsigned bind, unsigned type, uint16_t shndx, uint64_t value, uint64_t size) {
    Elf64_Sym s{};
    s.st_name = name;
    s.st_info = uint8_t(ELF64_ST_INFO(bind, type));
    s.st_shndx = shndx;
    s.st_value = value;
    s.st_size = size;
    const auto* p = reinterpret_cast<const uint8_t*>(&s);
    return Bytes(p, p + sizeof s);
  };
  const std::string strtab = std::string("\0__MAIN\0__DATA\0_fdelay\0", 23);
  Bytes syms;
  for (const Bytes& s : {sym(0, 0, 0, 0, 0, 0), sym(1, STB_GLOBAL, STT_FUNC, 1, 0, 11),
                         sym(8, STB_GLOBAL, STT_OBJECT, 2, 0, 16), sym(15, STB_GLOBAL, STT_NOTYPE, 0, 0, 0)})
    syms.insert(syms.end(), s.begin(), s.end());
  std::vector<Sec> secs = {
      {"", SHT_NULL, 0, {}},
      // mov edi, 5; call _fdelay; ret
      {".text.__MAIN", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, {0xBF, 5, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xC3}, 0, 0, 16},
      {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 8},
      {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, {}, 0, 0, 4, 0, bssSize},
      {".rela.text.__MAIN", SHT_RELA, SHF_INFO_LINK, rela(6, 3, R_X86_64_PLT32, -4), 6, 1, 8, 24},
      {".rela.data", SHT_RELA, SHF_INFO_LINK, rela(8, 1, R_X86_64_64, 0), 6, 2, 8, 24},
      {".symtab", SHT_SYMTAB, 0, syms, 7, 1, 8, 24},
      {".strtab", SHT_STRTAB, 0, Bytes(strtab.begin(), strtab.end())},
      {".shstrtab", SHT_STRTAB, 0, {}},
  };
  Bytes names{0};
  std::vector<uint32_t> nameAt;
  for (const Sec& s : secs) {
    nameAt.push_back(*s.name ? uint32_t(names.size()) : 0);
    if (*s.name) names.insert(names.end(), s.name, s.name + std::strlen(s.name) + 1);
  }
  secs.back().data = names;
  Bytes out(sizeof(Elf64_Ehdr), 0);
  std::vector<uint64_t> at;
  for (const Sec& s : secs) {
    while (out.size() % 8) out.push_back(0);
    at.push_back(out.size());
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  while (out.size() % 8) out.push_back(0);
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_REL;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_shoff = out.size();
  eh.e_ehsize = sizeof(Elf64_Ehdr);
  eh.e_shentsize = sizeof(Elf64_Shdr);
  eh.e_shnum = uint16_t(secs.size());
  eh.e_shstrndx = uint16_t(secs.size() - 1);
  std::memcpy(out.data(), &eh, sizeof eh);
  for (size_t i = 0; i < secs.size(); ++i) {
    const Sec& s = secs[i];
    Elf64_Shdr h{};
    h.sh_name = nameAt[i];
    h.sh_type = s.type;
    h.sh_flags = s.flags;
    h.sh_offset = s.type == SHT_NULL ? 0 : at[i];
    h.sh_size = s.type == SHT_NOBITS ? s.size : s.data.size();
    h.sh_link = s.link;
    h.sh_info = s.info;
    h.sh_addralign = s.align;
    h.sh_entsize = s.entsize;
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), p, p + sizeof h);
  }
  return out;
}

void modconvSeeds() {
  seed("module", moduleObject());
  // A zero-filled section of 816 MB that nothing in the object reaches: a
  // file of a few hundred bytes that must be refused before its zeros exist.
  seed("bss_past_its_reach", moduleObject(816u << 20));
}

// ---- the game's own files -----------------------------------------------------------------

// Each seed: the file's number as the target picks it (0 level map, 1 back
// map, 2 transparency, 3 collision, 4 enemy placements, 5 controls, 6 high
// scores), then the file.
void gameSeeds() {
  auto mapFile = [](int layers) {
    Bytes b;
    putText(b, vxdata::kMagicMap);
    for (uint32_t v : {1u, 0u, 6u, 4u, uint32_t(layers)}) put32le(b, v);
    for (int i = 0; i < 6 * 4 * layers; ++i) put32le(b, uint32_t(i % 7 == 0 ? -1 : i % 20));
    return b;
  };
  auto kind = [](int k, const Bytes& file) {
    Bytes b{uint8_t(k)};
    b.insert(b.end(), file.begin(), file.end());
    return b;
  };
  seed("level_map", kind(0, mapFile(4)));
  seed("back_map", kind(1, mapFile(1)));
  Bytes t;
  putText(t, vxdata::kMagicTransparency);
  put32le(t, 1);
  put32le(t, 6);
  for (int i = 0; i < 6; ++i) put32le(t, i % 2 ? 0xFF00FF01u : 0);
  seed("transparency", kind(2, t));
  Bytes c;
  putText(c, vxdata::kMagicCollision);
  for (uint32_t v : {1u, 16u, 32u}) put32le(c, v);
  for (int i = 0; i < 16 * 32; ++i) c.push_back(uint8_t(i % 5));
  seed("collision", kind(3, c));
  Bytes e;
  putText(e, vxdata::kMagicEntity);
  put32le(e, 2);
  for (int r = 0; r < 2; ++r) {
    for (uint32_t v : {uint32_t(10 + r), 5u, uint32_t(r)}) put32le(e, v);
    for (int s = 0; s < vxdata::kEntityWaypointSlots; ++s)
      for (uint32_t v : {uint32_t(s < 3 ? 1 : 0), uint32_t(12 + s), uint32_t(5 + s)}) put32le(e, v);
  }
  seed("entities", kind(4, e));
  Bytes k;
  putText(k, "QGCD");
  for (uint32_t key : {17u, 31u, 30u, 32u, 57u, 29u, 50u, 25u}) put32le(k, key);
  seed("controls", kind(5, k));
  Bytes s;
  putText(s, "QGSD");
  for (int i = 0; i < 10; ++i) {
    put32le(s, 5);
    putText(s, "ABCDE");
    put32le(s, uint32_t(1000 * (10 - i)));
  }
  seed("scores", kind(6, s));
}

#if VX_SEEDS_EDITOR
// ---- Tessaplot's tile sheet ---------------------------------------------------------------

void tileSheetSeeds() {
  using namespace tessaplot::tk;
  FreeImage_Initialise(FALSE);
  Surface32 sheet(48, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) sheet.setPixel(x, y, rgb(x * 5, y * 7, (x ^ y) * 3));
  const std::vector<uint8_t> bmp = encodeBmp24(sheet);
  seed("sheet24.bmp", bmp);
  const std::vector<uint8_t> ico = encodeIco32(sheet);
  seed("sheet32.ico", ico);
  // Palette depths through the image library: 1, 4 and 8 bits.
  for (int bpp : {1, 4, 8}) {
    FIBITMAP* bm = FreeImage_Allocate(32, 16, bpp);
    RGBQUAD* pal = FreeImage_GetPalette(bm);
    for (int i = 0; i < (1 << bpp); ++i) pal[i].rgbRed = BYTE(i * 40), pal[i].rgbGreen = BYTE(255 - i), pal[i].rgbBlue = 9;
    for (int y = 0; y < 16; ++y) {
      BYTE* row = FreeImage_GetScanLine(bm, y);
      for (int i = 0; i < 32 * bpp / 8; ++i) row[i] = BYTE(i * 13 + y);
    }
    seed("sheet" + std::to_string(bpp) + ".bmp", saved(FIF_BMP, bm));
    FreeImage_Unload(bm);
  }
  FIBITMAP* bm = FreeImage_Allocate(16, 16, 32);
  seed("sheet32.bmp", saved(FIF_BMP, bm));
  FreeImage_Unload(bm);
}
#endif  // VX_SEEDS_EDITOR

}  // namespace

// A build step, not a test: what the image library keeps of its encoders
// when the program ends is no concern here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  std::map<std::string, std::function<void()>> targets{
      {"fuzz_sound_sample", soundSeeds},
      {"fuzz_sound_stream", soundSeeds},
      {"fuzz_sound_mod", modSeeds},
      {"fuzz_sound_s3m", s3mSeeds},
      {"fuzz_sound_xm", xmSeeds},
      {"fuzz_sound_it", itSeeds},
      {"fuzz_sound_midi", midiSeeds},
      {"fuzz_loader_container", loaderSeeds},
      {"fuzz_gfx2d_image", imageSeeds},
      {"fuzz_gfx2d_bmp_roundtrip", bmpSeeds},
      {"fuzz_io_typed_reads", ioSeeds},
      {"fuzz_formats3d_x", xSeeds},
      {"fuzz_formats3d_v3d", v3dSeeds},
      {"fuzz_formats3d_3ds", threeDSSeeds},
      {"fuzz_formats3d_md2", md2Seeds},
      {"fuzz_formats3d_bsp", bspSeeds},
      {"fuzz_formats3d_terrain", terrainSeeds},
      {"fuzz_vxmodconv", modconvSeeds},
      {"fuzz_game_files", gameSeeds},
  };
#if VX_SEEDS_EDITOR
  targets["fuzz_tessaplot_buffer"] = bufferSeeds;
  targets["fuzz_tessaplot_transparency"] = transparencySeeds;
  targets["fuzz_tessaplot_tilesheet"] = tileSheetSeeds;
#endif
#if VX_SEEDS_NET
  targets["fuzz_net_frames"] = netplaySeeds;
  targets["fuzz_net_session"] = sessionSeeds;
#endif
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <target> <folder>\n");
    return 2;
  }
  auto it = targets.find(argv[1]);
  if (it == targets.end()) {
    std::fprintf(stderr, "fuzz_seeds: no seeds for %s: give it its row in the targets of "
                 "fuzz/seeds.cpp\n", argv[1]);
    return 2;
  }
  g_dir = argv[2];
  fs::remove_all(g_dir);
  fs::create_directories(g_dir);
  it->second();
  return 0;
}
