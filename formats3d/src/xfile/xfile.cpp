/*
 * Turns the bytes of an .x file into a tree of Objects and reads their values back. File::parse
 * checks the 16-byte header, inflates the body when the format is compressed, picks a text or
 * binary lexer and runs a Parser over it. Both lexers yield the same Token kinds, so one recursive
 * grammar serves both forms. The Parser writes straight into the File, filling the object list and
 * the name and GUID indexes that File::resolve searches afterwards. Those indexes hold plain
 * pointers into the tree, so they last only until the next parse or the File's end. A Cursor then
 * walks one object's flat value list.
 */
#include "xfile.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "vexil/byte_reader.h"

namespace vx::e3d::xfile {

bool Guid::operator==(const Guid& o) const {
  return d1 == o.d1 && d2 == o.d2 && d3 == o.d3 && std::memcmp(d4, o.d4, 8) == 0;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Guid::parse(std::string_view t, Guid& g) {
  // 8-4-4-4-12 hexadecimal digits.
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  // Bytes in the order the digits are written; each pass takes two digits, so "3D" gives 3 << 4 |
  // 13 = 61, and the extra ++i steps over the second one.
  uint8_t b[16];
  size_t n = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (t[i] == '-') continue;
    const int hi = hexDigit(t[i]), lo = i + 1 < 36 ? hexDigit(t[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    b[n++] = uint8_t(hi << 4 | lo);
    ++i;
  }
  // The first three groups are numbers written high digit first, so 3D82AB44 becomes d1 =
  // 0x3D82AB44 on any host. The last two groups stay plain bytes in d4. The binary lexer fills the
  // same fields, which lets GUIDs from either form compare equal.
  g.d1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  g.d2 = uint16_t(b[4] << 8 | b[5]);
  g.d3 = uint16_t(b[6] << 8 | b[7]);
  std::memcpy(g.d4, b + 8, 8);
  return true;
}

namespace guids {
namespace {
// The parse result is dropped: g is written only on success, so a mistyped literal would silently
// give the null GUID, the same value an undeclared type has.
Guid make(const char* s) {
  Guid g;
  Guid::parse(s, g);
  return g;
}
}  // namespace
const Guid kMesh = make("3D82AB44-62DA-11CF-AB39-0020AF71E433");
const Guid kFrame = make("3D82AB46-62DA-11CF-AB39-0020AF71E433");
const Guid kFrameTransformMatrix = make("F6F23F41-7686-11CF-8F52-0040333594A3");
const Guid kMeshMaterialList = make("F6F23F42-7686-11CF-8F52-0040333594A3");
const Guid kMeshTextureCoords = make("F6F23F40-7686-11CF-8F52-0040333594A3");
const Guid kMeshNormals = make("F6F23F43-7686-11CF-8F52-0040333594A3");
const Guid kMeshVertexColors = make("1630B821-7842-11CF-8F52-0040333594A3");
const Guid kMaterial = make("3D82AB4D-62DA-11CF-AB39-0020AF71E433");
const Guid kTextureFilename = make("A42790E1-7810-11CF-8F52-0040333594A3");
const Guid kAnimationSet = make("3D82AB50-62DA-11CF-AB39-0020AF71E433");
const Guid kAnimation = make("3D82AB4F-62DA-11CF-AB39-0020AF71E433");
const Guid kAnimationKey = make("10DD46A8-775B-11CF-8F52-0040333594A3");
}  // namespace guids

// ---------------------------------------------------------------------------
// Tokens.

namespace {

// End comes first and is Token's default kind, so a lexer reports the end of input by returning an
// untouched Token.
enum class Tok {
  End,
  Error,
  Word,  // an identifier or name (text: any run of name characters)
  Number,
  String,
  Guid,
  List,  // binary integer or float list: `nums`
  LBrace,
  RBrace,
  Template,
  Other  // separators and anything else between values
};

// The text is a view into the body being lexed, not a copy. Whatever must outlive the parse has to
// be copied into a std::string, as object() does for names, types and strings.
struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  double num = 0;
  // The text form cannot tell an object named "12" from the value 12 by spelling alone. The lexer
  // therefore reports a Word with this flag set, and the parser decides by position.
  bool numeric = false;  // a Word that is also a number (text)
  Guid guid;
};

// Bounds the recursion of Parser::object, and so the stack a file can use. Top-level objects have
// depth 0, so 256 nested levels are accepted and the next one fails.
constexpr int kMaxDepth = 256;

// The parser's view of either token stream. A List token carries its numbers in `nums` rather than
// in the Token, and the next List overwrites them, so they must be taken before reading on.
class Lexer {
 public:
  virtual ~Lexer() = default;
  virtual Token next() = 0;
  // Numbers of the last List token.
  std::vector<double> nums;
};

// Takes an unsigned char so that bytes from 128 up count as name characters instead of turning
// negative and failing the > 32 test.
bool isNameChar(unsigned char c) {
  return c > 32 && c != '{' && c != '}' && c != '[' && c != ']' && c != ';' && c != ',' &&
         c != '<' && c != '>' && c != '"' && c != '(' && c != ')' && c != 127;
}

bool toNumber(std::string_view w, double& out) {
  if (w.empty()) return false;
  const char* b = w.data();
  const char* e = b + w.size();
  // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // The whole word must be consumed: "1.5" is a number, while "1.5a" stays a name.
  return r.ec == std::errc() && r.ptr == e;
}

class TextLexer final : public Lexer {
 public:
  explicit TextLexer(std::span<const uint8_t> b) : p_(b.data()), e_(b.data() + b.size()) {}

  Token next() override {
    Token t;
    for (;;) {
      while (p_ < e_ && (*p_ <= 32 || *p_ == 127)) ++p_;
      if (p_ >= e_) return t;
      // A comment can start only where a token could, so the '#' in "a#b" belongs to the word. The
      // loop goes round again because more blanks or comments may follow.
      if (*p_ == '#' || (*p_ == '/' && p_ + 1 < e_ && p_[1] == '/')) {
        while (p_ < e_ && *p_ != '\n') ++p_;
        continue;
      }
      break;
    }
    const uint8_t c = *p_;
    if (c == '{') return ++p_, t.kind = Tok::LBrace, t;
    if (c == '}') return ++p_, t.kind = Tok::RBrace, t;
    if (c == ';' || c == ',' || c == '[' || c == ']' || c == '(' || c == ')' || c == '>')
      return ++p_, t.kind = Tok::Other, t;
    // The text runs to the next quote with no escape handling, so backslashes in a path are kept
    // as written. Reaching the end of the input first is an error.
    if (c == '"') {
      const uint8_t* s = ++p_;
      while (p_ < e_ && *p_ != '"') ++p_;
      if (p_ >= e_) return t.kind = Tok::Error, t;
      t.kind = Tok::String;
      t.text = std::string_view(reinterpret_cast<const char*>(s), size_t(p_ - s));
      ++p_;
      return t;
    }
    if (c == '<') {
      const uint8_t* s = ++p_;
      while (p_ < e_ && *p_ != '>') ++p_;
      if (p_ >= e_) return t.kind = Tok::Error, t;
      std::string_view g(reinterpret_cast<const char*>(s), size_t(p_ - s));
      ++p_;
      while (!g.empty() && g.front() <= 32) g.remove_prefix(1);
      while (!g.empty() && g.back() <= 32) g.remove_suffix(1);
      if (!Guid::parse(g, t.guid)) return t.kind = Tok::Error, t;
      t.kind = Tok::Guid;
      return t;
    }
    // A word also stops at "//", so "12//note" yields 12 and then a comment, while a single slash
    // stays part of the name.
    const uint8_t* s = p_;
    while (p_ < e_ && isNameChar(*p_) && !(*p_ == '/' && p_ + 1 < e_ && p_[1] == '/')) ++p_;
    if (p_ == s) return ++p_, t.kind = Tok::Other, t;
    t.text = std::string_view(reinterpret_cast<const char*>(s), size_t(p_ - s));
    if (t.text == "template") return t.kind = Tok::Template, t;
    t.kind = Tok::Word;
    t.numeric = toNumber(t.text, t.num);
    return t;
  }

 private:
  const uint8_t* p_;
  const uint8_t* e_;
};

class BinaryLexer final : public Lexer {
 public:
  BinaryLexer(std::span<const uint8_t> b, bool doubles) : r_(b), doubles_(doubles) {}

  Token next() override {
    Token t;
    uint16_t tok = 0;
    if (!r_.u16(tok)) return t;  // End
    switch (tok) {
      case 1: {  // NAME
        uint32_t n = 0;
        // The count comes from the file, so it is checked against the bytes left before a view of
        // that length is made.
        if (!r_.u32(n) || n > r_.remaining()) return t.kind = Tok::Error, t;
        t.kind = Tok::Word;
        t.text = std::string_view(reinterpret_cast<const char*>(r_.here()), n);
        r_.skip(n);
        return t;
      }
      case 2: {  // STRING (its terminator follows as a separator token)
        uint32_t n = 0;
        if (!r_.u32(n) || n > r_.remaining()) return t.kind = Tok::Error, t;
        t.kind = Tok::String;
        t.text = std::string_view(reinterpret_cast<const char*>(r_.here()), n);
        // A terminating zero inside the count is not part of the text.
        if (!t.text.empty() && t.text.back() == '\0') t.text.remove_suffix(1);
        r_.skip(n);
        return t;
      }
      case 3: {  // INTEGER
        uint32_t v = 0;
        if (!r_.u32(v)) return t.kind = Tok::Error, t;
        t.kind = Tok::Number;
        // Integers are kept unsigned here, so a stored -1 becomes 4294967295; Cursor::i32 turns it
        // back into -1.
        t.num = double(v);
        return t;
      }
      case 5: {  // GUID
        if (r_.remaining() < 16) return t.kind = Tok::Error, t;
        uint32_t d1 = 0;
        uint16_t d2 = 0, d3 = 0;
        r_.u32(d1), r_.u16(d2), r_.u16(d3);
        t.guid.d1 = d1, t.guid.d2 = d2, t.guid.d3 = d3;
        r_.bytes(t.guid.d4, 8);
        t.kind = Tok::Guid;
        return t;
      }
      case 6:    // INTEGER_LIST
      case 7: {  // FLOAT_LIST
        uint32_t n = 0;
        // Bytes per element: integers take 4, floats 4 or 8 according to the float size in the
        // header.
        const size_t each = tok == 6 ? 4 : doubles_ ? 8 : 4;
        // Dividing the remaining bytes avoids a product that could wrap, and it ties the resize
        // below to data that is really present. The reads in the loop therefore need no checks of
        // their own.
        if (!r_.u32(n) || n > r_.remaining() / each) return t.kind = Tok::Error, t;
        nums.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
          if (tok == 6) {
            uint32_t v = 0;
            r_.u32(v);
            nums[i] = double(v);
          } else if (doubles_) {
            double d = 0;
            r_.f64(d);
            nums[i] = d;
          } else {
            float f = 0;
            r_.f32(f);
            nums[i] = double(f);
          }
        }
        t.kind = Tok::List;
        return t;
      }
      case 10:
        return t.kind = Tok::LBrace, t;
      case 11:
        return t.kind = Tok::RBrace, t;
      case 31:
        return t.kind = Tok::Template, t;
      default:
        // These codes carry nothing the parser uses and are passed over as separators. An unlisted
        // code ends the parse, since there is no telling how many bytes belong to it.
        if ((tok >= 12 && tok <= 20) || (tok >= 40 && tok <= 52)) return t.kind = Tok::Other, t;
        return t.kind = Tok::Error, t;
    }
  }

 private:
  ByteReader r_;
  bool doubles_;
};

// The templates the reader needs, and the standard ones files use,
// by name; files may add more or declare these again.
const std::map<std::string, Guid>& builtinTemplates() {
  // Built on the first call from the constants above, so the first parse must not run in another
  // source file's static initialiser, which might come before they are set.
  static const std::map<std::string, Guid> t = {
      {"Mesh", guids::kMesh},
      {"Frame", guids::kFrame},
      {"FrameTransformMatrix", guids::kFrameTransformMatrix},
      {"MeshMaterialList", guids::kMeshMaterialList},
      {"MeshTextureCoords", guids::kMeshTextureCoords},
      {"MeshNormals", guids::kMeshNormals},
      {"MeshVertexColors", guids::kMeshVertexColors},
      {"Material", guids::kMaterial},
      {"TextureFilename", guids::kTextureFilename},
      {"AnimationSet", guids::kAnimationSet},
      {"Animation", guids::kAnimation},
      {"AnimationKey", guids::kAnimationKey},
  };
  return t;
}

}  // namespace

// Recursive descent with one token in hand. Methods return false after fail() has stored the
// reason, and callers pass that straight up, leaving the File half filled for File::parse to
// clear.
class Parser {
 public:
  // Copies the built-in table, so templates declared by one file do not leak into the parse of
  // another.
  Parser(File& f, Lexer& lex) : f_(f), lex_(lex), templates_(builtinTemplates()) {}

  bool run() {
    for (;;) {
      Token t = lex_.next();
      switch (t.kind) {
        case Tok::End:
          return true;
        case Tok::Error:
          return fail("malformed token");
        case Tok::Template:
          if (!skipTemplate()) return false;
          break;
        case Tok::Word: {
          // Each object gets its own heap allocation because index() stores its address; held by
          // value, it would move when the owning vector grows.
          auto o = std::make_unique<Object>();
          if (!object(*o, t.text, 0)) return false;
          f_.top_.push_back(std::move(o));
          break;
        }
        case Tok::LBrace:  // a reference at the top: nothing to attach it to
          if (!skipBalanced(1)) return false;
          break;
        default:
          break;  // stray separators
      }
    }
  }

 private:
  bool fail(const char* why) {
    f_.error_ = why;
    return false;
  }

  // template Name { <guid> members... } - the GUID is kept by name.
  bool skipTemplate() {
    Token name = lex_.next();
    if (name.kind != Tok::Word) return fail("template without a name");
    Token t = lex_.next();
    if (t.kind != Tok::LBrace) return fail("template without a body");
    const std::string n(name.text);
    t = lex_.next();
    // A declaration replaces a built-in entry of the same name, but only for objects that open
    // later, since object() looks the type up as it starts.
    if (t.kind == Tok::Guid) templates_[n] = t.guid;
    if (t.kind == Tok::RBrace) return true;
    // The token just read opened a second brace inside the template's own, so two are still to be
    // closed.
    if (t.kind == Tok::LBrace) return skipBalanced(2);
    if (t.kind == Tok::End || t.kind == Tok::Error) return fail("unterminated template");
    return skipBalanced(1);
  }

  // Here depth is the number of braces already open. On success the closing brace of the outermost
  // one has been consumed.
  bool skipBalanced(int depth) {
    while (depth > 0) {
      Token t = lex_.next();
      if (t.kind == Tok::End || t.kind == Tok::Error) return fail("unbalanced braces");
      if (t.kind == Tok::LBrace) ++depth;
      if (t.kind == Tok::RBrace) --depth;
    }
    return true;
  }

  void index(const Object& o) {
    f_.byName_.emplace(o.name, &o);  // the first definition wins
    if (!o.guid.null()) f_.byGuid_.emplace_back(o.guid, &o);
  }

  // Type [name] [<guid>] { values, children }.
  bool object(Object& o, std::string_view type, int depth) {
    if (depth >= kMaxDepth) return fail("objects nested too deeply");
    o.type = type;
    // An object of an undeclared type is still read in full and only keeps a null typeGuid.
    if (auto it = templates_.find(o.type); it != templates_.end()) o.typeGuid = it->second;
    Token t = lex_.next();
    if (t.kind == Tok::Word || t.kind == Tok::Number) {
      o.name = t.text;
      t = lex_.next();
    }
    if (t.kind == Tok::Guid) {
      o.guid = t.guid;
      t = lex_.next();
    }
    if (t.kind != Tok::LBrace) return fail("data object without a body");
    for (;;) {
      t = lex_.next();
      switch (t.kind) {
        case Tok::End:
        case Tok::Error:
          return fail("unterminated data object");
        case Tok::RBrace:
          // Indexing happens at the closing brace, so inner objects are entered before the one
          // around them. With a Mesh named A inside a Frame named A, a reference to A finds the
          // Mesh.
          if (!o.name.empty()) index(o);
          return true;
        case Tok::Number:
          o.values.push_back({t.num, -1});
          break;
        case Tok::List:
          for (double d : lex_.nums) o.values.push_back({d, -1});
          break;
        case Tok::String:
          // The value holds the string's index, which keeps its place among the numbers: 5; "a";
          // 7; gives 5, string 0, 7.
          o.values.push_back({0, int32_t(o.strings.size())});
          o.strings.emplace_back(t.text);
          break;
        case Tok::Word:
          // Inside a body, position settles what a word means: a numeric one is a value, any other
          // is the type of a nested object.
          if (t.numeric) {
            o.values.push_back({t.num, -1});
          } else {
            Child c;
            c.object = std::make_unique<Object>();
            if (!object(*c.object, t.text, depth + 1)) return false;
            o.children.push_back(std::move(c));
          }
          break;
        case Tok::LBrace: {
          Child c;
          // A name and a GUID may both appear, in either order, and are both kept. Empty braces
          // give a child with neither, which resolves to null.
          for (t = lex_.next(); t.kind != Tok::RBrace; t = lex_.next()) {
            if (t.kind == Tok::Word || t.kind == Tok::Number)
              c.refName = t.text;
            else if (t.kind == Tok::Guid)
              c.refGuid = t.guid;
            else if (t.kind == Tok::End || t.kind == Tok::Error || t.kind == Tok::LBrace)
              return fail("malformed reference");
          }
          o.children.push_back(std::move(c));
          break;
        }
        case Tok::Template:
          if (!skipTemplate()) return false;
          break;
        default:
          break;  // separators
      }
    }
  }

  File& f_;
  Lexer& lex_;
  std::map<std::string, Guid> templates_;
};

// A compressed body may declare (and inflate to) at most this many times its
// own size, and never more than the absolute cap: real models inflate a few
// times over, while deflate reaches about a thousand on filler, which would
// let a small file claim gigabytes of memory and seconds of work.
constexpr size_t kMaxInflateRatio = 128;
constexpr size_t kMaxInflated = size_t(256) << 20;

const char* inflateBody(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  // The layout is a 4-byte little-endian total, then blocks of a 2-byte inflated size, a 2-byte
  // packed size, the letters CK and raw deflate data.
  static const char* const kDamaged = "damaged compressed body";
  out.clear();
  if (in.size() < 4) return kDamaged;
  const uint32_t total =
      uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  // The declared size counts the 16-byte header.
  if (total < 16) return kDamaged;
  // At a ratio of 128, a 1000-byte body may ask for at most 128000 bytes here.
  const size_t want = total - 16;
  if (want > std::min(kMaxInflated, in.size() * kMaxInflateRatio))
    return "compressed body too large for its file";
  size_t p = 4;
  // Reserves less than the limit allows, so a large claim does not get its full memory before any
  // block has proved good.
  out.reserve(std::min<size_t>(want, in.size() * 64));
  while (out.size() < want) {
    // Two sizes and the CK mark make 6 bytes. The subtraction cannot wrap, because p moves on only
    // by sizes already checked against what is left.
    if (in.size() - p < 6) return kDamaged;
    const size_t usize = size_t(in[p] | in[p + 1] << 8), csize = size_t(in[p + 2] | in[p + 3] << 8);
    p += 4;
    // The packed size includes the two CK bytes, so it must be at least 2 before they are looked
    // at.
    if (csize < 2 || csize > in.size() - p || in[p] != 'C' || in[p + 1] != 'K') return kDamaged;
    if (usize > want - out.size()) return kDamaged;  // more than the declared total
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum, and a 32 KiB
    // window.
    if (inflateInit2(&z, -15) != Z_OK) return kDamaged;
    // Each block is a deflate stream of its own but may refer back to earlier output, so the last
    // 32768 bytes are supplied as its dictionary. With 40000 bytes already out, it starts at
    // offset 7232. This must come before the resize below, while the end of `out` is still the end
    // of real data.
    if (!out.empty()) {
      const size_t dict = std::min<size_t>(out.size(), 32768);
      inflateSetDictionary(&z, out.data() + out.size() - dict, uInt(dict));
    }
    const size_t at = out.size();
    out.resize(at + usize);
    z.next_in = const_cast<Bytef*>(in.data() + p + 2);
    z.avail_in = uInt(csize - 2);
    z.next_out = out.data() + at;
    z.avail_out = uInt(usize);
    const int rc = inflate(&z, Z_FINISH);
    // A block passes only when it fills exactly its declared size. Z_OK and Z_BUF_ERROR are
    // accepted because the output can be full before zlib has seen the end of the stream.
    const bool good = (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0;
    inflateEnd(&z);
    // Checked after inflateEnd so that zlib's state is released on failure too.
    if (!good || usize == 0) return kDamaged;
    p += csize;
  }
  return nullptr;
}

bool File::parse(std::span<const uint8_t> bytes) {
  top_.clear();
  byName_.clear();
  byGuid_.clear();
  body_.clear();
  error_.clear();
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "xof ", 4) != 0) {
    error_ = "not an .x file";
    return false;
  }
  // Bytes 8 to 11 name the format and 12 to 15 the float size; bytes 4 to 7 are not examined.
  format_.assign(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
  const std::string floatSize(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
  if (floatSize != "0032" && floatSize != "0064") {
    error_ = "unknown float size";
    return false;
  }
  std::span<const uint8_t> body = bytes.subspan(16);
  bool binary;
  if (format_ == "txt " || format_ == "bin ") {
    binary = format_ == "bin ";
  } else if (format_ == "tzip" || format_ == "bzip") {
    if (const char* failed = inflateBody(body, body_)) {
      error_ = failed;
      return false;
    }
    // From here the tokens point into body_, so it must stay unchanged until the parser is done.
    // For the uncompressed formats they point into the caller's bytes, which are needed only
    // during this call.
    body = body_;
    binary = format_ == "bzip";
  } else {
    error_ = "unknown format";
    return false;
  }
  std::unique_ptr<Lexer> lex;
  if (binary)
    lex = std::make_unique<BinaryLexer>(body, floatSize == "0064");
  else
    lex = std::make_unique<TextLexer>(body);
  Parser p(*this, *lex);
  if (!p.run()) {
    // A failed parse leaves no partial tree, and the indexes go with it because they point into
    // it. The error text stays for the caller.
    top_.clear();
    byName_.clear();
    byGuid_.clear();
    return false;
  }
  return true;
}

const Object* File::resolve(const Child& ref) const {
  // A nested object is its own answer. For a reference the name is tried first, and the GUID only
  // when there is no name or nothing carries it. The result belongs to the File.
  if (ref.object) return ref.object.get();
  if (!ref.refName.empty())
    if (auto it = byName_.find(ref.refName); it != byName_.end()) return it->second;
  if (!ref.refGuid.null())
    for (const auto& [g, o] : byGuid_)
      if (g == ref.refGuid) return o;
  return nullptr;
}

bool Cursor::u32(uint32_t& v) {
  // Failure is sticky: after one bad read, every later one fails too, so a caller can read a run
  // of fields and test ok() once. A string where a number is due also counts as a failure.
  if (!ok_ || at_ >= o_.values.size() || o_.values[at_].str >= 0) return ok_ = false;
  const double d = o_.values[at_++].num;
  // Written as a negated range so that NaN, which fails every comparison, is refused before the
  // conversion.
  if (!(d >= -2147483648.0 && d <= 4294967295.0)) return ok_ = false;
  // Negative values go through int32_t because converting a negative double straight to unsigned
  // is undefined. Thus -1 becomes 4294967295, matching what the binary form stores, and fractions
  // are cut off: 2.7 gives 2.
  v = d < 0 ? uint32_t(int32_t(d)) : uint32_t(d);
  return true;
}

bool Cursor::i32(int32_t& v) {
  uint32_t u;
  if (!u32(u)) return false;
  v = int32_t(u);
  return true;
}

bool Cursor::f32(float& v) {
  if (!ok_ || at_ >= o_.values.size() || o_.values[at_].str >= 0) return ok_ = false;
  v = float(o_.values[at_++].num);
  return true;
}

bool Cursor::str(std::string& s) {
  if (!ok_ || at_ >= o_.values.size() || o_.values[at_].str < 0) return ok_ = false;
  s = o_.strings[size_t(o_.values[at_++].str)];
  return true;
}

bool Cursor::skip(size_t n) {
  // Compares with what is left instead of adding to at_, so a huge count taken from the file
  // cannot wrap around. Strings and numbers each count as one value.
  if (!ok_ || n > remaining()) return ok_ = false;
  at_ += n;
  return true;
}

}  // namespace vx::e3d::xfile
