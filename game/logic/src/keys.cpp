// Key registry and controls file.  Stand-in: keeps the module linkable until
// the registry lands; every routine does nothing.
#include "records.h"

void key_register_keyinfo(int32_t, int32_t, int32_t) {}
void key_register_printable_keys() {}
void key_register_redefine_keys() {}
void key_register_manipulation_keys() {}
void key_clear_registered_keys() {}
int32_t key_getkey() { return -1; }
void savecontrols() {}
void loadcontrols() {}
