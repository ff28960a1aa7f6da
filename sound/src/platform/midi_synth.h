// The General MIDI synthesiser behind MIDI songs: one instance for the
// library, set up with a soundfont at the mix rate.  Its sequencer advances
// only with the frames rendered, so a song's timing follows the mixer and a
// song that is not rendered holds its place.  Every call runs under the
// library lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace midisynth {

struct Player;

// Makes the synthesiser at `rate` Hz with the soundfont at `soundfont`.
// False (nothing kept) when the soundfont cannot be loaded.
bool open(int32_t rate, const char* soundfont);
// Frees every player and the synthesiser (nothing when not open).
void close();
bool isOpen();
// True when `path` names a file the synthesiser would take as a soundfont.
bool isSoundfont(const char* path);

// A player over standard MIDI file bytes (the synthesiser keeps no pointer
// to them), playing at once; `loop` repeats the file for ever.  `eventTicks`
// (copied) holds the tick of every event of the file, each track's end
// included, ascending, and `division` its ticks per quarter note: between
// events the synthesiser renders in long pieces.  Empty, it renders in
// 64-frame pieces throughout.  Null when the synthesiser refuses the file.
Player* playerStart(const uint8_t* smf, size_t bytes, bool loop, std::span<const uint64_t> eventTicks,
                    uint32_t division);
// True when the synthesiser's reader takes the file and it plays longer than
// one render piece (64 frames).
bool readable(const uint8_t* smf, size_t bytes);
void playerSetLoop(Player* p, bool loop);
// Stops the player and frees it.
void playerFree(Player* p);
// The player's position in MIDI ticks; it goes down when a pass starts over.
int32_t playerTick(Player* p);
// True once the player has played its last pass.
bool playerDone(Player* p);

// Cuts every sounding note at once (releases and effects too).
void silence();
// Back to the state of a new synthesiser: channels, controllers, effects.
void reset();
// Renders `frames` interleaved stereo float frames (full scale 1.0), the
// same frames whatever the count asked for at a time.
bool render(float* out, int32_t frames);

}  // namespace midisynth
