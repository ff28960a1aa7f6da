// Our reader of the .x file format's object model: the 16-byte header,
// text and binary token streams, the compressed forms (deflate blocks with
// a carried dictionary), template declarations, and data objects with a
// name, a type GUID, their values in file order and ordered children
// (nested objects or references by name or GUID).
//
// Values are kept as one flat list per object, separators dropped, which
// is how both the text and the binary forms lay out data in template
// order; a Cursor then reads them as the template declares, with every
// read bounded by the values present.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::e3d::xfile {

struct Guid {
  uint32_t d1 = 0;
  uint16_t d2 = 0, d3 = 0;
  uint8_t d4[8] = {};
  bool operator==(const Guid& o) const;
  bool operator!=(const Guid& o) const { return !(*this == o); }
  bool null() const { return *this == Guid(); }
  // From "3D82AB44-62DA-11CF-AB39-0020AF71E433"; false when malformed.
  static bool parse(std::string_view text, Guid& out);
};

// The GUIDs of the templates the model reader knows.
namespace guids {
extern const Guid kMesh, kFrame, kFrameTransformMatrix, kMeshMaterialList, kMeshTextureCoords,
    kMeshNormals, kMeshVertexColors, kMaterial, kTextureFilename, kAnimationSet, kAnimation,
    kAnimationKey;
}

struct Value {
  double num = 0;
  int32_t str = -1;  // index into the object's strings, or -1 for a number
};

struct Object;

struct Child {
  std::unique_ptr<Object> object;  // a nested data object, or
  std::string refName;             // a reference by name
  Guid refGuid;                    // and/or by instance GUID
  bool isReference() const { return !object; }
};

struct Object {
  std::string type;  // the template's name as written
  Guid typeGuid;     // null for a template nobody declared
  std::string name;
  Guid guid;  // the instance GUID, when written
  std::vector<Value> values;
  std::vector<std::string> strings;
  std::vector<Child> children;
};

class File {
 public:
  // False (with a reason) when the bytes are not a readable .x file.
  bool parse(std::span<const uint8_t> bytes);
  const std::string& error() const { return error_; }

  const std::vector<std::unique_ptr<Object>>& objects() const { return top_; }
  // The first data object of that name (at any depth), or null.
  const Object* resolve(const Child& ref) const;
  // The format word of the header ("txt ", "bin ", "tzip", "bzip") and
  // the body after decompression.
  const std::string& format() const { return format_; }
  const std::vector<uint8_t>& body() const { return body_; }

 private:
  friend class Parser;
  std::vector<std::unique_ptr<Object>> top_;
  std::map<std::string, const Object*> byName_;
  std::vector<std::pair<Guid, const Object*>> byGuid_;
  std::string format_, error_;
  std::vector<uint8_t> body_;
};

// Reads an object's values in template order.  A read past the values
// present fails and leaves `ok()` false: a template overrun means the
// object contributes nothing.
class Cursor {
 public:
  explicit Cursor(const Object& o) : o_(o) {}
  bool u32(uint32_t& v);
  bool i32(int32_t& v);
  bool f32(float& v);
  bool str(std::string& s);
  bool skip(size_t n);
  size_t remaining() const { return o_.values.size() - at_; }
  bool ok() const { return ok_; }

 private:
  const Object& o_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Inflates the body of a compressed .x file (after its 16-byte header).
// Null when done; otherwise why not: the blocks are damaged or exceed the
// declared size, or the declared size is beyond what a body of this size
// may inflate to.
const char* inflateBody(std::span<const uint8_t> in, std::vector<uint8_t>& out);

}  // namespace vx::e3d::xfile
