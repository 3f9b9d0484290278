// The alarm sound: the user's reminder.wav from the current directory, else
// the built-in tone, looped while loopFlag is set.
#include <string.h>
#include "app/app.h"
#include <mmsystem.h>
#include "notify/notify.h"
#include "res/resource_ids.h"

static const char ALARM_FILE[] = "reminder.wav";

// Reads a little-endian 32-bit number.
static DWORD readLe32(const BYTE *p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// The player reports success for any file handed to it asynchronously, a
// text file or a directory too, and then stays silent. So look first: a
// regular, readable file that begins as a RIFF WAVE with a whole format chunk.
static int isWaveFile(const char *name)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BYTE head[256];
    DWORD got = 0;
    BOOL read = ReadFile(file, head, sizeof head, &got, NULL);
    CloseHandle(file);
    if (!read || got < 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    DWORD at = 12;
    while (at + 8 <= got) {
        DWORD size = readLe32(head + at + 4);
        if (memcmp(head + at, "fmt ", 4) == 0)
            return size >= 16 && at + 8 + 16 <= got;
        if (size > got)
            return 0;
        at += 8 + size + (size & 1);
    }
    return 0;
}

static int playReminderFile()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(ALARM_FILE, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isWaveFile(ALARM_FILE))
        return 0;
    return PlaySoundA(ALARM_FILE, app.appInstance,
                      SND_FILENAME | SND_ASYNC | SND_NODEFAULT | (DWORD)app.loopFlag) != FALSE;
}

// The player goes on reading the bytes after the call returns (for ever when
// looping); the module's own resource bytes stay mapped for the whole run.
static void playBuiltInSound()
{
    HRSRC info = FindResourceA(app.appInstance, MAKEINTRESOURCEA(IDR_ALARM_WAVE), "WAVE");
    if (info == NULL)
        return;
    HGLOBAL loaded = LoadResource(app.appInstance, info);
    if (loaded == NULL)
        return;
    const void *bytes = LockResource(loaded);
    if (bytes != NULL)
        PlaySoundA((LPCSTR)bytes, app.appInstance,
                   SND_MEMORY | SND_ASYNC | SND_NODEFAULT | (DWORD)app.loopFlag);
    FreeResource(loaded);
}

void playAlarm()
{
    app.alarmPlaying = 1;
    // The next key press then reaches the display, which stops the alarm.
    if (app.displayWindow != NULL)
        SetFocus(app.displayWindow);
    if (!playReminderFile())
        playBuiltInSound();
}

void stopAlarm()
{
    if (!app.alarmPlaying)
        return;
    PlaySoundA(NULL, app.appInstance, 0);
    app.alarmPlaying = 0;
}
