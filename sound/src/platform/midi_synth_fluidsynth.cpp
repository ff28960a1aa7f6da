// The MIDI synthesiser on FluidSynth: one settings and synth pair, players
// timed by the rendered samples.
#include <fluidsynth.h>

#include <algorithm>
#include <unordered_set>

#include "platform/midi_synth.h"

namespace midisynth {

struct Player {
  fluid_player_t* player;
};

namespace {

constexpr int32_t kPiece = 64;

struct State {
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
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

bool open(int32_t rate, const char* soundfont) {
  close();
  quietLog();
  State& s = state();
  s.settings = new_fluid_settings();
  if (!s.settings) return false;
  fluid_settings_setnum(s.settings, "synth.sample-rate", double(rate));
  // The sequencer advances with the rendered frames only: deterministic, and
  // a song that is not rendered keeps its music time.
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth || !soundfont || fluid_synth_sfload(s.synth, soundfont, 1) == FLUID_FAILED) {
    close();
    return false;
  }
  s.probeSettings = new_fluid_settings();
  if (s.probeSettings) {
    fluid_settings_setnum(s.probeSettings, "synth.sample-rate", double(rate));
    fluid_settings_setstr(s.probeSettings, "player.timing-source", "sample");
    fluid_settings_setint(s.probeSettings, "synth.polyphony", 1);
    fluid_settings_setint(s.probeSettings, "synth.reverb.active", 0);
    fluid_settings_setint(s.probeSettings, "synth.chorus.active", 0);
    s.probe = new_fluid_synth(s.probeSettings);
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
    fluid_player_stop(p->player);
    delete_fluid_player(p->player);
    delete p;
  }
  s.players.clear();
  if (s.synth) delete_fluid_synth(s.synth);
  if (s.settings) delete_fluid_settings(s.settings);
  if (s.probe) delete_fluid_synth(s.probe);
  if (s.probeSettings) delete_fluid_settings(s.probeSettings);
  s.synth = nullptr;
  s.settings = nullptr;
  s.probe = nullptr;
  s.probeSettings = nullptr;
}

bool isOpen() { return state().synth != nullptr; }

bool isSoundfont(const char* path) {
  quietLog();
  return path && *path && fluid_is_soundfont(path);
}

Player* playerStart(const uint8_t* smf, size_t bytes, bool loop) {
  State& s = state();
  if (!s.synth || !smf || bytes == 0) return nullptr;
  fluid_player_t* fp = new_fluid_player(s.synth);
  if (!fp) return nullptr;
  if (fluid_player_add_mem(fp, smf, bytes) != FLUID_OK || fluid_player_set_loop(fp, loop ? -1 : 0) != FLUID_OK ||
      fluid_player_play(fp) != FLUID_OK) {
    delete_fluid_player(fp);
    return nullptr;
  }
  auto* p = new Player{fp};
  s.players.insert(p);
  return p;
}

bool readable(const uint8_t* smf, size_t bytes) {
  State& s = state();
  if (!s.probe || !smf || bytes == 0) return false;
  fluid_player_t* fp = new_fluid_player(s.probe);
  if (!fp) return false;
  // The player reads the file in its first step, at the first rendered
  // piece; one it cannot read leaves it done at once.  Played once only: a
  // looping player would try the file again for ever.
  bool ok = fluid_player_add_mem(fp, smf, bytes) == FLUID_OK && fluid_player_set_loop(fp, 0) == FLUID_OK &&
            fluid_player_play(fp) == FLUID_OK;
  float piece[2 * kPiece];
  ok = ok && fluid_synth_write_float(s.probe, kPiece, piece, 0, 2, piece, 1, 2) == FLUID_OK &&
       fluid_player_get_status(fp) == FLUID_PLAYER_PLAYING;
  fluid_player_stop(fp);
  delete_fluid_player(fp);
  fluid_synth_system_reset(s.probe);
  return ok;
}

void playerSetLoop(Player* p, bool loop) {
  if (p) fluid_player_set_loop(p->player, loop ? -1 : 0);
}

void playerFree(Player* p) {
  State& s = state();
  if (!p || !s.players.erase(p)) return;
  fluid_player_stop(p->player);
  delete_fluid_player(p->player);
  delete p;
}

int32_t playerTick(Player* p) { return p ? fluid_player_get_current_tick(p->player) : 0; }

bool playerDone(Player* p) { return !p || fluid_player_get_status(p->player) == FLUID_PLAYER_DONE; }

void silence() {
  if (state().synth) fluid_synth_all_sounds_off(state().synth, -1);
}

void reset() {
  if (state().synth) fluid_synth_system_reset(state().synth);
}

bool render(float* out, int32_t frames) {
  State& s = state();
  if (!s.synth || frames < 0) return false;
  // One internal block (64 frames) per call at most: given more, the synth
  // takes the sequencer's events for all of them before it renders the
  // first, so that notes would start early by up to the length asked for.
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kPiece);
    if (fluid_synth_write_float(s.synth, n, out + 2 * done, 0, 2, out + 2 * done, 1, 2) != FLUID_OK) return false;
    done += n;
  }
  return true;
}

}  // namespace midisynth
