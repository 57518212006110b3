// Sounds of the status window. The sound slots are not read yet: no event plays, and the
// pending event of each status is dropped.
#include "sw.h"

BOOL LoadSoundSlots() {
    return FALSE;
}

void FreeSoundSlots() {}

void CheckSoundEvent(DWORD previousCode) {
    (void)previousCode;
    g_sw.pendingSound = NULL;
}
