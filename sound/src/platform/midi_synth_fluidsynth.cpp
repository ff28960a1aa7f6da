// The MIDI synthesiser on FluidSynth: one settings and synth pair, players
// timed by the rendered samples.  The library is loaded on the first open
// (platform/fluidsynth_api.h); every other call needs an open synthesiser
// or a player made by one.

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "platform/fluidsynth_api.h"
#include "platform/midi_synth.h"

namespace midisynth {

struct Player {
  fluid_player_t* player;
  std::vector<uint64_t> eventTicks;  // ascending; empty: no long pieces
  uint32_t division;
  bool stepped;  // the player has read the file, in its first step
};

namespace {

constexpr int32_t kPiece = 64;

const FluidSynth& fl() { return fluidsynth(); }

struct State {
  double rate = 0.0;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  // A silent synthesiser without a soundfont on which files are tried.
  fluid_settings_t* probeSettings = nullptr;
  fluid_synth_t* probe = nullptr;
  std::unordered_set<Player*> players;
};

State& state() {
  static State s;
  return s;
}

void quietLog() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fl().fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

bool open(int32_t rate, const char* soundfont) {
  close();
  if (!fluidsynthAvailable()) return false;
  quietLog();
  State& s = state();
  s.settings = fl().new_fluid_settings();
  if (!s.settings) return false;
  s.rate = double(rate);
  fl().fluid_settings_setnum(s.settings, "synth.sample-rate", double(rate));
  // The sequencer advances with the rendered frames only: deterministic, and
  // a song that is not rendered keeps its music time.
  fl().fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  s.synth = fl().new_fluid_synth(s.settings);
  if (!s.synth || !soundfont || fl().fluid_synth_sfload(s.synth, soundfont, 1) == FLUID_FAILED) {
    close();
    return false;
  }
  s.probeSettings = fl().new_fluid_settings();
  if (s.probeSettings) {
    fl().fluid_settings_setnum(s.probeSettings, "synth.sample-rate", double(rate));
    fl().fluid_settings_setstr(s.probeSettings, "player.timing-source", "sample");
    fl().fluid_settings_setint(s.probeSettings, "synth.polyphony", 1);
    fl().fluid_settings_setint(s.probeSettings, "synth.reverb.active", 0);
    fl().fluid_settings_setint(s.probeSettings, "synth.chorus.active", 0);
    s.probe = fl().new_fluid_synth(s.probeSettings);
  }
  if (!s.probe) {
    close();
    return false;
  }
  return true;
}

void close() {
  State& s = state();
  for (Player* p : s.players) {
    fl().fluid_player_stop(p->player);
    fl().delete_fluid_player(p->player);
    delete p;
  }
  s.players.clear();
  if (s.synth) fl().delete_fluid_synth(s.synth);
  if (s.settings) fl().delete_fluid_settings(s.settings);
  if (s.probe) fl().delete_fluid_synth(s.probe);
  if (s.probeSettings) fl().delete_fluid_settings(s.probeSettings);
  s.synth = nullptr;
  s.settings = nullptr;
  s.probe = nullptr;
  s.probeSettings = nullptr;
}

bool isOpen() { return state().synth != nullptr; }

bool isSoundfont(const char* path) {
  if (!fluidsynthAvailable()) return false;
  quietLog();
  return path && *path && fl().fluid_is_soundfont(path);
}

Player* playerStart(const uint8_t* smf, size_t bytes, bool loop, std::span<const uint64_t> eventTicks,
                    uint32_t division) {
  State& s = state();
  if (!s.synth || !smf || bytes == 0) return nullptr;
  std::vector<uint64_t> ticks;
  if (division > 0) ticks.assign(eventTicks.begin(), eventTicks.end());
  fluid_player_t* fp = fl().new_fluid_player(s.synth);
  if (!fp) return nullptr;
  if (fl().fluid_player_add_mem(fp, smf, bytes) != FLUID_OK || fl().fluid_player_set_loop(fp, loop ? -1 : 0) != FLUID_OK ||
      fl().fluid_player_play(fp) != FLUID_OK) {
    fl().delete_fluid_player(fp);
    return nullptr;
  }
  auto* p = new Player{fp, std::move(ticks), division, false};
  s.players.insert(p);
  return p;
}

bool readable(const uint8_t* smf, size_t bytes) {
  State& s = state();
  if (!s.probe || !smf || bytes == 0) return false;
  fluid_player_t* fp = fl().new_fluid_player(s.probe);
  if (!fp) return false;
  // The player reads the file in its first step, at the first rendered
  // piece; one it cannot read leaves it done at once.  Played once only: a
  // looping player would try the file again for ever.
  bool ok = fl().fluid_player_add_mem(fp, smf, bytes) == FLUID_OK && fl().fluid_player_set_loop(fp, 0) == FLUID_OK &&
            fl().fluid_player_play(fp) == FLUID_OK;
  float piece[2 * kPiece];
  ok = ok && fl().fluid_synth_write_float(s.probe, kPiece, piece, 0, 2, piece, 1, 2) == FLUID_OK &&
       fl().fluid_player_get_status(fp) == FLUID_PLAYER_PLAYING;
  fl().fluid_player_stop(fp);
  fl().delete_fluid_player(fp);
  fl().fluid_synth_system_reset(s.probe);
  return ok;
}

void playerSetLoop(Player* p, bool loop) {
  if (p) fl().fluid_player_set_loop(p->player, loop ? -1 : 0);
}

void playerFree(Player* p) {
  State& s = state();
  if (!p || !s.players.erase(p)) return;
  fl().fluid_player_stop(p->player);
  fl().delete_fluid_player(p->player);
  delete p;
}

int32_t playerTick(Player* p) { return p ? fl().fluid_player_get_current_tick(p->player) : 0; }

bool playerDone(Player* p) { return !p || fl().fluid_player_get_status(p->player) == FLUID_PLAYER_DONE; }

void silence() {
  if (state().synth) fl().fluid_synth_all_sounds_off(state().synth, -1);
}

void reset() {
  if (state().synth) fl().fluid_synth_system_reset(state().synth);
}

namespace {

// How many frames the next call to the synth may ask for.  Given several
// internal blocks (64 frames each) in one call, the synth runs the player's
// step of every block before it renders the first, so a note due in any
// block but the first can sound early, at the first.  Only the first new
// block of a call may meet an event: the call may take as many blocks as
// the player's next event leaves free, and a single block when that event
// may be due within two.  Long pieces save the synth's work per call, a
// tenth of the render in 64-frame pieces.
int32_t pieceFrames(State& s, int32_t wanted) {
  if (s.players.size() != 1) return std::min(wanted, kPiece);
  Player& p = **s.players.begin();
  // The first step reads the file (a player has tracks from then on, and
  // keeps them: a new pass reads the file again within one step) and plays
  // the events of its first instant, tempo included.
  if (!p.stepped) p.stepped = fl().fluid_player_get_total_ticks(p.player) > 0;
  if (!p.stepped || p.eventTicks.empty()) return std::min(wanted, kPiece);
  const int status = fl().fluid_player_get_status(p.player);
  // A player that has played its last pass has no steps left.
  if (status == FLUID_PLAYER_DONE) return wanted;
  const int tick = fl().fluid_player_get_current_tick(p.player);
  const int tempo = fl().fluid_player_get_midi_tempo(p.player);
  if (status != FLUID_PLAYER_PLAYING || tick < 0 || tempo <= 0) return std::min(wanted, kPiece);
  // Every event up to the tick of the last step has been played.
  const auto next = std::upper_bound(p.eventTicks.begin(), p.eventTicks.end(), uint64_t(tick));
  if (next == p.eventTicks.end() || *next > uint64_t(INT_MAX)) return std::min(wanted, kPiece);
  // A step reads the clock in whole milliseconds from the block's start and
  // rounds the ticks it makes of them; so the tick at a block starting
  // `f` frames after the last step is below tick + ms(f) / msPerTick + 1,
  // with ms(f) below f x 1,000 / rate + 1.  Blocks within `quietMs` of the
  // last step stay below the next event's tick with one tick and one
  // millisecond to spare (the synth keeps the tempo in single precision).
  // The tempo holds until an event changes it.
  const double msPerTick = double(tempo) / 1000.0 / double(p.division);
  const double quietMs = (double(*next - uint64_t(tick)) - 2.0) * msPerTick - 2.0;
  const double blocks = std::floor(quietMs * s.rate / 1000.0 / kPiece);
  const double most = double(wanted / kPiece + 1);
  return std::min(wanted, int32_t(std::clamp(blocks, 1.0, most)) * kPiece);
}

}  // namespace

bool render(float* out, int32_t frames) {
  State& s = state();
  if (!s.synth || frames < 0) return false;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = pieceFrames(s, frames - done);
    if (fl().fluid_synth_write_float(s.synth, n, out + 2 * done, 0, 2, out + 2 * done, 1, 2) != FLUID_OK) return false;
    done += n;
  }
  return true;
}

}  // namespace midisynth
