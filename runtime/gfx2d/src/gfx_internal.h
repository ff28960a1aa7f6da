// Links between the graphics device and the graphics command module.
#pragma once

namespace vx {

class Canvas;
class GraphicsDevice;

// The device is about to free a canvas: the module lets go of it (current
// buffer, console backup).
void graphicsCanvasFreed(Canvas* canvas);
// The device is closing: the module forgets every image, which dies with it.
void graphicsDeviceClosing(GraphicsDevice* device);

}  // namespace vx
