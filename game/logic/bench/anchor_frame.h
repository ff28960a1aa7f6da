// The runtime's synthetic game frame (full-screen DrawBlock, 200 masked
// 32 x 32 sprites, Flip 0 at 640 x 480 x 16), run `count` times in a
// program run of its own: the thread CPU time of each frame in ms (empty
// when the run failed).
#pragma once

#include <vector>

namespace benchanchor {

std::vector<double> frameCosts(int count);

}  // namespace benchanchor
