#include "formats.h"

#include <png.h>
#include <sys/stat.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace datagen {

std::string hostPath(const std::string& root, const std::string& gamePath) {
  std::string p = gamePath;
  for (char& c : p)
    if (c == '\\') c = '/';
  return root + "/" + p;
}

void writeFile(const std::string& path, const Bytes& data) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  size_t n = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
  bool ok = n == data.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::runtime_error("short write to " + path);
}

bool readFile(const std::string& path, Bytes& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Straight into a buffer of the file's size (pictures run to megabytes);
  // what a file that grew meanwhile holds beyond it is read on.
  struct stat st {};
  out.assign(::fstat(::fileno(f), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0, 0);
  out.resize(out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f));
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool err = std::ferror(f);
  std::fclose(f);
  return !err;
}

void putInt(Bytes& b, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
}
int32_t getInt(const Bytes& b, size_t off) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(b[off + i]) << (8 * i);
  return int32_t(u);
}
static void putMagic(Bytes& b, const char* m) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(m[i]));
}
static bool hasMagic(const Bytes& b, const char* m) {
  return b.size() >= 4 && std::memcmp(b.data(), m, 4) == 0;
}

// ------------------------------------------------------------------ PNG ---
static void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
static void pngFlush(png_structp) {}

Bytes encodePng(const Image& img) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(img.w) * 3);
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      uint32_t c = img.at(x, y);
      row[x * 3] = uint8_t(c >> 16);
      row[x * 3 + 1] = uint8_t(c >> 8);
      row[x * 3 + 2] = uint8_t(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ------------------------------------------------------------------ BMP ---
Bytes encodeBmp24(const Image& img) {
  int stride = (img.w * 3 + 3) & ~3;
  int dataSize = stride * img.h;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  putInt(b, 54 + dataSize);
  putInt(b, 0);
  putInt(b, 54);
  putInt(b, 40);
  putInt(b, img.w);
  putInt(b, img.h);  // bottom-up
  b.push_back(1);
  b.push_back(0);
  b.push_back(24);
  b.push_back(0);
  putInt(b, 0);
  putInt(b, dataSize);
  putInt(b, 2835);
  putInt(b, 2835);
  putInt(b, 0);
  putInt(b, 0);
  for (int y = img.h - 1; y >= 0; --y) {
    for (int x = 0; x < img.w; ++x) {
      uint32_t c = img.at(x, y);
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
      b.push_back(uint8_t(c >> 16));
    }
    for (int p = img.w * 3; p < stride; ++p) b.push_back(0);
  }
  return b;
}

// ------------------------------------------------------------------ WAV ---
Bytes encodeWav(int rate, const std::vector<int16_t>& s) {
  Bytes b;
  uint32_t data = uint32_t(s.size() * 2);
  putMagic(b, "RIFF");
  putInt(b, int32_t(36 + data));
  putMagic(b, "WAVE");
  putMagic(b, "fmt ");
  putInt(b, 16);
  b.push_back(1);  // PCM
  b.push_back(0);
  b.push_back(1);  // mono
  b.push_back(0);
  putInt(b, rate);
  putInt(b, rate * 2);
  b.push_back(2);
  b.push_back(0);
  b.push_back(16);
  b.push_back(0);
  putMagic(b, "data");
  putInt(b, int32_t(data));
  for (int16_t v : s) {
    b.push_back(uint8_t(uint16_t(v)));
    b.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return b;
}

// ----------------------------------------------------------- Ogg Vorbis ---
Bytes encodeOgg(int rate, const std::vector<float>& samples, int serial, float quality) {
  Bytes out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    throw std::runtime_error("Vorbis encoder refused the settings");
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet hdr, hdrComm, hdrCode;
  vorbis_analysis_headerout(&vd, &vc, &hdr, &hdrComm, &hdrCode);
  ogg_stream_packetin(&os, &hdr);
  ogg_stream_packetin(&os, &hdrComm);
  ogg_stream_packetin(&os, &hdrCode);
  ogg_page og;
  auto emit = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) emit(og);
  size_t pos = 0;
  const size_t chunk = 4096;
  bool eos = false;
  while (!eos) {
    size_t n = std::min(chunk, samples.size() - pos);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      std::memcpy(buf[0], samples.data() + pos, n * sizeof(float));
      vorbis_analysis_wrote(&vd, int(n));
      pos += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          emit(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    if (n == 0) {
      while (ogg_stream_flush(&os, &og)) emit(og);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// ------------------------------------------------------------ map buffer ---
Bytes encodeMap(const MapBuffer& m) {
  if (m.cells.size() != size_t(m.width) * m.height * m.layers)
    throw std::runtime_error("map buffer cell count does not match its size");
  Bytes b;
  putMagic(b, vxdata::kMagicMap);
  putInt(b, 0);
  b.push_back(0);
  b.push_back(uint8_t(m.bgBlue));
  b.push_back(uint8_t(m.bgGreen));
  b.push_back(uint8_t(m.bgRed));
  putInt(b, m.width);
  putInt(b, m.height);
  putInt(b, m.layers);
  b.reserve(b.size() + m.cells.size() * 4);
  for (int32_t v : m.cells) putInt(b, v);
  return b;
}

bool decodeMap(const Bytes& b, MapBuffer& m, std::string& why) {
  if (!hasMagic(b, vxdata::kMagicMap)) return why = "not a map buffer (magic)", false;
  if (b.size() < 24) return why = "map buffer header is short", false;
  if (getInt(b, 4) != 0) return why = "map buffer version is not 0", false;
  m.bgBlue = b[9];
  m.bgGreen = b[10];
  m.bgRed = b[11];
  m.width = getInt(b, 12);
  m.height = getInt(b, 16);
  m.layers = getInt(b, 20);
  if (m.width <= 0 || m.height <= 0 || m.layers <= 0 || m.width > 65536 || m.height > 65536 ||
      m.layers > 64)
    return why = "map buffer size out of range", false;
  size_t cells = size_t(m.width) * m.height * m.layers;
  if (b.size() != 24 + cells * 4) return why = "map buffer length does not match its size", false;
  m.cells.resize(cells);
  for (size_t i = 0; i < cells; ++i) m.cells[i] = getInt(b, 24 + i * 4);
  return true;
}

// ---------------------------------------------------------- transparency ---
Bytes encodeTransparency(const std::vector<uint8_t>& solid, int keyRgb) {
  Bytes b;
  putMagic(b, vxdata::kMagicTransparency);
  putInt(b, 0);
  putInt(b, int32_t(solid.size()));
  for (uint8_t s : solid) {
    b.push_back(s);
    b.push_back(uint8_t(keyRgb));        // blue
    b.push_back(uint8_t(keyRgb >> 8));   // green
    b.push_back(uint8_t(keyRgb >> 16));  // red
  }
  return b;
}

bool decodeTransparency(const Bytes& b, std::vector<uint8_t>& solid, std::string& why) {
  if (!hasMagic(b, vxdata::kMagicTransparency)) return why = "not transparency data", false;
  if (b.size() < 12) return why = "transparency header is short", false;
  if (getInt(b, 4) != 0) return why = "transparency version is not 0", false;
  int32_t n = getInt(b, 8);
  if (n < 0 || b.size() != 12 + size_t(n) * 4) return why = "transparency length mismatch", false;
  solid.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) solid[size_t(i)] = b[12 + size_t(i) * 4];
  return true;
}

// ------------------------------------------------------------- collision ---
Bytes encodeCollision(int a, int bb, const std::vector<uint8_t>& bytes) {
  if (bytes.size() != size_t(a) * bb) throw std::runtime_error("collision size mismatch");
  Bytes b;
  putMagic(b, vxdata::kMagicCollision);
  putInt(b, 0);
  putInt(b, a);
  putInt(b, bb);
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

bool decodeCollision(const Bytes& b, int& a, int& bb, std::vector<uint8_t>& bytes,
                     std::string& why) {
  if (!hasMagic(b, vxdata::kMagicCollision)) return why = "not collision data", false;
  if (b.size() < 16) return why = "collision header is short", false;
  a = getInt(b, 8);
  bb = getInt(b, 12);
  if (a < 0 || bb < 0 || int64_t(a) * bb > (1 << 26)) return why = "collision size out of range", false;
  if (b.size() != 16 + size_t(a) * bb) return why = "collision length mismatch", false;
  bytes.assign(b.begin() + 16, b.end());
  return true;
}

// -------------------------------------------------------------- entities ---
Bytes encodeEntities(const std::vector<EntityRecord>& recs) {
  Bytes b;
  putMagic(b, vxdata::kMagicEntity);
  putInt(b, int32_t(recs.size()));
  for (const EntityRecord& r : recs) {
    putInt(b, r.column);
    putInt(b, r.row);
    putInt(b, r.type);
    for (const Waypoint& w : r.slots) {
      putInt(b, w.flag);
      putInt(b, w.column);
      putInt(b, w.row);
    }
  }
  return b;
}

bool decodeEntities(const Bytes& b, std::vector<EntityRecord>& recs, std::string& why) {
  if (!hasMagic(b, vxdata::kMagicEntity)) return why = "not entity data", false;
  if (b.size() < 8) return why = "entity header is short", false;
  int32_t n = getInt(b, 4);
  if (n < 0 || b.size() != 8 + size_t(n) * vxdata::kEntityRecordBytes)
    return why = "entity length mismatch", false;
  recs.resize(size_t(n));
  for (int32_t k = 0; k < n; ++k) {
    size_t o = 8 + size_t(k) * vxdata::kEntityRecordBytes;
    EntityRecord& r = recs[size_t(k)];
    r.column = getInt(b, o);
    r.row = getInt(b, o + 4);
    r.type = getInt(b, o + 8);
    for (int s = 0; s < vxdata::kEntityWaypointSlots; ++s) {
      size_t w = o + 12 + size_t(s) * 12;
      r.slots[s] = {getInt(b, w), getInt(b, w + 4), getInt(b, w + 8)};
    }
  }
  return true;
}

Bytes encodeCogs(const std::vector<Cog>& cogs) {
  Bytes b;
  putInt(b, 0);
  for (const Cog& c : cogs) {
    putInt(b, 1);
    putInt(b, c.x);
    putInt(b, c.y);
    putInt(b, c.reverse);
  }
  putInt(b, 0);
  return b;
}

}  // namespace datagen
