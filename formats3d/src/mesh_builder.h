// The mesh builder every model reader feeds: vertices, and triangles grouped
// by Brush.  `finish` turns the open build into one surface per Brush (in
// the Brush order), each surface's vertices in order of first use.  Builds
// nest: `begin` inside an open build starts another, and `finish` returns
// to the one before.
//
// Bad geometry is mended here for every reader: a triangle naming a vertex
// the build does not have is dropped, and a Brush whose triangles need more
// vertices than a 16-bit index reaches goes on in a new surface with an
// equal Brush.
#pragma once

#include <cstdint>

#include "e3d_brush.h"
#include "surface.h"

namespace vx::e3d {

class MeshModel;

namespace meshbuilder {

// Vertices one surface may hold: every index fits in 16 bits.
constexpr int32_t kSurfaceVertices = 65535;

void begin();
// Whether a build is open.
bool open();
int32_t vertexCount();
void addVertex(const Vertex& v);
// The vertex `i` of the open build (0 <= i < vertexCount()).
Vertex& vertex(int32_t i);
void addTriangle(int32_t i0, int32_t i1, int32_t i2, const Brush& b);
// Moves the geometry into `mesh` and closes the build; a null mesh
// discards it.
void finish(MeshModel* mesh);
// Builds still open (a reader that fails midway closes them with this).
int32_t depth();
void discardAll();

}  // namespace meshbuilder
}  // namespace vx::e3d
