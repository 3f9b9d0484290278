// Native stand-in: one-value registry access and the DLL version record.
#ifndef ORVANE_SIM_SHLWAPI_H
#define ORVANE_SIM_SHLWAPI_H

#include <windows.h>

struct DLLVERSIONINFO {
    // The caller fills this in before calling a DLLGETVERSIONPROC; five DWORDs make 20 bytes.
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};

#define DLLVER_PLATFORM_WINDOWS 0x00000001
#define DLLVER_PLATFORM_NT 0x00000002

typedef HRESULT(CALLBACK *DLLGETVERSIONPROC)(DLLVERSIONINFO *);

extern "C" {
// dataSize goes both ways: the buffer's size in, the size of the data out. SHSetValueA takes it by
// value.
DWORD WINAPI SHGetValueA(HKEY root, LPCSTR subKey, LPCSTR value, DWORD *type, void *data,
                         DWORD *dataSize);
DWORD WINAPI SHSetValueA(HKEY root, LPCSTR subKey, LPCSTR value, DWORD type, LPCVOID data,
                         DWORD dataSize);
}

#endif
