// Test entry: every test runs headless unless its environment says otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
  setenv("VX_NETPLAY_BROADCAST", "127.0.0.1", 0);  // no game browsing beyond this machine
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
