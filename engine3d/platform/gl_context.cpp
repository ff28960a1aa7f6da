// The two ways to an off-screen OpenGL context.
#include "gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

namespace vx::e3d {
namespace {

// Owns the hidden window as well as the context, so one destructor ends both.
class SdlContext final : public GLContext {
 public:
  SdlContext(SDL_Window* w, SDL_GLContext c) : window_(w), context_(c) {}
  ~SdlContext() override {
    // Order matters: the context is taken off the thread before it is deleted, and the window it
    // was made for goes last.
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
  }
  Kind kind() const override { return Kind::Sdl; }
  void* getProcAddress(const char* name) const override { return SDL_GL_GetProcAddress(name); }
  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

class EglContext final : public GLContext {
 public:
  EglContext(EGLDisplay d, EGLContext c) : display_(d), context_(c) {}
  ~EglContext() override {
    // EGL defers destroying a context while it is current, so it is unbound first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  Kind kind() const override { return Kind::Egl; }
  void* getProcAddress(const char* name) const override {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
  }
  bool makeCurrent() override {
    // No draw or read surface means no default framebuffer: drawing has to go to framebuffer
    // objects.
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

// Each failure appends a reason ending in "; " to `why`, so the EGL attempt's reasons can follow
// on.
std::unique_ptr<GLContext> createSdl(std::string& why) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    why += "SDL video is not running; ";
    return nullptr;
  }
  // These attributes are SDL-wide state: reset here so earlier settings don't leak in, and again
  // after use so later windows don't inherit them.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) {
    why += std::string("SDL: ") + SDL_GetError() + "; ";
    SDL_GL_ResetAttributes();
    return nullptr;
  }
  SDL_GLContext c = SDL_GL_CreateContext(w);
  SDL_GL_ResetAttributes();
  if (!c) {
    why += std::string("SDL: ") + SDL_GetError() + "; ";
    SDL_DestroyWindow(w);
    return nullptr;
  }
  auto ctx = std::make_unique<SdlContext>(w, c);
  // The object owns window and context from here on, so returning null frees both.
  if (!ctx->makeCurrent()) {
    why += "SDL: the context cannot be made current; ";
    return nullptr;
  }
  return ctx;
}

std::unique_ptr<GLContext> createEgl(std::string& why) {
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay) {
    why += "EGL: no platform displays; ";
    return nullptr;
  }
  EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    why += "EGL: no surfaceless display; ";
    return nullptr;
  }
  // EGL's default API is OpenGL ES, and eglCreateContext goes by the API bound on this thread, so
  // the binding comes first.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    why += "EGL: no desktop OpenGL; ";
    return nullptr;
  }
  const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  // With no matching config, creation is still tried with a null one, which drivers with
  // config-less contexts accept.
  if (!eglChooseConfig(d, attrs, &config, 1, &n) || n < 1) config = nullptr;
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, nullptr);
  if (c == EGL_NO_CONTEXT) {
    why += "EGL: no context; ";
    return nullptr;
  }
  auto ctx = std::make_unique<EglContext>(d, c);
  if (!ctx->makeCurrent()) {
    why += "EGL: the context cannot be made current; ";
    return nullptr;
  }
  return ctx;
}

}  // namespace

// `why` is written on success too: with SDL video not running and EGL working, the caller gets a
// context and "SDL video is not running; ".
std::unique_ptr<GLContext> GLContext::create(std::string* why) {
  std::string reasons;
  std::unique_ptr<GLContext> c = createSdl(reasons);
  if (!c) c = createEgl(reasons);
  if (why) *why = reasons;
  return c;
}

}  // namespace vx::e3d
