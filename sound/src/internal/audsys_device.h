// The calls by which the device output reaches SDL's audio, in one table so
// that tests can stand in for a device that is missing, busy or failing.
// Internal to the sound library and its tests.
#pragma once

#include <SDL.h>

struct AudioDeviceCalls {
  int (*count)(int capture);                    // as SDL_GetNumAudioDevices
  const char* (*name)(int index, int capture);  // as SDL_GetAudioDeviceName
  SDL_AudioDeviceID (*open)(const char* device, int capture, const SDL_AudioSpec* want, SDL_AudioSpec* have,
                            int allowedChanges);  // as SDL_OpenAudioDevice; 0 with SDL's error set
};

// The calls the device output makes from its next init on; null: SDL's own.
void audsysSetDeviceCalls(const AudioDeviceCalls* calls);

// Whether an open that failed with SDL's error `message` failed because the
// device is taken by another program.
bool audsysDeviceBusy(const char* message);
