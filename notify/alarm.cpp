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
        // Without the system folder's name there is no player: "\winmm.dll"
        // would come from the root of the current drive.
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
    app.openWaveOut = (MMRESULT(WINAPI *)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR,
                                          DWORD))(void (*)(void))GetProcAddress(library,
                                                                                "waveOutOpen");
}

static WORD readLe16(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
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

static int skip(HANDLE file, DWORD size)
{
    return size == 0 ||
           SetFilePointer(file, (LONG)size, NULL, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
}

// The room for a format as the file holds it, its codec's extra bytes (at
// most a WORD's count of them) included. On the stack: a static buffer of this
// size would be written into the program file.
static const DWORD FORMAT_ROOM = 18 + 0xFFFF;

// Reads the whole format chunk, as the player does: one cut short of its
// declared size (an extended format, say) would reach the player, which
// reports success for it and stays silent. The position ends after the chunk.
static int readFormat(HANDLE file, DWORD size, BYTE *waveFormat)
{
    if (size < 16)
        return 0;
    DWORD kept = size < FORMAT_ROOM ? size : FORMAT_ROOM;
    if (!readExactly(file, waveFormat, kept))
        return 0;
    if (kept < size) {
        BYTE last;
        if (!skip(file, size - kept - 1) || !readExactly(file, &last, 1))
            return 0;
    }
    if (!skip(file, size & 1))
        return 0;
    // cbSize counts the codec's bytes after the 18; a PCM format ignores it
    // (and a 16-byte chunk has none).
    WORD extra = size >= 18 ? readLe16(waveFormat + 16) : 0;
    if (readLe16(waveFormat) == WAVE_FORMAT_PCM)
        extra = 0;
    else if (size >= 18 && 18 + (DWORD)extra > size)
        return 0;
    waveFormat[16] = (BYTE)extra;
    waveFormat[17] = (BYTE)(extra >> 8);
    // Channels, rate, data rate and block size that describe no sound.
    return readLe16(waveFormat + 2) != 0 && readLe32(waveFormat + 4) != 0 &&
           readLe32(waveFormat + 8) != 0 && readLe16(waveFormat + 12) != 0;
}

// Walks the chunks from the current position up to the one named `id`
// (others, a broadcast extension or a list of tags, may come first) and
// returns its size, the position at its data; -1 when there is none.
static LONG findChunk(HANDLE file, const char *id)
{
    for (int chunk = 0; chunk < 64; ++chunk) {
        BYTE header[8];
        if (!readExactly(file, header, sizeof header))
            return -1;
        DWORD size = readLe32(header + 4);
        if (size > 0x7FFFFFFEu)
            return -1;
        if (memcmp(header, id, 4) == 0)
            return (LONG)size;
        DWORD padded = size + (size & 1);
        if (!skip(file, padded))
            return -1;
    }
    return -1;
}

// The player takes the format chunk, then the data chunk after it. Some
// sound data must be there: at least one block, the smallest unit a format
// can play.
static int hasWaveSound(HANDLE file, BYTE *waveFormat)
{
    BYTE head[12];
    if (!readExactly(file, head, sizeof head) || memcmp(head, "RIFF", 4) != 0 ||
        memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    LONG size = findChunk(file, "fmt ");
    if (size < 0 || !readFormat(file, (DWORD)size, waveFormat))
        return 0;
    size = findChunk(file, "data");
    WORD block = readLe16(waveFormat + 12);
    BYTE last;
    return size >= (LONG)block && skip(file, (DWORD)block - 1) && readExactly(file, &last, 1);
}

// The player reports success for any file handed to it asynchronously, a
// text file, a directory or a sound it cannot play, and then stays silent.
// So look first: a readable RIFF WAVE whose format and data are whole, and
// a format that some output device can play, its codecs included. Shared
// for reading only, as the player opens it.
static int isPlayableWave(const char *name)
{
    BYTE waveFormat[FORMAT_ROOM];
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int wave = hasWaveSound(file, waveFormat);
    CloseHandle(file);
    // A player library without waveOutOpen cannot be asked; the checks of
    // the file's chunks then decide alone.
    return wave && (app.openWaveOut == NULL ||
                    app.openWaveOut(NULL, WAVE_MAPPER, (LPCWAVEFORMATEX)waveFormat, 0, 0,
                                    WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR);
}

static int playReminderFile()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(ALARM_FILE, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    // A directory of that name cannot be opened as a file, so it fails here too.
    if (!isPlayableWave(ALARM_FILE))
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
