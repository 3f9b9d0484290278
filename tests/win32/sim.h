// The test side of the native Win32 stand-in.
//
// The calls declared in windows.h, shellapi.h, shlwapi.h and mmsystem.h run
// against one simulated, single-threaded, deterministic world: windows with
// their procedures, focus, activation and capture, a message queue with
// posted, input, paint and timer messages, a settable tick count, a pixel
// surface per window, the program's real compiled resources, an in-memory
// registry, real files relative to the current directory, and records of
// every sound, tray, menu, message box and shell call.
//
// Call sim::reset() at the start of every test (a fixture's SetUp). Nothing
// here throws. Misuse that Windows would let pass but that points at a bug
// (drawing on the screen DC, choosing a menu id that is not in the menu, a
// driver that makes no progress, ...) is collected in sim::faults().
#ifndef ORVANE_SIM_H
#define ORVANE_SIM_H

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <mmsystem.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// ---- the world ------------------------------------------------------------------
// A fresh world: no windows or classes, empty queue and logs, tick count 0,
// screen 1920x1080, cursor at (0, 0), empty registry, no injected failures,
// default handlers and results. The resource data stay loaded, so pointers
// into them remain valid.
void reset();
// The program's module handle (pass it to WinMain or initInstance).
HINSTANCE appInstance();
void setScreenSize(int width, int height);

// What went wrong that Windows would not have reported; empty when all is well.
const std::vector<std::string> &faults();

// Every stand-in call the program made, by name, in order, and a count by
// name ("ReleaseCapture", "GetDC", ...). The stand-in's own internal work
// (a button notifying its parent, the dialog passing the focus on) is not
// counted.
const std::vector<const char *> &callTrace();
int callCount(const char *api);

// Drops every record and log (calls, messages, posts, placements, shows,
// drawings, image loads, sounds, tray, menus, message boxes, shell, registry,
// mutexes, closed handles, faults). The world's state is kept.
void clearLogs();

// ---- failure injection -------------------------------------------------------------
// Makes an API fail until reset() or clearFailure(). With a key only the calls
// that match it fail:
//   CreateWindowExA   key: class name         LoadImageA         key: resource id, "120"
//   FindResourceA     key: resource id         SHGetValueA        key: value name
//   SHSetValueA       key: value name          Shell_NotifyIconA  key: "0" add, "1" modify, "2" delete
// Without a key every call fails. These can fail too (no key): RegisterClassExA,
// CreateDialogParamA, LoadAcceleratorsA, LoadResource, LockResource, SetTimer,
// CreatePopupMenu, TrackPopupMenu, CreateMutexA, PlaySoundA, LoadLibraryA,
// GetProcAddress, GetDC, CreateSolidBrush, FindFirstFileA, CreateFileA,
// ReadFile, ShellExecuteA, MessageBoxA, SetForegroundWindow, RegisterWindowMessageA,
// GetMessageA, SetFilePointer; and every other modelled call that can fail on
// Windows, each with its failure result and last error (the table in
// sim_core.cpp): AppendMenuA, InsertMenuA, DestroyMenu, BeginPaint, CloseHandle,
// DeleteObject, DestroyWindow, DrawIconEx, FillRect, FindClose, FreeLibrary,
// GetCursorPos, GetModuleHandleA, GetStockObject, GetSystemDirectoryA,
// GetSystemMetrics, GetWindowRect, InvalidateRect, KillTimer, LoadCursorA,
// LoadLibraryExA, MoveWindow, PostMessageA, ReleaseCapture, ReleaseDC,
// SetActiveWindow, SetDefaultDllDirectories, SetDllDirectoryA, SetFocus,
// SetWindowPos, SizeofResource, lstrcpynA (the destination left unterminated),
// TranslateAcceleratorA (0: not translated), FreeResource (non-zero),
// wsprintfA (a result shorter than the output: the first half of it).
// An unknown name aborts the test program with a message.
void fail(const char *api, const char *key = nullptr);
void clearFailure(const char *api, const char *key = nullptr);
// The names of every call that fail() accepts.
std::vector<std::string> failableCalls();
// Makes only the n-th matching call from now on fail (n = 1: the next one),
// or, with `onward`, that one and every one after it; the calls before it
// succeed. Counted separately for each api and key; reset() forgets it.
// How each call fails: GetMessageA returns -1; ReadFile reads nothing (*read
// is 0, the buffer is cleared: Windows leaves it undefined); SetFilePointer
// returns INVALID_SET_FILE_POINTER, the position kept; the others as fail().
void failCall(const char *api, int n, bool onward = false, const char *key = nullptr);

// ---- time and the message loop --------------------------------------------------------
DWORD tick();              // what GetTickCount returns now
void setTick(DWORD tick);  // the counter wraps past 0xFFFFFFFF as time advances

// The queue gives, in this order: posted messages, then the quit request
// (PostQuitMessage), then input, then WM_PAINT for visible invalid windows,
// then timer messages.
//
// Dispatches everything that is waiting (posted and input messages, paints,
// and timers already due), with TranslateMessage but without accelerators,
// like a nested modal loop, and returns when nothing is left. A pending quit
// request stays pending for the program's loop. Usable inside handlers.
void pump();
// Moves time forward in steps, producing a WM_TIMER for each expiry and
// pumping as it goes: 10,000 ms with a 100 ms timer give 100 ticks. Called
// inside a driver (below) it hands the time to the program's own loop:
// GetMessageA then lets the time pass and fetches the ticks itself.
void advance(DWORD ms);
// Moves the clock only. Timers that expire become pending, at most one
// message per timer (later expiries merge into it, as in Windows); nothing is
// dispatched.
void elapse(DWORD ms);

// Driving the program's own message loop: when GetMessageA finds nothing to
// do it calls the driver, which may inject input or call advance() and
// returns true to go on. When it returns false, GetMessageA returns 0 as if a
// WM_QUIT with code 0 had come. Without a driver an empty queue ends the loop
// the same way. A driver should leave the dispatching to the loop (calling
// pump() in it would bypass the program's accelerators).
void setDriver(std::function<bool()> driver);
// A driver that runs one step each time the queue runs dry and ends the loop
// after the last step.
void setScript(std::vector<std::function<void()>> steps);
enum class LoopEnd { NotEnded, QuitMessage, DriverDone, NothingToDo };
// How the last GetMessageA that returned 0 ended.
LoopEnd loopEnd();

struct TimerInfo {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    TIMERPROC proc;
    bool pending;  // a (merged) WM_TIMER is waiting
};
std::vector<TimerInfo> timers();

// ---- windows -----------------------------------------------------------------------------
bool alive(HWND hwnd);  // IsWindow
std::string className(HWND hwnd);
std::string windowText(HWND hwnd);
DWORD style(HWND hwnd);
DWORD exStyle(HWND hwnd);
int controlId(HWND hwnd);
bool visible(HWND hwnd);  // IsWindowVisible: own WS_VISIBLE and every ancestor's
bool topmost(HWND hwnd);
// Live windows of a class (case-insensitive), in creation order.
std::vector<HWND> windowsOfClass(const char *className);
// Live direct children in creation order, and the first live child with an id.
std::vector<HWND> children(HWND parent);
HWND findChild(HWND parent, int id);

// A window's outer rectangle in screen coordinates; its client area's origin
// on the screen and its size. Frames: WS_DLGFRAME (or a dialog with
// DS_MODALFRAME) 3 px, WS_BORDER 1 px, WS_EX_CLIENTEDGE 2 px more, a full
// WS_CAPTION an 18-px title bar.
struct Placement {
    int x, y, width, height;
};
Placement placement(HWND hwnd);
POINT clientOrigin(HWND hwnd);
POINT clientSize(HWND hwnd);  // x: width, y: height
// Screen point of a client point, and the centre of a window on the screen.
POINT toScreen(HWND hwnd, int clientX, int clientY);
POINT centreOf(HWND hwnd);

// Every SetWindowPos and MoveWindow call, and every ShowWindow call.
enum class PlaceCall { SetWindowPos, MoveWindow };
struct PlacementRecord {
    PlaceCall call;
    HWND hwnd;
    HWND insertAfter;  // SetWindowPos only
    int x, y, cx, cy;
    UINT flags;    // SetWindowPos only
    BOOL repaint;  // MoveWindow only
};
std::vector<PlacementRecord> placementsOf(HWND hwnd);
struct ShowRecord {
    HWND hwnd;
    int command;
    BOOL result;
};
const std::vector<ShowRecord> &showLog();

// The classes registered with RegisterClassExA, as given.
struct ClassInfo {
    UINT cbSize;
    UINT style;
    WNDPROC proc;
    int classExtra, windowExtra;
    HINSTANCE instance;
    HICON icon, smallIcon;
    HCURSOR cursor;
    HBRUSH background;
    std::string menuName, name;
};
std::optional<ClassInfo> registeredClass(const char *name);

// ---- messages --------------------------------------------------------------------------
// Every message sent to or dispatched to a window procedure, in order (the
// stand-in's own controls and dialog manager included), with its result.
enum class Via { Sent, Dispatched };
struct MessageRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Via via;
    LRESULT result;
};
// The records of one message number for one window.
std::vector<MessageRecord> messagesTo(HWND hwnd, UINT message);
// Every PostMessageA (the program's and the stand-in's), with its result.
struct PostRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    BOOL result;
};
const std::vector<PostRecord> &postLog();

// ---- focus, activation, capture, key state ------------------------------------------------
// How the stand-in moves them, following Windows and what Wine was seen to do:
// - SetFocus on the window that has the focus does nothing; on a window of an
//   inactive top-level window it activates that first. Disabled windows and
//   their children take no focus.
// - Activation sends WM_ACTIVATE to the old and the new window; the default
//   handling of WM_ACTIVATE sets the focus on the activated window, and if
//   the focus is still outside it afterwards it is put on the window itself.
// - SetWindowPos of a top-level window without SWP_NOACTIVATE activates it,
//   even while it is hidden (as under Wine; see setPlacementActivatesHidden
//   for Windows' way). ShowWindow of a hidden top-level
//   window with SW_SHOW, SW_SHOWNORMAL, SW_RESTORE ... activates it; of a
//   window already visible it does nothing, active or not. Hiding or
//   destroying the active window hands the activation to the next visible
//   top-level window, or to none.
// - The dialog manager: WM_SETFOCUS at a dialog passes the focus to the child
//   it saved (if still alive, visible or not), else to the first visible, enabled
//   child (WS_TABSTOP ones first); WM_ACTIVATE restores only a saved child;
//   deactivation and hiding save the child that has the focus; a restored
//   child is forgotten.
// - Disabling a window takes the focus from it, not from its children.
// - A push button takes the focus and the capture on a press and sends
//   WM_COMMAND (id, BN_CLICKED) with its handle to its parent on the release
//   inside it; it ignores WM_COMMAND. The default window procedure turns
//   WM_RBUTTONUP into WM_CONTEXTMENU.
// - Creation sends WM_NCCREATE, then WM_CREATE (a dialog's procedure sees
//   neither); 0 to the first (the default answers TRUE) or -1 to the second
//   makes CreateWindowExA fail, the window getting only WM_NCDESTROY.
// - Erasing, as Windows documents it: showing a window (and resizing it with
//   a repaint) invalidates it and its children and sends them WM_ERASEBKGND
//   before the call returns, parents first; InvalidateRect(..., TRUE) only
//   marks the window, and its next BeginPaint (the default WM_PAINT too)
//   sends WM_ERASEBKGND. The default erase fills the client area with the
//   class brush (a dialog: the button face colour, 0xC0C0C0) and, without
//   WS_CLIPCHILDREN, the children's client areas as well.
// - Not modelled: other WM_NCxxx, WM_WINDOWPOSCHANGING/CHANGED,
//   WM_MOUSEACTIVATE and WM_SETCURSOR are never sent; windows do not cover
//   each other's pixels.
HWND focus();
HWND active();  // also GetForegroundWindow while the program is in front
// false: SetWindowPos leaves a hidden window inactive, as Windows documents
// (a window is activated when it is shown); a visible one it still
// activates. Default true, as under Wine.
void setPlacementActivatesHidden(bool activates);
HWND capture();  // ReleaseCapture calls: callCount("ReleaseCapture")
// Activates a top-level window as a click on it would; NULL = another
// program (or the notification area) takes the activation.
void activate(HWND hwnd);
// The key state as GetKeyState reports it, for the keyboard, the mouse
// buttons (VK_LBUTTON ...) and the modifiers; set directly here, it applies
// at once to both the queue state and the live state.
void setKeyState(int virtualKey, bool down);
POINT cursor();

// ---- injected input -----------------------------------------------------------------------
// Input is queued like hardware input and resolved when the program takes it
// from the queue: keys go to the focus window (WM_SYSKEY* to the active
// window when nothing has the focus; dropped when neither exists), mouse
// messages to the capture window or else to the front-most visible, enabled
// window whose client area holds the point (children hit-tested inside their
// parent's client area; frames and empty screen take nothing). lParam carries
// client coordinates of the target as signed 16-bit halves (negative under
// capture), wParam the MK_* flags. A button press on a window of an inactive
// top-level window activates it first; one on empty screen deactivates the
// program. Classes with CS_DBLCLKS get double clicks (two presses within
// 500 ms and 2 px). Nothing is dispatched until the loop or pump() runs.
void pressKey(UINT virtualKey, int times = 1);  // key down and up, `times` over
void holdKey(UINT virtualKey, int repeats = 1); // a down plus repeats-1 autorepeat downs
void releaseKey(UINT virtualKey);
// Alt+key: WM_SYSKEYDOWN VK_MENU, WM_SYSKEYDOWN of the letter's key (bit 29
// set), the releases; TranslateMessage then makes the WM_SYSCHAR 'r' that
// accelerators match, as on Windows. altKey('r') is Alt+R.
void altKey(char letter);
// Characters: digits and letters as their keys ('a' = 'A' unshifted), ' ',
// '\n' Return, '\x1b' Escape, '\b' Backspace.
void typeText(const char *text);

enum class Button { Left, Right, Middle };
// mods: MK_SHIFT and/or MK_CONTROL held during the event. A press or release
// does not add a move message of its own; call mouseMove to travel.
void mouseMove(int screenX, int screenY, UINT mods = 0);
void mouseDown(int screenX, int screenY, Button button = Button::Left, UINT mods = 0);
void mouseUp(int screenX, int screenY, Button button = Button::Left, UINT mods = 0);
void click(int screenX, int screenY, Button button = Button::Left, UINT mods = 0);
void rightClick(int screenX, int screenY);
// Press and release on the centre of a window (a button).
void clickButton(HWND hwnd);
// Post WM_CLOSE to a window, as a task manager's "end task" does.
void closeWindow(HWND hwnd);

// ---- drawing --------------------------------------------------------------------------
// Each window has a pixel surface for its client area, in COLORREF form
// (compare with RGB(r, g, b)), initialised to NEVER_DRAWN. Drawing through a
// DC of a window that is not visible changes nothing (Windows clips it away).
const COLORREF NEVER_DRAWN = 0x00FF00FF;
COLORREF pixel(HWND hwnd, int x, int y);  // NEVER_DRAWN outside the surface
void fillSurface(HWND hwnd, COLORREF color);

enum class DrawCall { FillRect, DrawIconEx };
struct DrawRecord {
    DrawCall call;
    HDC dc;
    HWND hwnd;      // NULL for the screen DC
    bool onScreen;  // drawn on the whole-screen DC (a fault)
    bool shown;     // the window was visible, so pixels changed
    RECT rect;      // FillRect: the rectangle; DrawIconEx: x, y, x + width, y + height drawn
    HBRUSH brush;   // FillRect's brush; DrawIconEx's flicker-free brush
    HICON icon;
    int x, y, cx, cy;  // DrawIconEx arguments
    UINT step, flags;
    BOOL result;
};
const std::vector<DrawRecord> &drawLog();
int liveDCs();       // obtained by GetDC and not released
int liveBrushes();   // created by CreateSolidBrush and not deleted
int getDCCalls();
int releaseDCCalls();

// ---- resources and images ---------------------------------------------------------
// The compiled resources are the .res file the build made from res/orvane.rc.
// A resource of the module: type and name as for FindResourceA (an integer via
// MAKEINTRESOURCEA or a name).
struct ResourceView {
    const BYTE *data;
    DWORD size;
    WORD language;
};
std::optional<ResourceView> resource(LPCSTR type, LPCSTR name);
// True when p points into the module's resource data, which stays valid for
// the whole run; a copy or a freed buffer does not.
bool soundPointerIsModuleData(const void *p);

// The dialog template as parsed from the resources.
struct DialogTemplate {
    bool extended;
    DWORD helpId, exStyle, style;
    int x, y, cx, cy;  // dialog units
    int itemCount;
    std::string menu, windowClass, title;  // "#n" for an ordinal
    bool hasFont;
};
std::optional<DialogTemplate> dialogTemplate(int id);
struct Accelerator {
    WORD flags;  // FVIRTKEY, FSHIFT, FCONTROL, FALT, 0x80 on the last entry
    WORD key;
    WORD command;
};
std::vector<Accelerator> acceleratorTable(int id);

// LoadImageA loads icons of the module (and stock icons with a NULL
// instance). With cx and cy 0 it takes the group's first image at its
// own size, else the image closest in size, scaled when not exact. With
// LR_SHARED the same handle comes back for the same name whatever size is
// asked, as Windows documents. Images are never freed. PNG images and other
// image types are not modelled (a fault).
// An image made by LoadImageA / LoadIconA / LoadCursorA.
struct ImageInfo {
    bool cursor;
    bool system;       // IDC_HAND and other stock images
    int resourceId;    // the icon group's id, or -1
    int imageId;       // the RT_ICON entry chosen, or -1
    int width, height, bitCount;
    bool shared;
};
std::optional<ImageInfo> imageInfo(HANDLE image);
HCURSOR handCursor();  // what LoadCursorA(NULL, IDC_HAND) returns
struct LoadImageRecord {
    HINSTANCE instance;
    int id;            // -1 for a named resource
    std::string name;  // the name, or "#id"
    UINT type;
    int cx, cy;
    UINT flags;
    HANDLE result;
};
const std::vector<LoadImageRecord> &loadImageLog();
int freeResourceCalls();

// ---- registry (HKEY_CURRENT_USER unless said) -----------------------------------------
// SHGetValueA with a buffer too small for the data returns ERROR_MORE_DATA and
// the size needed, and leaves the buffer holding the data's first bytes:
// Windows documents its contents as undefined then (Wine leaves it as it was).
struct RegValue {
    DWORD type;
    std::vector<BYTE> data;
};
void setRegValue(const char *key, const char *name, DWORD type, std::vector<BYTE> data);
// A 32-bit value as its 4 little-endian bytes (the type REG_NONE unless given).
void setRegLong(const char *key, const char *name, LONG value, DWORD type = REG_NONE);
std::optional<RegValue> regValue(const char *key, const char *name);
// The names of a key's values as a listing of the key gives them: in the
// order they were first written, each with the name it was created with
// (names are compared without case). Windows documents no order; this is the
// one it is taken to keep (reg query), where Wine sorts them by name.
std::vector<std::string> regValueNames(const char *key);
// The value as a 32-bit number, if it holds exactly 4 bytes.
std::optional<LONG> regLong(const char *key, const char *name);
bool regKeyExists(const char *key);
struct RegGetRecord {
    std::string key, name;
    bool typeAsked;
    DWORD bufferSize;  // *pcbData on entry
    DWORD result;
};
struct RegSetRecord {
    std::string key, name;
    DWORD type;
    std::vector<BYTE> data;
    DWORD result;
};
const std::vector<RegGetRecord> &regGetLog();
const std::vector<RegSetRecord> &regSetLog();

// ---- sound ----------------------------------------------------------------------------
struct SoundRecord {
    const void *pointer;   // the sound argument as passed
    std::string name;      // a copy when it is a file or alias name
    HMODULE module;
    DWORD flags;
    bool moduleData;       // the pointer points into the module's resource data
    BOOL result;
};
const std::vector<SoundRecord> &soundLog();
enum class SoundKind { File, Memory };
// What PlaySoundA answers for a file or a memory image (default TRUE; a
// memory image in the module's data that does not begin with "RIFF" is
// refused). A stop always succeeds.
void setSoundResult(SoundKind kind, BOOL result);
// The sound the player is on: the last successful play, until a stop
// (PlaySoundA(NULL, ...)) or a failed play.
std::optional<SoundRecord> currentSound();

// waveOutOpen, as far as its format query goes (WAVE_FORMAT_QUERY: "queries
// the device to determine if it supports the given format, but the device is
// not actually opened"; a handle pointer may then be NULL). One output
// device; WAVE_MAPPER or device 0. A format is supported when its tag is one
// the system plays (default: PCM and IEEE float), or it is
// WAVE_FORMAT_EXTENSIBLE (cbSize at least 22) with a subformat of such a
// tag; its other values are not looked at, as Wine's mapper does not. Else
// WAVERR_BADFORMAT; another device MMSYSERR_BADDEVICEID. Opening a device
// (no WAVE_FORMAT_QUERY) is a fault, and so is a NULL format (answered with
// MMSYSERR_INVALPARAM; undocumented, and Wine says MMSYSERR_NOERROR).
// The stand-in reads 18 bytes of the format, and cbSize more unless it is PCM.
void setPlayableTags(std::vector<WORD> tags);
void setFormatQueryResult(std::optional<MMRESULT> result);  // answer every query so
void setWaveOutExport(bool present);  // winmm's "waveOutOpen" (default present)
struct FormatQuery {
    bool handleGiven;
    UINT device;
    DWORD_PTR callback;
    DWORD flags;
    std::vector<BYTE> format;  // the bytes read, as listed above
    MMRESULT result;
};
const std::vector<FormatQuery> &formatQueryLog();

// ---- notification area ------------------------------------------------------------------
struct TrayRecord {
    DWORD message;  // NIM_ADD ...
    NOTIFYICONDATAA data;
    BOOL result;
};
const std::vector<TrayRecord> &trayLog();
// The icons the shell holds, as a shell keeps them (fields of the last add or
// modify that named them in uFlags).
struct TrayIcon {
    HWND hwnd;
    UINT id;
    UINT callbackMessage;
    HICON icon;
    std::string tip;
};
std::vector<TrayIcon> trayIcons();
std::optional<TrayIcon> trayIcon();  // the first one
// Runs `what` inside the next Shell_NotifyIconA call with this message, once
// the shell has handled it and before the call returns: the shell's answer
// comes across processes, and the thread takes messages sent to it meanwhile.
void duringTrayCall(DWORD message, std::function<void()> what);
// The message RegisterWindowMessageA("TaskbarCreated") returns.
UINT taskbarCreatedMessage();
// The shell restarts: it forgets every icon and sends "TaskbarCreated" to
// each top-level window.
void restartTaskbar();
// Which message filter the system has for programs of a higher integrity
// level than the shell's: PerWindow (Windows 7 on: user32 exports
// "ChangeWindowMessageFilterEx" and "ChangeWindowMessageFilter"), Process
// (Vista: only the second) or None (earlier: neither, and nothing is
// filtered). Default PerWindow. Elevated (default false), the program gets
// "TaskbarCreated" from restartTaskbar() only where it let it through.
enum class MessageFilter { PerWindow, Process, None };
void setMessageFilter(MessageFilter system);
void setElevated(bool elevated);
// A record whose cbSize is none of the record's sizes is a fault.
// Mouse events on the first icon, posted as its callback message (wParam the
// icon id, lParam the event). The cursor is put on the icon first. Clicks
// deactivate the program, as clicking the shell does.
bool trayEvent(UINT event);  // one event, e.g. WM_MOUSEMOVE, no activation change
bool trayDoubleClick();      // down, up, WM_LBUTTONDBLCLK, up
bool trayRightClick();       // WM_RBUTTONDOWN, WM_RBUTTONUP
void setTrayIconPosition(int x, int y);

// ---- popup menus ------------------------------------------------------------------------
struct MenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;  // empty for separators
};
struct MenuRecord {
    HMENU menu;
    std::vector<MenuItem> items;
    UINT flags;
    int x, y;
    HWND owner;
    bool ownerInFront;  // the owner was the foreground window when tracking began
    UINT chosen;        // what the handler chose (0: dismissed)
    bool closedAtOnce = false;  // shown again from the foreground with nothing
                                // posted since the last one: the handler never ran
};
// TrackPopupMenu (of a live, non-empty menu and a live owner) calls the
// handler (unless the menu closes at once: tracked with the owner in front
// after a menu that was, and no PostMessageA by the program since, as the
// TrackPopupMenu remarks describe), which runs inside the menu's modal loop and may call pump() or
// advance(); its answer is the chosen id, 0 for none. Default: dismissed. A
// chosen id is posted to the owner as WM_COMMAND MAKEWPARAM(id, 0), 0 (or
// returned, with TPM_RETURNCMD); an id the menu does not offer (or only as a
// separator or grayed) is a fault and counts as dismissed.
void setMenuHandler(std::function<UINT(const MenuRecord &)> handler);
// A handler that picks an item by its text, every time a menu opens.
std::function<UINT(const MenuRecord &)> chooseText(const char *text);
const std::vector<MenuRecord> &menuLog();
int liveMenus();  // created and not destroyed

// ---- message boxes --------------------------------------------------------------------------
struct MessageBoxRecord {
    HWND owner;
    std::string text, caption;
    UINT type;
    int result;
};
// MessageBoxA calls the handler inside its modal loop (default: IDOK). While
// it runs the owner is disabled and the program inactive; afterwards the
// owner is enabled and activated again.
void setMessageBoxHandler(std::function<int(const MessageBoxRecord &)> handler);
const std::vector<MessageBoxRecord> &messageBoxLog();

// ---- shell, libraries, mutexes, files -------------------------------------------------
struct ShellExecuteRecord {
    HWND hwnd;
    std::optional<std::string> operation, file, parameters, directory;
    int show;
};
const std::vector<ShellExecuteRecord> &shellExecuteLog();
void setShellExecuteResult(INT_PTR result);  // default 33

// "Shell32.dll" loads (any case) unless told not to; its "DllGetVersion"
// export exists unless removed; the export checks cbSize (20, or 32 for the
// longer record, which it fills to its end) and returns
// `result` (default S_OK), filling in the version (default 6.0) when that is
// a success. Calling it after the library was freed is a fault.
void setShellLibrary(bool loads, bool exportsDllGetVersion = true);
void setShellVersion(DWORD major, DWORD minor, HRESULT result = S_OK);
int libraryReferences();  // LoadLibraryA minus FreeLibrary
int dllGetVersionCalls();

// The DLL search. The system folder is C:\Windows\system32, holding winmm.dll
// (unless told it does not load) with its "PlaySoundA", this stand-in's.
// Which search the system has:
// - Update (default): kernel32 has "SetDefaultDllDirectories", and the
//   LOAD_LIBRARY_SEARCH_ flags of LoadLibraryExA work (Windows 8 on, and 7
//   or Vista with the search update);
// - RejectsFlags: neither; the flags fail with ERROR_INVALID_PARAMETER;
// - IgnoresFlags: neither; unknown flags are dropped unseen, so a load by
//   name searches the program's folder first.
// kernel32's "SetDllDirectoryA" exists unless removed (systems before XP SP1).
// Loading a DLL that is not a known DLL in a way that searches the program's
// folder or the current one is a fault: by name with neither the system
// folder as the default directories nor LOAD_LIBRARY_SEARCH_SYSTEM32 in
// effect, or by its system path without LOAD_WITH_ALTERED_SEARCH_PATH (its
// own imports are searched then).
enum class DllSearch { Update, RejectsFlags, IgnoresFlags };
void setDllSearch(DllSearch system);
void setDllDirectoryExport(bool present);
void setPlayerLoads(bool loads);
// As the program last set it with SetDllDirectoryA; nullopt when never set
// (or set back with NULL).
std::optional<std::string> dllDirectory();
std::optional<DWORD> defaultDllDirectories();  // as last set by the program
struct LibraryLoad {
    std::string name;
    DWORD flags;
    bool loaded;
    std::string folder;  // where the loaded DLL was found: the system folder, or
                         // "program folder" for a search that looked there first
};
const std::vector<LibraryLoad> &libraryLoadLog();  // LoadLibraryExA calls

// Another instance holds a mutex of this name: CreateMutexA gets a handle and
// ERROR_ALREADY_EXISTS.
void mutexExists(const char *name);
struct MutexRecord {
    std::string name;
    BOOL initialOwner;
    HANDLE handle;
    DWORD lastError;
};
const std::vector<MutexRecord> &mutexLog();
const std::vector<HANDLE> &closedHandles();  // every successful CloseHandle

// Another program holds the file open with this access (GENERIC_READ,
// GENERIC_WRITE, DELETE) and share mode, until reset().
void holdFile(const char *name, DWORD access, DWORD share);

// CreateFileA opens real files for reading only; a handle opened without
// GENERIC_READ cannot read (ERROR_ACCESS_DENIED). Share modes as CreateFileA
// documents them: an open whose access a handle already open does not share,
// or whose share mode leaves out an access that handle has, fails with
// ERROR_SHARING_VIOLATION. Reads at or past the end
// succeed with 0 bytes; SetFilePointer without a high part fails for a
// position past 4 GB, as Windows documents (Wine wraps it).
int openFileHandles();    // CreateFileA handles not closed
int openFindHandles();    // FindFirstFileA searches not closed

} // namespace sim

#endif
