// The main window: a captionless topmost dialog holding the display and the
// four buttons, and the hub that routes every command to its handler.
#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"

static const int MAIN_WIDTH = 320;
static const int MAIN_HEIGHT = 152;

struct ChildSpec {
    DWORD exStyle;
    const char *className;
    const char *text;
    int id;
    int x, y, width, height;
};

static const ChildSpec CHILDREN[] = {
    { WS_EX_CLIENTEDGE, "SWDispClass", NULL, 0, 8, 8, 298, 102 },
    { 0, "Button", "Set", CMD_SET, 20, 114, 50, 24 },
    { 0, "Button", "Start", CMD_START, 80, 114, 50, 24 },
    { 0, "Button", "Reset", CMD_RESET, 180, 114, 50, 24 },
    { 0, "Button", "Hide", CMD_HIDE, 240, 114, 50, 24 },
};

// Time entry keys go to the display window alone, so it must hold the focus
// while an entry is open, whatever child the dialog's own focus handling
// brings back (a button clicked meanwhile, or the child saved when the window
// was hidden). Only while the main window is active: the timer never takes
// the focus from another program. Never while the mouse is captured: a push
// button that loses the focus while pressed drops its click.
void keepEntryFocus()
{
    if (!app.editing || app.displayWindow == NULL || GetCapture() != NULL)
        return;
    if (GetActiveWindow() != app.mainWindow || !IsWindowVisible(app.mainWindow))
        return;
    if (GetFocus() != app.displayWindow)
        SetFocus(app.displayWindow);
}

void createChildWindows(HWND parent)
{
    for (size_t i = 0; i < sizeof CHILDREN / sizeof CHILDREN[0]; ++i) {
        const ChildSpec &c = CHILDREN[i];
        HWND child = CreateWindowExA(c.exStyle, c.className, c.text, WS_CHILD | WS_VISIBLE,
                                     c.x, c.y, c.width, c.height, parent,
                                     (HMENU)(UINT_PTR)c.id, app.appInstance, NULL);
        if (i == 0)
            app.displayWindow = child;
    }
}

static void onInitDialog(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, app.windowX, app.windowY, MAIN_WIDTH, MAIN_HEIGHT,
                 SWP_FRAMECHANGED);
    createChildWindows(window);
    ShowWindow(window, SW_RESTORE);
}

static void onCommand(HWND window, WPARAM wParam)
{
    stopAlarm();
    switch (LOWORD(wParam)) {
    case CMD_START:           startCountdown(); break;
    case CMD_SET:             toggleTimeEntry(); break;
    case CMD_RESET:           resetCountdown(); break;
    case CMD_HIDE:            ShowWindow(window, SW_HIDE); break;
    case CMD_ABOUT:           showAboutBox(window); break;
    case CMD_MENU_SHOW:       ShowWindow(window, SW_RESTORE); break;
    case CMD_MENU_HIDE:       ShowWindow(window, SW_HIDE); break;
    case CMD_MENU_LOAD_ALARM: openWebPage("/sounds.php"); break;
    case CMD_MENU_LOOP_ALARM: app.loopFlag ^= 8; break;
    case CMD_MENU_TEST_ALARM: playAlarm(); break;
    case CMD_MENU_HELP:       openWebPage("/orvane.php"); break;
    case CMD_MENU_EXIT:       saveSettings(); DestroyWindow(window); return;
    default:                  break;
    }
    keepEntryFocus();
}

// The dialog does not clip its children, so an erase of its background that
// is still pending covers the display too. BeginPaint does that erase; the
// face is drawn after it, never under it.
static void onPaint(HWND window)
{
    PAINTSTRUCT ps;
    if (BeginPaint(window, &ps) != NULL)
        EndPaint(window, &ps);
    paintDisplay(1);
}

static void onDestroy()
{
    removeTrayIcon();
    PostQuitMessage(0);
}

// The move handler reads the position when it runs, so the many moves that
// queue up during a fast drag all end at the latest position.
static void onMoveWindow()
{
    MoveWindow(app.mainWindow, app.windowX, app.windowY, MAIN_WIDTH, MAIN_HEIGHT, TRUE);
}

INT_PTR CALLBACK mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:        onDestroy(); return 0;
    case WM_PAINT:          onPaint(window); return 0;
    case WM_CLOSE:          DestroyWindow(window); return 0;
    case WM_INITDIALOG:     onInitDialog(window); return 0;
    case WM_COMMAND:        onCommand(window, wParam); return 1;
    case WM_TIMER:          tickCountdown(); return 0;
    case WM_RBUTTONDOWN:    showContextMenu(window); return 0;
    case MSG_TRAY_CALLBACK: handleTrayCallback(lParam); return 0;
    case MSG_MOVE_WINDOW:   onMoveWindow(); return 0;
    default:                handleTaskbarCreated(message); return 0;
    }
}
