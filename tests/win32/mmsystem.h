// Native stand-in: PlaySoundA and its flags.
#ifndef ORVANE_SIM_MMSYSTEM_H
#define ORVANE_SIM_MMSYSTEM_H

#include <windows.h>

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_PURGE 0x0040
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004

extern "C" {
BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
}

#endif
