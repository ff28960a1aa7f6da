// What the rendering tests share (the engine's and the model formats'): a
// run with a graphics device open, and pixel comparisons per channel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e3d_device.h"
#include "e3d_scene.h"
#include "vexil/canvas.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/testing/gfx2d.h"

namespace vx::e3d::test {

// Renders the same pixels on a machine with a GPU as on the CI machine.
inline const bool kSoftwareGL = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

// Runs `body` with a graphics device open; fails the test on a runtime
// error.
inline void withDevice(const std::function<void()>& body) {
  EXPECT_EQ(gfxtest::runGfx(body), "");
}

// Each of red, green and blue within `tol` of the expected ARGB value.
inline ::testing::AssertionResult channelsNear(uint32_t got, uint32_t want, int tol) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tol)
      return ::testing::AssertionFailure()
             << std::hex << "0x" << (got & 0xFFFFFF) << " vs 0x" << (want & 0xFFFFFF);
  }
  return ::testing::AssertionSuccess();
}

// A scene over the recording device for a canvas of the given size (inside
// withDevice), its log empty.
struct Recording {
  RecordingDevice* dev;
  std::unique_ptr<Scene> scene;
  explicit Recording(int32_t width = 320, int32_t height = 240) {
    auto d = std::make_unique<RecordingDevice>();
    dev = d.get();
    scene = std::make_unique<Scene>(graphicsDevice(), *graphicsDevice()->createCanvas(width, height, 0),
                                    std::move(d));
    dev->log().clear();
  }
  std::vector<std::string> lines(const char* prefix) const { return dev->lines(prefix); }
};

}  // namespace vx::e3d::test
