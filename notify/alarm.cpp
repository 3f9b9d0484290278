// The alarm sound: the user's reminder.wav from the current directory, else
// the built-in tone, looped while loopFlag is set.
#include <string.h>
#include "app/app.h"
#include <mmsystem.h>
#include "notify/notify.h"
#include "res/resource_ids.h"

static const char ALARM_FILE[] = "reminder.wav";
static const char PLAYER_DLL[] = "winmm.dll";

// The player's library is not one the system always takes from its own
// folder, so it is loaded at run time from there and nowhere else: never a
// stranger's copy beside the program. The search flag is used only where the
// system has SetDefaultDllDirectories: one without the search update may drop
// the unknown flag and search the program's folder first. Elsewhere the full
// path, its own imports searched from the system folder too.
static int hasSearchFlags()
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != NULL && GetProcAddress(kernel, "SetDefaultDllDirectories") != NULL;
}

void loadPlayer()
{
    HMODULE library = NULL;
    if (hasSearchFlags())
        library = LoadLibraryExA(PLAYER_DLL, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == NULL) {
        char path[MAX_PATH];
        UINT length = GetSystemDirectoryA(path, sizeof path);
        if (length == 0 || length + 1 + sizeof PLAYER_DLL > sizeof path)
            return;
        path[length] = '\\';
        lstrcpynA(path + length + 1, PLAYER_DLL, sizeof PLAYER_DLL);
        library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (library == NULL)
            return;
    }
    app.playSound = (BOOL(WINAPI *)(LPCSTR, HMODULE, DWORD))(void (*)(void))GetProcAddress(
        library, "PlaySoundA");
}

// Reads a little-endian 32-bit number.
static DWORD readLe32(const BYTE *p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static int readExactly(HANDLE file, BYTE *buffer, DWORD size)
{
    DWORD got = 0;
    return ReadFile(file, buffer, size, &got, NULL) && got == size;
}

// A format chunk cut short of its declared size (an extended format, say)
// would reach the player, which reports success for it and stays silent.
static int hasWholeFormat(HANDLE file, DWORD size)
{
    BYTE format[16];
    if (size < sizeof format || !readExactly(file, format, sizeof format))
        return 0;
    if (size == sizeof format)
        return 1;
    BYTE last;
    LONG toLast = (LONG)(size - sizeof format - 1);
    return SetFilePointer(file, toLast, NULL, FILE_CURRENT) != INVALID_SET_FILE_POINTER &&
           readExactly(file, &last, 1);
}

// Walks the chunks after the RIFF header up to the format chunk; others (a
// broadcast extension, a list of tags) may come first.
static int hasWaveFormat(HANDLE file)
{
    BYTE head[12];
    if (!readExactly(file, head, sizeof head) || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    for (int chunk = 0; chunk < 64; ++chunk) {
        BYTE header[8];
        if (!readExactly(file, header, sizeof header))
            return 0;
        DWORD size = readLe32(header + 4);
        if (size > 0x7FFFFFFEu)
            return 0;
        if (memcmp(header, "fmt ", 4) == 0)
            return hasWholeFormat(file, size);
        DWORD padded = size + (size & 1);
        if (SetFilePointer(file, (LONG)padded, NULL, FILE_CURRENT) == INVALID_SET_FILE_POINTER)
            return 0;
    }
    return 0;
}

// The player reports success for any file handed to it asynchronously, a
// text file or a directory too, and then stays silent. So look first: a
// readable file that begins as a RIFF WAVE with a whole format chunk.
static int isWaveFile(const char *name)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int wave = hasWaveFormat(file);
    CloseHandle(file);
    return wave;
}

static int playReminderFile()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(ALARM_FILE, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    // A directory of that name cannot be opened as a file, so it fails here too.
    if (!isWaveFile(ALARM_FILE))
        return 0;
    return app.playSound != NULL &&
           app.playSound(ALARM_FILE, app.appInstance,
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
    if (bytes != NULL && app.playSound != NULL)
        app.playSound((LPCSTR)bytes, app.appInstance,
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
    if (app.playSound != NULL)
        app.playSound(NULL, app.appInstance, 0);
    app.alarmPlaying = 0;
}
