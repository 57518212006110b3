// Sound.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Playing wave sounds: the flags decide whether the sound argument is a name, a file, a memory
// image or a resource, and whether the call waits.
typedef UINT MMRESULT;
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NODRIVER 6

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_NOWAIT 0x00002000L
#define SND_ALIAS 0x00010000L
#define SND_ALIAS_ID 0x00110000L
#define SND_FILENAME 0x00020000L
// Includes the SND_MEMORY bit, so compare the whole value before testing that bit.
#define SND_RESOURCE 0x00040004L
#define SND_PURGE 0x0040
#define SND_APPLICATION 0x0080

WINSIM_API BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
WINSIM_API BOOL WINAPI sndPlaySoundA(LPCSTR sound, UINT flags);
WINSIM_API UINT WINAPI waveOutGetNumDevs(void);
#define PlaySound PlaySoundA
