// 8, 32 or 128 looping mono 16-bit voices (the argument) at random pitches,
// 60 s of 44.1 kHz stereo rendered offline: the floating-point and integer
// mixer kinds beside an OpenAL Soft loopback device rendering the same voices
// with its linear resampler and its output limiter off (ours has none, so
// both do the same work).  The "x_realtime" counter is seconds of sound per
// second of CPU at that voice count.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audsys/audsys.h"
#include "internal/audsys_internal.h"

namespace {

// Times how long two mixers take to render the same set of looping sine voices. voices() builds
// the set once, and both benchmarks play its first voiceCount entries, so a small run uses a
// prefix of a larger one. Each benchmark does its set-up before the timed loop, renders the full
// length in kChunk pieces per iteration, and afterwards checks that the last piece is not silent.
// kMaxVoices must be at least the largest "voices" argument, since the set is indexed without a
// bounds check.
constexpr int kMaxVoices = 128;
constexpr int kRate = 44100;
constexpr int kSeconds = 60;
// Divides the run evenly: 44,100 x 60 / 4,410 gives 600 render calls per iteration, with no excess
// at the end.
constexpr int kChunk = 4410;

struct Voices {
  std::vector<std::vector<int16_t>> data;
  std::vector<double> pitch;
  Voices() {
    // The fixed seed gives both benchmarks the same voices from run to run. The standard leaves
    // the distributions' algorithms open, so another standard library may draw different lengths
    // and pitches.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> p(0.5, 2.0);
    std::uniform_int_distribution<int> len(8000, 44100);
    for (int v = 0; v < kMaxVoices; ++v) {
      int n = len(rng);
      std::vector<int16_t> d(static_cast<size_t>(n));
      // 110 Hz for voice 0 up to 3,520 Hz for voice 31, then the same tones again from voice 32,
      // told apart by length and pitch.
      double f = 110.0 * (v % 32 + 1);
      for (int i = 0; i < n; ++i) d[size_t(i)] = int16_t(std::lrint(1000.0 * std::sin(2.0 * M_PI * f * i / kRate)));
      data.push_back(std::move(d));
      pitch.push_back(p(rng));
    }
  }
};

const Voices& voices() {
  static Voices v;
  return v;
}

// The threshold equals the peak of one source sine, so a voice played at no more than unity gain
// cannot pass alone; several have to add up.
bool audible(const std::vector<int16_t>& out) {
  for (int16_t v : out)
    if (v > 1000 || v < -1000) return true;
  return false;
}

void BM_AudsysMix(benchmark::State& state) {
  const Voices& v = voices();
  const int voiceCount = int(state.range(1));
  // Kind and output driver are both chosen before AUDSYS_Startup.
  audsysSetMixerType(int32_t(state.range(0)));
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  if (!AUDSYS_Startup(kRate, voiceCount, 1)) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (int i = 0; i < voiceCount; ++i) {
    const auto& d = v.data[size_t(i)];
    uint32_t mode = AUDSYS_16BITS | AUDSYS_MONO | AUDSYS_LOOP_NORMAL | AUDSYS_2D;
    AudioSample* s = AUDSYS_Sample_Alloc(-1, int32_t(d.size()), mode, kRate, 255, 128, 255);
    AUDSYS_Sample_Upload(s, d.data(), mode);
    int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
    // Pitch 0.5 to 2.0 becomes a rate of 22,050 to 88,200 Hz; the fraction of a hertz is cut off.
    AUDSYS_Channel_SetRate(h, int32_t(kRate * v.pitch[size_t(i)]));
  }
  std::vector<int16_t> out(size_t(kChunk) * 2);
  for (auto _ : state) {
    for (int done = 0; done < kRate * kSeconds; done += kChunk) AUDSYS_Offline_Render(out.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  if (!audible(out)) state.SkipWithError("rendered silence");
  // kIsRate divides by the measured time, which UseRealTime makes wall-clock time: 60 s rendered
  // in 0.5 s reads as 120.
  state.counters["x_realtime"] = benchmark::Counter(double(kSeconds) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  AUDSYS_Shutdown();
}
// Six runs. The first list reaches the function as range(0), the second as range(1).
BENCHMARK(BM_AudsysMix)
    ->ArgNames({"mixer", "voices"})
    ->ArgsProduct({{5, 7}, {8, 32, 128}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenALSoftLoopback(benchmark::State& state) {
  const Voices& v = voices();
  const int voiceCount = int(state.range(0));
  // Extension functions have to be looked up by name at run time; a null result means the library
  // lacks them.
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!openLoopback || !render) {
    state.SkipWithError("no loopback extension");
    return;
  }
  ALCdevice* dev = openLoopback(nullptr);
  // Key and value pairs ended by a 0. Stereo shorts at kRate must match the buffer handed to
  // render, and HRTF is off because it would add filtering to every voice.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                          ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, voiceCount, ALC_HRTF_SOFT, ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  ALCcontext* ctx = dev ? alcCreateContext(dev, attrs) : nullptr;
  if (!ctx) {
    state.SkipWithError("loopback context failed");
    if (dev) alcCloseDevice(dev);
    return;
  }
  // Starts at a value other than ALC_FALSE, so a query that leaves it untouched counts as a
  // failure too.
  ALCint limiter = -1;
  alcGetIntegerv(dev, ALC_OUTPUT_LIMITER_SOFT, 1, &limiter);
  if (limiter != ALC_FALSE) {
    state.SkipWithError("the output limiter could not be turned off");
    alcDestroyContext(ctx);
    alcCloseDevice(dev);
    return;
  }
  alcMakeContextCurrent(ctx);
  // Linear interpolation, as our mixer does.
  ALint linear = -1;
  if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
    auto getStringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < count && getStringi; ++i) {
      const char* name = getStringi(AL_RESAMPLER_NAME_SOFT, i);
      // Leaving out the first letter matches both "Linear" and "linear". The loop does not stop at
      // a match, so the last one wins.
      if (name && std::strstr(name, "inear")) linear = i;
    }
  }
  std::vector<ALuint> buffers(voiceCount), sources(voiceCount);
  alGenBuffers(voiceCount, buffers.data());
  alGenSources(voiceCount, sources.data());
  for (int i = 0; i < voiceCount; ++i) {
    const auto& d = v.data[size_t(i)];
    alBufferData(buffers[size_t(i)], AL_FORMAT_MONO16, d.data(), ALsizei(d.size() * 2), kRate);
    ALuint s = sources[size_t(i)];
    alSourcei(s, AL_BUFFER, ALint(buffers[size_t(i)]));
    alSourcei(s, AL_LOOPING, AL_TRUE);
    // A position of zero relative to the listener keeps each voice centred and free of distance
    // attenuation.
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(s, AL_PITCH, float(v.pitch[size_t(i)]));
    if (linear >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
  }
  alSourcePlayv(voiceCount, sources.data());
  std::vector<int16_t> out(size_t(kChunk) * 2);
  for (auto _ : state) {
    for (int done = 0; done < kRate * kSeconds; done += kChunk) render(dev, out.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  if (!audible(out)) state.SkipWithError("rendered silence");
  state.counters["x_realtime"] = benchmark::Counter(double(kSeconds) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.SetLabel(linear >= 0 ? "linear resampler, no limiter" : "default resampler, no limiter");
  // Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a
  // source; the context is released before it is destroyed, and the device closes last.
  alSourceStopv(voiceCount, sources.data());
  alDeleteSources(voiceCount, sources.data());
  alDeleteBuffers(voiceCount, buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(ctx);
  alcCloseDevice(dev);
}
BENCHMARK(BM_OpenALSoftLoopback)
    ->ArgNames({"voices"})
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
