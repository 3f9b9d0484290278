// Entry point: single-instance check, start-up and the message loop.
#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"

static const char MUTEX_NAME[] = "orvane app";
static const char DISPLAY_CLASS[] = "SWDispClass";

static void readScreenBounds()
{
    HDC screen = GetDC(NULL);
    int width = GetDeviceCaps(screen, HORZRES);
    int height = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(NULL, screen);
    app.maxWindowX = width - 320;
    app.windowX = app.maxWindowX / 2;
    app.maxWindowY = height - 152;
    app.windowY = app.maxWindowY / 2;
}

// The lower bound first: on a screen smaller than the window the position
// ends at the (negative) maximum, keeping the window's top-left visible.
static LONG clampCoordinate(LONG value, LONG maximum)
{
    if (value < 0)
        value = 0;
    if (value > maximum)
        value = maximum;
    return value;
}

static int registerDisplayClass(HINSTANCE instance)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = displayWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(NULL, IDC_HAND);
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = DISPLAY_CLASS;
    return RegisterClassExA(&wc) != 0;
}

static HICON loadGlyph(int id)
{
    return (HICON)LoadImageA(app.appInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_SHARED);
}

// Every DLL that the program, the shell or the player load from now on comes
// from the system folder, never from the program's folder or the current
// one. Both are looked up at run time: systems without the search update
// lack the first, and the second dates from XP SP1. Where only the second
// exists, it drops the current folder; the program's folder stays searched.
// The second only then: child processes (the browser of the web pages)
// inherit its setting.
static void restrictDllSearch()
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return;
    BOOL(WINAPI * setDirectories)(DWORD) = (BOOL(WINAPI *)(DWORD))(void (*)(void))GetProcAddress(
        kernel, "SetDefaultDllDirectories");
    if (setDirectories != NULL && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    BOOL(WINAPI * setDirectory)(LPCSTR) = (BOOL(WINAPI *)(LPCSTR))(void (*)(void))GetProcAddress(
        kernel, "SetDllDirectoryA");
    if (setDirectory != NULL)
        setDirectory("");
}

int initInstance(HINSTANCE instance)
{
    app.appInstance = instance;
    loadPlayer();
    readScreenBounds();
    app.lastPaintedValue = -1;
    app.running = 0;
    app.resetValue = 0;
    loadSettings();
    app.displayValue = app.resetValue;
    app.windowX = clampCoordinate(app.windowX, app.maxWindowX);
    app.windowY = clampCoordinate(app.windowY, app.maxWindowY);

    if (!registerDisplayClass(instance)) {
        MessageBoxA(NULL, "RegisterClassEx", "SW Error", MB_OK);
        return 0;
    }
    for (int digit = 0; digit < 10; ++digit)
        app.digitIcons[digit] = loadGlyph(IDI_DIGIT_0 + digit);
    app.digitIcons[10] = loadGlyph(IDI_COLON);

    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, mainDialogProc, 0);
    if (window == NULL)
        return 0;
    app.mainWindow = window;
    addTrayIcon();
    SetTimer(app.mainWindow, TICK_TIMER_ID, 100, NULL);
    return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    restrictDllSearch();
    HANDLE mutex = CreateMutexA(NULL, FALSE, MUTEX_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return 0;
    }
    if (!initInstance(instance))
        return 0;

    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCEL));
    MSG msg = {};
    BOOL fetched;
    // No dialog keyboard handling: every key goes to the focused window.
    // A failed fetch (-1) ends the loop too instead of spinning on it.
    while ((fetched = GetMessageA(&msg, NULL, 0, 0)) > 0) {
        if (!TranslateAcceleratorA(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The only quit request comes from the main window's destruction, with 0.
    return fetched == 0 ? (int)msg.wParam : 0;
}
