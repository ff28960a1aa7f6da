// The graphics device: canvases and their handles, page flipping, the
// presenter, fonts (layout, rendering, files) and movies.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "libav_api.h"
#include "vexil/clock.h"
#include "vexil/runtime.h"
#include "vexil/testing/gfx2d.h"

namespace vx {
namespace {

using namespace gfxtest;

using I0 = int32_t (*)();
using V1 = void (*)(int32_t);
using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);
using LoadFontFn = int32_t (*)(S, int32_t, int32_t, int32_t, int32_t);
constexpr const char* kLoadFont = "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<std::vector<uint8_t>> g_presented;
void recordFrame(const Canvas& c) {
  const Surface& s = *c.getSurface();
  g_presented.emplace_back(s.pixels(), s.pixels() + size_t(s.pitch()) * s.height());
}

TEST(gfx2d_Device, CanvasesAreHandlesUntilFreedAndCreationClears) {
  EXPECT_EQ(runGfx([] {
              GraphicsDevice& d = *graphicsDevice();
              Canvas* c = d.createCanvas(7, 5, 0);
              ASSERT_NE(c, nullptr);
              EXPECT_EQ(handles().get<Canvas>(c->id(), kCanvas), c);
              EXPECT_EQ(d.verifyCanvas(c), c);
              EXPECT_EQ(d.verifyCanvas(d.frontCanvas()), d.frontCanvas());
              for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) ASSERT_EQ(c->readPixelFast(x, y) & 0xFFFFFF, 0u);
              const int32_t id = c->id();
              d.freeCanvas(c);
              EXPECT_EQ(handles().find(id, kCanvas), nullptr);
              d.freeCanvas(c);  // not in the set: nothing
              EXPECT_EQ(d.createCanvas(0, 5, 0), nullptr);
              // A second scene while one exists, or none without a 3D engine.
              EXPECT_EQ(d.createScene(), nullptr);
              MeshBuffer* m = d.createMesh(10, 4, 0);
              ASSERT_NE(m, nullptr);
              EXPECT_EQ(m->maxVertices(), 10);
              d.suspend();
              d.resume();
              d.freeMesh(m);
            }),
            "");
}

TEST(gfx2d_Device, FullScreenFlipExchangesThePicturesAndPresentsTheFront) {
  g_presented.clear();
  GraphicsDevice::setPresentSink(&recordFrame);
  EXPECT_EQ(runGfx([] {
              linked<V4>("Graphics%width%height%depth=0%mode=0")(32, 16, 16, 1);
              GraphicsDevice& d = *graphicsDevice();
              Canvas* front = d.frontCanvas();
              Canvas* back = d.backCanvas();
              ASSERT_NE(front, back);
              back->setColor(0xFFFFFF);
              back->rect(0, 0, 32, 16, true);
              g_presented.clear();
              linked<V1>("Flip%vwait=1")(0);
              ASSERT_FALSE(g_presented.empty());
              // The front now shows white; the back has the old front (black).
              EXPECT_EQ(front->readPixelFast(3, 3) & 0xFFFFFF, 0xF8FCF8u);
              EXPECT_EQ(back->readPixelFast(3, 3) & 0xFFFFFF, 0u);
              const Surface& s = *front->getSurface();
              EXPECT_EQ(g_presented.back(),
                        std::vector<uint8_t>(s.pixels(), s.pixels() + size_t(s.pitch()) * s.height()));
              // The window shows 5-6-5 white as full white.
              SDL_Surface* ws = SDL_GetWindowSurface(currentRuntime()->window());
              ASSERT_NE(ws, nullptr);
              const PresentRect r = currentRuntime()->presentRect();
              uint32_t px = 0;
              SDL_LockSurface(ws);
              std::memcpy(&px, static_cast<uint8_t*>(ws->pixels) + r.y * ws->pitch +
                                   r.x * ws->format->BytesPerPixel,
                          ws->format->BytesPerPixel);
              SDL_UnlockSurface(ws);
              Uint8 rr, gg, bb;
              SDL_GetRGB(px, ws->format, &rr, &gg, &bb);
              EXPECT_EQ((rr << 16) | (gg << 8) | bb, 0xFFFFFF);
            }),
            "");
  GraphicsDevice::setPresentSink(nullptr);
}

// Fills a canvas with pixel values that run through every 16-bit value and
// spread over all bits at the deeper layouts.
void fillWithEveryValue(const Surface& s) {
  const int bpp = s.format().bytesPerPixel;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t i = uint32_t(y) * uint32_t(s.width()) + uint32_t(x);
      const uint32_t v = bpp == 2 ? i : i * 2654435761u;
      std::memcpy(s.at(x, y), &v, size_t(bpp));
    }
}

// A channel of a pixel at 8 bits: a short channel repeats its top bits below
// itself, so that full intensity stays full (5-6-5 white is shown as white).
Uint8 widened(uint32_t v, uint32_t mask, int shift, int loss) {
  const uint32_t field = (v & mask) >> shift;
  return Uint8(loss == 0 ? field : (field << loss) | (field >> (8 - 2 * loss)));
}

// What a full-screen window holds after a Flip: each pixel of the picture in
// the window's layout (short channels widened), black
// around it, whatever the window held before.  On the 1024 x 768 test display
// 700 x 100 is shown unscaled (it holds all 65536 values of 5-6-5; 700 rows
// are whole steps of eight and a tail of four) and 301 x 200 three times as
// large.
TEST(gfx2d_Device, FullScreenWindowShowsEveryPixelWidenedOnBlack) {
  struct Case {
    int32_t w, h, depth;
    bool scaled;
  };
  for (const Case c : {Case{700, 100, 16, false}, Case{700, 100, 24, false}, Case{700, 100, 32, false},
                       Case{301, 200, 16, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.depth));
    EXPECT_EQ(runGfx([c] {
                linked<V4>("Graphics%width%height%depth=0%mode=0")(c.w, c.h, c.depth, 1);
                GraphicsDevice& d = *graphicsDevice();
                fillWithEveryValue(*d.backCanvas()->getSurface());
                SDL_Surface* ws = SDL_GetWindowSurface(currentRuntime()->window());
                ASSERT_NE(ws, nullptr);
                SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 255, 255, 255));
                linked<V1>("Flip%vwait=1")(0);
                ws = SDL_GetWindowSurface(currentRuntime()->window());
                ASSERT_NE(ws, nullptr);
                ASSERT_EQ(ws->format->BytesPerPixel, 4);
                const PresentRect r = currentRuntime()->presentRect();
                ASSERT_GT(r.x, 0);
                ASSERT_GT(r.y, 0);
                ASSERT_LE(r.x + r.w, ws->w);
                ASSERT_LE(r.y + r.h, ws->h);
                const int scale = r.w / c.w;
                ASSERT_EQ(scale > 1, c.scaled);
                ASSERT_EQ(r.w, c.w * scale);
                const Surface& s = *d.frontCanvas()->getSurface();
                SDL_PixelFormat* sf = SDL_AllocFormat(s.sdlPixelFormat());
                ASSERT_NE(sf, nullptr);
                SDL_LockSurface(ws);
                int mismatches = 0, compared = 0;
                for (int y = 0; y < ws->h; ++y)
                  for (int x = 0; x < ws->w; ++x) {
                    uint32_t shown = 0;
                    std::memcpy(&shown, static_cast<uint8_t*>(ws->pixels) + y * ws->pitch + x * 4, 4);
                    Uint8 sr, sg, sb, er = 0, eg = 0, eb = 0;
                    SDL_GetRGB(shown, ws->format, &sr, &sg, &sb);
                    const bool inside = x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
                    if (inside) {
                      // Scaled: the middle of each block, whichever way the
                      // stretch rounds at its edges.
                      if ((x - r.x) % scale != scale / 2 || (y - r.y) % scale != scale / 2) continue;
                      uint32_t v = 0;
                      std::memcpy(&v, s.at((x - r.x) / scale, (y - r.y) / scale), size_t(sf->BytesPerPixel));
                      er = widened(v, sf->Rmask, sf->Rshift, sf->Rloss);
                      eg = widened(v, sf->Gmask, sf->Gshift, sf->Gloss);
                      eb = widened(v, sf->Bmask, sf->Bshift, sf->Bloss);
                    }
                    ++compared;
                    mismatches += sr != er || sg != eg || sb != eb;
                  }
                SDL_UnlockSurface(ws);
                SDL_FreeFormat(sf);
                EXPECT_EQ(mismatches, 0);
                EXPECT_GE(compared, ws->w * ws->h - r.w * r.h + c.w * c.h);
              }),
              "");
  }
}

// --- fonts -------------------------------------------------------------------------

TEST(gfx2d_Fonts, SheetLayoutAndWidthsFollowTheFaceAdvances) {
  EXPECT_EQ(runGfx([] {
              GraphicsDevice& d = *graphicsDevice();
              Font* f = d.loadFont(kMono, 16, 0);
              ASSERT_NE(f, nullptr);
              EXPECT_EQ(f->faceFile(), kMono);
              EXPECT_EQ(f->height(), 16);
              EXPECT_EQ(f->firstChar(), 30);
              EXPECT_EQ(f->lastChar(), 255);
              // Raw FreeType at the same em size gives the same advances.
              FT_Library lib;
              ASSERT_EQ(FT_Init_FreeType(&lib), 0);
              FT_Face face;
              ASSERT_EQ(FT_New_Face(lib, kMono, 0, &face), 0);
              TT_OS2* t = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
              ASSERT_NE(t, nullptr);
              const int ppem = int(std::lround(16.0 * face->units_per_EM / (t->usWinAscent + t->usWinDescent)));
              FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
              for (int c : {int('A'), int('i'), int('W'), int(' '), 0xE9}) {
                FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
                EXPECT_EQ(f->charWidth(uint8_t(c)), int32_t((face->glyph->advance.x + 32) >> 6)) << c;
              }
              FT_Done_Face(face);
              FT_Done_FreeType(lib);
              // Codes outside the range measure as the default character.
              EXPECT_EQ(f->charWidth(5), f->charWidth(31));
              EXPECT_EQ(f->textWidth("AB\x05"), f->charWidth('A') + f->charWidth('B') + f->charWidth(31));
              // Rows wrap at the display width (400): offsets follow the widths.
              int32_t x = 0, y = 0, widest = 0;
              for (int c = 30; c <= 255; ++c) {
                const int32_t w = f->charWidth(uint8_t(c));
                if (x != 0 && x + w > 400) x = 0, y += 16;
                ASSERT_EQ(f->offsetOf(uint8_t(c)), (uint32_t(x) << 16) | uint32_t(y)) << c;
                x += w;
                widest = std::max(widest, x);
              }
              EXPECT_EQ(f->sheet().getWidth(), widest);
              EXPECT_EQ(f->sheet().getHeight(), y + 16);
              // A glyph wider than the display stays alone on its row.
              linked<V4>("Graphics%width%height%depth=0%mode=0")(20, 20, 0, 2);
              Font* big = graphicsDevice()->loadFont(kMono, 60, 0);
              ASSERT_NE(big, nullptr);
              ASSERT_GT(big->charWidth('A'), 20);
              EXPECT_EQ(big->offsetOf('A') >> 16, 0u);
              EXPECT_EQ(big->offsetOf('B') >> 16, 0u);
              EXPECT_EQ((big->offsetOf('B') & 0xFFFF) - (big->offsetOf('A') & 0xFFFF), 60u);
            }),
            "");
}

TEST(gfx2d_Fonts, TextDrawsInItsColourAndBlackBecomesNearBlack) {
  EXPECT_EQ(runGfx([] {
              auto Text = linked<void (*)(int32_t, int32_t, S, int32_t, int32_t)>(
                  "Text%x%y$text%centre_x=0%centre_y=0");
              Canvas* c = currentBuffer();
              linked<void (*)(int32_t, int32_t, int32_t)>("ClsColor%red%green%blue")(200, 200, 200);
              linked<void (*)()>("Cls")();
              linked<void (*)(int32_t, int32_t, int32_t)>("Color%red%green%blue")(0, 0, 0);
              Text(10, 10, str("H"), 0, 0);
              int ink = 0, other = 0;
              for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                  const uint32_t v = c->readPixelFast(x, y) & 0xFFFFFF;
                  if (v == 0x000010) ++ink;
                  else if (v != 0xC8C8C8) ++other;
                }
              EXPECT_GT(ink, 10);
              EXPECT_EQ(other, 0);
            }),
            "");
}

TEST(gfx2d_Fonts, GlyphInkAgreesWithSdlTtfAtTheSameSize) {
  ASSERT_EQ(TTF_Init(), 0);
  EXPECT_EQ(runGfx([] {
              Font* f = graphicsDevice()->loadFont(kMono, -20, 0);  // em size 20
              ASSERT_NE(f, nullptr);
              TTF_Font* ttf = TTF_OpenFont(kMono, 20);
              ASSERT_NE(ttf, nullptr);
              for (char ch : std::string("AgW@")) {
                const char text[2] = {ch, 0};
                SDL_Surface* s = TTF_RenderText_Solid(ttf, text, SDL_Color{255, 255, 255, 255});
                ASSERT_NE(s, nullptr);
                int theirs = 0;
                for (int y = 0; y < s->h; ++y)
                  for (int x = 0; x < s->w; ++x)
                    theirs += static_cast<uint8_t*>(s->pixels)[y * s->pitch + x] != 0;
                SDL_FreeSurface(s);
                const uint32_t off = f->offsetOf(uint8_t(ch));
                int ours = 0;
                for (int y = 0; y < f->height(); ++y)
                  for (int x = 0; x < f->charWidth(uint8_t(ch)); ++x)
                    ours += (f->sheet().readPixelFast(int32_t(off >> 16) + x, int32_t(off & 0xFFFF) + y) &
                             0xFFFFFF) != 0;
                // Both are unsmoothed renders of the same outline: the ink
                // agrees closely, though hinting may differ.
                EXPECT_NEAR(ours, theirs, std::max(4, theirs / 5)) << ch;
                EXPECT_GT(ours, 0) << ch;
              }
              TTF_CloseFont(ttf);
            }),
            "");
  TTF_Quit();
}

// Every printable character drawn alone with the default font lights exactly
// the pixels of an independent unsmoothed FreeType render of the same face at
// the same size, placed on the same baseline, and nothing outside its cell.
// Which glyphs share a sheet column depends on the display width, so two
// widths are checked.
void expectDefaultFontMatchesFreeType() {
  auto Text = linked<void (*)(int32_t, int32_t, S, int32_t, int32_t)>(
      "Text%x%y$text%centre_x=0%centre_y=0");
  auto Color = linked<void (*)(int32_t, int32_t, int32_t)>("Color%red%green%blue");
  auto ClsColor = linked<void (*)(int32_t, int32_t, int32_t)>("ClsColor%red%green%blue");
  auto Cls = linked<void (*)()>("Cls");
  Canvas* c = currentBuffer();
  Font* f = graphicsDevice()->defaultFont();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(c->font(), f);
  const int32_t cell = f->height();
  ASSERT_EQ(cell, 12);

  // The reference: the font's face file opened afresh, sized so that the
  // Windows ascent plus descent fill the cell, baseline at that ascent.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, f->faceFile().c_str(), 0, &face), 0) << f->faceFile();
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const double winHeight = double(os2->usWinAscent) + os2->usWinDescent;
  const int ppem = int(std::lround(cell * face->units_per_EM / winHeight));
  const int ascent = int(std::lround(double(os2->usWinAscent) * ppem / face->units_per_EM));
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)), 0);
  EXPECT_EQ(f->ascent(), ascent);

  constexpr int32_t kX = 20, kY = 20, kMargin = 12;
  ClsColor(0, 0, 0);
  Color(255, 255, 255);
  for (int ch = 32; ch <= 126; ++ch) {
    ASSERT_EQ(FT_Load_Char(face, FT_ULong(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int32_t advance = f->charWidth(uint8_t(ch));
    ASSERT_EQ(advance, int32_t((g->advance.x + 32) >> 6)) << char(ch);
    // Whether the reference lights (x, y) of the canvas: its ink inside the
    // character's cell.
    auto expected = [&](int32_t x, int32_t y) {
      if (x < kX || x >= kX + advance || y < kY || y >= kY + cell) return false;
      const int col = x - kX - g->bitmap_left, row = y - kY - (ascent - g->bitmap_top);
      if (col < 0 || row < 0 || col >= int(bm.width) || row >= int(bm.rows)) return false;
      const int r = bm.pitch >= 0 ? row : int(bm.rows) - 1 - row;
      return (bm.buffer[r * std::abs(bm.pitch) + col / 8] & (0x80 >> (col % 8))) != 0;
    };
    Cls();
    const char text[2] = {char(ch), 0};
    Text(kX, kY, str(text), 0, 0);
    int wrong = 0;
    for (int32_t y = kY - kMargin; y < kY + cell + kMargin; ++y)
      for (int32_t x = kX - kMargin; x < kX + advance + kMargin; ++x) {
        const bool lit = (c->readPixelFast(x, y) & 0xFFFFFF) != 0;
        if (lit == expected(x, y)) continue;
        if (++wrong <= 4)
          ADD_FAILURE() << "display width " << graphicsDevice()->width() << ": '" << char(ch)
                        << "' (" << ch << ") at x " << x - kX << ", y " << y - kY
                        << " of its cell is " << (lit ? "lit" : "not lit")
                        << ", the reference " << (lit ? "does not light it" : "lights it");
      }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(gfx2d_Fonts, DefaultFontCharactersMatchAnIndependentRender) {
  EXPECT_EQ(runGfx([] {
              ASSERT_EQ(graphicsDevice()->width(), 400);
              expectDefaultFontMatchesFreeType();
              linked<V4>("Graphics%width%height%depth=0%mode=0")(640, 480, 0, 2);
              ASSERT_EQ(graphicsDevice()->width(), 640);
              expectDefaultFontMatchesFreeType();
            }),
            "");
}

TEST(gfx2d_Fonts, FontFilesAreAddedOnceAndFreedFontsLeaveNoCanvasBehind) {
  TempDir dir;
  // Named after its family, as font files often are: the face is the name
  // up to the first ".".
  const std::string copy = dir / "DejaVu Serif.Book.ttf";
  vxtest::writeFile(copy, readFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
  EXPECT_EQ(runGfx([&] {
              auto LoadFont = linked<LoadFontFn>(kLoadFont);
              GraphicsDevice& d = *graphicsDevice();
              const int32_t a = LoadFont(str(copy), 14, 0, 0, 0);
              const int32_t b = LoadFont(str(copy), 20, 1, 0, 1);
              ASSERT_NE(a, 0);
              ASSERT_NE(b, 0);
              EXPECT_EQ(d.fontFiles().size(), 1u);
              auto* fa = handles().get<Font>(a, kFont);
              EXPECT_EQ(fa->faceFile(), copy);
              // A file that is no font is not added; the face falls back to a
              // substitute, as a missing face does.
              vxtest::writeFile(dir / "junk.ttf", "not a font");
              LoadFont(str(dir / "junk.ttf"), 14, 0, 0, 0);
              EXPECT_EQ(d.fontFiles().size(), 1u);
              // An image buffer drawing with the font keeps drawing after
              // FreeFont, with the default font.
              const int32_t img = linked<int32_t (*)(int32_t, int32_t, int32_t)>(
                  "%CreateImage%width%height%frames=1")(50, 30, 1);
              linked<V1>("SetBuffer%buffer")(
                  linked<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0")(img, 0));
              linked<V1>("SetFont%font")(b);
              Canvas* buf = currentBuffer();
              linked<V1>("SetBuffer%buffer")(linked<I0>("%FrontBuffer")());
              linked<V1>("FreeFont%font")(b);
              EXPECT_EQ(buf->font(), d.defaultFont());
              buf->text(0, 0, "still fine");
              EXPECT_EQ(linked<I0>("%FontHeight")(), d.defaultFont()->height());
              linked<V1>("SetFont%font")(a);
              linked<V1>("FreeFont%font")(a);
              EXPECT_EQ(currentBuffer()->font(), d.defaultFont());
            }),
            "");
  // Closing the display removed the file again.
  FcFontSet* app = FcConfigGetFonts(nullptr, FcSetApplication);
  EXPECT_TRUE(app == nullptr || app->nfont == 0);
  for (bool debug : {true, false})
    expectError("Font does not exist", [] { linked<V1>("SetFont%font")(4242); }, debug);
}

// --- movies ------------------------------------------------------------------------

// Writes a small movie: `frames` frames of w x h, frame k filled with grey
// 40 * k, at 25 frames a second (raw video in AVI).
bool writeMovie(const std::string& path, int w, int h, int frames) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = w;
  enc->height = h;
  enc->pix_fmt = AV_PIX_FMT_BGR24;
  enc->time_base = AVRational{1, 25};
  bool ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
            avcodec_parameters_from_context(st->codecpar, enc) >= 0;
  st->time_base = enc->time_base;
  ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(oc, nullptr) >= 0;
  AVFrame* fr = av_frame_alloc();
  fr->format = enc->pix_fmt;
  fr->width = w;
  fr->height = h;
  ok = ok && av_frame_get_buffer(fr, 0) >= 0;
  AVPacket* pkt = av_packet_alloc();
  for (int k = 0; ok && k <= frames; ++k) {
    if (k < frames) {
      for (int y = 0; y < h; ++y) std::memset(fr->data[0] + y * fr->linesize[0], 40 * k, size_t(w) * 3);
      fr->pts = k;
    }
    if (avcodec_send_frame(enc, k < frames ? fr : nullptr) < 0) break;
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  }
  if (ok) av_write_trailer(oc);
  av_packet_free(&pkt);
  av_frame_free(&fr);
  avcodec_free_context(&enc);
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

TEST(gfx2d_Movies, FramesArriveAtTheirTimeStretchedIntoTheBuffer) {
  TempDir dir;
  const std::string file = dir / "clip.avi";
  ASSERT_TRUE(writeMovie(file, 8, 6, 3));
  vxtest::writeFile(dir / "junk.avi", "RIFF....AVI junk");
  VirtualClock clk;
  setClock(&clk);
  EXPECT_EQ(runGfx([&] {
              auto Open = linked<int32_t (*)(S)>("%OpenMovie$file");
              auto Draw = linked<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(
                  "%DrawMovie%movie%x=0%y=0%w=-1%h=-1");
              EXPECT_EQ(Open(str(dir / "junk.avi")), 0);
              EXPECT_EQ(Open(str(dir / "none.avi")), 0);
              // Without the media libraries no movie opens, as a junk file does not.
              libavHideForTesting(true);
              EXPECT_EQ(Open(str(file)), 0);
              libavHideForTesting(false);
              const int32_t m = Open(str(file));
              ASSERT_NE(m, 0);
              EXPECT_EQ(linked<int32_t (*)(int32_t)>("%MovieWidth%movie")(m), 8);
              EXPECT_EQ(linked<int32_t (*)(int32_t)>("%MovieHeight%movie")(m), 6);
              Canvas* c = currentBuffer();
              const int64_t t0 = clk.now();
              for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(Draw(m, 10, 20, 16, 12), 1) << k;
                const uint32_t want = uint32_t(40 * k) * 0x010101u;
                EXPECT_EQ(c->readPixelFast(10, 20) & 0xFFFFFF, want) << k;
                EXPECT_EQ(c->readPixelFast(25, 31) & 0xFFFFFF, want) << k;
                EXPECT_EQ(c->readPixelFast(26, 31) & 0xFFFFFF, 0u) << k;
              }
              // Three frames at 25 a second: the last was due 80 ms after the first.
              EXPECT_GE(clk.now() - t0, 80 * kNsPerMs);
              EXPECT_EQ(Draw(m, 0, 0, -1, -1), 0);
              EXPECT_EQ(linked<int32_t (*)(int32_t)>("%MoviePlaying%movie")(m), 0);
              linked<V1>("CloseMovie%movie")(m);
              EXPECT_EQ(Draw(m, 0, 0, -1, -1), 0);  // closed: no movie, 0
              linked<V1>("CloseMovie%movie")(m);
            }),
            "");
  setClock(nullptr);
}

}  // namespace
}  // namespace vx
