// The OpenGL back end of the 3D device: fixed-function state over a
// compatibility context, rendering into one frame buffer object the size of
// the back canvas (colour texture plus 24-bit depth), or, while
// anti-aliasing is on, into a multisampled one that is resolved into it
// before the picture is read back.  Render states are applied as they
// come; texture stages, lights and the texture matrices are resolved at the
// next draw, because a disabled stage switches off every stage above it and
// lights are positioned with the view matrix alone.  OpenGL's spot light
// has no inner cone: draws lit by a spot light are lit per vertex here, in
// the device's own terms (e3d_gl_lighting.cpp), and reach OpenGL with
// lighting off.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include "../platform/gl_context.h"
#include "e3d_device.h"
#include "e3d_gl_lighting.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/runtime.h"
#include "vexil/surface.h"

namespace vx::e3d {
namespace {

// 12 bytes of position, 12 of normal, 4 of colour and twice 8 of texture coordinates make 44.
// drawIndexed writes the stride and the offsets 12, 24, 28 and 36 as plain numbers, so a changed
// vertex layout has to stop the build here.
static_assert(MeshBuffer::kVertexBytes == 44, "device vertex: xyz, normal, colour, two uv sets");

// Entry points fetched from the context at run time by createGLDevice. The last two and
// provokingVertex and secondaryColorPointer may stay null, so their users test them first;
// copyFrame relies on makeMultisampled having tested blitFramebuffer. The others are present in
// any device that gets built.
struct GLFns {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLPROVOKINGVERTEXPROC provokingVertex = nullptr;
  PFNGLACTIVETEXTUREPROC activeTexture = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC clientActiveTexture = nullptr;
  PFNGLSECONDARYCOLORPOINTERPROC secondaryColorPointer = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbufferStorageMultisample = nullptr;

  // Tries `name`, then `alt` if one is given. The pointer is left null when neither is found,
  // which is how optional functions are recognised later.
  template <class F>
  bool load(const GLContext& c, F& f, const char* name, const char* alt = nullptr) {
    f = reinterpret_cast<F>(c.getProcAddress(name));
    if (!f && alt) f = reinterpret_cast<F>(c.getProcAddress(alt));
    return f != nullptr;
  }
};

// Maps the device's blend numbers 1 to 10 onto OpenGL's factors. Any other number, 0 included,
// counts as GL_ONE.
GLenum blendFactor(uint32_t v) {
  switch (v) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// B, G, R and (where present) A bytes: what GL_BGRA reads.  Without an
// alpha channel the fourth byte is ignored by the RGB8 texture it fills.
bool isBgra32(const PixelFormat& f) { return f.depth == 32 && f.stdRead; }

// What is known about the texture made from one canvas. `changes` is the canvas's change counter
// at the last upload; a different counter makes textureFor upload again.
struct TextureEntry {
  GLuint name = 0;
  uint32_t changes = 0;
  bool valid = false;  // uploaded
  bool mipmapped = false;
  // The wrap modes last given to the texture. 0 is no OpenGL wrap mode, so it stands for "not set
  // yet" and makes setupUnit set both.
  GLint wrapS = 0, wrapT = 0;
};

// Keeps a copy of the states it is given, because one OpenGL call often needs several of them at
// once and because lazily resolved parts are rebuilt from the copies. Canvases are borrowed, never
// owned; the context and all OpenGL objects named here belong to the device.
class GLDevice final : public Device3D {
 public:
  GLDevice(std::unique_ptr<GLContext> ctx, const GLFns& fns, int32_t w, int32_t h)
      : ctx_(std::move(ctx)), gl_(fns), width_(w), height_(h) {}
  ~GLDevice() override;

  bool init(std::string& why);

  void setRenderState(uint32_t state, uint32_t value) override;
  void setStageState(uint32_t stage, uint32_t type, uint32_t value) override;
  void setTexture(uint32_t stage, Canvas* canvas) override;
  void setTransform(uint32_t kind, const DeviceMatrix& m) override;
  void setViewport(const DeviceViewport& v) override;
  void setMaterial(const DeviceMaterial& m) override;
  void setLight(uint32_t slot, const DeviceLight& light) override;
  void lightEnable(uint32_t slot, bool on) override;
  void clear(uint32_t flags, uint32_t argb, float z) override;
  void drawIndexed(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount,
                   int32_t firstTriangle, int32_t triangleCount) override;
  void beginScene() override;
  void endScene() override;
  bool getCaps(DeviceCaps& caps) override;
  void loadTarget(Canvas& canvas, const Rect& r) override;
  void storeTarget(Canvas& canvas, const Rect& r) override;

 private:
  void applyMaterial();
  void applyColorMaterial();
  void applyModelView();
  void applyLights();
  void applyStages();
  GLenum colorMaterialMode() const;
  bool litBySpot() const;
  void drawLitBySpot(const uint8_t* base, int32_t count, const uint16_t* idx,
                     int32_t triangleCount);
  bool makeMultisampled();
  void setMultisampled(bool on);
  void copyFrame(GLuint from, GLuint to, GLbitfield what, int32_t x, int32_t y, int32_t w,
                 int32_t h);
  void setupUnit(uint32_t unit, bool on);
  GLuint textureFor(Canvas* canvas);
  bool upload(Canvas& canvas, TextureEntry& e);
  void sweepTextures();
  void checkErrors();

  std::unique_ptr<GLContext> ctx_;
  GLFns gl_;
  // The frame's size also turns rows around: the device counts y from the top, OpenGL from the
  // bottom, so a rectangle ending at `bottom` starts at height_ - bottom.
  int32_t width_, height_;
  GLuint fbo_ = 0, colour_ = 0, depth_ = 0;
  // The multisampled frame, made when anti-aliasing is first asked for.
  GLuint msFbo_ = 0, msColour_ = 0, msDepth_ = 0;
  // multisampled_ tells which of the two frames is being drawn into. noMultisampling_ remembers a
  // failed attempt, so it is neither repeated nor reported again.
  bool multisampled_ = false, noMultisampling_ = false;
  uint32_t units_ = 1;

  uint32_t rs_[rs::kCount] = {0};
  uint32_t tss_[tss::kStages][tss::kTypes] = {{0}};
  Canvas* textures_[tss::kStages] = {nullptr};
  // The ids of the canvases in textures_, taken when they were set. They tell a canvas apart from
  // a later one allocated at the same address.
  int32_t textureIds_[tss::kStages] = {0};
  DeviceMatrix world_ = DeviceMatrix::identity(), view_ = DeviceMatrix::identity();
  DeviceMatrix texMatrix_[tss::kStages];
  DeviceMaterial material_;
  DeviceLight lights_[8];
  // Slots that setLight has filled. An enabled slot without a description is passed over by
  // applyLights and litBySpot.
  bool lightSet_[8] = {false};
  bool lightOn_[8] = {false};
  std::vector<float> lit_;  // per-vertex colours of a draw lit here (lightVertices)
  // Both start true, so the first draw sets up lights and stages even if nobody has touched them.
  bool stagesDirty_ = true, lightsDirty_ = true;
  // Textures by canvas id and not by pointer, since an address can come back for another canvas.
  std::map<int32_t, TextureEntry> cache_;
  // Pixel buffer shared by upload, loadTarget and storeTarget. Its contents mean nothing once the
  // call that filled it returns.
  std::vector<uint32_t> scratch_;
  bool errorLogged_ = false;
};

// Deletions act on whichever context is current, so this one is made current first; ctx_ itself
// goes after the body has run. The tests for 0 cover a device whose init failed or that never made
// a multisampled frame.
GLDevice::~GLDevice() {
  ctx_->makeCurrent();
  for (auto& [id, e] : cache_) glDeleteTextures(1, &e.name);
  if (fbo_) gl_.deleteFramebuffers(1, &fbo_);
  if (msFbo_) gl_.deleteFramebuffers(1, &msFbo_);
  if (msColour_) gl_.deleteRenderbuffers(1, &msColour_);
  if (msDepth_) gl_.deleteRenderbuffers(1, &msDepth_);
  if (depth_) gl_.deleteRenderbuffers(1, &depth_);
  if (colour_) glDeleteTextures(1, &colour_);
}

// Builds the plain frame and brings OpenGL and the copies in rs_ and tss_ to the same starting
// point. On failure `why` holds the reason, and the destructor frees what was already made.
bool GLDevice::init(std::string& why) {
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  // The default minifying filter expects mipmaps, which this one-level texture does not have.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               nullptr);
  gl_.genRenderbuffers(1, &depth_);
  gl_.bindRenderbuffer(GL_RENDERBUFFER, depth_);
  gl_.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
  gl_.genFramebuffers(1, &fbo_);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  gl_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (gl_.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    why = "the off-screen frame is incomplete";
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  units_ = uint32_t(std::clamp(units, 1, 8));

  // The scissor test stays on for the device's whole life: glClear ignores the viewport but obeys
  // the scissor, so this is what keeps a clear inside the viewport. copyFrame lifts it for a
  // moment.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width_, height_);
  glViewport(0, 0, width_, height_);
  glFrontFace(GL_CW);
  // Equal depth passes, so a second pass over the same geometry is drawn and not rejected.
  glDepthFunc(GL_LEQUAL);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  // The specular part is added after texturing, so a dark texture does not dim a highlight.
  // drawLitBySpot imitates this for the draws it lights.
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogi(GL_FOG_COORDINATE_SOURCE, GL_FRAGMENT_DEPTH);
  glHint(GL_FOG_HINT, GL_NICEST);
  // Flat shading then takes a triangle's colour from its first vertex; OpenGL's own default is the
  // last.
  if (gl_.provokingVertex) gl_.provokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // These three arrays stay enabled from here on, and drawIndexed just points them at the
  // vertices. The texture coordinate arrays are switched per unit in setupUnit.
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The states the engine never sets keep their device defaults.
  rs_[rs::kLighting] = 1;
  // setRenderState is not used for these defaults, so wherever OpenGL's own default differs, the
  // copy in rs_ and the OpenGL state have to be set side by side.
  glEnable(GL_LIGHTING);
  rs_[rs::kZEnable] = 1;
  glEnable(GL_DEPTH_TEST);
  rs_[rs::kZWriteEnable] = 1;
  rs_[rs::kFillMode] = kFillSolid;
  rs_[rs::kShadeMode] = kShadeGouraud;
  rs_[rs::kCullMode] = kCullCCW;
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  rs_[rs::kSrcBlend] = blendf::kOne;
  rs_[rs::kDestBlend] = blendf::kZero;
  // In setRenderState's mapping 8 becomes GL_NEVER + 7, which is GL_ALWAYS, OpenGL's own default;
  // no call is needed.
  rs_[rs::kAlphaFunc] = 8;
  // Stage 0 starts by multiplying its texture with the vertex colour; the stages above start
  // disabled. With applyStages' rule, a higher stage has an effect only when all below it are on
  // too.
  for (uint32_t s = 0; s < tss::kStages; ++s) {
    tss_[s][tss::kColorOp] = s == 0 ? tss::kModulate : tss::kDisable;
    tss_[s][tss::kAlphaOp] = s == 0 ? tss::kSelectArg1 : tss::kDisable;
    tss_[s][tss::kColorArg1] = tss_[s][tss::kAlphaArg1] = tss::kArgTexture;
    tss_[s][tss::kColorArg2] = tss_[s][tss::kAlphaArg2] = tss::kArgCurrent;
    tss_[s][tss::kAddressU] = tss_[s][tss::kAddressV] = tss::kWrap;
    tss_[s][tss::kTexCoordIndex] = s;
    texMatrix_[s] = DeviceMatrix::identity();
  }
  material_ = DeviceMaterial{};
  applyMaterial();
  checkErrors();
  return true;
}

// Takes the first error and drains the rest, as OpenGL can hold several at once and a leftover
// would be blamed on later calls. One message per device is logged, so an error that recurs each
// frame does not flood the log.
void GLDevice::checkErrors() {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return;
  while (glGetError() != GL_NO_ERROR) {
  }
  if (errorLogged_) return;
  errorLogged_ = true;
  char buf[96];
  std::snprintf(buf, sizeof buf, "3D device: OpenGL error 0x%04x", unsigned(e));
  if (Runtime* r = currentRuntime()) r->debugLog(buf);
}

bool GLDevice::getCaps(DeviceCaps& caps) {
  caps.maxStages = units_;
  caps.wBuffer = false;
  caps.fogTable = caps.wFog = true;
  return true;
}

// The value is stored before the switch because several cases read it back from rs_, together with
// its partner state or through applyMaterial and applyColorMaterial. Numbers outside the table are
// ignored.
void GLDevice::setRenderState(uint32_t state, uint32_t v) {
  if (state >= rs::kCount) return;
  rs_[state] = v;
  switch (state) {
    case rs::kZEnable:
      v ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
      break;
    case rs::kZWriteEnable:
      glDepthMask(v ? GL_TRUE : GL_FALSE);
      break;
    case rs::kFillMode:
      glPolygonMode(GL_FRONT_AND_BACK, v == 1 ? GL_POINT : v == kFillWire ? GL_LINE : GL_FILL);
      break;
    case rs::kShadeMode:
      glShadeModel(v == kShadeFlat ? GL_FLAT : GL_SMOOTH);
      break;
    case rs::kAlphaTestEnable:
      v ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
      break;
    case rs::kAlphaFunc:
    case rs::kAlphaRef: {
      // The comparisons 1 to 8 follow the same order as OpenGL's eight constants: 5 gives GL_NEVER
      // + 4, which is GL_GREATER. The clamp keeps 0 and larger numbers inside that run. The
      // reference is one byte, so 128 becomes about 0.502.
      const uint32_t f = std::clamp<uint32_t>(rs_[rs::kAlphaFunc], 1, 8);
      glAlphaFunc(GL_NEVER + (f - 1), float(rs_[rs::kAlphaRef] & 0xFF) / 255.f);
      break;
    }
    case rs::kSrcBlend:
    case rs::kDestBlend:
      // OpenGL takes both factors in one call, so a change of either sends the stored other one
      // along.
      glBlendFunc(blendFactor(rs_[rs::kSrcBlend]), blendFactor(rs_[rs::kDestBlend]));
      break;
    case rs::kAlphaBlendEnable:
      v ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      break;
    case rs::kCullMode:
      if (v == kCullNone) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        // Front faces are the ones drawn clockwise on the picture.
        glCullFace(v == kCullCW ? GL_FRONT : GL_BACK);
      }
      break;
    case rs::kFogEnable:
      v ? glEnable(GL_FOG) : glDisable(GL_FOG);
      break;
    case rs::kFogColor: {
      // Colours are packed as 0xAARRGGBB, and fog has no use for the top byte: 0x00FF8000 gives
      // red 1, green about 0.502 and blue 0.
      const float c[4] = {float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f,
                          float(v & 0xFF) / 255.f, 1};
      glFogfv(GL_FOG_COLOR, c);
      break;
    }
    case rs::kFogStart:
    case rs::kFogEnd: {
      float f;
      // The 32-bit value carries the bits of a float: 0x3F800000 means 1.0. A cast would convert
      // the integer instead and yield a huge distance.
      std::memcpy(&f, &v, 4);
      glFogf(state == rs::kFogStart ? GL_FOG_START : GL_FOG_END, f);
      break;
    }
    case rs::kSpecularEnable:
      // OpenGL has no switch for highlights alone, so applyMaterial turns them off by giving the
      // material a black specular colour.
      applyMaterial();
      break;
    case rs::kLighting:
      v ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
      break;
    case rs::kAmbient: {
      const float c[4] = {float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f,
                          float(v & 0xFF) / 255.f, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
      break;
    }
    case rs::kNormalizeNormals:
      v ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
      break;
    case rs::kColorVertex:
    case rs::kDiffuseMaterialSource:
    case rs::kAmbientMaterialSource:
    case rs::kEmissiveMaterialSource:
      applyColorMaterial();
      break;
    case rs::kAntiAlias:
      setMultisampled(v != 0);
      break;
    default:
      // Dither (a 32-bit frame has nothing to dither) and the fog table
      // modes are kept only.
      break;
  }
}

// Answers which material colours follow the vertex colour, or 0 for none. OpenGL tracks one mode
// at a time, so the diffuse source is asked first and wins over the emissive one. Both the OpenGL
// path and drawLitBySpot take their answer from here.
GLenum GLDevice::colorMaterialMode() const {
  if (rs_[rs::kColorVertex]) {
    if (rs_[rs::kDiffuseMaterialSource] == 1) return GL_AMBIENT_AND_DIFFUSE;
    if (rs_[rs::kEmissiveMaterialSource] == 1) return GL_EMISSION;
  }
  return 0;
}

void GLDevice::applyColorMaterial() {
  const GLenum mode = colorMaterialMode();
  if (mode) {
    // The mode comes before the enable: enabling copies the current colour into the tracked
    // parameters at once, and under a previous mode that would hit the wrong ones.
    glColorMaterial(GL_FRONT_AND_BACK, mode);
    glEnable(GL_COLOR_MATERIAL);
  } else if (glIsEnabled(GL_COLOR_MATERIAL)) {
    // Colour tracking wrote vertex colours into the material.
    glDisable(GL_COLOR_MATERIAL);
    applyMaterial();
  }
}

// Sends material_ to OpenGL, leaving out the colours that follow the vertices at the moment. While
// GL_EMISSION is tracked, for example, diffuse, ambient and specular are set and emission is
// skipped. Called again whenever tracking ends or the specular switch changes.
void GLDevice::applyMaterial() {
  const DeviceMaterial& m = material_;
  const float d[4] = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
  const float a[4] = {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a};
  const bool spec = rs_[rs::kSpecularEnable] != 0;
  const float s[4] = {spec ? m.specular.r : 0, spec ? m.specular.g : 0, spec ? m.specular.b : 0,
                      m.specular.a};
  const float e[4] = {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
  const bool tracking = glIsEnabled(GL_COLOR_MATERIAL);
  GLint tracked = 0;
  if (tracking) glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &tracked);
  if (!tracking || tracked != GL_AMBIENT_AND_DIFFUSE) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, d);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, a);
  }
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s);
  if (!tracking || tracked != GL_EMISSION) glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, e);
  // OpenGL accepts exponents from 0 to 128 and answers others with an error, keeping the old
  // value.
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.f, 128.f));
}

void GLDevice::setMaterial(const DeviceMaterial& m) {
  material_ = m;
  applyMaterial();
}

// Only records the value; applyStages reads it at the next draw. Stages depend on those below
// them, so nothing can be settled while they are still being changed one by one.
void GLDevice::setStageState(uint32_t stage, uint32_t type, uint32_t value) {
  if (stage >= tss::kStages || type >= tss::kTypes) return;
  tss_[stage][type] = value;
  stagesDirty_ = true;
}

void GLDevice::setTexture(uint32_t stage, Canvas* canvas) {
  if (stage >= tss::kStages) return;
  textures_[stage] = canvas;
  // The id is read now, while the caller's canvas exists. By the next draw the pointer may be
  // stale, and setupUnit compares this id before using it.
  textureIds_[stage] = canvas ? canvas->id() : 0;
  stagesDirty_ = true;
}

// Device matrices act on row vectors, hence world before view. Their floats can be loaded
// untransposed: OpenGL reads them column by column, which gives the transposed matrix its column
// vectors need.
void GLDevice::applyModelView() {
  const DeviceMatrix wv = world_ * view_;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(wv.m);
}

void GLDevice::setTransform(uint32_t kind, const DeviceMatrix& m) {
  if (kind == xform::kWorld) {
    world_ = m;
    applyModelView();
  } else if (kind == xform::kView) {
    view_ = m;
    // OpenGL transforms a light's position by the matrix in force when it is set, so positions
    // given under the old view are out of date.
    lightsDirty_ = true;
    applyModelView();
  } else if (kind == xform::kProjection) {
    // Depth 0..1 of the device onto −1..1.
    DeviceMatrix zfix = DeviceMatrix::identity();
    // With row vectors z becomes 2z − w while w stays, so depths z/w of 0, 0.5 and 1 come out as
    // −1, 0 and 1. The fix is multiplied on the right in order to act after the projection.
    zfix.at(3, 3) = 2;
    zfix.at(4, 3) = -1;
    const DeviceMatrix p = m * zfix;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.m);
    glMatrixMode(GL_MODELVIEW);
  } else if (kind >= xform::kTexture0 && kind < xform::kTexture0 + tss::kStages) {
    texMatrix_[kind - xform::kTexture0] = m;
    stagesDirty_ = true;
  }
}

void GLDevice::setViewport(const DeviceViewport& v) {
  // In a frame 480 high, a viewport at y 10 with height 100 starts at 480 − 10 − 100 = 370 from
  // the bottom.
  glViewport(v.x, height_ - v.y - v.height, v.width, v.height);
  const int32_t l = std::max(0, v.x), t = std::max(0, v.y);
  const int32_t r = std::min(width_, v.x + v.width), b = std::min(height_, v.y + v.height);
  // The scissor is the part of the viewport inside the frame. If nothing is left, r - l or b - t
  // may be negative, which glScissor refuses, keeping the old rectangle; an empty one is set
  // instead so that nothing is touched.
  if (r <= l || b <= t)
    glScissor(0, 0, 0, 0);
  else
    glScissor(l, height_ - b, r - l, b - t);
  glDepthRange(v.minZ, v.maxZ);
}

void GLDevice::setLight(uint32_t slot, const DeviceLight& light) {
  if (slot >= 8) return;
  lights_[slot] = light;
  lightSet_[slot] = true;
  lightsDirty_ = true;
}

// Switches the light at once. lightsDirty_ is left alone because the slot's description does not
// change with it.
void GLDevice::lightEnable(uint32_t slot, bool on) {
  if (slot >= 8) return;
  lightOn_[slot] = on;
  on ? glEnable(GL_LIGHT0 + slot) : glDisable(GL_LIGHT0 + slot);
}

// Sends the filled slots to OpenGL with the view matrix alone loaded, because positions and
// directions are given in world space and must not pick up the object's own matrix. The world and
// view product is put back at the end; without that the next mesh would be drawn untransformed by
// its world matrix.
void GLDevice::applyLights() {
  lightsDirty_ = false;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(view_.m);
  for (uint32_t s = 0; s < 8; ++s) {
    if (!lightSet_[s]) continue;
    const DeviceLight& l = lights_[s];
    const GLenum n = GL_LIGHT0 + s;
    const float d[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
    const float sp[4] = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
    const float a[4] = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
    glLightfv(n, GL_DIFFUSE, d);
    glLightfv(n, GL_SPECULAR, sp);
    glLightfv(n, GL_AMBIENT, a);
    if (l.type == kLightDirectional) {
      // OpenGL wants the direction towards the light, and w = 0 marks it as infinitely far away. A
      // light shining straight down, (0, −1, 0), is passed as (0, 1, 0, 0).
      const float p[4] = {-l.direction.x, -l.direction.y, -l.direction.z, 0};
      glLightfv(n, GL_POSITION, p);
      // The slot may have held a positional light before, so its attenuation and cutoff are put
      // back to neutral values.
      glLightf(n, GL_CONSTANT_ATTENUATION, 1);
      glLightf(n, GL_LINEAR_ATTENUATION, 0);
      glLightf(n, GL_QUADRATIC_ATTENUATION, 0);
      glLightf(n, GL_SPOT_CUTOFF, 180);
    } else {
      const float p[4] = {l.position.x, l.position.y, l.position.z, 1};
      glLightfv(n, GL_POSITION, p);
      glLightf(n, GL_CONSTANT_ATTENUATION, l.attenuation0);
      glLightf(n, GL_LINEAR_ATTENUATION, l.attenuation1);
      glLightf(n, GL_QUADRATIC_ATTENUATION, l.attenuation2);
      // Draws under a spot light are lit by lightVertices, never by OpenGL.
      glLightf(n, GL_SPOT_CUTOFF, 180);
    }
  }
  applyModelView();
}

// Clears what `flags` asks for, within the scissor rectangle that setViewport left. Without a
// known flag it does nothing.
void GLDevice::clear(uint32_t flags, uint32_t argb, float z) {
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    bits |= GL_COLOR_BUFFER_BIT;
    glClearColor(float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f,
                 float(argb & 0xFF) / 255.f, float(argb >> 24) / 255.f);
  }
  if (flags & kClearZ) {
    bits |= GL_DEPTH_BUFFER_BIT;
    glClearDepth(z);
    // glClear obeys the depth mask: with depth writes switched off the depth would stay as it was.
    // The mask is restored from rs_ after the clear.
    glDepthMask(GL_TRUE);
  }
  if (!bits) return;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClear(bits);
  glDepthMask(rs_[rs::kZWriteEnable] ? GL_TRUE : GL_FALSE);
}

// Brings one texture unit in line with its stage: texture, wrap modes, combiner, coordinate source
// and texture matrix. A stage that is off or has no usable texture gets its unit disabled, and the
// colour from below passes through unchanged. Unit `u` is left active; applyStages goes back to
// unit 0.
void GLDevice::setupUnit(uint32_t u, bool on) {
  gl_.activeTexture(GL_TEXTURE0 + u);
  gl_.clientActiveTexture(GL_TEXTURE0 + u);
  // A stage may still name a canvas freed since it was set: only a live
  // canvas of the display with the same id is read.
  GLuint tex = 0;
  // The order of the tests matters: the pointer is first looked up as a mere address among the
  // live canvases, and id() is called only on one that was found.
  if (on && textures_[u] && graphicsDevice() && graphicsDevice()->canvases().count(textures_[u]) &&
      textures_[u]->id() == textureIds_[u])
    tex = textureFor(textures_[u]);
  if (!tex) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    return;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  // textureFor has just made or found this entry, so the lookup adds nothing.
  TextureEntry& e = cache_[textureIds_[u]];
  const GLint ws = tss_[u][tss::kAddressU] == tss::kClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  const GLint wt = tss_[u][tss::kAddressV] == tss::kClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  if (e.wrapS != ws) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, e.wrapS = ws);
  if (e.wrapT != wt) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, e.wrapT = wt);

  // Combiner.
  auto source = [&](uint32_t arg) -> GLint {
    // The low four bits choose the source. Anything other than texture or diffuse means the result
    // so far, which on unit 0 is the vertex colour because no stage precedes it.
    switch (arg & 0xF) {
      case tss::kArgTexture: return GL_TEXTURE;
      case tss::kArgDiffuse: return GL_PRIMARY_COLOR;
      default: return u == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
    }
  };
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  // Colour and alpha are combined independently: the first round sets the RGB half of the
  // combiner, the second the alpha half.
  for (int alpha = 0; alpha < 2; ++alpha) {
    const uint32_t op = tss_[u][alpha ? tss::kAlphaOp : tss::kColorOp];
    const uint32_t a1 = tss_[u][alpha ? tss::kAlphaArg1 : tss::kColorArg1];
    const uint32_t a2 = tss_[u][alpha ? tss::kAlphaArg2 : tss::kColorArg2];
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum s0 = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
    const GLenum s1 = alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB;
    const GLenum s2 = alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB;
    const GLenum o0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
    const GLenum o1 = alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB;
    const GLenum o2 = alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB;
    const GLint operand = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    glTexEnvi(GL_TEXTURE_ENV, o0, operand);
    glTexEnvi(GL_TEXTURE_ENV, o1, operand);
    switch (op) {
      case tss::kSelectArg1:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, s0, source(a1));
        break;
      case tss::kSelectArg2:
        // GL_REPLACE looks at source 0 alone, so the second argument is put there.
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, s0, source(a2));
        break;
      case tss::kAdd:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_ADD);
        glTexEnvi(GL_TEXTURE_ENV, s0, source(a1));
        glTexEnvi(GL_TEXTURE_ENV, s1, source(a2));
        break;
      case tss::kBlendTextureAlpha:
        // Interpolation computes s0 · s2 + s1 · (1 − s2). With a texture alpha of 0.25 the result
        // is a quarter of the first argument and three quarters of the second.
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, s0, source(a1));
        glTexEnvi(GL_TEXTURE_ENV, s1, source(a2));
        glTexEnvi(GL_TEXTURE_ENV, s2, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, o2, GL_SRC_ALPHA);
        break;
      // kModulate and any operation without a case of its own multiply the two arguments.
      default:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, s0, source(a1));
        glTexEnvi(GL_TEXTURE_ENV, s1, source(a2));
        break;
    }
  }

  // Coordinates: a vertex set, or the camera-space normal.
  const uint32_t index = tss_[u][tss::kTexCoordIndex];
  const bool normal = (index & tss::kCameraSpaceNormal) != 0;
  if (normal) {
    // The normal in camera space becomes the texture coordinate, so the look-up follows the
    // camera, as environment maps need. The vertex array is turned off because generated values
    // take its place.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glMatrixMode(GL_TEXTURE);
  if (tss_[u][tss::kTextureTransformFlags] == 2) {
    const DeviceMatrix& d = texMatrix_[u];
    if (normal) {
      // Three coordinates (and w = 1) in: the matrix applies as it is stored.
      glLoadMatrixf(d.m);
    } else {
      // (u, v, 1) in: the third row carries the translation.
      float g[16] = {0};
      // OpenGL extends the pair to (u, v, 0, 1), so the translation has to move from the third row
      // to g[12] and g[13], which are multiplied by the 1. u becomes u · d(1,1) + v · d(2,1) +
      // d(3,1): with an identity matrix and d(3,1) = 0.5, a u of 0.25 gives 0.75.
      g[0] = d.at(1, 1), g[4] = d.at(2, 1), g[12] = d.at(3, 1);
      g[1] = d.at(1, 2), g[5] = d.at(2, 2), g[13] = d.at(3, 2);
      g[10] = 1, g[15] = 1;
      glLoadMatrixf(g);
    }
  } else {
    glLoadIdentity();
  }
  glMatrixMode(GL_MODELVIEW);
}

void GLDevice::applyStages() {
  stagesDirty_ = false;
  // Once false it stays false for the remaining units, whatever their own operation says.
  bool on = true;
  for (uint32_t u = 0; u < units_; ++u) {
    // A disabled stage switches off every stage above it.
    if (tss_[u][tss::kColorOp] == tss::kDisable) on = false;
    setupUnit(u, on);
  }
  // loadTarget and the texture calls elsewhere expect to work on unit 0.
  gl_.activeTexture(GL_TEXTURE0);
}

// Finds or makes the canvas's texture and uploads it if it is new, failed before or has changed
// since. Returns 0 when there is nothing usable, and setupUnit then disables the unit. An upload
// leaves the texture bound to the active unit.
GLuint GLDevice::textureFor(Canvas* canvas) {
  if (!canvas) return 0;
  TextureEntry& e = cache_[canvas->id()];
  if (!e.name) glGenTextures(1, &e.name);
  if (!e.valid || e.changes != canvas->getChangeCounter()) {
    glBindTexture(GL_TEXTURE_2D, e.name);
    e.valid = upload(*canvas, e);
    e.changes = canvas->getChangeCounter();
  }
  return e.valid ? e.name : 0;
}

// Fills the texture currently bound with the canvas's surface and the chain of smaller levels
// behind it, one OpenGL level for each. Fails if there is no surface or it is empty.
bool GLDevice::upload(Canvas& canvas, TextureEntry& e) {
  Surface* top = canvas.getTexSurface();
  if (!top || top->width() <= 0 || top->height() <= 0) return false;
  const bool opaque = (canvas.flags() & 0xF) == 1;  // colour only
  int level = 0;
  for (Surface* s = top; s; s = s->nextLevel(), ++level) {
    const int w = s->width(), h = s->height();
    const void* data;
    int rowLength;
    // Pixels are handed over directly if their bytes are in BGRA order and the fourth byte is
    // either real alpha or ignored by an opaque canvas. Everything else is converted through
    // scratch_, including 32-bit pixels without an alpha mask on a canvas that is not opaque.
    if (isBgra32(s->format()) && (opaque || s->format().alphaMask)) {
      data = s->pixels();
      // OpenGL counts the row length in pixels: a pitch of 512 bytes is 128 pixels, even if the
      // picture is only 100 wide.
      rowLength = s->pitch() / 4;
    } else {
      scratch_.assign(size_t(w) * h, 0);
      auto dst = Surface::wrap(scratch_.data(), w, h, w * 4, PixelFormat::argb8888());
      if (!dst) return false;
      copySurfaceRect(*dst, 0, 0, w, h, *s, 0, 0, w, h);
      data = scratch_.data();
      rowLength = w;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexImage2D(GL_TEXTURE_2D, level, opaque ? GL_RGB8 : GL_RGBA8, w, h, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, data);
  }
  // The row length is context state and would skew later uploads of tightly packed pixels.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  e.mipmapped = level > 1;
  // After the loop `level` is the number of levels, so four levels are 0 to 3. Without this limit
  // OpenGL expects the chain to go down to 1 × 1 and treats a shorter one as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  e.mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  e.wrapS = e.wrapT = 0;
  return glGetError() == GL_NO_ERROR;
}

// Drops the textures of canvases that are gone. With no graphics device the live set is empty and
// the whole cache is released.
void GLDevice::sweepTextures() {
  // Canvas ids are never reused, so an id that no longer names a canvas of
  // the display is gone for good.
  std::unordered_set<int32_t> live;
  if (GraphicsDevice* d = graphicsDevice())
    for (Canvas* c : d->canvases()) live.insert(c->id());
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (live.count(it->first)) {
      ++it;
    } else {
      glDeleteTextures(1, &it->second.name);
      it = cache_.erase(it);
    }
  }
}

// Checks the ranges and indices, settles lights and stages that have changed, points OpenGL at the
// mesh and draws. Indices count from firstVertex, not from the start of the buffer. A draw that
// fails a check is dropped whole.
void GLDevice::drawIndexed(MeshBuffer& mb, int32_t firstVertex, int32_t vertexCount,
                           int32_t firstTriangle, int32_t triangleCount) {
  // The sums are made in 64 bits because a first vertex near 2147483647 plus the count would
  // overflow 32 bits and could slip under the limit.
  if (firstVertex < 0 || vertexCount <= 0 || firstTriangle < 0 || triangleCount <= 0 ||
      int64_t(firstVertex) + vertexCount > mb.maxVertices() ||
      int64_t(firstTriangle) + triangleCount > mb.maxTriangles())
    return;
  const uint16_t* idx = mb.indices() + size_t(firstTriangle) * 3;
  for (int32_t n = 0; n < triangleCount * 3; ++n)
    if (idx[n] >= vertexCount) return;  // the rasteriser reads past the vertices
  if (lightsDirty_) applyLights();
  if (stagesDirty_) applyStages();
  const uint8_t* base = mb.vertices() + size_t(firstVertex) * MeshBuffer::kVertexBytes;
  glVertexPointer(3, GL_FLOAT, 44, base);
  glNormalPointer(GL_FLOAT, 44, base + 12);
  // GL_BGRA in place of a component count makes OpenGL read the bytes as blue, green, red, alpha,
  // the order a 0xAARRGGBB value has in little-endian memory.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 44, base + 24);
  for (uint32_t u = 0; u < units_; ++u) {
    gl_.clientActiveTexture(GL_TEXTURE0 + u);
    // The vertex has two coordinate sets, chosen by the lowest bit: index 1 reads at offset 36,
    // indices 0 and 2 at 28.
    glTexCoordPointer(2, GL_FLOAT, 44, base + ((tss_[u][tss::kTexCoordIndex] & 1) ? 36 : 28));
  }
  gl_.clientActiveTexture(GL_TEXTURE0);
  if (rs_[rs::kLighting] && litBySpot())
    drawLitBySpot(base, vertexCount, idx, triangleCount);
  else
    glDrawElements(GL_TRIANGLES, triangleCount * 3, GL_UNSIGNED_SHORT, idx);
}

// One enabled spot light is enough to send the whole draw, its other lights included, through
// lightVertices, since OpenGL's lighting is either on or off for a draw.
bool GLDevice::litBySpot() const {
  for (uint32_t s = 0; s < 8; ++s)
    if (lightSet_[s] && lightOn_[s] && lights_[s].type == kLightSpot) return true;
  return false;
}

// Computes the vertex colours with lightVertices and draws with them in place of the mesh's own;
// positions, normals and texture coordinates stay as drawIndexed pointed them. Lighting and colour
// tracking are restored afterwards. The colour pointer is not, because drawIndexed sets it for
// each draw.
void GLDevice::drawLitBySpot(const uint8_t* base, int32_t count, const uint16_t* idx,
                             int32_t triangleCount) {
  const GLenum tracked = colorMaterialMode();
  const VertexLighting lighting{world_,
                                view_,
                                lights_,
                                lightSet_,
                                lightOn_,
                                material_,
                                tracked == GL_AMBIENT_AND_DIFFUSE ? VertexColour::AmbientAndDiffuse
                                : tracked == GL_EMISSION          ? VertexColour::Emissive
                                                                  : VertexColour::None,
                                rs_[rs::kSpecularEnable] != 0,
                                rs_[rs::kAmbient]};
  lightVertices(lighting, base, count, lit_);
  // Lighting off: the colours arrive as they are, the specular part added
  // after texturing as OpenGL's separate specular colour does.
  glDisable(GL_LIGHTING);
  const bool tracking = glIsEnabled(GL_COLOR_MATERIAL);
  if (tracking) glDisable(GL_COLOR_MATERIAL);  // keeps these out of the material
  glColorPointer(4, GL_FLOAT, 0, lit_.data());
  // lit_ holds four floats per vertex first, then three specular floats per vertex: with 100
  // vertices the specular part begins at float 400.
  const float* specular = lit_.data() + size_t(count) * 4;
  if (gl_.secondaryColorPointer) {
    glEnable(GL_COLOR_SUM);
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    gl_.secondaryColorPointer(3, GL_FLOAT, 0, specular);
  } else {
    // Without a secondary colour the highlight is added to the main colour and capped at 1, so 0.8
    // + 0.5 gives 1. It then goes through texturing with the rest.
    for (int32_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k)
        lit_[size_t(i) * 4 + size_t(k)] =
            std::min(1.f, lit_[size_t(i) * 4 + size_t(k)] + specular[i * 3 + k]);
  }
  glDrawElements(GL_TRIANGLES, triangleCount * 3, GL_UNSIGNED_SHORT, idx);
  // Left enabled, the array would still point into lit_ during later draws, which may have a
  // different vertex count or have moved the buffer.
  if (gl_.secondaryColorPointer) {
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisable(GL_COLOR_SUM);
  }
  if (tracking) glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHTING);
}

// Makes the multisampled frame on first use and answers whether there is one. On failure
// everything made so far is deleted and the names return to 0, so the destructor does not delete
// them again.
bool GLDevice::makeMultisampled() {
  if (msFbo_) return true;
  if (noMultisampling_ || !gl_.blitFramebuffer || !gl_.renderbufferStorageMultisample)
    return false;
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  // An OpenGL without this limit reports an error and leaves `most` at 0. The error is cleared so
  // that the check below sees those of the new frame alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (most < 2) return false;
  // Up to four samples: a limit of 8 gives 4, a limit of 2 gives 2.
  const GLsizei samples = std::min(4, most);
  gl_.genRenderbuffers(1, &msColour_);
  gl_.bindRenderbuffer(GL_RENDERBUFFER, msColour_);
  gl_.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width_, height_);
  gl_.genRenderbuffers(1, &msDepth_);
  gl_.bindRenderbuffer(GL_RENDERBUFFER, msDepth_);
  gl_.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width_,
                                     height_);
  gl_.genFramebuffers(1, &msFbo_);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, msFbo_);
  gl_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
  gl_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth_);
  const bool ok = gl_.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                  glGetError() == GL_NO_ERROR;
  // The plain frame is the one in use whenever this point is reached, since drawing cannot be
  // multisampled before msFbo_ exists.
  gl_.bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  if (ok) return true;
  gl_.deleteFramebuffers(1, &msFbo_);
  gl_.deleteRenderbuffers(1, &msColour_);
  gl_.deleteRenderbuffers(1, &msDepth_);
  msFbo_ = msColour_ = msDepth_ = 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  return false;
}

// Copies one rectangle between the frames at the same place, in OpenGL's coordinates with y from
// the bottom. From the multisampled frame to the plain one this resolves the samples. Depth may
// only be copied with GL_NEAREST. Afterwards the frame named by multisampled_ is bound again for
// both reading and drawing.
void GLDevice::copyFrame(GLuint from, GLuint to, GLbitfield what, int32_t x, int32_t y,
                         int32_t w, int32_t h) {
  glDisable(GL_SCISSOR_TEST);  // it would clip the copy
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, from);
  gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  gl_.blitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, what, GL_NEAREST);
  glEnable(GL_SCISSOR_TEST);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, multisampled_ ? msFbo_ : fbo_);
}

// Switching carries the picture and depth over, so that a frame (or the
// canvas it was loaded from) survives the change.
void GLDevice::setMultisampled(bool on) {
  ctx_->makeCurrent();
  if (on && !makeMultisampled()) {
    if (!noMultisampling_)
      std::fprintf(stderr, "3D device: no multisampling here; AntiAlias changes nothing\n");
    noMultisampling_ = true;
    return;
  }
  if (on == multisampled_) return;
  const GLuint from = multisampled_ ? msFbo_ : fbo_, to = on ? msFbo_ : fbo_;
  // Set before the copy because copyFrame ends by binding the frame this flag names, which must be
  // the new one.
  multisampled_ = on;
  copyFrame(from, to, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, 0, 0, width_, height_);
}

// OpenGL calls go to the thread's current context and bound frame, so both are claimed again
// before a scene is drawn.
void GLDevice::beginScene() {
  ctx_->makeCurrent();
  gl_.bindFramebuffer(GL_FRAMEBUFFER, multisampled_ ? msFbo_ : fbo_);
}

void GLDevice::endScene() {
  sweepTextures();
  checkErrors();
}

// Copies a canvas rectangle into the frame's colour; depth is left alone. The pixels are converted
// to 32 bits and turned upside down on the way, because OpenGL's first row is the lowest.
void GLDevice::loadTarget(Canvas& canvas, const Rect& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  auto src = Surface::wrap(canvas.pixels(), canvas.getWidth(), canvas.getHeight(),
                           canvas.pitch(), canvas.format());
  scratch_.assign(size_t(w) * h, 0);
  auto dst = Surface::wrap(scratch_.data(), w, h, w * 4, PixelFormat::argb8888());
  if (!src || !dst) return;
  // Bottom row first.
  copySurfaceRect(*dst, 0, 0, w, h, *src, r.left, r.bottom - 1, w, -h);
  // The canvas's alpha is replaced by full opacity, so blending that reads the frame's alpha finds
  // 1.
  for (uint32_t& p : scratch_) p |= 0xFF000000u;
  gl_.activeTexture(GL_TEXTURE0);
  // Only the plain frame's colour is a texture that can be written this way; a multisampled frame
  // receives the pixels by the copy at the end.
  glBindTexture(GL_TEXTURE_2D, colour_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, height_ - r.bottom, w, h, GL_BGRA,
                  GL_UNSIGNED_BYTE, scratch_.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Unit 0 has lost its texture, so the next draw must bind again. The same pass makes textureFor
  // compare the change counters of the canvases in use.
  stagesDirty_ = true;
  if (multisampled_)
    copyFrame(fbo_, msFbo_, GL_COLOR_BUFFER_BIT, r.left, height_ - r.bottom, w, h);
}

// The way back from loadTarget: reads the frame's colour into scratch_ and copies it to the same
// rectangle of the canvas, converting to the canvas's format.
void GLDevice::storeTarget(Canvas& canvas, const Rect& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  scratch_.assign(size_t(w) * h, 0);
  if (multisampled_) {
    // Resolve the samples into the plain frame and read that.
    copyFrame(msFbo_, fbo_, GL_COLOR_BUFFER_BIT, r.left, height_ - r.bottom, w, h);
    // copyFrame has bound the multisampled frame again, and glReadPixels cannot read from one.
    // Only the read side is moved; the next lines bring it back.
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  }
  glReadPixels(r.left, height_ - r.bottom, w, h, GL_BGRA, GL_UNSIGNED_BYTE, scratch_.data());
  if (multisampled_) gl_.bindFramebuffer(GL_FRAMEBUFFER, msFbo_);
  for (uint32_t& p : scratch_) p |= 0xFF000000u;
  auto src = Surface::wrap(scratch_.data(), w, h, w * 4, PixelFormat::argb8888());
  auto dst = Surface::wrap(canvas.pixels(), canvas.getWidth(), canvas.getHeight(),
                           canvas.pitch(), canvas.format());
  if (!src || !dst) return;
  // Starting at the last row with a negative height undoes OpenGL's bottom-up order.
  copySurfaceRect(*dst, r.left, r.top, w, h, *src, 0, h - 1, w, -h);
}

}  // namespace

// Makes a context, looks up the functions and builds the device. On failure it returns null and,
// if `why` is given, stores the reason there. Nothing stays behind, as the context is owned
// throughout.
std::unique_ptr<Device3D> createGLDevice(int32_t width, int32_t height, std::string* why) {
  std::string reason;
  if (width <= 0 || height <= 0) {
    if (why) *why = "no frame to render into";
    return nullptr;
  }
  std::unique_ptr<GLContext> ctx = GLContext::create(&reason);
  if (!ctx) {
    if (why) *why = reason;
    return nullptr;
  }
  GLFns f;
  // The functions the device cannot do without; the chain stops at the first one missing.
  bool ok = f.load(*ctx, f.genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
            f.load(*ctx, f.deleteFramebuffers, "glDeleteFramebuffers") &&
            f.load(*ctx, f.bindFramebuffer, "glBindFramebuffer") &&
            f.load(*ctx, f.framebufferTexture2D, "glFramebufferTexture2D") &&
            f.load(*ctx, f.genRenderbuffers, "glGenRenderbuffers") &&
            f.load(*ctx, f.deleteRenderbuffers, "glDeleteRenderbuffers") &&
            f.load(*ctx, f.bindRenderbuffer, "glBindRenderbuffer") &&
            f.load(*ctx, f.renderbufferStorage, "glRenderbufferStorage") &&
            f.load(*ctx, f.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            f.load(*ctx, f.checkFramebufferStatus, "glCheckFramebufferStatus") &&
            f.load(*ctx, f.activeTexture, "glActiveTexture") &&
            f.load(*ctx, f.clientActiveTexture, "glClientActiveTexture");
  // The results are ignored: without these the device still works, with OpenGL's own provoking
  // vertex, highlights folded into the main colour or no anti-aliasing.
  f.load(*ctx, f.provokingVertex, "glProvokingVertex");
  f.load(*ctx, f.secondaryColorPointer, "glSecondaryColorPointer", "glSecondaryColorPointerEXT");
  f.load(*ctx, f.blitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
  f.load(*ctx, f.renderbufferStorageMultisample, "glRenderbufferStorageMultisample",
         "glRenderbufferStorageMultisampleEXT");
  if (!ok) {
    if (why) *why = "no frame buffer objects";
    return nullptr;
  }
  // The device takes over the context before init, so after a failed init its destructor can still
  // delete the objects in it.
  auto dev = std::make_unique<GLDevice>(std::move(ctx), f, width, height);
  if (!dev->init(reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  return dev;
}

}  // namespace vx::e3d
