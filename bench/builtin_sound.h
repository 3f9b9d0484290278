// The program's built-in alarm sound, from the yardstick's own resources
// (the .rc takes it from res/generated), for the two yardsticks that play it.
#ifndef ORVANE_BENCH_BUILTIN_SOUND_H
#define ORVANE_BENCH_BUILTIN_SOUND_H

#include <windows.h>

static const void *sound;

static void loadSound(HINSTANCE instance)
{
    HRSRC info = FindResourceA(instance, MAKEINTRESOURCEA(111), "WAVE");
    HGLOBAL data = info != NULL ? LoadResource(instance, info) : NULL;
    sound = data != NULL ? LockResource(data) : NULL;
}

#endif
