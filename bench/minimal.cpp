// The yardstick for start-up time and CPU use under Wine: a modeless dialog
// of the same size as Orvane's main window with a 100-ms timer that does
// nothing, and a plain message loop.
#include <windows.h>

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    case WM_TIMER:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // An in-memory template: no resources, no caption, no controls.
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialog = {};
    dialog.header.style = WS_POPUP | WS_VISIBLE | WS_DLGFRAME | DS_MODALFRAME | DS_CENTER;
    dialog.header.dwExtendedStyle = WS_EX_CLIENTEDGE;
    dialog.header.cx = 200;
    dialog.header.cy = 100;
    HWND window = CreateDialogIndirectParamA(instance, &dialog.header, NULL, dialogProc, 0);
    if (window == NULL)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
