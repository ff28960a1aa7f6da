/*
 * Synthesises sound effects and music from simple waves and filtered noise, without reading
 * recorded samples. Both entry points fill a Synth, whose tone and noise calls add into one
 * growing buffer, so sounds may overlap and be placed in whatever order suits. An effect leaves
 * through pcm as 16-bit samples, while a tune is faded, levelled and converted to float by
 * composeTune itself. Loudness is set at the end from the highest peak, so the amplitudes given to
 * notes matter only relative to each other within one sound.
 */
#include "audio.h"

#include <algorithm>
#include <cmath>

#include "image.h"

namespace datagen {
namespace {

constexpr double kTau = 2 * M_PI;

struct Synth {
  int rate;
  std::vector<double> out;
  explicit Synth(int r) : rate(r) {}
  // Only ever lengthens the buffer, filling with silence, so a short sound added later cannot cut
  // off a longer one.
  void ensure(size_t n) {
    if (out.size() < n) out.resize(n, 0.0);
  }
  // A tone from f0 to f1 (exponential glide) with an attack/decay envelope.
  void tone(double t0, double dur, double f0, double f1, double amp, int wave,
            double attack = 0.005, double vibrato = 0) {
    size_t s0 = size_t(t0 * rate), n = size_t(dur * rate);
    ensure(s0 + n);
    double ph = 0;
    for (size_t i = 0; i < n; ++i) {
      double t = double(i) / rate, u = double(i) / n;
      // The pitch moves by equal ratios: from 200 to 1600 Hz it passes about 566 at the halfway
      // point, not 900. Both frequencies must be above zero. Vibrato is a fraction of the pitch,
      // wobbling six times a second.
      double f = f0 * std::pow(f1 / f0, u) * (1 + vibrato * std::sin(kTau * 6 * t));
      // Adding up the phase step by step keeps the wave continuous while the pitch changes;
      // working it out from time and the current pitch would bend the glide.
      ph += f / rate;
      double x = ph - std::floor(ph), v;
      switch (wave) {
        case 0: v = std::sin(kTau * x); break;                 // sine
        case 1: v = x < 0.5 ? 0.6 : -0.6; break;               // square
        case 2: v = 4 * std::fabs(x - 0.5) - 1; break;         // triangle
        default: v = 2 * x - 1; break;                         // saw
      }
      // The note rises from zero over the attack and falls back to zero at its end, so neither end
      // clicks. Halfway through, the decay is down to about 0.33. The attack is a divisor and must
      // be above zero.
      double env = std::min(1.0, t / attack) * std::pow(1 - u, 1.6);
      out[s0 + i] += v * amp * env;
    }
  }
  void noise(double t0, double dur, double amp, double lowpass, uint64_t seed, double decay = 1.6) {
    size_t s0 = size_t(t0 * rate), n = size_t(dur * rate);
    ensure(s0 + n);
    Rng r(seed);
    double y = 0;
    for (size_t i = 0; i < n; ++i) {
      double u = double(i) / n;
      double v = r.real() * 2 - 1;
      // A simple low-pass filter: y moves only part of the way to each new random value. A small
      // factor such as 0.05 gives a dull rumble, while 0.9 leaves a bright hiss.
      y += (v - y) * lowpass;
      out[s0 + i] += y * amp * std::pow(1 - u, decay);
    }
  }
  std::vector<int16_t> pcm(double gain = 1.0) const {
    // Starting just above zero avoids dividing by 0 when the buffer is empty or silent.
    double peak = 1e-9;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    // With a gain of 1 the loudest sample lands near 27852, 85 percent of full scale. The clamp
    // below starts to matter when the gain goes above about 1.18.
    double k = gain * 0.85 / peak * 32767;
    std::vector<int16_t> s(out.size());
    for (size_t i = 0; i < out.size(); ++i)
      s[i] = int16_t(std::lround(std::clamp(out[i] * k, -32767.0, 32767.0)));
    return s;
  }
};

}  // namespace

// Builds the effect with the given name. An unknown name is not an error: it yields a short 440 Hz
// beep.
std::vector<int16_t> synthEffect(const std::string& name, int rate) {
  Synth s(rate);
  uint64_t seed = 0;  // fixed by the name
  // The cast gives the same hash whether char is signed or not, and the unsigned sum may wrap
  // without harm.
  for (char c : name) seed = seed * 131 + uint8_t(c);
  if (name == "CollectCoin") {
    s.tone(0, 0.06, 988, 988, 0.5, 1);
    s.tone(0.06, 0.22, 1319, 1319, 0.5, 1);
  } else if (name == "CollectMap") {
    const double f[4] = {523, 659, 784, 1047};
    for (int i = 0; i < 4; ++i) s.tone(i * 0.08, 0.3, f[i], f[i], 0.35, 2);
  } else if (name == "CollectKey") {
    for (int i = 0; i < 3; ++i) s.tone(i * 0.07, 0.12, 1568, 1568 * 1.02, 0.4, 0, 0.002, 0.01);
    s.tone(0.21, 0.35, 2093, 2093, 0.35, 0);
  } else if (name == "RespawnPost") {
    s.tone(0, 0.45, 300, 900, 0.4, 2, 0.02, 0.03);
  } else if (name == "Bang") {
    s.noise(0, 0.6, 0.9, 0.15, seed, 2.2);
    s.tone(0, 0.3, 120, 40, 0.6, 0);
  } else if (name == "WallBump") {
    s.tone(0, 0.12, 180, 90, 0.6, 2);
    s.noise(0, 0.05, 0.3, 0.3, seed);
  } else if (name == "LevelDone") {
    const double f[6] = {523, 659, 784, 659, 784, 1047};
    for (int i = 0; i < 6; ++i) s.tone(i * 0.11, i == 5 ? 0.6 : 0.14, f[i], f[i], 0.35, 1);
  } else if (name == "PlayerSkid") {
    s.noise(0, 0.25, 0.6, 0.5, seed, 1.0);
  } else if (name == "TakeDamage" || name == "TakeDamage2" || name == "TakeDamage3" ||
             name == "TakeDamage4") {
    // The plain name has ten characters and counts as variant 1; otherwise the last digit is the
    // variant. Variant 1 falls from 480 to 200 Hz, variant 4 from 660 to 260.
    int v = name.size() > 10 ? name.back() - '0' : 1;
    s.tone(0, 0.25, 420 + 60 * v, 180 + 20 * v, 0.5, 3, 0.003, 0.04);
    s.noise(0, 0.08, 0.25, 0.4, seed);
  } else if (name == "LoseLife") {
    // Each step is 0.84 times the one before, about three semitones lower: 440, 370, 310, 261. The
    // long final note starts at 0.64 s, when a fifth step would have been due.
    for (int i = 0; i < 4; ++i) s.tone(i * 0.16, 0.2, 440 * std::pow(0.84, i), 430 * std::pow(0.84, i), 0.4, 2);
    s.tone(0.64, 0.5, 220, 110, 0.4, 2);
  } else if (name == "RespawnEnemy") {
    s.tone(0, 0.35, 200, 600, 0.35, 3, 0.01, 0.08);
  } else if (name == "CollectItem") {
    s.tone(0, 0.1, 660, 660, 0.4, 0);
    s.tone(0.08, 0.25, 880, 990, 0.4, 0);
  } else if (name == "CollectAttack") {
    for (int i = 0; i < 5; ++i) s.tone(i * 0.05, 0.1, 600 + i * 150, 650 + i * 150, 0.35, 1);
  } else if (name == "PlayerKick") {
    s.noise(0, 0.12, 0.7, 0.6, seed, 1.2);
    s.tone(0, 0.1, 300, 150, 0.3, 0);
  } else if (name == "PlayerWarp") {
    s.tone(0, 0.5, 200, 1600, 0.35, 0, 0.01, 0.05);
    s.tone(0.05, 0.45, 300, 2400, 0.2, 2, 0.01, 0.05);
  } else if (name == "TimeClick") {
    s.tone(0, 0.03, 2000, 1800, 0.6, 1, 0.001);
  } else if (name == "TimeClock") {
    s.tone(0, 0.04, 1300, 1100, 0.6, 1, 0.001);
  } else if (name == "BonusAdd") {
    s.tone(0, 0.05, 1760, 1760, 0.5, 1, 0.001);
  } else if (name == "OutOfKicks") {
    s.tone(0, 0.12, 200, 190, 0.5, 3);
    s.tone(0.14, 0.2, 160, 150, 0.5, 3);
  } else if (name == "Door") {
    s.noise(0, 0.5, 0.5, 0.05, seed, 1.0);
    s.tone(0, 0.5, 90, 70, 0.4, 3, 0.05, 0.05);
  } else {
    s.tone(0, 0.15, 440, 440, 0.4, 0);
  }
  return s.pcm();
}

// Composes a whole tune bar by bar. The number must be 0 to 6, as it indexes the four tables
// unchecked.
std::vector<float> composeTune(int which) {
  // 0-3 level tunes, 4 title, 5 game over, 6 completion
  static const double bpmOf[7] = {132, 118, 100, 140, 124, 84, 126};
  static const int rootOf[7] = {48, 45, 43, 50, 48, 45, 52};  // MIDI notes
  static const bool minorOf[7] = {false, true, true, false, false, true, false};
  static const double lengthOf[7] = {48, 50, 52, 46, 44, 32, 40};
  const int rate = kTuneRate;
  Synth s(rate);
  // The melody depends on the order of the draws as well as the seed, so adding or removing one
  // draw changes the notes that follow.
  Rng r(4242 + which * 97);
  double beat = 60.0 / bpmOf[which];
  // Rounds down to whole bars. Tune 0 at 132 beats a minute has bars of about 1.82 s, so 48 s
  // gives 26 bars, or roughly 47.3 s.
  int bars = int(lengthOf[which] / (beat * 4));
  const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = minorOf[which] ? minor : major;
  auto hz = [](int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); };
  auto deg = [&](int root, int d) {
    // Division that rounds down, so degrees below the root work too: -1 gives octave -1 and step
    // 6. Degree 9 in major is one octave plus step 2, or root + 12 + 4.
    int o = d >= 0 ? d / 7 : -((-d + 6) / 7);
    int i = d - o * 7;
    return root + o * 12 + scale[i];
  };
  // a four-chord loop and a two-bar motif that the melody varies
  int prog[4] = {0, r.range(3, 5), r.range(1, 2), 4};
  // Replaces the third chord after its random draw has been made, so minor and major tunes use up
  // the same number of draws here.
  if (minorOf[which]) prog[2] = 6;
  int motif[8];
  for (int& m : motif) m = r.range(0, 7);
  int root = rootOf[which];
  for (int bar = 0; bar < bars; ++bar) {
    double t0 = bar * 4 * beat;
    int chord = prog[bar % 4];
    bool last = bar == bars - 1;
    // bass: root and fifth
    for (int b = 0; b < 4; ++b) {
      // Four scale degrees up is the fifth of the chord, played on the second and fourth beats.
      int note = deg(root - 12, chord + (b % 2 ? 4 : 0));
      s.tone(t0 + b * beat, beat * 0.9, hz(note), hz(note), 0.30, 2, 0.01);
    }
    // chord pad
    for (int v = 0; v < 3; ++v) {
      // Taking every other degree stacks thirds: chord, chord + 2 and chord + 4 make a triad that
      // stays in the scale.
      int note = deg(root, chord + v * 2);
      s.tone(t0, beat * 4 * 0.98, hz(note), hz(note), 0.06, 3, 0.08, 0.004);
    }
    // melody: the motif shifted onto the chord, varied every other pass
    if (!last) {
      for (int e = 0; e < 8; ++e) {
        if (r.range(0, 9) < 2) continue;  // rests
        // In every second group of four bars, such as bars 4 to 7, the eighths 0, 3 and 6 move up
        // two degrees. The rest of the motif stays the same.
        int d = chord + motif[e] + ((bar / 4) % 2 ? (e % 3 == 0 ? 2 : 0) : 0);
        int note = deg(root + 12, d);
        double len = beat * (r.range(0, 3) == 0 ? 1.0 : 0.5);
        s.tone(t0 + e * beat * 0.5, len * 0.95, hz(note), hz(note), 0.16, 1, 0.005, 0.006);
      }
    } else {
      // The last bar holds the root note throughout in place of the motif, so the tune comes to
      // rest.
      s.tone(t0, beat * 4, hz(deg(root + 12, 0)), hz(deg(root + 12, 0)), 0.18, 1, 0.01, 0.006);
    }
    // drums: kick on 1 and 3, snare on 2 and 4, hats on eighths
    if (which != 5) {
      // Tune 5 has no drums. The noise seeds come from the bar and beat and not from r, so
      // changing the drums leaves the melody untouched.
      for (int b = 0; b < 4; ++b) {
        double t = t0 + b * beat;
        if (b % 2 == 0) s.tone(t, 0.18, 120, 45, 0.45, 0, 0.001);
        else s.noise(t, 0.14, 0.25, 0.45, uint64_t(bar * 8 + b + which * 1000));
        s.noise(t, 0.04, 0.08, 0.9, uint64_t(bar * 16 + b * 2 + 7));
        s.noise(t + beat / 2, 0.04, 0.06, 0.9, uint64_t(bar * 16 + b * 2 + 8));
      }
    }
  }
  // a short fade at the end so the restart does not click
  size_t fade = size_t(rate * 0.05);
  // Works backwards from the end: the very last sample is multiplied by 0 and the gain rises over
  // 50 ms. The size test covers a buffer shorter than the fade.
  for (size_t i = 0; i < fade && i < s.out.size(); ++i)
    s.out[s.out.size() - 1 - i] *= double(i) / fade;
  double peak = 1e-9;
  for (double v : s.out) peak = std::max(peak, std::fabs(v));
  std::vector<float> f(s.out.size());
  // Scales the loudest sample to 0.8. The peak is measured after the fade, so it reflects what is
  // actually returned.
  for (size_t i = 0; i < f.size(); ++i) f[i] = float(s.out[i] / peak * 0.8);
  return f;
}

}  // namespace datagen
