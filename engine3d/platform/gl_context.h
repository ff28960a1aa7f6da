// An OpenGL compatibility context for off-screen rendering, never on the
// runtime's window (whose pixels the presenter writes itself).  When SDL's
// video driver offers OpenGL, a hidden 1×1 window carries the context;
// otherwise an EGL context without any surface.  The context is current on
// the creating thread for its whole life.
#pragma once

#include <memory>
#include <string>

namespace vx::e3d {

class GLContext {
 public:
  enum class Kind { Sdl, Egl };

  // Null when neither way gives a context; `why` gets the reasons.
  static std::unique_ptr<GLContext> create(std::string* why);
  virtual ~GLContext() = default;

  virtual Kind kind() const = 0;
  virtual void* getProcAddress(const char* name) const = 0;
  virtual bool makeCurrent() = 0;
};

}  // namespace vx::e3d
