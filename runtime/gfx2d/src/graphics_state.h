// State of the graphics command module, shared by the graphics, console and
// image commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/graphics_module.h"

namespace vx {

// A script image: frames of one size, frame 0 first; owns its frames.
struct vxImage {
  std::vector<Canvas*> frames;
  int32_t id = 0;
};

struct GraphicsState {
  Canvas* currentBuffer = nullptr;
  uint32_t currentColor = 0xFFFFFFFFu;
  uint32_t currentClsColor = 0;
  Font* currentFont = nullptr;
  int32_t driverIndex = 0;
  std::vector<std::array<int32_t, 4>> modeList;  // width, height, depth, flags
  bool programSetMode = false;
  int32_t cursorX = 0, cursorY = 0;
  Canvas* inputBackup = nullptr;
  bool autoMidHandle = false;
  bool tformFilter = true;
  std::vector<vxImage*> images;  // live images, oldest first
  // The last image and font files that would not load, as the program named
  // them: a 0 handle is what such a load gives, so the error a 0 handle
  // raises names the file.
  std::string failedImageLoad, failedFontLoad;
};

// `message`, followed by the file of a failed load when there is one:
// "Image does not exist (Data\Menu\BigFont.png did not load)".
std::string withFailedLoad(const char* message, const std::string& file);

GraphicsState& gstate();

// The open device; "Unable to set graphics mode" when there is none.
GraphicsDevice& device();

// A buffer handle (0 when `zeroIsCurrent`: the current buffer); "Buffer does
// not exist" for anything else that is not a canvas of the display.
Canvas* bufferArg(int32_t handle, bool zeroIsCurrent);

// An image handle and one of its frames ("Image does not exist", "Image
// frame out of range").
vxImage* imageArg(int32_t handle);
Canvas* frameArg(int32_t handle, int32_t frame);

// Frees every live image (display contents closing).
void freeAllImages();
// Frees one image's record and frames; the current buffer moves to the front
// buffer first when it is one of them.
void freeImage(vxImage* image);
// Registers a new image.
int32_t addImage(vxImage* image);

void imageCommandsLink(RegisterFn cb);

}  // namespace vx
