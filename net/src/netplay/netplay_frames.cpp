// Frame encoding and decoding of the game protocol, and per-peer reassembly.
// Decoding trusts nothing: every field is read through a cursor that refuses
// to run past the body, and counts are checked against the bytes present
// before anything is reserved.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "netplay/netplay.h"
#include "vexil/byte_reader.h"

namespace vx::netplay {

namespace {

// Turns each alternative of the Frame variant into bytes and back, through one put and one get
// overload per frame type that must name the same fields in the same order. On the wire a frame is
// a four-byte little-endian length, a kind byte and the fields; the length counts the kind byte
// but not itself. encode writes all of it, while encodeBody and decode deal in bodies without the
// length. FrameReader cuts such bodies out of a byte stream: bytes enter through feed, or room and
// then commit, and leave through view or next.
constexpr char kMagic[4] = {'V', 'X', 'N', 'P'};

class Writer {
 public:
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  // The cast keeps the bit pattern, so -1 goes out as four 0xFF bytes.
  void i32(int32_t v) { u32(uint32_t(v)); }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void guid(const Guid& g) { bytes(g.data(), g.size()); }
  // A string is its byte count and then its bytes with no terminator: "abc" takes seven bytes.
  void str(const std::string& s) {
    u32(uint32_t(s.size()));
    bytes(s.data(), s.size());
  }
  std::vector<uint8_t> out;
};

// The shared cursor with the protocol's own fields.
class Reader : public vx::ByteReader {
 public:
  Reader(const uint8_t* p, size_t n) : ByteReader(p, n) {}
  bool guid(Guid& g) { return bytes(g.data(), g.size()); }
  bool str(std::string& s) {
    uint32_t n;
    std::span<const uint8_t> text;
    if (!u32(n) || !span(n, text)) return false;
    s.assign(reinterpret_cast<const char*>(text.data()), text.size());
    return true;
  }
  bool raw(void* dst, size_t n) { return bytes(dst, n); }
  // A count of entries of at least `minSize` bytes each that must fit what is left.
  bool count(uint32_t& c, size_t minSize) {
    if (!u32(c)) return false;
    // The product is taken in 64 bits so that it cannot wrap: 0xFFFFFFFF entries of 10 bytes
    // compare as about 43 billion, not as a small 32-bit remainder.
    return uint64_t(c) * minSize <= rest();
  }
  size_t rest() const { return remaining(); }
};

void put(Writer& w, const Hello& f) {
  w.bytes(kMagic, 4);
  w.u16(kVersion);
  w.guid(f.app);
  w.guid(f.game);
  w.u16(f.listenPort);
}
void put(Writer& w, const GameInfo& f) {
  w.guid(f.instance);
  w.u32(f.flags);
  w.u32(f.maxPlayers);
  w.u32(f.currentPlayers);
  w.u32(f.user1);
  w.u32(f.user2);
  w.str(f.name);
}
void put(Writer& w, const MachineEntry& m) {
  w.u32(m.id);
  w.u32(m.ip);
  w.u16(m.port);
}
void put(Writer& w, const JoinAccept& f) {
  w.u32(f.you);
  w.u32(f.host);
  w.u32(uint32_t(f.machines.size()));
  for (const auto& m : f.machines) put(w, m);
  w.u32(uint32_t(f.players.size()));
  for (const auto& p : f.players) {
    w.i32(p.id);
    w.u32(p.owner);
    w.str(p.name);
  }
}
void put(Writer& w, const JoinReject& f) { w.u32(f.reason); }
void put(Writer& w, const CreateReq& f) {
  w.u32(f.serial);
  w.str(f.name);
}
void put(Writer& w, const CreateAck& f) {
  w.u32(f.serial);
  w.i32(f.id);
}
void put(Writer& w, const PlayerCreated& f) {
  w.i32(f.player.id);
  w.u32(f.player.owner);
  w.str(f.player.name);
}
void put(Writer& w, const PlayerDestroyed& f) { w.i32(f.id); }
void put(Writer& w, const DestroyReq& f) { w.i32(f.id); }
// The packet carries no length of its own and runs to the end of the body, so it must stay the
// last field.
void put(Writer& w, const Data& f) {
  w.u8(f.guaranteed);
  w.bytes(f.packet.data(), f.packet.size());
}
void put(Writer& w, const MachineJoined& f) { put(w, f.machine); }
void put(Writer& w, const MachineLeft& f) { w.u32(f.id); }
void put(Writer& w, const Ping& f) { w.u32(f.stamp); }
void put(Writer& w, const Pong& f) { w.u32(f.stamp); }
void put(Writer&, const Bye&) {}
// The owner of each player is not sent: it is the rejoining machine, and get fills it in.
void put(Writer& w, const Rejoin& f) {
  w.u32(f.machine);
  w.u32(uint32_t(f.players.size()));
  for (const auto& p : f.players) {
    w.i32(p.id);
    w.str(p.name);
  }
}

bool get(Reader& r, Hello& f) {
  char magic[4];
  uint16_t version;
  // The chain stops at the first mismatch, so another version makes decode answer Bad, not
  // Unknown.
  return r.raw(magic, 4) && std::memcmp(magic, kMagic, 4) == 0 && r.u16(version) && version == kVersion &&
         r.guid(f.app) && r.guid(f.game) && r.u16(f.listenPort);
}
bool get(Reader& r, GameInfo& f) {
  return r.guid(f.instance) && r.u32(f.flags) && r.u32(f.maxPlayers) && r.u32(f.currentPlayers) && r.u32(f.user1) &&
         r.u32(f.user2) && r.str(f.name);
}
bool get(Reader& r, MachineEntry& m) { return r.u32(m.id) && r.u32(m.ip) && r.u16(m.port); }
bool get(Reader& r, JoinAccept& f) {
  uint32_t m, p;
  // A machine entry is always 10 bytes: id 4, ip 4, port 2. With 35 bytes left a count of 3 passes
  // and 4 is refused before the resize.
  if (!r.u32(f.you) || !r.u32(f.host) || !r.count(m, 10)) return false;
  f.machines.resize(m);
  for (auto& e : f.machines)
    if (!get(r, e)) return false;
  // 12 is the smallest player: id 4, owner 4 and the length 4 of an empty name. Longer names are
  // caught by str.
  if (!r.count(p, 12)) return false;
  f.players.resize(p);
  for (auto& e : f.players)
    if (!r.i32(e.id) || !r.u32(e.owner) || !r.str(e.name)) return false;
  return true;
}
bool get(Reader& r, JoinReject& f) { return r.u32(f.reason); }
bool get(Reader& r, CreateReq& f) { return r.u32(f.serial) && r.str(f.name); }
bool get(Reader& r, CreateAck& f) { return r.u32(f.serial) && r.i32(f.id); }
bool get(Reader& r, PlayerCreated& f) { return r.i32(f.player.id) && r.u32(f.player.owner) && r.str(f.player.name); }
bool get(Reader& r, PlayerDestroyed& f) { return r.i32(f.id); }
bool get(Reader& r, DestroyReq& f) { return r.i32(f.id); }
bool get(Reader& r, Data& f) {
  if (!r.u8(f.guaranteed)) return false;
  f.packet.assign(r.here(), r.here() + r.rest());
  r.skip(r.rest());
  return true;
}
bool get(Reader& r, MachineJoined& f) { return get(r, f.machine); }
bool get(Reader& r, MachineLeft& f) { return r.u32(f.id); }
bool get(Reader& r, Ping& f) { return r.u32(f.stamp); }
bool get(Reader& r, Pong& f) { return r.u32(f.stamp); }
bool get(Reader&, Bye&) { return true; }
bool get(Reader& r, Rejoin& f) {
  uint32_t p;
  // 8 here, not 12, as the entries have no owner field.
  if (!r.u32(f.machine) || !r.count(p, 8)) return false;
  f.players.resize(p);
  for (auto& e : f.players) {
    e.owner = f.machine;
    if (!r.i32(e.id) || !r.str(e.name)) return false;
  }
  return true;
}

// Turns the run-time index into a compile-time type by trying I = 0, 1, 2 and so on; past the last
// alternative it returns false. The frame is read into a local, so a failed get leaves `out` as it
// was.
template <size_t I = 0>
bool decodeAs(size_t index, Reader& r, Frame& out) {
  if constexpr (I < std::variant_size_v<Frame>) {
    if (index == I) {
      std::variant_alternative_t<I, Frame> f;
      if (!get(r, f)) return false;
      out = std::move(f);
      return true;
    }
    return decodeAs<I + 1>(index, r, out);
  } else {
    return false;
  }
}

}  // namespace

// The kind is the alternative's position plus one, so the order of types in Frame is part of the
// protocol: reordering them changes the kind bytes. Zero is left as no kind.
Kind kindOf(const Frame& f) { return Kind(f.index() + 1); }

std::vector<uint8_t> encodeBody(const Frame& f) {
  Writer w;
  w.u8(uint8_t(kindOf(f)));
  std::visit([&](const auto& v) { put(w, v); }, f);
  // A member is not moved by a plain return, which would copy the buffer.
  return std::move(w.out);
}

std::vector<uint8_t> encode(const Frame& f) {
  std::vector<uint8_t> out;
  encode(f, out);
  return out;
}

// Takes over the storage of `out` and clears it, so a caller that passes the same vector again
// reuses its capacity; earlier contents are lost.
void encode(const Frame& f, std::vector<uint8_t>& out) {
  Writer w;
  w.out = std::move(out);
  w.out.clear();
  // Holds the place of the length, patched in below once the fields are written. A Ping has n = 5
  // (kind 1, stamp 4) and is 9 bytes in all.
  w.u32(0);
  w.u8(uint8_t(kindOf(f)));
  std::visit([&](const auto& v) { put(w, v); }, f);
  const uint32_t n = uint32_t(w.out.size() - 4);
  for (int i = 0; i < 4; ++i) w.out[size_t(i)] = uint8_t(n >> (8 * i));
  out = std::move(w.out);
}

// Must match what encode writes ahead of a Data frame's packet, since the packet is sent
// separately behind it. A 100-byte packet gives n = 102, so the head starts 66 00 00 00 in hex.
std::array<uint8_t, kDataHead> dataHead(uint8_t guaranteed, size_t packetSize) {
  const uint32_t n = uint32_t(packetSize + 2);  // kind, guaranteed, packet
  return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), uint8_t(Kind::Data), guaranteed};
}

Parse decode(const uint8_t* body, size_t n, Frame& out) {
  if (n < 1) return Parse::Bad;
  const uint8_t kind = body[0];
  if (kind < 1 || kind > std::variant_size_v<Frame>) return Parse::Unknown;
  Reader r(body + 1, n - 1);
  // Bytes left over after the last field make the body Bad too; `out` has been overwritten by
  // then, so use it only on Ok.
  if (!decodeAs(size_t(kind - 1), r, out) || r.rest() != 0) return Parse::Bad;
  return Parse::Ok;
}

// Returns space for n bytes behind the held ones. It may move or reallocate the buffer, so
// pointers from view or an earlier room are void after it. With 100 bytes of buffer, pos_ 60 and
// end_ 90, asking for 20 moves 30 bytes to the front and needs no growth.
uint8_t* FrameReader::room(size_t n) {
  if (pos_ == end_) {
    pos_ = end_ = 0;
  } else if (pos_ > 0 && end_ + n > buf_.size()) {
    // Only an unfinished frame is kept: it moves to the front.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ + n > buf_.size()) buf_.resize(end_ + n);
  return buf_.data() + end_;
}

void FrameReader::commit(size_t n) { end_ += std::min(n, buf_.size() - end_); }

void FrameReader::feed(const uint8_t* data, size_t n) {
  // An empty feed may come with a null pointer, which memcpy must not get.
  if (n == 0) return;
  std::memcpy(room(n), data, n);
  commit(n);
}

// `body` points into the buffer and holds only until the next room or feed. Need and Bad consume
// nothing, so a Bad stream stays Bad under the same limit.
FrameReader::Status FrameReader::view(const uint8_t*& body, size_t& n, uint32_t maxLength) {
  const size_t have = end_ - pos_;
  if (have < 4) return Status::Need;
  const uint8_t* p = buf_.data() + pos_;
  const uint32_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  // Checked before waiting for the body, so an oversized length is refused as soon as its four
  // bytes are in.
  if (len < 1 || len > std::min(maxLength, kMaxFrame)) return Status::Bad;
  if (have - 4 < len) return Status::Need;
  body = p + 4;
  n = len;
  pos_ += 4 + size_t(len);
  return Status::Frame;
}

// Copies the body out, so unlike view's pointer it outlives later feeds.
FrameReader::Status FrameReader::next(std::vector<uint8_t>& body, uint32_t maxLength) {
  const uint8_t* at = nullptr;
  size_t n = 0;
  const Status st = view(at, n, maxLength);
  if (st == Status::Frame) body.assign(at, at + n);
  return st;
}

}  // namespace vx::netplay
