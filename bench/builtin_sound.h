// The program's built-in alarm sound, from the yardstick's own resources
// (the .rc takes it from res/generated), for the yardsticks that play it.
#ifndef ORVANE_BENCH_BUILTIN_SOUND_H
#define ORVANE_BENCH_BUILTIN_SOUND_H

#include "bare_dialog.h"
#include <mmsystem.h>

typedef BOOL(WINAPI *PlaySoundFunction)(LPCSTR, HMODULE, DWORD);

static const void *sound;

static void loadSound(HINSTANCE instance)
{
    HRSRC info = FindResourceA(instance, MAKEINTRESOURCEA(111), "WAVE");
    HGLOBAL data = info != NULL ? LoadResource(instance, info) : NULL;
    sound = data != NULL ? LockResource(data) : NULL;
}

// As the program plays it: from memory, asynchronously, once.
static void playBuiltinSound(PlaySoundFunction play)
{
    if (sound != NULL && play != NULL)
        play((LPCSTR)sound, NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

// The dialog procedure of a player yardstick: the built-in sound played
// through `play` the moment the left mouse button is released over it.
static inline INT_PTR playOnRelease(HWND window, UINT message, PlaySoundFunction play)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    case WM_LBUTTONUP:
        playBuiltinSound(play);
        return TRUE;
    default:
        return endOnClose(window, message);
    }
}

#endif
