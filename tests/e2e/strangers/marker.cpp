// A stranger's DLL: loaded into a process, it leaves a file beside itself,
// <its own path>.loaded, that names the process. It does nothing else, so
// a process that loads it by mistake goes on (and finds none of the exports
// it wanted).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    lstrcpyA(path + length, ".loaded");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return TRUE;
    char process[MAX_PATH + 2];
    DWORD n = GetModuleFileNameA(NULL, process, MAX_PATH);
    process[n++] = '\n';
    DWORD written;
    WriteFile(file, process, n, &written, NULL);
    CloseHandle(file);
    return TRUE;
}
