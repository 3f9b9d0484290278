// Conformance cases: the Win32 behaviour the program's correctness rests on,
// scripted once and run twice, on Wine (conform.exe) and on the native
// stand-in (conform_native). Each prints one line per observation; the two
// outputs must be equal.
//
// The window is the program's own dialog template with children made the
// program's way (plain, visible, no tab stops), set up in WM_INITDIALOG the
// program's way.
#include <windows.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "res/resource_ids.h"

namespace {

const char TEST_KEY[] = "Software\\Pomvale\\OrvaneConform";
const char BOX_CAPTION[] = "conform box";
const UINT_PTR TICK_ID = 7;

struct ButtonSpec {
    const char *text;
    int id;
    int x;
};
const ButtonSpec BUTTONS[] = {
    {"Set", CMD_SET, 20}, {"Start", CMD_START, 80}, {"Reset", CMD_RESET, 180}, {"Hide", CMD_HIDE, 240},
};

HINSTANCE instance;
HWND dialog, display, other;
HWND buttons[4];
int initShow = SW_RESTORE;  // what WM_INITDIALOG shows the dialog with

// What the window procedures saw.
int erases;            // WM_ERASEBKGND at the dialog
int paints, erasesInPaint;  // the dialog's WM_PAINT, and erases inside its BeginPaint
int clicks;            // BN_CLICKED from a button
int menuCommands;      // WM_COMMAND from the menu
enum TickMode { TICK_COUNT, TICK_MENU, TICK_BOX } tickMode = TICK_COUNT;
int ticks;
bool boxSeen;
int boxEnabled, boxOwnerActive, boxFocusInOwner;

void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

const char *name(HWND hwnd)
{
    if (hwnd == NULL)
        return "none";
    if (hwnd == dialog)
        return "dialog";
    if (hwnd == display)
        return "display";
    if (hwnd == other)
        return "other";
    for (int i = 0; i < 4; ++i)
        if (hwnd == buttons[i])
            return BUTTONS[i].text;
    return "foreign";
}

void state(const char *what)
{
    say("%s active=%s foreground=%s focus=%s capture=%s visible=%d", what, name(GetActiveWindow()),
        name(GetForegroundWindow()), name(GetFocus()), name(GetCapture()),
        dialog != NULL && IsWindowVisible(dialog) ? 1 : 0);
}

POINT centre(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return p;
}

LRESULT CALLBACK displayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void onTick()
{
    ++ticks;
    if (tickMode == TICK_MENU && ticks == 3) {
        hostEndMenu();
    } else if (tickMode == TICK_BOX) {
        if (!boxSeen) {
            boxSeen = true;
            boxEnabled = IsWindowEnabled(dialog) ? 1 : 0;
            boxOwnerActive = GetActiveWindow() == dialog ? 1 : 0;
            HWND f = GetFocus();
            boxFocusInOwner = f != NULL && (f == dialog || IsChild(dialog, f)) ? 1 : 0;
        }
        if (ticks == 3)
            hostCloseMessageBox(IDOK);
    }
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog = hwnd;
        SetWindowPos(hwnd, HWND_TOPMOST, 100, 100, 320, 152, SWP_FRAMECHANGED);
        state("init.after-setwindowpos");
        display = CreateWindowExA(WS_EX_CLIENTEDGE, "ConformDisplay", NULL, WS_CHILD | WS_VISIBLE, 8,
                                  8, 298, 102, hwnd, NULL, instance, NULL);
        for (int i = 0; i < 4; ++i)
            buttons[i] = CreateWindowExA(0, "Button", BUTTONS[i].text, WS_CHILD | WS_VISIBLE,
                                         BUTTONS[i].x, 114, 50, 24, hwnd,
                                         (HMENU)(UINT_PTR)BUTTONS[i].id, instance, NULL);
        state("init.after-children");
        ShowWindow(hwnd, initShow);
        state("init.after-show");
        return 0;
    case WM_ERASEBKGND:
        ++erases;
        return 0;
    case WM_PAINT: {
        ++paints;
        int before = erases;
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        erasesInPaint += erases - before;
        return 1;
    }
    case WM_COMMAND:
        if (lParam != 0 && HIWORD(wParam) == BN_CLICKED)
            ++clicks;
        else
            ++menuCommands;
        return 1;
    case WM_TIMER:
        if (wParam == TICK_ID)
            onTick();
        return 0;
    default:
        return 0;
    }
}

void destroyDialog()
{
    if (dialog != NULL)
        DestroyWindow(dialog);
    dialog = display = NULL;
    for (HWND &b : buttons)
        b = NULL;
    hostPump(50);
}

void createDialog(int show)
{
    destroyDialog();
    initShow = show;
    CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, dialogProc, 0);
    hostPump(200);
    state("started");
}

// Takes messages (dispatching them) until one of `message` has been taken.
bool takeUntil(UINT message)
{
    for (int round = 0; round < 200; ++round) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            if (m.message == message)
                return true;
        }
        hostSleep(5);
    }
    return false;
}

int keyDown(int vk)
{
    return (GetKeyState(vk) & 0x8000) ? 1 : 0;
}

// ---- the cases ------------------------------------------------------------------

// Creation: what a window procedure's answers to the creation messages do
// to CreateWindowExA, for a child of the dialog like the program's display.
// The procedure answers WM_NCCREATE and WM_CREATE as told, else passes the
// message on to DefWindowProcA; the creation messages it saw are printed.
enum CreateMode { CREATE_DEFAULT, NCCREATE_ZERO, NCCREATE_TRUE, CREATE_MINUS_ONE };
CreateMode createMode;
char createSeen[128];

void noteCreate(const char *what)
{
    if (strlen(createSeen) + strlen(what) + 2 < sizeof createSeen) {
        strcat(createSeen, " ");
        strcat(createSeen, what);
    }
}

LRESULT CALLBACK createProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        noteCreate("nccreate");
        if (createMode == NCCREATE_ZERO)
            return 0;
        if (createMode == NCCREATE_TRUE)
            return TRUE;
        break;
    case WM_CREATE:
        noteCreate("create");
        if (createMode == CREATE_MINUS_ONE)
            return -1;
        break;
    case WM_DESTROY:
        noteCreate("destroy");
        break;
    case WM_NCDESTROY:
        noteCreate("ncdestroy");
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void creation()
{
    say("# creation");
    const char *const names[] = {"default", "nccreate 0", "nccreate TRUE", "create -1"};
    for (int mode = CREATE_DEFAULT; mode <= CREATE_MINUS_ONE; ++mode) {
        createMode = (CreateMode)mode;
        createSeen[0] = 0;
        HWND made = CreateWindowExA(WS_EX_CLIENTEDGE, "ConformCreate", NULL, WS_CHILD | WS_VISIBLE,
                                    8, 8, 50, 20, dialog, (HMENU)(UINT_PTR)77, instance, NULL);
        say("create %s: made=%d seen:%s", names[mode], made != NULL ? 1 : 0, createSeen);
        if (made != NULL)
            DestroyWindow(made);
        hostPump(20);
    }
}

// Start-up: SetWindowPos(HWND_TOPMOST) without SWP_NOACTIVATE on the hidden
// dialog in WM_INITDIALOG, then ShowWindow with SW_RESTORE (the program) or
// SW_SHOWNA. Whether the window ends up active, and where the focus is,
// decides where keys go after start-up. Under Wine both print the same:
// SetWindowPos activates the dialog while it is still hidden and has no
// children (Windows documents activation for any call without
// SWP_NOACTIVATE), so the focus is on the dialog itself, and the show
// command changes only the visibility.
void startUp()
{
    say("# start-up with SW_RESTORE");
    createDialog(SW_RESTORE);
    say("# start-up with SW_SHOWNA");
    createDialog(SW_SHOWNA);
    // From here on the program's way.
    createDialog(SW_RESTORE);
}

// SetFocus(dialog) with no tab-stop children: the focus goes on to a child.
// The program's Set handler relies on it to get the focus onto the display.
void focusHandOver()
{
    say("# SetFocus(dialog) hands the focus on");
    SetFocus(buttons[0]);
    state("setfocus-set-button");
    SetFocus(dialog);
    state("setfocus-dialog");
    // After a saved focus was restored once.
    SetFocus(buttons[3]);
    ShowWindow(dialog, SW_HIDE);
    hostPump(50);
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
    state("restored-with-hide-button-saved");
    SetFocus(buttons[1]);
    SetFocus(dialog);
    state("then-setfocus-dialog");
}

// The focused child saved on hiding or deactivation and restored on
// reactivation; ShowWindow of a visible inactive window; SW_SHOWNA of a
// hidden one.
void savedFocus()
{
    say("# saved focus and activation by ShowWindow");
    SetFocus(buttons[3]);
    ShowWindow(dialog, SW_HIDE);
    hostPump(50);
    state("hidden-with-focus-on-hide");
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
    state("restored");

    SetFocus(buttons[2]);
    SetActiveWindow(other);
    hostPump(50);
    state("other-activated");
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
    state("sw-restore-while-visible-and-inactive");
    SetActiveWindow(dialog);
    hostPump(50);
    state("reactivated");

    ShowWindow(dialog, SW_HIDE);
    SetActiveWindow(other);
    hostPump(50);
    ShowWindow(dialog, SW_SHOWNA);
    hostPump(50);
    state("sw-showna-while-hidden-and-other-active");
    ShowWindow(dialog, SW_HIDE);
    hostPump(50);
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
    state("sw-restore-while-hidden-and-other-active");

    // SetWindowPos as in WM_INITDIALOG, on the dialog hidden after its start.
    ShowWindow(dialog, SW_HIDE);
    SetActiveWindow(other);
    hostPump(50);
    SetWindowPos(dialog, HWND_TOPMOST, 100, 100, 320, 152, SWP_FRAMECHANGED);
    hostPump(50);
    state("setwindowpos-while-hidden-and-other-active");
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
}

// A 100-ms timer while the thread takes no messages for a second: the
// expiries merge into one message. The program's countdown reads the clock
// on each tick, so it must not count ticks.
void mergedTimers()
{
    say("# merged WM_TIMER");
    ticks = 0;
    tickMode = TICK_COUNT;
    SetTimer(dialog, TICK_ID, 100, NULL);
    hostSleep(1000);
    int waiting = 0;
    MSG m;
    while (PeekMessageA(&m, NULL, WM_TIMER, WM_TIMER, PM_REMOVE))
        if (m.wParam == TICK_ID)
            ++waiting;
    KillTimer(dialog, TICK_ID);
    say("timer after 1 s without taking messages: waiting=%d", waiting);
}

// The tick goes on inside the popup menu's loop and the message box's loop:
// the countdown runs, and the alarm comes, while either is open.
void nestedLoops()
{
    say("# WM_TIMER inside a menu's and a message box's loop");
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 0x8001, "Item");
    SetForegroundWindow(dialog);
    ticks = 0;
    menuCommands = 0;
    tickMode = TICK_MENU;
    SetTimer(dialog, TICK_ID, 100, NULL);
    POINT at = centre(display);
    BOOL tracked = TrackPopupMenu(menu, TPM_BOTTOMALIGN, at.x, at.y, 0, dialog, NULL);
    int ticksInMenu = ticks;
    tickMode = TICK_COUNT;
    KillTimer(dialog, TICK_ID);
    DestroyMenu(menu);
    hostPump(50);
    say("menu ticks-inside=%d returned=%d commands=%d", ticksInMenu, tracked ? 1 : 0, menuCommands);
    state("after-menu");

    // Not the first child: whether the box's owner gets back the very child
    // that had the focus.
    SetFocus(buttons[2]);
    ticks = 0;
    boxSeen = false;
    tickMode = TICK_BOX;
    SetTimer(dialog, TICK_ID, 100, NULL);
    int answer = MessageBoxA(dialog, "conform", BOX_CAPTION, MB_OK);
    int ticksInBox = ticks;
    tickMode = TICK_COUNT;
    KillTimer(dialog, TICK_ID);
    hostPump(50);
    say("box ticks-inside=%d answer=%d", ticksInBox, answer);
    say("box while-open owner-enabled=%d owner-active=%d focus-in-owner=%d", boxEnabled,
        boxOwnerActive, boxFocusInOwner);
    say("box after owner-enabled=%d", IsWindowEnabled(dialog) ? 1 : 0);
    state("after-box");
}

// GetKeyState reports the button as of the last message taken, not as it is
// now: the tick's stuck-drag check depends on it.
void keyState()
{
    say("# GetKeyState(VK_LBUTTON) follows the messages taken");
    SetActiveWindow(dialog);
    hostPump(50);
    POINT p = centre(display);
    hostMouse(p.x, p.y, true);
    say("keystate down-queued lbutton=%d", keyDown(VK_LBUTTON));
    bool got = takeUntil(WM_LBUTTONDOWN);
    say("keystate down-taken=%d lbutton=%d", got ? 1 : 0, keyDown(VK_LBUTTON));
    hostMouse(p.x, p.y, false);
    say("keystate up-queued lbutton=%d", keyDown(VK_LBUTTON));
    got = takeUntil(WM_LBUTTONUP);
    say("keystate up-taken=%d lbutton=%d", got ? 1 : 0, keyDown(VK_LBUTTON));
}

// A push button that loses the focus while pressed lets go: no click on the
// release, and the capture is gone. The program's entry focus check must not
// cost a click.
void pressedButtonLosesFocus()
{
    say("# a pressed push button losing the focus");
    SetActiveWindow(dialog);
    hostPump(50);
    POINT reset = centre(buttons[2]);
    clicks = 0;
    hostMouse(reset.x, reset.y, true);
    hostPump(50);
    hostMouse(reset.x, reset.y, false);
    hostPump(50);
    say("plain click clicks=%d", clicks);
    state("after-plain-click");

    POINT start = centre(buttons[1]);
    clicks = 0;
    hostMouse(start.x, start.y, true);
    hostPump(50);
    state("pressed");
    SetFocus(display);
    state("focus-moved-while-pressed");
    hostMouse(start.x, start.y, false);
    hostPump(50);
    say("released clicks=%d", clicks);
    state("after-release");
}

// SHGetValueA into a 4-byte buffer, as the program reads its settings.
void shortExactLong()
{
    say("# SHGetValueA into 4 bytes");
    hostDeleteKey(TEST_KEY);
    const BYTE data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    SHSetValueA(HKEY_CURRENT_USER, TEST_KEY, "short", REG_BINARY, data, 2);
    SHSetValueA(HKEY_CURRENT_USER, TEST_KEY, "exact", REG_BINARY, data, 4);
    SHSetValueA(HKEY_CURRENT_USER, TEST_KEY, "long", REG_BINARY, data, 8);
    SHSetValueA(HKEY_CURRENT_USER, TEST_KEY, "dword", REG_DWORD, data, 4);
    const char *const names[] = {"short", "exact", "long", "dword", "missing"};
    for (const char *value : names) {
        BYTE buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        DWORD size = sizeof buffer;
        DWORD result = SHGetValueA(HKEY_CURRENT_USER, TEST_KEY, value, NULL, buffer, &size);
        // Windows documents the buffer as undefined after ERROR_MORE_DATA;
        // Wine leaves it as it was, the stand-in writes into it on purpose.
        char bytes[16] = "undefined";
        if (result != ERROR_MORE_DATA)
            snprintf(bytes, sizeof bytes, "%02x%02x%02x%02x", buffer[0], buffer[1], buffer[2],
                     buffer[3]);
        say("shgetvalue %s result=%lu size=%lu bytes=%s", value, (unsigned long)result,
            (unsigned long)size, bytes);
    }
    hostDeleteKey(TEST_KEY);
}

// When the dialog's background is erased: ShowWindow of the hidden dialog
// erases before it returns; an invalidation with erase leaves the erase to
// the next BeginPaint; one without erases nothing. The program's face is
// drawn over the area that this erase covers (the dialog does not clip its
// children), so it must be drawn after it.
void eraseOrder()
{
    say("# when the dialog is erased");
    ShowWindow(dialog, SW_HIDE);
    hostPump(50);
    erases = paints = erasesInPaint = 0;
    ShowWindow(dialog, SW_RESTORE);
    say("erase show: during-show=%d", erases);
    hostPump(200);
    say("erase show-paint: painted=%d erased-in-beginpaint=%d", paints > 0 ? 1 : 0, erasesInPaint);
    const BOOL kinds[2] = {TRUE, FALSE};
    for (BOOL erase : kinds) {
        erases = paints = erasesInPaint = 0;
        InvalidateRect(dialog, NULL, erase);
        int before = erases;
        hostPump(200);
        say("erase invalidate(%d): before-paint=%d painted=%d erased-in-beginpaint=%d", erase ? 1 : 0,
            before, paints > 0 ? 1 : 0, erasesInPaint);
    }
}

} // namespace

void runCases(HINSTANCE inst)
{
    instance = inst;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = displayProc;
    wc.hInstance = inst;
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = "ConformDisplay";
    RegisterClassExA(&wc);
    wc.lpszClassName = "ConformOther";
    RegisterClassExA(&wc);
    wc.lpfnWndProc = createProc;
    wc.lpszClassName = "ConformCreate";
    RegisterClassExA(&wc);

    startUp();
    other = CreateWindowExA(0, "ConformOther", "other", WS_POPUP | WS_VISIBLE, 1200, 600, 200, 100,
                            NULL, NULL, inst, NULL);
    SetActiveWindow(dialog);
    hostPump(50);
    focusHandOver();
    savedFocus();
    mergedTimers();
    nestedLoops();
    keyState();
    pressedButtonLosesFocus();
    shortExactLong();
    eraseOrder();
    creation();
    destroyDialog();
    DestroyWindow(other);
    say("# end");
}
