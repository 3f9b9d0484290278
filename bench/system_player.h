// The player's library loaded at run time from the system folder, as the
// program loads it, for the yardsticks that do not import it.
#ifndef ORVANE_BENCH_SYSTEM_PLAYER_H
#define ORVANE_BENCH_SYSTEM_PLAYER_H

#include "builtin_sound.h"

static PlaySoundFunction playSound;

static void loadPlayer()
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length + 11 > sizeof path)
        return;
    lstrcpynA(path + length, "\\winmm.dll", 11);
    HMODULE library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library != NULL)
        playSound = (PlaySoundFunction)(void (*)(void))GetProcAddress(library, "PlaySoundA");
}

#endif
