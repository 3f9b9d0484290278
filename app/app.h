// The application state and the operations of the timer core that the
// display and notification code call.
#ifndef ORVANE_APP_H
#define ORVANE_APP_H

#include <windows.h>
#include <shellapi.h>
#include <mmsystem.h>

// Older SDKs lack the search flags of the DLL loading update.
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// Everything the program knows while it runs; one instance, `app`.
struct AppState {
    // countdown and time entry
    LONG resetValue = 0;          // the preset, ms
    LONG displayValue = 0;        // ms shown on the face
    DWORD deadlineTick = 0;       // tick count at which the countdown ends
    LONG lastPaintedValue = 0;    // displayValue at the last paint that drew
    LONG running = 0;
    LONG editing = 0;
    LONG editDigit = 0;           // 0 tens of hours .. 5 seconds
    LONG blinkPhase = 0;          // 1: the next paint leaves the cursor digit out

    // alarm
    LONG alarmPlaying = 0;
    LONG loopFlag = 8;            // 0 or 8: SND_LOOP and MF_CHECKED alike
    // PlaySoundA of the system's winmm.dll; NULL when it could not be loaded
    BOOL (WINAPI *playSound)(LPCSTR sound, HMODULE module, DWORD flags) = NULL;
    // waveOutOpen of the same library, asked whether a format can be played;
    // NULL when the library lacks it
    MMRESULT (WINAPI *openWaveOut)(LPHWAVEOUT out, UINT device, LPCWAVEFORMATEX format,
                                   DWORD_PTR callback, DWORD_PTR instance, DWORD flags) = NULL;

    // window placement and dragging
    LONG windowX = 500;
    LONG windowY = 360;
    LONG maxWindowX = 500;
    LONG maxWindowY = 500;
    LONG dragging = 0;
    LONG dragAnchorX = 500;
    LONG dragAnchorY = 360;

    // handles
    HINSTANCE appInstance = NULL;
    HWND mainWindow = NULL;
    HWND displayWindow = NULL;
    HICON digitIcons[11] = {};    // 0..9 the digits, 10 the colon
    NOTIFYICONDATAA trayIcon = {};
};

extern AppState app;

// countdown.cpp
void startCountdown();
void toggleTimeEntry();
void resetCountdown();
void tickCountdown();

// mainwnd.cpp
INT_PTR CALLBACK mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void createChildWindows(HWND parent);

// startup.cpp
int initInstance(HINSTANCE instance);

// settings.cpp
void loadSettings();
void saveSettings();

#endif
