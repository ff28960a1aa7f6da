// Intro and end screens.  Stand-in: keeps the module linkable until the
// screens land; every routine does nothing.
#include "records.h"

ScriptObject* tfirework = nullptr;
int32_t itimefornextparticle = 0;
int32_t pfireworkbig = 0;
int32_t pfireworksmall = 0;

void showcopyrightandloadtune() {}
void kovelinintro() {}
void quorrellogo() {}
void mabrislogo() {}
void licensedlogo() {}
void drkovelinlogo() {}
void animintroa() {}
void animintrob() {}
void animintroc() {}
void animintrod() {}
void animintroe() {}
void gameover() {}
void gamecompletion() {}
void gamecompletion2() {}
void drawdancer() {}
void drawfxend() {}
