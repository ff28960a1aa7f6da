// The device's lighting model computed per vertex: what the OpenGL device
// draws with when its fixed-function lights cannot give the picture.
#include "e3d_gl_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vexil/graphics_device.h"

namespace vx::e3d {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit(Vec3 a) {
  const float l = std::sqrt(dot(a, a));
  return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : a;
}
// p · m, rows 1..3 (and row 4 for a point).
Vec3 times(const DeviceMatrix& m, Vec3 p, float w) {
  return {p.x * m.at(1, 1) + p.y * m.at(2, 1) + p.z * m.at(3, 1) + w * m.at(4, 1),
          p.x * m.at(1, 2) + p.y * m.at(2, 2) + p.z * m.at(3, 2) + w * m.at(4, 2),
          p.x * m.at(1, 3) + p.y * m.at(2, 3) + p.z * m.at(3, 3) + w * m.at(4, 3)};
}

struct EyeLight {
  uint32_t type;
  Vec3 position, toLight, axis;  // eye space; toLight for directional lights
  Color4 ambient, diffuse, specular;
  float k0, k1, k2;
  float cosInner, cosOuter, falloff;
};

}  // namespace

// The lighting the fixed-function pipeline does, in eye space, with the
// spot light of the device's model: full strength inside the inner cone
// (theta), none outside the outer cone (phi), and between them
// ((rho - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))^falloff, rho being the
// cosine between the light's axis and the way from the light to the
// vertex.  Colours go into `lit`: RGBA of the lit colour for each vertex,
// then RGB of its specular part.
void lightVertices(const VertexLighting& in, const uint8_t* base, int32_t count,
                   std::vector<float>& lit) {
  const DeviceMatrix& view = in.view;
  const DeviceMatrix wv = in.world * view;
  // Normals go through the inverse transpose of the 3x3 part: its
  // cofactors over the determinant.
  float n[3][3];
  {
    auto a = [&](int r, int c) { return wv.at(r + 1, c + 1); };
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        n[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
      }
    const float det = a(0, 0) * n[0][0] + a(0, 1) * n[0][1] + a(0, 2) * n[0][2];
    if (det != 0)
      for (auto& row : n)
        for (float& v : row) v /= det;
  }
  EyeLight lights[8];
  int used = 0;
  for (uint32_t s = 0; s < 8; ++s) {
    if (!in.lightSet[s] || !in.lightOn[s]) continue;
    const DeviceLight& l = in.lights[s];
    EyeLight& e = lights[used++];
    e.type = l.type;
    e.ambient = l.ambient, e.diffuse = l.diffuse, e.specular = l.specular;
    const Vec3 dir{l.direction.x, l.direction.y, l.direction.z};
    e.toLight = unit(times(view, Vec3{-dir.x, -dir.y, -dir.z}, 0));
    e.axis = unit(times(view, dir, 0));
    e.position = times(view, Vec3{l.position.x, l.position.y, l.position.z}, 1);
    e.k0 = l.attenuation0, e.k1 = l.attenuation1, e.k2 = l.attenuation2;
    const float phi = std::clamp(l.phi, 0.f, kPi), theta = std::clamp(l.theta, 0.f, phi);
    e.cosInner = std::cos(theta * 0.5f);
    e.cosOuter = std::cos(phi * 0.5f);
    e.falloff = l.falloff;
  }
  const DeviceMaterial& m = in.material;
  const VertexColour tracked = in.vertexColour;
  const bool spec = in.specular;
  const float power = std::clamp(m.power, 0.f, 128.f);
  const uint32_t amb = in.sceneAmbient;
  const float sceneAmbient[3] = {float((amb >> 16) & 0xFF) / 255.f,
                                 float((amb >> 8) & 0xFF) / 255.f, float(amb & 0xFF) / 255.f};
  lit.resize(size_t(count) * 7);
  float* primary = lit.data();
  float* secondary = lit.data() + size_t(count) * 4;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* v = base + size_t(i) * MeshBuffer::kVertexBytes;
    float f[6];
    uint32_t argb;
    std::memcpy(f, v, 24);
    std::memcpy(&argb, v + 24, 4);
    const Color4 vc{float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f,
                    float(argb & 0xFF) / 255.f, float(argb >> 24) / 255.f};
    const Color4 diffuse = tracked == VertexColour::AmbientAndDiffuse ? vc : m.diffuse;
    const Color4 ambient = tracked == VertexColour::AmbientAndDiffuse ? vc : m.ambient;
    const Color4 emissive = tracked == VertexColour::Emissive ? vc : m.emissive;
    const Vec3 p = times(wv, Vec3{f[0], f[1], f[2]}, 1);
    const Vec3 normal = unit({f[3] * n[0][0] + f[4] * n[1][0] + f[5] * n[2][0],
                              f[3] * n[0][1] + f[4] * n[1][1] + f[5] * n[2][1],
                              f[3] * n[0][2] + f[4] * n[1][2] + f[5] * n[2][2]});
    const Vec3 toEye = unit(Vec3{-p.x, -p.y, -p.z});
    float c[3] = {emissive.r + sceneAmbient[0] * ambient.r,
                  emissive.g + sceneAmbient[1] * ambient.g,
                  emissive.b + sceneAmbient[2] * ambient.b};
    float sp[3] = {0, 0, 0};
    for (int k = 0; k < used; ++k) {
      const EyeLight& l = lights[k];
      Vec3 toLight = l.toLight;
      float strength = 1;
      if (l.type != kLightDirectional) {
        const Vec3 d = l.position - p;
        const float dist = std::sqrt(dot(d, d));
        toLight = unit(d);
        const float att = l.k0 + l.k1 * dist + l.k2 * dist * dist;
        strength = att > 0 ? 1 / att : 0;
        if (l.type == kLightSpot) {
          const float rho = -dot(toLight, l.axis);
          if (rho <= l.cosOuter)
            strength = 0;
          else if (rho < l.cosInner)
            strength *=
                std::pow((rho - l.cosOuter) / (l.cosInner - l.cosOuter), l.falloff);
        }
      }
      if (strength <= 0) continue;
      const float nl = dot(normal, toLight);
      const float d = std::max(nl, 0.f) * strength;
      c[0] += strength * l.ambient.r * ambient.r + d * l.diffuse.r * diffuse.r;
      c[1] += strength * l.ambient.g * ambient.g + d * l.diffuse.g * diffuse.g;
      c[2] += strength * l.ambient.b * ambient.b + d * l.diffuse.b * diffuse.b;
      if (spec && nl > 0) {
        const float nh = std::max(dot(normal, unit(toLight + toEye)), 0.f);
        const float s = (power > 0 ? std::pow(nh, power) : 1) * strength;
        sp[0] += s * l.specular.r * m.specular.r;
        sp[1] += s * l.specular.g * m.specular.g;
        sp[2] += s * l.specular.b * m.specular.b;
      }
    }
    for (int k = 0; k < 3; ++k) {
      primary[i * 4 + k] = std::clamp(c[k], 0.f, 1.f);
      secondary[i * 3 + k] = std::clamp(sp[k], 0.f, 1.f);
    }
    primary[i * 4 + 3] = std::clamp(diffuse.a, 0.f, 1.f);
  }
}

}  // namespace vx::e3d
