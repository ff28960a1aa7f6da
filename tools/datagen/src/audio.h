// Synthesised sound effects and procedurally composed tunes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// 16-bit mono samples of the named effect at `rate` Hz.
std::vector<int16_t> synthEffect(const std::string& name, int rate);
// One tune (0-6 as in vxdata::kTunes), mono float samples at kTuneRate.
constexpr int kTuneRate = 32000;
std::vector<float> composeTune(int which);

}  // namespace datagen
