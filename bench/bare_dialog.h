// What the yardsticks share: a modeless dialog of Orvane's outer size from
// an in-memory template (no resources, no caption, no controls), its ending,
// and a plain message loop.
#ifndef ORVANE_BENCH_BARE_DIALOG_H
#define ORVANE_BENCH_BARE_DIALOG_H

#include <windows.h>

// WM_CLOSE and WM_DESTROY for a yardstick's dialog procedure; FALSE for any
// other message.
static INT_PTR endOnClose(HWND window, UINT message)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

static int runDialog(HINSTANCE instance, DWORD extraStyle, DLGPROC proc)
{
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialog = {};
    dialog.header.style = WS_POPUP | WS_VISIBLE | WS_DLGFRAME | DS_MODALFRAME | extraStyle;
    dialog.header.dwExtendedStyle = WS_EX_CLIENTEDGE;
    dialog.header.cx = 200;
    dialog.header.cy = 100;
    HWND window = CreateDialogIndirectParamA(instance, &dialog.header, NULL, proc, 0);
    if (window == NULL)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

#endif
