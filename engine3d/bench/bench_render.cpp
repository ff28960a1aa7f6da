// Frames per second of RenderWorld (640 × 480, one camera clearing, N lit,
// textured, fogged cubes, the picture read back into the back canvas)
// against a plain OpenGL program in the same kind of context and frame
// size drawing the same triangles: one buffer object per cube, one
// glLoadMatrixf per cube, the same light, texture and fog, then a
// glReadPixels of the frame.  The ratio of the two rates is the figure of
// interest (engine / plain).
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../platform/gl_context.h"
#include "e3d_camera.h"
#include "e3d_kinds.h"
#include "e3d_model.h"
#include "e3d_scene.h"
#include "e3d_world.h"
#include "vexil/core.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/modules.h"
#include "vexil/testing/graphics_bench_main.h"

using namespace vx;
using namespace vx::e3d;

namespace {

// Command addresses by signature. main fills the map through graphics_link before the benchmarks
// run.
std::map<std::string, void*> g_commands;
constexpr int kW = 640, kH = 480;

// A signature that was not registered makes at() throw. The cast checks nothing, so F must match
// the command's real parameters.
template <class F>
F command(const char* sig) {
  return reinterpret_cast<F>(g_commands.at(sig));
}

// The 24 vertices and 12 triangles of a cube, clockwise seen from outside.
struct CubeData {
  // Six faces of four vertices, 44 bytes each. Corners are not shared between faces because each
  // face needs its own normal and texture coordinates. The pointer calls in BM_PlainGL rely on
  // this stride.
  std::vector<uint8_t> vertices = std::vector<uint8_t>(24 * 44);
  uint16_t indices[36];
  CubeData() {
    // Each row is a face's normal, then the directions its corners take as right and up. Corner 0
    // of the first face is n - u + v = (-1, 1, -1), so the cube spans -1 to 1 on each axis.
    const Vector faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; ++f) {
      const Vector &n = faces[f][0], &u = faces[f][1], &v = faces[f][2];
      for (int c = 0; c < 4; ++c)
        writeVertex(vertices.data() + (f * 4 + c) * 44, n + u * corner[c][0] + v * corner[c][1],
                    n, 0xFFFFFFFFu, uv[c][0], uv[c][1]);
      const uint16_t b = uint16_t(f * 4);
      // Two triangles sharing the diagonal from corner 0 to corner 2; the second face, for
      // instance, gets 4, 5, 6, 4, 6, 7.
      const uint16_t t[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2),
                             uint16_t(b + 3)};
      std::memcpy(indices + f * 6, t, sizeof t);
    }
  }
};

// Each cube owns a mesh of its own although the contents are equal, to match the separate buffers
// per cube in the plain program.
class Cube final : public Model {
 public:
  explicit Cube(const CubeData& d) {
    mesh_ = graphicsDevice()->createMesh(24, 12, 0);
    // A raw copy of 1,056 bytes, which requires the mesh to use the same 44-byte vertex layout
    // that CubeData was written in.
    std::memcpy(mesh_->vertices(), d.vertices.data(), d.vertices.size());
    std::memcpy(mesh_->indices(), d.indices, sizeof d.indices);
  }
  ~Cube() override { graphicsDevice()->freeMesh(mesh_); }
  void render(const RenderView&) override { enqueue(mesh_, 0, 24, 0, 12); }

 private:
  MeshBuffer* mesh_;
};

// Places and turns of the N cubes, the same in both programs.
std::vector<Transform> placements(int n) {
  // The fixed seed gives both programs the same scene for the same n.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1, 1), a(-3, 3);
  std::vector<Transform> out;
  for (int k = 0; k < n; ++k) {
    // Maps -1..1 onto depths 12 to 52, between the fog's start at 10 and its end at 60.
    const float z = 12 + 40 * (u(gen) + 1) / 2;
    // The view reaches z to each side and 0.75 z up and down, so these factors keep each centre in
    // the picture: at z = 20, |x| stays within 16 of 20 and |y| within 12 of 15.
    const float x = u(gen) * z * 0.8f, y = u(gen) * z * 0.6f;
    // Drawn into named values because the order in which function arguments are evaluated is
    // unspecified, and the sequence of random numbers must not depend on it.
    const float pitch = a(gen), yaw = a(gen), roll = a(gen);
    out.emplace_back(rotationMatrix(pitch, yaw, roll), Vector(x, y, z));
  }
  return out;
}

std::vector<uint32_t> checkerPixels() {
  std::vector<uint32_t> px(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0xFF2080E0u;
  return px;
}

// Times World::render alone; the scene is built before the loop and taken down after it. Fog
// range, light angles, texture and placements must stay equal to those in BM_PlainGL, or the ratio
// of the two rates loses its meaning.
void BM_EngineFrame(benchmark::State& state) {
  const int n = int(state.range(0));
  setSceneFactory(&makeScene);
  command<void (*)(int32_t, int32_t, int32_t, int32_t)>("Graphics3D%width%height%depth=0%mode=0")(
      kW, kH, 0, 2);
  if (!Scene::current()) {
    state.SkipWithError("no 3D scene");
    return;
  }
  {
    CubeData data;
    Texture tex(64, 64, texflags::kColor, 1);
    const std::vector<uint32_t> px = checkerPixels();
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) tex.getCanvas(0)->writePixelFast(x, y, px[y * 64 + x]);
    World world;
    std::vector<std::unique_ptr<Entity>> owned;
    auto* cam = new Camera;
    cam->setViewport(0, 0, kW, kH);
    cam->setFogMode(1);
    cam->setFogRange(10, 60);
    // owned holds the entities from here on; cam, and light and c below, are plain pointers for
    // setting them up.
    owned.emplace_back(cam);
    auto* light = new LightObject(1);
    light->setLocalRotation(rotationQuat(.5f, .3f, 0));
    owned.emplace_back(light);
    for (const Transform& t : placements(n)) {
      auto* c = new Cube(data);
      c->setLocalTform(t);
      c->setTexture(tex, 0, 0);
      owned.emplace_back(c);
    }
    for (auto& e : owned) world.insert(e.get());
    for (auto _ : state) world.render(1);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Entities leave the world before they are deleted, so it is not left with pointers to dead
    // objects. Popping from the back then destroys the cubes first and the camera last.
    for (auto& e : owned) world.remove(e.get());
    while (!owned.empty()) owned.pop_back();
  }
  // Comes after the inner block has closed, so the cubes are gone by now; their destructor still
  // needs graphicsDevice() to free the mesh.
  command<void (*)()>("EndGraphics")();
}

struct PlainFns {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
  PFNGLGENBUFFERSPROC genBuffers;
  PFNGLBINDBUFFERPROC bindBuffer;
  PFNGLBUFFERDATAPROC bufferData;
  PFNGLDELETEBUFFERSPROC deleteBuffers;
};

// F is deduced from the member, and the cast accepts any type, so the name passed must be the
// function that member is declared for.
template <class F>
void load(const GLContext& c, F& f, const char* name) {
  f = reinterpret_cast<F>(c.getProcAddress(name));
}

void BM_PlainGL(benchmark::State& state) {
  const int n = int(state.range(0));
  std::string why;
  auto ctx = GLContext::create(&why);
  if (!ctx) {
    state.SkipWithError(why.c_str());
    return;
  }
  PlainFns f;
  load(*ctx, f.genFramebuffers, "glGenFramebuffers");
  load(*ctx, f.bindFramebuffer, "glBindFramebuffer");
  load(*ctx, f.framebufferTexture2D, "glFramebufferTexture2D");
  load(*ctx, f.genRenderbuffers, "glGenRenderbuffers");
  load(*ctx, f.bindRenderbuffer, "glBindRenderbuffer");
  load(*ctx, f.renderbufferStorage, "glRenderbufferStorage");
  load(*ctx, f.framebufferRenderbuffer, "glFramebufferRenderbuffer");
  load(*ctx, f.genBuffers, "glGenBuffers");
  load(*ctx, f.bindBuffer, "glBindBuffer");
  load(*ctx, f.bufferData, "glBufferData");
  load(*ctx, f.deleteBuffers, "glDeleteBuffers");
  GLuint colour, depth, fbo, tex;
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  f.genRenderbuffers(1, &depth);
  f.bindRenderbuffer(GL_RENDERBUFFER, depth);
  f.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kW, kH);
  f.genFramebuffers(1, &fbo);
  // Stays bound to the end, so both the drawing and glReadPixels use this 640 × 480 target.
  f.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  f.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  f.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  glViewport(0, 0, kW, kH);

  const std::vector<uint32_t> px = checkerPixels();
  glGenTextures(1, &tex);
  // Takes the place of the colour texture on the texture unit, so the frame's own target is not
  // sampled while it is being drawn to.
  glBindTexture(GL_TEXTURE_2D, tex);
  // The default minifying filter expects mipmaps. With level 0 alone the texture would be
  // incomplete and the cubes would be drawn untextured.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  glEnable(GL_TEXTURE_2D);

  CubeData data;
  const std::vector<Transform> places = placements(n);
  // Two buffers per cube: the vertices at 2k, the indices at 2k + 1.
  std::vector<GLuint> vbos(size_t(n) * 2);
  f.genBuffers(GLsizei(vbos.size()), vbos.data());
  for (int k = 0; k < n; ++k) {
    f.bindBuffer(GL_ARRAY_BUFFER, vbos[2 * k]);
    f.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size()), data.vertices.data(),
                 GL_STATIC_DRAW);
    f.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbos[2 * k + 1]);
    f.bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof data.indices, data.indices, GL_STATIC_DRAW);
  }
  // Perspective as the engine's camera gives it (depth onto −1..1).
  float proj[16] = {0};
  proj[0] = 1;
  proj[5] = float(kW) / kH;
  // With w = z from the next line, depth becomes (1.002 z - 2.002) / z: -1 at z = 1 and 1 at z =
  // 1000. The positive w term makes the view look along +z, where the cubes are placed.
  proj[10] = 1000.f / 999 * 2 - 1;
  proj[11] = 1;
  proj[14] = -2 * 1000.f / 999;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(proj);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  // The cubes are wound clockwise, while GL's default front is counter-clockwise; without this,
  // culling would drop the outside faces.
  glFrontFace(GL_CW);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 10);
  glFogf(GL_FOG_END, 60);
  // GL transforms a light position by the modelview matrix current at the call, so the identity
  // has to be loaded before glLightfv.
  glLoadIdentity();
  const Vector dir = rotationMatrix(.5f, .3f, 0).k;
  // A fourth component of 0 makes the light directional. GL wants the vector towards the light,
  // hence the negated direction.
  const float lp[4] = {-dir.x, -dir.y, -dir.z, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, lp);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  std::vector<uint32_t> frame(size_t(kW) * kH);
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int k = 0; k < n; ++k) {
      glLoadMatrixf(DeviceMatrix::fromTransform(places[k]).m);
      f.bindBuffer(GL_ARRAY_BUFFER, vbos[2 * k]);
      f.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbos[2 * k + 1]);
      // The last argument is an offset into the buffer bound to GL_ARRAY_BUFFER at the time of the
      // call, so the pointers have to be set again after each bind.
      glVertexPointer(3, GL_FLOAT, 44, reinterpret_cast<void*>(0));
      glNormalPointer(GL_FLOAT, 44, reinterpret_cast<void*>(12));
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 44, reinterpret_cast<void*>(24));
      glTexCoordPointer(2, GL_FLOAT, 44, reinterpret_cast<void*>(28));
      glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    // Returns only when the frame's pixels have arrived, so the drawing is inside the timed
    // iteration, as the read-back is in the engine's frame.
    glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  f.bindBuffer(GL_ARRAY_BUFFER, 0);
  f.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  f.deleteBuffers(GLsizei(vbos.size()), vbos.data());
}

}  // namespace

// llvmpipe draws on worker threads: wall-clock rates.
BENCHMARK(BM_EngineFrame)->Arg(50)->Arg(500)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
// Keep the counts equal to those of BM_EngineFrame, so that each row has its partner for the
// ratio.
BENCHMARK(BM_PlainGL)->Arg(50)->Arg(500)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The benchmarks run inside a program run with the graphics module started.
int main(int argc, char** argv) {
  // Set before graphics starts so that Mesa sees it when it loads a driver. The final 0 keeps a
  // value already in the environment.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  graphics_link([](const char* sig, void* addr) { g_commands[sig] = addr; });
  return benchmain::runInGraphicsRun(argc, argv);
}
