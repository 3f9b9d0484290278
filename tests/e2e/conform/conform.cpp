// Conformance cases: the Win32 behaviour the program's correctness rests on,
// scripted once and run twice, on Wine (conform.exe) and on the native
// stand-in (conform_native). Each prints one line per observation; the two
// outputs must be equal.
//
// The window is the program's own dialog template with children made the
// program's way (plain, visible, no tab stops), set up in WM_INITDIALOG the
// program's way.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "res/resource_ids.h"

namespace {

const char TEST_KEY[] = "Software\\Pomvale\\OrvaneConform";
const char ORDER_KEY[] = "Software\\Pomvale\\OrvaneConformOrder";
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
WPARAM lastCommand;    // and the last one's parameters
LPARAM lastCommandFrom;
UINT menuChoice;       // the item to choose in the menu's loop, 0: dismiss it
HMENU openMenu;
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

int displayKills, displaySets;  // WM_KILLFOCUS and WM_SETFOCUS at the display

LRESULT CALLBACK displayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == display && message == WM_KILLFOCUS)
        ++displayKills;
    else if (hwnd == display && message == WM_SETFOCUS)
        ++displaySets;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void onTick()
{
    ++ticks;
    if (tickMode == TICK_MENU && ticks == 3) {
        if (menuChoice != 0)
            hostChooseMenuItem(openMenu, menuChoice);
        else
            hostEndMenu();
    } else if (tickMode == TICK_MENU && ticks == 30) {
        // Keys that never reached the menu show as a difference, not a hang.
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
        else {
            ++menuCommands;
            lastCommand = wParam;
            lastCommandFrom = lParam;
        }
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

// SetFocus on the window that has the focus already: the program's entry
// focus check sets it only when it is elsewhere, which saves the call and
// nothing else if a second SetFocus sends no focus messages.
void focusAgain()
{
    say("# SetFocus on the window that has the focus");
    SetActiveWindow(dialog);
    SetFocus(buttons[0]);
    hostPump(50);
    displayKills = displaySets = 0;
    HWND previous = SetFocus(display);
    hostPump(50);
    say("setfocus display from Set: returned=%s killfocus=%d setfocus=%d", name(previous),
        displayKills, displaySets);
    displayKills = displaySets = 0;
    previous = SetFocus(display);
    hostPump(50);
    say("setfocus display again: returned=%s killfocus=%d setfocus=%d", name(previous),
        displayKills, displaySets);
    state("after-setfocus-again");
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
    // As the TrackPopupMenu remarks ask: else Windows closes the next menu
    // from the foreground as soon as it opens.
    PostMessageA(dialog, WM_NULL, 0, 0);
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

// Popup menus as the program tracks them: TPM_BOTTOMALIGN, no
// TPM_RETURNCMD, owned by the dialog. A chosen item is posted to the owner
// as WM_COMMAND after the menu's loop ends (the program destroys the menu
// first), with the id in the low word and no control handle; the program
// tells it from a button's click by that. Also: TPM_RETURNCMD, and a menu
// owned by the hidden dialog as the tray's menu is.
void trackOne(const char *what, UINT flags, UINT choice)
{
    HMENU menu = CreatePopupMenu();
    InsertMenuA(menu, (UINT)-1, MF_BYPOSITION | MF_STRING, 0x8002, "First");
    InsertMenuA(menu, (UINT)-1, MF_BYPOSITION | MF_SEPARATOR, 0, NULL);
    InsertMenuA(menu, (UINT)-1, MF_BYPOSITION | MF_STRING | MF_CHECKED, 0x8004, "Checked");
    InsertMenuA(menu, (UINT)-1, MF_BYPOSITION | MF_STRING, 0x8007, "Last");
    SetForegroundWindow(dialog);
    ticks = 0;
    menuCommands = 0;
    lastCommand = 0;
    lastCommandFrom = -1;
    menuChoice = choice;
    openMenu = menu;
    tickMode = TICK_MENU;
    SetTimer(dialog, TICK_ID, 100, NULL);
    POINT at = centre(display);
    BOOL tracked = TrackPopupMenu(menu, flags, at.x, at.y, 0, dialog, NULL);
    PostMessageA(dialog, WM_NULL, 0, 0);  // as above
    int commandsInMenu = menuCommands;
    tickMode = TICK_COUNT;
    menuChoice = 0;
    KillTimer(dialog, TICK_ID);
    DestroyMenu(menu);
    hostPump(100);
    say("menu %s: returned=%#x commands-inside=%d commands-after=%d wparam=%#lx lparam=%ld", what,
        (unsigned)tracked, commandsInMenu, menuCommands - commandsInMenu, (unsigned long)lastCommand,
        (long)lastCommandFrom);
    state("after-menu");
}

void menus()
{
    say("# popup menus: the chosen item");
    SetActiveWindow(dialog);
    hostPump(50);
    trackOne("choose Checked", TPM_BOTTOMALIGN, 0x8004);
    trackOne("choose Last", TPM_BOTTOMALIGN, 0x8007);
    trackOne("choose Last with TPM_RETURNCMD", TPM_BOTTOMALIGN | TPM_RETURNCMD, 0x8007);
    trackOne("dismissed with TPM_RETURNCMD", TPM_BOTTOMALIGN | TPM_RETURNCMD, 0);
    ShowWindow(dialog, SW_HIDE);
    SetActiveWindow(other);
    hostPump(50);
    trackOne("of the hidden dialog, choose First", TPM_BOTTOMALIGN, 0x8002);
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
}

// SetForegroundWindow(main window) before the tray's menu: what it does to
// a visible inactive dialog, to a hidden one, and to the one in front.
void foreground()
{
    say("# SetForegroundWindow");
    SetFocus(buttons[2]);
    SetActiveWindow(other);
    hostPump(50);
    BOOL result = SetForegroundWindow(dialog);
    hostPump(50);
    say("foreground visible-inactive result=%d", result ? 1 : 0);
    state("after-foreground-visible-inactive");
    result = SetForegroundWindow(dialog);
    hostPump(50);
    say("foreground already-in-front result=%d", result ? 1 : 0);
    state("after-foreground-in-front");
    ShowWindow(dialog, SW_HIDE);
    SetActiveWindow(other);
    hostPump(50);
    result = SetForegroundWindow(dialog);
    hostPump(50);
    say("foreground hidden result=%d", result ? 1 : 0);
    state("after-foreground-hidden");
    ShowWindow(dialog, SW_RESTORE);
    hostPump(50);
    SetActiveWindow(dialog);
    hostPump(50);
}

// Shell_NotifyIconA's answers for the program's record (its full size, one
// icon of the dialog) and the first record's size: adding twice, changing
// and removing an icon the shell does not hold; and the tip the shell keeps,
// which a change without NIF_TIP leaves as it was.
void tray()
{
    say("# the notification area");
    NOTIFYICONDATAA icon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = sizeof icon;
    icon.hWnd = dialog;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = 0x8000;
    icon.hIcon = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                   LR_SHARED);
    // An icon of another window stays throughout: Wine's tray hides itself
    // when its last icon goes, which stalls for seconds.
    NOTIFYICONDATAA keeper = icon;
    keeper.hWnd = other;
    keeper.uID = 9;
    lstrcpynA(keeper.szTip, "another", sizeof keeper.szTip);
    say("tray add another window's: result=%d", Shell_NotifyIconA(NIM_ADD, &keeper) ? 1 : 0);
    struct Step {
        const char *what;
        DWORD message;
        UINT id, flags;
        DWORD size;
        const char *tip;
    };
    const UINT ALL = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    const Step steps[] = {
        {"add", NIM_ADD, 1, ALL, sizeof icon, "conform\n  is OFF"},
        {"add again", NIM_ADD, 1, ALL, sizeof icon, "added twice"},
        {"modify tip", NIM_MODIFY, 1, ALL, sizeof icon, "conform\n  00:00:05"},
        {"modify icon only", NIM_MODIFY, 1, NIF_ICON, sizeof icon, "not named in the flags"},
        {"modify another id", NIM_MODIFY, 2, NIF_TIP, sizeof icon, "no such icon"},
        {"delete another id", NIM_DELETE, 2, 0, sizeof icon, ""},
        {"delete with no flags", NIM_DELETE, 1, 0, sizeof icon, ""},
        {"delete again", NIM_DELETE, 1, 0, sizeof icon, ""},
        {"modify deleted", NIM_MODIFY, 1, NIF_TIP, sizeof icon, "deleted"},
        {"add first-size record", NIM_ADD, 3, ALL, 88, "first size"},
        {"delete first-size record", NIM_DELETE, 3, 0, 88, ""},
    };
    for (const Step &s : steps) {
        icon.cbSize = s.size;
        icon.uID = s.id;
        icon.uFlags = s.flags;
        lstrcpynA(icon.szTip, s.tip, sizeof icon.szTip);
        BOOL result = Shell_NotifyIconA(s.message, &icon);
        char tips[512];
        hostTrayTips(tips, sizeof tips);
        say("tray %s: result=%d tips:%s", s.what, result ? 1 : 0, tips);
    }
    hostPump(50);
}

// Draws an icon as the face draws its glyphs (DrawIconEx at its own size,
// DI_NORMAL | DI_COMPAT unless told) at (24, 24) of the display filled with a
// colour, and prints the colours of 52x52 pixels from (22, 22), counted, and
// their hash, which it returns; nothing if told to be quiet.
unsigned drawAndRead(const char *what, HICON icon, COLORREF background, const char *backgroundName,
                     UINT flags = DI_NORMAL | DI_COMPAT, bool quiet = false)
{
    HDC dc = GetDC(display);
    HBRUSH brush = CreateSolidBrush(background);
    RECT face = {1, 1, 292, 96};
    FillRect(dc, &face, brush);
    BOOL drawn = DrawIconEx(dc, 24, 24, icon, 0, 0, 0, NULL, flags);
    ReleaseDC(display, dc);
    DeleteObject(brush);
    // The distinct colours in order of first sight, with their counts.
    COLORREF colours[8];
    int counts[8] = {};
    int distinct = 0, more = 0;
    unsigned hash = 2166136261u;
    static COLORREF block[52 * 52];
    hostPixels(display, 22, 22, 52, 52, block);
    for (COLORREF pixel : block) {
        COLORREF c = pixel & 0xFFFFFF;
        for (int k = 0; k < 4; ++k)
            hash = (hash ^ ((c >> (8 * k)) & 0xFF)) * 16777619u;
        int k = 0;
        while (k < distinct && colours[k] != c)
            ++k;
        if (k == distinct && distinct < 8)
            colours[distinct++] = c;
        if (k < distinct)
            ++counts[k];
        else
            ++more;
    }
    char list[160] = "";
    for (int k = 0; k < distinct; ++k) {
        // As rrggbb.
        unsigned long c = colours[k];
        unsigned long rgb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        char one[24];
        snprintf(one, sizeof one, " %06lx:%d", rgb, counts[k]);
        strcat(list, one);
    }
    if (!quiet)
        say("icon %s on %s: drawn=%d hash=%08x colours:%s%s", what, backgroundName, drawn ? 1 : 0,
            hash, list, more ? " and more" : "");
    return drawn ? hash : 0;
}

// The program's glyphs over black, its face, and over blue, where any pixel
// that the mask left alone would show; and the application icon, 16 and 32
// pixels, whose mask leaves its corners: as the tray loads it (the small
// size, shared) and then without a size, which with LR_SHARED gives back
// the image first loaded.
void iconPixels()
{
    say("# DrawIconEx of the glyphs and the application icon");
    SetActiveWindow(dialog);
    hostPump(200);
    const COLORREF backgrounds[2] = {RGB(0, 0, 0), RGB(0, 0, 255)};
    const char *const backgroundNames[2] = {"black", "blue"};
    // The glyphs drawn with the image alone, their mask unused: how many
    // come out pixel for pixel as with the mask.
    int sameWithImageOnly = 0;
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g <= 10; ++g) {
            int id = g < 10 ? IDI_DIGIT_0 + g : IDI_COLON;
            char what[24] = "colon";
            if (g < 10)
                snprintf(what, sizeof what, "digit %d", g);
            HICON glyph = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0,
                                            LR_SHARED);
            unsigned normal = drawAndRead(what, glyph, backgrounds[b], backgroundNames[b]);
            unsigned image = drawAndRead(what, glyph, backgrounds[b], backgroundNames[b], DI_IMAGE,
                                         true);
            if (normal != 0 && image == normal)
                ++sameWithImageOnly;
        }
    }
    say("icon glyphs with DI_IMAGE alone: same as DI_NORMAL | DI_COMPAT %d of 22", sameWithImageOnly);
    drawAndRead("app small shared",
                (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                  LR_SHARED),
                RGB(0, 0, 255), "blue");
    drawAndRead("app shared again without a size",
                (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 0, 0, LR_SHARED),
                RGB(0, 0, 255), "blue");
    HICON app = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 0, 0, 0);
    drawAndRead("app unshared without a size", app, RGB(0, 0, 255), "blue");
    // Its mask does leave pixels: without it they are the image's.
    drawAndRead("app unshared with DI_IMAGE alone", app, RGB(0, 0, 255), "blue", DI_IMAGE);
    InvalidateRect(display, NULL, TRUE);
    hostPump(100);
}

// The order in which a listing shows a new key's values: written in the
// program's order (not the alphabet's), then one written again (in other
// letter case: which name stays) and a new one.
void valueOrder()
{
    say("# the order of a new key's values");
    hostDeleteKey(ORDER_KEY);
    const LONG v = 1;
    const char *const written[] = {"ResetValue", "LoopSound", "xpos", "ypos"};
    for (const char *n : written)
        SHSetValueA(HKEY_CURRENT_USER, ORDER_KEY, n, REG_NONE, &v, sizeof v);
    char names[256];
    hostListValues(ORDER_KEY, names, sizeof names);
    say("values written ResetValue LoopSound xpos ypos, listed:%s", names);
    SHSetValueA(HKEY_CURRENT_USER, ORDER_KEY, "RESETVALUE", REG_NONE, &v, sizeof v);
    SHSetValueA(HKEY_CURRENT_USER, ORDER_KEY, "Added", REG_NONE, &v, sizeof v);
    hostListValues(ORDER_KEY, names, sizeof names);
    say("values then RESETVALUE and Added, listed:%s", names);
    hostDeleteKey(ORDER_KEY);
}

// ReadFile and SetFilePointer as the wave check uses them, on a 10-byte
// file: reads at and past the end succeed short, seeks past the end
// succeed, a seek before the start or past 4 GB without a high part fails;
// and a handle opened without read access cannot read.
void readFailures()
{
    say("# ReadFile and SetFilePointer at the edges of a file");
    const char NAME[] = "conform-read.bin";
    FILE *f = fopen(NAME, "wb");
    if (f == NULL || fwrite("0123456789", 1, 10, f) != 10) {
        say("cannot write %s", NAME);
        if (f != NULL)
            fclose(f);
        return;
    }
    fclose(f);
    HANDLE file = CreateFileA(NAME, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    say("read open: ok=%d", file != INVALID_HANDLE_VALUE ? 1 : 0);
    auto read = [&](const char *what, DWORD size) {
        BYTE buffer[16];
        DWORD got = 0xDEAD;
        BOOL ok = ReadFile(file, buffer, size, &got, NULL);
        say("read %s: ok=%d got=%lu error=%lu", what, ok ? 1 : 0, (unsigned long)got,
            ok ? 0ul : (unsigned long)GetLastError());
    };
    // The error is documented for a seek before the start only.
    auto seek = [&](const char *what, LONG distance, DWORD method, bool withError = false) {
        DWORD at = SetFilePointer(file, distance, NULL, method);
        if (at == INVALID_SET_FILE_POINTER && withError)
            say("seek %s: failed error=%lu", what, (unsigned long)GetLastError());
        else if (at == INVALID_SET_FILE_POINTER)
            say("seek %s: failed", what);
        else
            say("seek %s: at=%#lx", what, (unsigned long)at);
    };
    read("16 of 10", 16);
    read("4 at the end", 4);
    seek("100 past the end", 100, FILE_CURRENT);
    read("4 past the end", 4);
    seek("before the start", -200, FILE_CURRENT, true);
    seek("where it stayed", 0, FILE_CURRENT);
    seek("to 12", 12, FILE_BEGIN);
    seek("a chunk of 0x7ffffffe on", 0x7FFFFFFE, FILE_CURRENT);
    seek("another past 4 GB", 0x7FFFFFFE, FILE_CURRENT);
    CloseHandle(file);

    file = CreateFileA(NAME, 0, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    say("open without read access: ok=%d", file != INVALID_HANDLE_VALUE ? 1 : 0);
    read("4 without read access", 4);
    CloseHandle(file);
    remove(NAME);
}

// DllGetVersion of the shell library into a record of each size: one it
// knows fills the record, one it does not must fail and leave the record
// as it was (the about box then shows the zeroed version).
void shellVersion()
{
    say("# DllGetVersion of the shell library");
    HMODULE shell = LoadLibraryA("Shell32.dll");
    DLLGETVERSIONPROC get = NULL;
    if (shell != NULL)
        get = (DLLGETVERSIONPROC)(void (*)(void))GetProcAddress(shell, "DllGetVersion");
    say("dllgetversion found=%d", get != NULL ? 1 : 0);
    const DWORD sizes[] = {sizeof(DLLVERSIONINFO), 12, 24, 0};
    for (DWORD size = 0; get != NULL && size < sizeof sizes / sizeof sizes[0]; ++size) {
        union {
            DLLVERSIONINFO info;
            BYTE bytes[64];
        } record, before;
        memset(&record, 0x5A, sizeof record);
        record.info.cbSize = sizes[size];
        before = record;
        HRESULT result = get(&record.info);
        say("dllgetversion record of %lu bytes: result=%#x record-unchanged=%d",
            (unsigned long)sizes[size], (unsigned)result,
            memcmp(&record, &before, sizeof record) == 0 ? 1 : 0);
    }
    if (shell != NULL)
        FreeLibrary(shell);
}

// LoadLibraryExA the program's ways, with a DLL of a stranger's planted
// beside the program (beside.dll) and in the current folder (incwd.dll) by
// test_conform.py, which also checks that plain LoadLibraryA finds both:
// the system folder alone is searched. Last, as it narrows the search of
// the whole process.
void sharing()
{
    say("# CreateFileA's share modes");
    const char NAME[] = "conform-share.bin";
    FILE *f = fopen(NAME, "wb");
    if (f == NULL || fwrite("RIFF", 1, 4, f) != 4) {
        say("cannot write %s", NAME);
        if (f != NULL)
            fclose(f);
        return;
    }
    fclose(f);
    const struct {
        const char *name;
        DWORD firstAccess, firstShare, access, share;
    } cases[] = {
        {"read shared for reading, then the same", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ,
         FILE_SHARE_READ},
        {"read shared for reading, then unshared", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0},
        {"read unshared, then shared for reading", GENERIC_READ, 0, GENERIC_READ,
         FILE_SHARE_READ},
        {"read shared for all, then shared for reading", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, GENERIC_READ, FILE_SHARE_READ},
        {"read shared for reading, then delete access", GENERIC_READ, FILE_SHARE_READ, DELETE,
         FILE_SHARE_READ},
        {"delete shared for reading, then read shared for reading", DELETE, FILE_SHARE_READ,
         GENERIC_READ, FILE_SHARE_READ},
    };
    for (const auto &c : cases) {
        HANDLE first = CreateFileA(NAME, c.firstAccess, c.firstShare, NULL, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
        HANDLE second = CreateFileA(NAME, c.access, c.share, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD error = second == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        say("%s: first=%d second=%d error=%lu", c.name, first != INVALID_HANDLE_VALUE ? 1 : 0,
            second != INVALID_HANDLE_VALUE ? 1 : 0, (unsigned long)error);
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        if (first != INVALID_HANDLE_VALUE)
            CloseHandle(first);
    }
    remove(NAME);
}

// waveOutOpen's format query through the wave mapper, for formats that need
// no codec and ones that no system plays.
void formatQuery()
{
    say("# waveOutOpen's format query");
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    lstrcpynA(path + length, "\\winmm.dll", (int)(sizeof path - length));
    HMODULE player = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    MMRESULT(WINAPI * open)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) = NULL;
    if (player != NULL)
        open = (MMRESULT(WINAPI *)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR,
                                   DWORD))(void (*)(void))GetProcAddress(player, "waveOutOpen");
    say("waveOutOpen found: %d", open != NULL ? 1 : 0);
    if (open == NULL)
        return;
    static const BYTE SUBTYPE_TAIL[12] = {0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    auto query = [&](const char *what, WORD tag, WORD channels, DWORD rate, WORD bits,
                     int subTag = -1, bool knownSubtype = true) {
        BYTE format[40] = {};
        WAVEFORMATEX wave = {};
        wave.wFormatTag = tag;
        wave.nChannels = channels;
        wave.nSamplesPerSec = rate;
        wave.nBlockAlign = (WORD)(channels * bits / 8);
        wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
        wave.wBitsPerSample = bits;
        wave.cbSize = subTag >= 0 ? 22 : 0;
        memcpy(format, &wave, 18);
        if (subTag >= 0) {
            format[18] = (BYTE)bits;
            format[20] = channels == 2 ? 3 : 4;
            format[24] = (BYTE)subTag;
            memcpy(format + 28, SUBTYPE_TAIL, sizeof SUBTYPE_TAIL);
            if (!knownSubtype)
                format[36] ^= 0x5A;
        }
        MMRESULT r = open(NULL, WAVE_MAPPER, (LPCWAVEFORMATEX)format, 0, 0, WAVE_FORMAT_QUERY);
        say("query %s: %u", what, (unsigned)r);
    };
    query("PCM 8 bits mono", 1, 1, 11025, 8);
    query("PCM 16 bits stereo", 1, 2, 44100, 16);
    query("IEEE float", 3, 1, 48000, 32);
    query("extensible PCM", 0xFFFE, 2, 44100, 16, 1);
    query("extensible float", 0xFFFE, 2, 48000, 32, 3);
    query("extensible of an unknown subformat", 0xFFFE, 2, 44100, 16, 1, false);
    query("unknown tag", 0x7A21, 1, 8000, 8);
    FreeLibrary(player);
}

void dllSearch()
{
    say("# the DLL search");
    auto report = [](const char *what, HMODULE module) {
        DWORD error = module == NULL ? GetLastError() : 0;
        bool player = module != NULL && GetProcAddress(module, "PlaySoundA") != NULL;
        say("load %s: loaded=%d player=%d error=%lu", what, module != NULL ? 1 : 0, player ? 1 : 0,
            (unsigned long)error);
    };
    report("winmm.dll searching system32",
           LoadLibraryExA("winmm.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32));
    report("beside.dll searching system32",
           LoadLibraryExA("beside.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32));
    report("incwd.dll searching system32",
           LoadLibraryExA("incwd.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32));
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    lstrcpynA(path + length, "\\winmm.dll", (int)(sizeof path - length));
    report("system path of winmm.dll with altered search",
           LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH));
    lstrcpynA(path + length, "\\beside.dll", (int)(sizeof path - length));
    report("system path of beside.dll with altered search",
           LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH));

    // As the program's start narrows the search of everything loaded later.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    BOOL(WINAPI * setDirectories)(DWORD) = NULL;
    if (kernel != NULL)
        setDirectories = (BOOL(WINAPI *)(DWORD))(void (*)(void))GetProcAddress(
            kernel, "SetDefaultDllDirectories");
    BOOL narrowed = setDirectories != NULL && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    say("default directories system32: ok=%d", narrowed ? 1 : 0);
    report("beside.dll by plain LoadLibraryA", LoadLibraryA("beside.dll"));
    report("incwd.dll by plain LoadLibraryA", LoadLibraryA("incwd.dll"));
    HMODULE shell = LoadLibraryA("Shell32.dll");
    say("load Shell32.dll by plain LoadLibraryA: loaded=%d", shell != NULL ? 1 : 0);
    if (shell != NULL)
        FreeLibrary(shell);
    report("winmm.dll by name, no flags", LoadLibraryExA("winmm.dll", NULL, 0));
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
    focusAgain();
    shortExactLong();
    eraseOrder();
    creation();
    menus();
    foreground();
    tray();
    iconPixels();
    valueOrder();
    readFailures();
    sharing();
    formatQuery();
    shellVersion();
    dllSearch();
    destroyDialog();
    DestroyWindow(other);
    say("# end");
}
