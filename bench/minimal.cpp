// The yardstick for start-up time and CPU use under Wine: a modeless dialog
// of the same size as Orvane's main window with a 100-ms timer that does
// nothing, and a plain message loop.
#include "bare_dialog.h"

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    case WM_TIMER:
        return TRUE;
    default:
        return endOnClose(window, message);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return runDialog(instance, DS_CENTER, dialogProc);
}
