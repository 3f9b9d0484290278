// Trial builds of orvane.exe for the bench, never shipped: the program's own
// sources compiled with this header forced in front of each, which takes
// away one thing the program does, so that its cost can be measured side by
// side with the program. One of these is defined per build:
//   TRIAL_NO_ACCELERATORS  the message loop hands no message to an
//                          accelerator table
//   TRIAL_NO_PLAYER        the player's library is not loaded at start
//   TRIAL_NO_TRAY_ICON     no icon in the notification area
//   TRIAL_TICK_HANDLED     the tick is not passed on to the default dialog
//                          handling (the dialog procedure says it handled it)
// and planted faults, which the figures must catch:
//   TRIAL_LATE_ALARM       the player is started 6 ms late
//   TRIAL_LEAK             a brush is made and never deleted on every call of
//                          the player
//   TRIAL_MEMORY_LEAK      16 KB are taken, written and never given back on
//                          every call of the player
//   TRIAL_SLOW_START       300 ms of waiting before the dialog is made
//   TRIAL_MEMORY_AT_START  1 MB taken and written before the dialog is made
//   TRIAL_FAST_TICK        every timer ten times as fast (a 10-ms tick)
//   TRIAL_FAST_CLOCK       the tick count runs 3 % fast from its first reading
#ifndef ORVANE_BENCH_TRIAL_H
#define ORVANE_BENCH_TRIAL_H

#include <windows.h>
#include <shellapi.h>
#include <mmsystem.h>
// Before the macros below, whose names its COM interfaces use too.
#include <shlwapi.h>

#if defined(TRIAL_NO_ACCELERATORS)
#define LoadAcceleratorsA(instance, name) ((HACCEL)NULL)
#define TranslateAcceleratorA(window, table, msg) 0
#elif defined(TRIAL_NO_PLAYER)
#define LoadLibraryExA(name, file, flags) ((HMODULE)NULL)
#elif defined(TRIAL_NO_TRAY_ICON)
#define Shell_NotifyIconA(message, data) TRUE
#elif defined(TRIAL_TICK_HANDLED)
static DLGPROC trialInner;

static INT_PTR CALLBACK trialProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    INT_PTR handled = trialInner(window, message, wParam, lParam);
    return message == WM_TIMER ? TRUE : handled;
}

static inline HWND trialCreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                     LPARAM param)
{
    trialInner = proc;
    return CreateDialogParamA(instance, name, owner, trialProc, param);
}
#define CreateDialogParamA trialCreateDialog
#elif defined(TRIAL_SLOW_START) || defined(TRIAL_MEMORY_AT_START)
static inline HWND trialCreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                     LPARAM param)
{
#if defined(TRIAL_SLOW_START)
    Sleep(300);
#else
    char *taken = (char *)VirtualAlloc(NULL, 1 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (taken != NULL)
        FillMemory(taken, 1 << 20, 1);
#endif
    return CreateDialogParamA(instance, name, owner, proc, param);
}
#define CreateDialogParamA trialCreateDialog
#elif defined(TRIAL_FAST_CLOCK)
static inline DWORD trialTickCount(void)
{
    static DWORD first;
    static int started;
    DWORD now = GetTickCount();
    if (!started) {
        first = now;
        started = 1;
    }
    return first + (DWORD)((ULONGLONG)(now - first) * 103 / 100);
}
#define GetTickCount trialTickCount
#elif defined(TRIAL_FAST_TICK)
#define SetTimer(window, id, elapse, proc) SetTimer(window, id, (elapse) / 10, proc)
#elif defined(TRIAL_LATE_ALARM) || defined(TRIAL_LEAK) || defined(TRIAL_MEMORY_LEAK)
static BOOL(WINAPI *trialPlay)(LPCSTR, HMODULE, DWORD);

static BOOL WINAPI trialPlaySound(LPCSTR sound, HMODULE module, DWORD flags)
{
#if defined(TRIAL_LATE_ALARM)
    Sleep(6);
#elif defined(TRIAL_LEAK)
    CreateSolidBrush(RGB(1, 2, 3));
#else
    char *taken = (char *)VirtualAlloc(NULL, 16 << 10, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (taken != NULL)
        FillMemory(taken, 16 << 10, 1);
#endif
    return trialPlay(sound, module, flags);
}

// The player's entry point, as the program looks it up, comes back wrapped.
static inline FARPROC trialGetProcAddress(HMODULE library, LPCSTR name)
{
    FARPROC found = GetProcAddress(library, name);
    if (found == NULL || HIWORD((UINT_PTR)name) == 0 || lstrcmpA(name, "PlaySoundA") != 0)
        return found;
    trialPlay = (BOOL(WINAPI *)(LPCSTR, HMODULE, DWORD))(void (*)(void))found;
    return (FARPROC)(void (*)(void))trialPlaySound;
}
#define GetProcAddress trialGetProcAddress
#else
#error "trial.h: no trial named"
#endif

#endif
