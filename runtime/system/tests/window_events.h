// Window events as the platform sends them to the current runtime's window.
#pragma once

#include <SDL.h>

#include "vexil/runtime.h"

namespace vx::test {

inline void pushWindowEvent(Uint8 what) {
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = what;
  ev.window.windowID = SDL_GetWindowID(currentRuntime()->window());
  SDL_PushEvent(&ev);
}

}  // namespace vx::test
