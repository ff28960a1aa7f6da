// The device's value types and the recording back end.
#include "e3d_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vexil/canvas.h"

namespace vx::e3d {

DeviceMatrix DeviceMatrix::operator*(const DeviceMatrix& b) const {
  DeviceMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      // Row i of this against column j of b. The sum goes into r, so a = a * b works.
      for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}

bool DeviceMatrix::operator==(const DeviceMatrix& o) const {
  // Compares bits: 0 and -0 differ, and a NaN equals the same NaN pattern.
  return std::memcmp(m, o.m, sizeof m) == 0;
}

DeviceMatrix DeviceMatrix::fromTransform(const Transform& t) {
  DeviceMatrix r;
  for (int row = 0; row < 3; ++row) {
    const Vector& v = t.m.row(row);
    r.m[row * 4 + 0] = v.x;
    r.m[row * 4 + 1] = v.y;
    r.m[row * 4 + 2] = v.z;
  }
  r.m[12] = t.p.x;
  r.m[13] = t.p.y;
  r.m[14] = t.p.z;
  // With the rest of the fourth column left 0, a point (x, y, z, 1) keeps its w of 1 and picks up
  // row 4 as its translation.
  r.m[15] = 1;
  return r;
}

void RecordingDevice::add(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  // A line over 255 characters is cut but still terminated.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  log_.emplace_back(buf);
}

void RecordingDevice::setRenderState(uint32_t state, uint32_t value) {
  add("rs %u %u", state, value);
}

void RecordingDevice::setStageState(uint32_t stage, uint32_t type, uint32_t value) {
  add("tss %u %u %u", stage, type, value);
}

void RecordingDevice::setTexture(uint32_t stage, Canvas* canvas) {
  add("tex %u %d", stage, canvas ? canvas->id() : 0);
}

void RecordingDevice::setTransform(uint32_t kind, const DeviceMatrix& m) {
  // The log line names only the kind; the matrix goes here, one entry per xf line. Clearing log()
  // does not clear transforms_, so the two then no longer pair up by index.
  transforms_.push_back(m);
  add("xf %u", kind);
}

void RecordingDevice::setViewport(const DeviceViewport& v) {
  add("vp %d %d %d %d", v.x, v.y, v.width, v.height);
}

void RecordingDevice::setMaterial(const DeviceMaterial& m) {
  // Of the specular colour only red is logged, and ambient and emissive not at all, so a test
  // cannot see those change.
  add("mat %g %g %g %g spec %g power %g", m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a,
      m.specular.r, m.power);
}

void RecordingDevice::setLight(uint32_t slot, const DeviceLight& light) {
  lights_.push_back(light);
  add("light %u %u", slot, light.type);
}

void RecordingDevice::lightEnable(uint32_t slot, bool on) { add("lighton %u %d", slot, on); }

void RecordingDevice::clear(uint32_t flags, uint32_t argb, float z) {
  add("clear %u %08x %g", flags, argb, z);
}

void RecordingDevice::drawIndexed(MeshBuffer&, int32_t firstVertex, int32_t vertexCount,
                                  int32_t firstTriangle, int32_t triangleCount) {
  add("draw %d %d %d %d", firstVertex, vertexCount, firstTriangle, triangleCount);
}

bool RecordingDevice::getCaps(DeviceCaps& caps) {
  // Logged whether or not the request succeeds; on failure the caller's caps stay untouched.
  log_.push_back("caps");
  if (capsOk_) caps = caps_;
  return capsOk_;
}

void RecordingDevice::loadTarget(Canvas&, const Rect& r) {
  add("load %d %d %d %d", r.left, r.top, r.right, r.bottom);
}

void RecordingDevice::storeTarget(Canvas&, const Rect& r) {
  add("store %d %d %d %d", r.left, r.top, r.right, r.bottom);
}

// Matches plain leading text: "light" also returns the "lighton" lines, "light " with a space does
// not. An empty prefix returns the whole log.
std::vector<std::string> RecordingDevice::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : log_)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

}  // namespace vx::e3d
