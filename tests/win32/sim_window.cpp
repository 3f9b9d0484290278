// Windows: classes, creation and destruction, placement and z-order,
// visibility, activation and focus, capture, the push button and the dialog
// manager's default handling.
#include "sim_internal.h"

#include <algorithm>
#include <cstring>

namespace simi {

// Returns the slot for a handle even when its window has been destroyed, which is why geometry,
// text and style can still be asked of a dead window. createWindow numbers a handle by the slot it
// is about to append, and nothing here removes a slot.
Window *anyWin(HWND hwnd)
{
    long i = handleIndex(hwnd, K_WINDOW, g->windows.size());
    return i < 0 ? nullptr : g->windows[(size_t)i].get();
}

// Gives live windows only. Code here calls win() again after most messages it sends, because a
// window procedure may destroy windows. The Window object itself stays in its slot, so an old
// pointer still reads, but it says nothing about the window being alive unless looked up again.
Window *win(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr && w->alive ? w : nullptr;
}

static bool isChildWindow(const Window &w)
{
    return (w.style & WS_CHILD) != 0;
}

// Climbs only while WS_CHILD is set and the parent has a slot. An owner is not followed, so an
// owned popup is its own root. Dead windows are climbed as well; an unknown handle gives null.
HWND rootOf(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    while (w != nullptr && isChildWindow(*w) && anyWin(w->parent) != nullptr)
        w = anyWin(w->parent);
    return w != nullptr ? w->handle : nullptr;
}

// Strict: a window is not its own descendant, so callers that mean "this window or anything in it"
// test equality as well. The climb ends at the first window without WS_CHILD, so owned windows do
// not count as descendants.
bool isDescendant(HWND ancestor, HWND hwnd)
{
    Window *w = anyWin(hwnd);
    while (w != nullptr && isChildWindow(*w)) {
        if (w->parent == ancestor)
            return true;
        w = anyWin(w->parent);
    }
    return false;
}

// Every window from this one up to its top-level window must be alive and have WS_VISIBLE. A child
// whose parent is dead runs off the chain and counts as hidden.
bool isVisible(HWND hwnd)
{
    Window *w = win(hwnd);
    while (w != nullptr) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!isChildWindow(*w))
            return true;
        w = win(w->parent);
    }
    return false;
}

// Looks at the window's own flag only; a disabled parent does not make its child disabled here.
bool isEnabled(HWND hwnd)
{
    Window *w = win(hwnd);
    return w != nullptr && !(w->style & WS_DISABLED);
}

// Frame thickness in pixels on each side. The styles are tried from thickest to thinnest and do
// not add up; only WS_EX_CLIENTEDGE is added on top. A window with WS_CAPTION, which includes
// WS_DLGFRAME, gets 3, or 5 with a client edge.
int frameInset(const Window &w)
{
    int inset = 0;
    bool dialogFrame = (w.style & WS_DLGFRAME) || (w.kind == WK_DIALOG && (w.style & DS_MODALFRAME)) ||
                       (w.exStyle & WS_EX_DLGMODALFRAME);
    if (w.style & WS_THICKFRAME)
        inset = 4;
    else if (dialogFrame)
        inset = 3;
    else if (w.style & WS_BORDER)
        inset = 1;
    if (w.exStyle & WS_EX_CLIENTEDGE)
        inset += 2;
    return inset;
}

int captionHeight(const Window &w)
{
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be present. A plain test for
    // non-zero would give a caption to a window that has only a border.
    return (w.style & WS_CAPTION) == WS_CAPTION ? 18 : 0;
}

// Works in mutual recursion with clientOriginOnScreen: a child's x and y count from its parent's
// client area, so each level adds the parent's position, frame and caption. A captioned window at
// (100, 50) has its client origin at (103, 71), and a child at (10, 10) in it starts at (113, 81).
// The recursion ends at a window without WS_CHILD.
RECT windowRectOnScreen(HWND hwnd)
{
    RECT r = {0, 0, 0, 0};
    Window *w = anyWin(hwnd);
    if (w == nullptr)
        return r;
    POINT base = {0, 0};
    if (isChildWindow(*w) && anyWin(w->parent) != nullptr)
        base = clientOriginOnScreen(w->parent);
    r.left = base.x + w->x;
    r.top = base.y + w->y;
    r.right = r.left + w->cx;
    r.bottom = r.top + w->cy;
    return r;
}

POINT clientOriginOnScreen(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    if (w == nullptr)
        return {0, 0};
    RECT r = windowRectOnScreen(hwnd);
    int inset = frameInset(*w);
    return {r.left + inset, r.top + inset + captionHeight(*w)};
}

POINT clientSizeOf(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    if (w == nullptr)
        return {0, 0};
    int inset = frameInset(*w);
    // Clamped at zero, so a window smaller than its frame has an empty client area, not a negative
    // one. A captioned window of 200 x 100 leaves 194 x 76.
    return {std::max(0, w->cx - 2 * inset), std::max(0, w->cy - 2 * inset - captionHeight(*w))};
}

// Fits the pixel buffer to the current client size. The size is looked up through the handle, so
// the window must already be in g->windows with its styles, cx and cy set.
void resizeSurface(Window &w)
{
    POINT size = clientSizeOf(w.handle);
    if (size.x == w.surfaceW && size.y == w.surfaceH)
        return;
    // The part common to the old and new sizes keeps its pixels, anchored at the top left, and the
    // newly gained part stays marked NEVER_DRAWN. Copying goes by row and column because the row
    // length changes with the width.
    std::vector<COLORREF> fresh((size_t)size.x * (size_t)size.y, sim::NEVER_DRAWN);
    for (int y = 0; y < std::min<int>(size.y, w.surfaceH); ++y)
        for (int x = 0; x < std::min<int>(size.x, w.surfaceW); ++x)
            fresh[(size_t)y * (size_t)size.x + (size_t)x] =
                w.surface[(size_t)y * (size_t)w.surfaceW + (size_t)x];
    w.surface.swap(fresh);
    w.surfaceW = size.x;
    w.surfaceH = size.y;
}

void invalidateTree(HWND hwnd, bool erase)
{
    Window *w = win(hwnd);
    if (w == nullptr)
        return;
    w->invalid = true;
    // An erase that is already pending survives a later call with erase false; only eraseTreeNow
    // clears it in this part of the code.
    w->erase = w->erase || erase;
    for (HWND child : w->children)
        if (Window *c = win(child))
            if (c->style & WS_VISIBLE)
                invalidateTree(child, erase);
}

// What ShowWindow and SetWindowPos expose is erased before they return
// (WM_ERASEBKGND is sent then, not at the next BeginPaint), parents first;
// the WM_PAINT messages come later.
void eraseTreeNow(HWND hwnd)
{
    // Visibility is checked through the whole parent chain, so a visible child in a hidden parent
    // keeps its erase flag until it is really exposed.
    Window *w = win(hwnd);
    if (w == nullptr || !isVisible(hwnd))
        return;
    if (w->erase) {
        // Cleared before the message goes out, so that an invalidation made by the handler itself
        // stays pending and is not wiped afterwards.
        w->erase = false;
        HDC dc = internalDC(hwnd);
        callProc(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0, sim::Via::Sent);
        releaseInternalDC(dc);
    }
    if ((w = win(hwnd)) == nullptr)
        return;
    // Walks a copy, since an erase handler may create children and so change the list during the
    // loop. Children that died meanwhile are dropped by the win() check of the nested call.
    std::vector<HWND> children = w->children;
    for (HWND child : children)
        eraseTreeNow(child);
}

// ---- z-order --------------------------------------------------------------------

static void unlinkZ(HWND hwnd)
{
    g->zorder.erase(std::remove(g->zorder.begin(), g->zorder.end(), hwnd), g->zorder.end());
}

// Puts a top-level window at the front of its band (topmost windows first).
static void bringToFront(HWND hwnd)
{
    Window *w = win(hwnd);
    if (w == nullptr || isChildWindow(*w))
        return;
    // Unlinked first so that the window is never listed twice, and before the iterator is taken,
    // because erasing invalidates it.
    unlinkZ(hwnd);
    auto at = g->zorder.begin();
    // A window that is not topmost goes in behind the leading run of topmost ones: with T topmost,
    // bringing B forward turns T, A, B into T, B, A. A topmost window goes to the very front.
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at != g->zorder.end() && win(*at) && (win(*at)->exStyle & WS_EX_TOPMOST))
            ++at;
    g->zorder.insert(at, hwnd);
}

// ---- hit testing ------------------------------------------------------------------

static bool inRect(const RECT &r, POINT p)
{
    // Right and bottom edges are outside, so a point on the line between two adjoining windows
    // belongs to one of them only.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

static HWND descend(HWND hwnd, POINT p);

// The window of `windows` (front-most first) that holds the point, followed
// down into its children; NULL when none holds it, and when the one that
// does is disabled (it takes no mouse input, nor do its children). `none`
// when no window of the list holds it.
static HWND firstHolding(const std::vector<HWND> &windows, POINT p, HWND none)
{
    // The first visible window whose outer rectangle holds the point decides the result, even if
    // that result is null: a disabled window or a frame hides whatever lies behind it.
    for (HWND hwnd : windows) {
        Window *w = win(hwnd);
        if (w == nullptr || !(w->style & WS_VISIBLE))
            continue;
        if (inRect(windowRectOnScreen(hwnd), p))
            return (w->style & WS_DISABLED) ? nullptr : descend(hwnd, p);
    }
    return none;
}

static HWND descend(HWND hwnd, POINT p)
{
    // Passing the window itself as `none` makes it the answer when no child holds the point.
    // Children are searched only inside the client area, so a child reaching beyond it cannot be
    // hit there.
    POINT origin = clientOriginOnScreen(hwnd);
    POINT size = clientSizeOf(hwnd);
    RECT client = {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    if (!inRect(client, p))
        return nullptr;  // the frame: no client message
    // The first child created lies on top of its later siblings.
    return firstHolding(win(hwnd)->children, p, hwnd);
}

HWND hitTest(POINT p)
{
    return firstHolding(g->zorder, p, nullptr);
}

// ---- focus, activation, capture -------------------------------------------------------

static HWND changeFocus(HWND hwnd)
{
    HWND old = g->focus;
    if (old == hwnd)
        return old;
    // Set before either message, so a handler that asks for the focus during WM_KILLFOCUS already
    // sees the new window, and can itself move the focus elsewhere.
    g->focus = hwnd;
    if (old != nullptr && win(old))
        callProc(old, WM_KILLFOCUS, (WPARAM)hwnd, 0, sim::Via::Sent);
    if (g->focus != hwnd)  // the old window moved it on
        return old;
    if (hwnd != nullptr && win(hwnd))
        callProc(hwnd, WM_SETFOCUS, (WPARAM)old, 0, sim::Via::Sent);
    return old;
}

// Moves the activation in a fixed order: the old window is told, g->active changes, the new one
// comes to the front of its band and is told, and only then is the focus settled. A null `top`
// means that no window of the program is active; a dead one is ignored.
void activate(HWND top, WORD how, bool focusIfNeeded)
{
    if (top != nullptr && win(top) == nullptr)
        return;
    if (top == g->active)
        return;
    HWND old = g->active;
    // Sent while g->active and g->focus are still the old ones. A dialog relies on this to
    // remember which of its children had the focus.
    if (old != nullptr && win(old))
        callProc(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), (LPARAM)top, sim::Via::Sent);
    g->active = top;
    if (top == nullptr) {
        // With no active window there can be no focus, so it is taken away with the usual
        // WM_KILLFOCUS.
        if (g->focus != nullptr)
            changeFocus(nullptr);
        return;
    }
    bringToFront(top);
    callProc(top, WM_ACTIVATE, MAKEWPARAM(how, 0), (LPARAM)old, sim::Via::Sent);
    // The WM_ACTIVATE handler has often placed the focus already: defWindowProc focuses the
    // window, a dialog its saved child. The window takes it here only if it is still active and
    // the focus lies outside its tree.
    if (focusIfNeeded && g->active == top && win(top) &&
        (g->focus == nullptr || rootOf(g->focus) != top))
        changeFocus(top);
}

// The next visible top-level window takes the activation from one that hides
// or goes away; with none, the program is no longer active.
void activateOther(HWND leaving)
{
    for (HWND top : g->zorder) {
        Window *w = win(top);
        if (top != leaving && w != nullptr && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) {
            // The return right after this call matters: activate reorders g->zorder, the list this
            // loop is walking.
            activate(top, WA_ACTIVE, true);
            return;
        }
    }
    activate(nullptr, WA_INACTIVE, false);
}

HWND setFocus(HWND hwnd)
{
    // Dropping the focus leaves the activation as it is.
    if (hwnd == nullptr)
        return changeFocus(nullptr);
    Window *w = win(hwnd);
    if (w == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A disabled or minimised window, or one inside such a window, takes no focus.
    for (Window *a = w; a != nullptr; a = isChildWindow(*a) ? win(a->parent) : nullptr)
        if (a->style & (WS_DISABLED | WS_MINIMIZE))
            return nullptr;
    HWND top = rootOf(hwnd);
    if (top != g->active) {
        // The focus can only be in the active window, so the top-level window is activated first,
        // with focusIfNeeded off because this call places the focus itself. There is no endless
        // loop when a WM_ACTIVATE handler calls back here: g->active is set by then, so this
        // branch is skipped.
        activate(top, WA_ACTIVE, false);
        // The activation messages may have destroyed the target or activated another window; then
        // the focus is left where the handlers put it.
        if (!win(hwnd) || g->active != top)
            return nullptr;
    }
    return changeFocus(hwnd);
}

HWND setCapture(HWND hwnd)
{
    HWND old = g->capture;
    // A null or dead handle changes nothing; a capture is given up through releaseCapture.
    if (win(hwnd) == nullptr)
        return old;
    g->capture = hwnd;
    // Taking the capture again for the same window sends no message. That keeps a button from
    // losing its pressed state when it captures twice.
    if (old != nullptr && old != hwnd && win(old))
        callProc(old, WM_CAPTURECHANGED, 0, (LPARAM)hwnd, sim::Via::Sent);
    return old;
}

BOOL releaseCapture()
{
    HWND old = g->capture;
    // Cleared before the message, so the handler sees that nobody holds the capture. The result is
    // TRUE also when there was none to release.
    g->capture = nullptr;
    if (old != nullptr && win(old))
        callProc(old, WM_CAPTURECHANGED, 0, 0, sim::Via::Sent);
    return TRUE;
}

void setEnabled(HWND hwnd, bool enable)
{
    Window *w = win(hwnd);
    if (w == nullptr)
        return;
    bool was = !(w->style & WS_DISABLED);
    // Without a change nothing is sent, so WM_ENABLE arrives once per real change and not once per
    // call.
    if (was == enable)
        return;
    if (enable)
        w->style &= ~(DWORD)WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // Only the window itself loses the focus, not a child of it (as under
    // Wine): a modal box's owner keeps its focused child until the box takes
    // the activation, so the owner saves that child.
    if (!enable && g->focus == hwnd)
        changeFocus(nullptr);
    callProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0, sim::Via::Sent);
}

HWND firstFocusableChild(HWND dialog)
{
    Window *d = win(dialog);
    if (d == nullptr)
        return nullptr;
    // The first pass takes only tab stops, the second any visible, enabled child, both in creation
    // order and among direct children only. The child's own style is tested, not isVisible, so
    // this also works while the dialog itself is still hidden.
    for (int pass = 0; pass < 2; ++pass) {
        for (HWND child : d->children) {
            Window *c = win(child);
            if (c == nullptr || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED))
                continue;
            if (pass == 1 || (c->style & WS_TABSTOP))
                return child;
        }
    }
    return nullptr;
}

// ---- the dialog manager ----------------------------------------------------------------

static void saveDialogFocus(HWND dialog)
{
    Window *d = win(dialog);
    // Only a focus inside the dialog is saved. When the focus is on the dialog itself or
    // elsewhere, an earlier saved child is kept.
    if (d != nullptr && g->focus != nullptr && isDescendant(dialog, g->focus))
        d->savedFocus = g->focus;
}

// On activation only a saved child comes back; on WM_SETFOCUS the first
// focusable child stands in when there is none. A restored child is
// forgotten, as Wine was seen to do: a later WM_SETFOCUS without a
// deactivation in between goes to the first child again.
static void restoreDialogFocus(HWND dialog, bool justActivated)
{
    Window *d = win(dialog);
    if (d == nullptr)
        return;
    HWND saved = d->savedFocus;
    // Alive is enough: under Wine the saved child comes back also while the
    // dialog is hidden (activated by SetWindowPos).
    bool usable = saved != nullptr && win(saved) && isDescendant(dialog, saved);
    if (!usable) {
        d->savedFocus = nullptr;
        // Nothing to restore on activation is no loss: activate then focuses the dialog itself,
        // the resulting WM_SETFOCUS comes back here with justActivated false, and the first
        // focusable child is chosen.
        if (justActivated)
            return;
        saved = firstFocusableChild(dialog);
        if (saved == nullptr)
            return;
    }
    setFocus(saved);
    // Looked up again because the focus messages may have destroyed the dialog.
    if ((d = win(dialog)) != nullptr)
        d->savedFocus = nullptr;
}

// Gives each message to the dialog procedure first; a non-zero answer ends the handling and
// becomes the result, zero leads to the defaults below. dlgProc is still null while
// CreateDialogParamA creates the window, so the creation messages go straight to the defaults.
static LRESULT CALLBACK dialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window *w = win(hwnd);
    DLGPROC proc = w != nullptr ? w->dlgProc : nullptr;
    INT_PTR handled = proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
    if (handled)
        return handled;
    // The dialog procedure may have destroyed the dialog; the defaults must not run for a dead
    // window.
    if (win(hwnd) == nullptr)
        return 0;
    switch (message) {
    case WM_SETFOCUS:
        restoreDialogFocus(hwnd, false);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            saveDialogFocus(hwnd);
        else
            restoreDialogFocus(hwnd, true);
        return 0;
    case WM_SHOWWINDOW:
        // showWindow sends this before it clears WS_VISIBLE and moves the focus, so the focused
        // child can still be found here.
        if (!wParam)
            saveDialogFocus(hwnd);
        return defWindowProc(hwnd, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        beginPaint(hwnd, &ps);
        endPaint(&ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return defaultErase(hwnd, true);
    case WM_INITDIALOG:
    case WM_CREATE:
        return 0;
    default:
        return defWindowProc(hwnd, message, wParam, lParam);
    }
}

// ---- the push button ---------------------------------------------------------------------

static void notifyClicked(HWND button)
{
    Window *b = win(button);
    // The message goes straight to the parent with the id in the low word and BN_CLICKED in the
    // high word. The handler may destroy the button, so callers must not use it after this.
    if (b != nullptr && win(b->parent))
        sendMessage(b->parent, WM_COMMAND, MAKEWPARAM(b->id, BN_CLICKED), (LPARAM)button);
}

// A click is a press followed by a release on the button. The pressed flag ties the two together,
// and anything that breaks in between, such as a lost capture or focus, clears it so that no click
// is reported.
static LRESULT CALLBACK buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window *b = win(hwnd);
    if (b == nullptr)
        return 0;
    switch (message) {
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so a quick second press arrives as a double click; it counts as an
    // ordinary press, so that two fast clicks notify twice.
    case WM_LBUTTONDBLCLK:
        if (g->focus != hwnd)
            setFocus(hwnd);
        // Checked again because the focus messages may have destroyed the button. The press is
        // recorded only after them.
        if (win(hwnd)) {
            win(hwnd)->pressed = true;
            setCapture(hwnd);
        }
        return 0;
    case WM_LBUTTONUP: {
        // Must be read before releaseCapture: that sends WM_CAPTURECHANGED to this same button,
        // which clears the flag, and the click would be lost.
        bool wasPressed = b->pressed;
        b->pressed = false;
        if (g->capture == hwnd)
            releaseCapture();
        POINT size = clientSizeOf(hwnd);
        // The cast to SHORT restores negative positions. While captured, the mouse may be left of
        // the button: a low word of 0xFFFB is -5, which fails the test below, whereas 65531 would
        // not mean what it should.
        int x = (SHORT)LOWORD(lParam), y = (SHORT)HIWORD(lParam);
        if (wasPressed && x >= 0 && y >= 0 && x < size.x && y < size.y)
            notifyClicked(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        b->pressed = false;
        return 0;
    case WM_KILLFOCUS:
        // A pressed button that loses the focus lets go: the click is lost.
        if (b->pressed) {
            b->pressed = false;
            if (g->capture == hwnd)
                releaseCapture();
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            b->pressed = true;
        return 0;
    case WM_KEYUP:
        // Space clicks on release, and only if its press came to this button and the focus has not
        // left since. Keyboard presses take no capture.
        if (wParam == VK_SPACE && b->pressed) {
            b->pressed = false;
            notifyClicked(hwnd);
        }
        return 0;
    case WM_COMMAND:
        return 0;
    case WM_PAINT:
        // Draws nothing and only marks the window as valid, so a button's surface is not changed
        // by its WM_PAINT.
        b->invalid = false;
        return 0;
    default:
        return defWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window *w = win(hwnd);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        // createWindow takes zero here as a refusal, so the default has to be TRUE for a window to
        // come into being.
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        beginPaint(hwnd, &ps);
        endPaint(&ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return defaultErase(hwnd, false);
    case WM_ACTIVATE:
        // Activation puts the focus on the window itself, which is why a plain window that wants a
        // child focused has to pass it on.
        if (LOWORD(wParam) != WA_INACTIVE && !(w->style & WS_MINIMIZE))
            setFocus(hwnd);
        return 0;
    case WM_RBUTTONUP: {
        POINT origin = clientOriginOnScreen(hwnd);
        // Turns the client position into a screen position, as WM_CONTEXTMENU carries: with the
        // client origin at (103, 71), a release at (10, 5) is reported as (113, 76).
        int x = origin.x + (SHORT)LOWORD(lParam), y = origin.y + (SHORT)HIWORD(lParam);
        sendMessage(hwnd, WM_CONTEXTMENU, (WPARAM)hwnd, MAKELPARAM(x, y));
        return 0;
    }
    case WM_CONTEXTMENU:
        if (isChildWindow(*w) && win(w->parent))
            sendMessage(w->parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// ---- creation and destruction ---------------------------------------------------------------

static WndClass *findClass(const char *name)
{
    // Classes are found by name only, without regard to case. A null name or an atom finds
    // nothing, which createWindow reports as an unknown class.
    if (name == nullptr || IS_INTRESOURCE(name))
        return nullptr;
    std::string key = lower(name);
    // Classes of the program come before the system's of the same name.
    for (WndClass &c : g->classes)
        if (!c.builtin && lower(c.info.name) == key)
            return &c;
    for (WndClass &c : g->classes)
        if (c.builtin && lower(c.info.name) == key)
            return &c;
    return nullptr;
}

static void addBuiltinClass(const char *name, WindowKind kind, WNDPROC proc, UINT style)
{
    WndClass c;
    c.info = sim::ClassInfo();
    c.info.name = name;
    c.info.proc = proc;
    c.info.style = style;
    c.kind = kind;
    c.builtin = true;
    g->classes.push_back(c);
}

static void ensureBuiltinClasses()
{
    // The built-in classes are added together, so finding one means that both are there. Every
    // path that uses the class list calls this first.
    for (const WndClass &c : g->classes)
        if (c.builtin)
            return;
    addBuiltinClass("Button", WK_BUTTON, buttonProc, CS_DBLCLKS | CS_PARENTDC);
    addBuiltinClass("#32770", WK_DIALOG, dialogWindowProc, CS_DBLCLKS | CS_PARENTDC);
}

static void markDead(HWND hwnd);

// Checks everything that can fail first, then puts the window into the lists, and only then sends
// messages, since the handlers may already use the new handle. Each message may destroy the
// window, so it is looked up again after each and null is returned if it is gone.
HWND createWindow(DWORD exStyle, const char *className, const char *name, DWORD style, int x,
                  int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance,
                  LPVOID param)
{
    ensureBuiltinClasses();
    WndClass *cls = findClass(className);
    if (cls == nullptr) {
        setError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (shouldFail("CreateWindowExA", cls->info.name)) {
        setError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool child = (style & WS_CHILD) != 0;
    if (child && win(parent) == nullptr) {
        // A child without a parent and a child with a dead parent get different error codes.
        setError(parent == nullptr ? ERROR_TLW_WITH_WSCHILD : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!child && parent != nullptr && win(parent) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The default in x or cx decides for the pair: y or cy is then ignored, and the window starts
    // at (0, 0) or with no size.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (cx == CW_USEDEFAULT)
        cx = cy = 0;

    auto owned = std::make_unique<Window>();
    Window &w = *owned;
    // The handle is built from the index the window is about to get, so nothing may be appended to
    // g->windows before the push_back below.
    w.handle = (HWND)makeHandle(K_WINDOW, g->windows.size());
    w.className = cls->info.name;
    w.kind = cls->kind;
    w.proc = cls->info.proc;
    w.classStyle = cls->info.style;
    w.background = cls->info.background;
    // WS_VISIBLE is held back and set by showWindow at the end. If it were set here, showWindow
    // would take the window as already shown and send, erase and activate nothing. The creation
    // messages still carry the full style.
    w.style = style & ~(DWORD)WS_VISIBLE;
    w.exStyle = exStyle;
    w.text = name != nullptr ? name : "";
    w.instance = instance;
    w.x = x;
    w.y = y;
    w.cx = std::max(0, cx);
    w.cy = std::max(0, cy);
    if (child) {
        w.parent = parent;
        // For a child the menu argument carries the control id.
        w.id = (int)(UINT_PTR)menu;
    } else {
        // A child given as owner is replaced by its top-level window.
        w.owner = parent != nullptr ? rootOf(parent) : nullptr;
    }
    HWND hwnd = w.handle;
    g->windows.push_back(std::move(owned));
    Window *made = win(hwnd);
    // Only possible after the push_back, because the size is looked up through the handle.
    resizeSurface(*made);
    if (child)
        win(parent)->children.push_back(hwnd);
    else
        bringToFront(hwnd);

    CREATESTRUCTA cs = CREATESTRUCTA();
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    // The requested size goes out as asked, while the window keeps it clamped: a width of -5 is
    // reported as -5 and stored as 0.
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = (LONG)style;
    cs.lpszName = name;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // A procedure that refuses either creation message ends it: the window
    // gets only WM_NCDESTROY (no WM_DESTROY, as under Wine) and the call fails.
    bool refused = callProc(hwnd, WM_NCCREATE, 0, (LPARAM)&cs, sim::Via::Sent) == 0;
    // The two messages refuse with different values: zero for WM_NCCREATE, -1 for WM_CREATE.
    if (!refused && win(hwnd))
        refused = callProc(hwnd, WM_CREATE, 0, (LPARAM)&cs, sim::Via::Sent) == -1;
    // A handler that destroyed the window itself has already ended it, so no further message is
    // sent then.
    if (refused && win(hwnd)) {
        callProc(hwnd, WM_NCDESTROY, 0, 0, sim::Via::Sent);
        markDead(hwnd);
    }
    if (refused || !win(hwnd))
        return nullptr;
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY) && win(parent))
        callProc(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, win(hwnd)->id), (LPARAM)hwnd,
                 sim::Via::Sent);
    if ((style & WS_VISIBLE) && win(hwnd))
        showWindow(hwnd, SW_SHOW);
    return win(hwnd) ? hwnd : nullptr;
}

static void sendDestroy(HWND hwnd)
{
    Window *w = win(hwnd);
    if (w == nullptr)
        return;
    // Parents hear of it before their children, and all of them are still alive at that moment.
    // The children are read afterwards, from a copy, because the handler may have added or
    // destroyed some.
    callProc(hwnd, WM_DESTROY, 0, 0, sim::Via::Sent);
    if (Window *again = win(hwnd))
        for (HWND child : std::vector<HWND>(again->children))
            sendDestroy(child);
}

// Ends a window and its children without sending anything, and removes each from everything that
// could still reach it: timers, messages, z-order, capture, focus, activation and the last click.
// The handle stays in its parent's child list, so whoever walks such a list has to skip dead
// entries.
static void markDead(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    if (w == nullptr || !w->alive)
        return;
    for (HWND child : w->children)
        markDead(child);
    w->alive = false;
    killTimersOf(hwnd);
    purgeMessagesOf(hwnd);
    unlinkZ(hwnd);
    if (g->capture == hwnd)
        g->capture = nullptr;
    if (g->focus == hwnd)
        g->focus = nullptr;
    if (g->active == hwnd)
        g->active = nullptr;
    if (g->lastClick.hwnd == hwnd)
        g->lastClick = World::LastClick();
}

BOOL destroyWindow(HWND hwnd)
{
    Window *w = win(hwnd);
    if (w == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A handler that destroys the window again while it is being destroyed gets TRUE and nothing
    // happens twice.
    if (w->destroying)
        return TRUE;
    w->destroying = true;
    // Hidden first: a child is hidden as by ShowWindow (its focus going to the
    // parent), a top-level window silently, handing the activation on.
    if (isChildWindow(*w)) {
        if (w->style & WS_VISIBLE)
            showWindow(hwnd, SW_HIDE);
    } else {
        w->style &= ~(DWORD)WS_VISIBLE;
        if (g->active == hwnd)
            activateOther(hwnd);
    }
    // The flag above stops a repeated call for this window only; a handler that destroys its
    // parent can still have ended it by now.
    if ((w = win(hwnd)) == nullptr)
        return TRUE;
    // Catches what hiding did not move, for example the focus in a child window that was already
    // hidden. It goes to the parent of a child window, and to nobody for a top-level one.
    if (g->focus != nullptr && (g->focus == hwnd || isDescendant(hwnd, g->focus))) {
        Window *again = win(hwnd);
        changeFocus(again != nullptr && isChildWindow(*again) && win(again->parent) ? again->parent
                                                                                    : nullptr);
    }
    if (g->capture != nullptr && (g->capture == hwnd || isDescendant(hwnd, g->capture)))
        g->capture = nullptr;
    // The whole tree is told first and marked dead only afterwards, so a parent's WM_DESTROY
    // handler can still use its children.
    sendDestroy(hwnd);
    markDead(hwnd);
    return TRUE;
}

// ---- visibility ---------------------------------------------------------------------------

BOOL showWindow(HWND hwnd, int command)
{
    Window *w = win(hwnd);
    if (w == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool top = !isChildWindow(*w);
    switch (command) {
    case SW_HIDE:
        if (!wasVisible)
            return FALSE;
        // Sent while the window is still visible and focused, so a dialog can save its focused
        // child.
        callProc(hwnd, WM_SHOWWINDOW, FALSE, 0, sim::Via::Sent);
        if ((w = win(hwnd)) == nullptr)
            return wasVisible;
        w->style &= ~(DWORD)WS_VISIBLE;
        // The activation moves on first, and that usually takes the focus along. The next step
        // handles a focus still inside the hidden window, such as that of a hidden child, which
        // goes to its parent.
        if (top && g->active == hwnd)
            activateOther(hwnd);
        if (g->focus != nullptr && (g->focus == hwnd || isDescendant(hwnd, g->focus)))
            setFocus(top ? nullptr : w->parent);
        return wasVisible;
    // All of these commands show the window in the same way, with no change of size or position;
    // only SW_SHOWNA and SW_SHOWNOACTIVATE leave out the activation.
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        // An already visible window is left alone, also when it is inactive.
        if (wasVisible)
            return wasVisible;
        callProc(hwnd, WM_SHOWWINDOW, TRUE, 0, sim::Via::Sent);
        if ((w = win(hwnd)) == nullptr)
            return wasVisible;
        // The flag must be set before the next two calls, because eraseTreeNow passes over hidden
        // windows. Backgrounds are thus erased before any activation message is sent.
        w->style |= WS_VISIBLE;
        invalidateTree(hwnd, true);
        eraseTreeNow(hwnd);
        if (top && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE)
            activate(hwnd, WA_ACTIVE, true);
        return wasVisible;
    default:
        fault("ShowWindow command " + std::to_string(command) + " is not modelled");
        return wasVisible;
    }
}

// ---- placement --------------------------------------------------------------------------

static void place(HWND hwnd, int x, int y, int cx, int cy, bool move, bool size, bool redraw)
{
    // The caller must have checked that the window is alive. Changes are worked out before the new
    // values are stored, and sizes are compared after clamping, so asking for -5 on a window of
    // width 0 is no change.
    Window *w = win(hwnd);
    bool moved = move && (w->x != x || w->y != y);
    bool sized = size && (w->cx != std::max(0, cx) || w->cy != std::max(0, cy));
    if (move) {
        w->x = x;
        w->y = y;
    }
    if (size) {
        w->cx = std::max(0, cx);
        w->cy = std::max(0, cy);
        resizeSurface(*w);
    }
    // Only a change of size causes a repaint; a window that merely moves keeps its surface.
    if (sized && redraw && isVisible(hwnd)) {
        invalidateTree(hwnd, true);
        eraseTreeNow(hwnd);
    }
    if (moved) {
        // WM_MOVE reports the client origin, not the window's corner, and for a child relative to
        // the parent's client area. A captioned window moved to (100, 50) is told (103, 71).
        POINT origin = clientOriginOnScreen(hwnd);
        if (isChildWindow(*w)) {
            POINT parentOrigin = clientOriginOnScreen(w->parent);
            origin.x -= parentOrigin.x;
            origin.y -= parentOrigin.y;
        }
        callProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y), sim::Via::Sent);
    }
    // The handler of WM_MOVE may have destroyed the window. The size sent is that of the client
    // area, while `sized` compares outer sizes.
    if (sized && win(hwnd)) {
        POINT client = clientSizeOf(hwnd);
        callProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.x, client.y), sim::Via::Sent);
    }
}

} // namespace simi

using namespace simi;

extern "C" {

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc)
{
    api("RegisterClassExA");
    ensureBuiltinClasses();
    if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpszClassName == nullptr ||
        IS_INTRESOURCE(wc->lpszClassName) || wc->lpfnWndProc == nullptr) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (shouldFail("RegisterClassExA")) {
        setError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Compared with the program's own classes only, so a program may register a name that a
    // built-in class has; findClass then prefers the program's.
    for (const WndClass &c : g->classes) {
        if (!c.builtin && lower(c.info.name) == lower(wc->lpszClassName)) {
            setError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    WndClass c;
    c.info.cbSize = wc->cbSize;
    c.info.style = wc->style;
    c.info.proc = wc->lpfnWndProc;
    c.info.classExtra = wc->cbClsExtra;
    c.info.windowExtra = wc->cbWndExtra;
    c.info.instance = wc->hInstance;
    c.info.icon = wc->hIcon;
    c.info.smallIcon = wc->hIconSm;
    c.info.cursor = wc->hCursor;
    c.info.background = wc->hbrBackground;
    // A menu given by number is not kept; the name is then empty, as when there is no menu.
    c.info.menuName = wc->lpszMenuName == nullptr || IS_INTRESOURCE(wc->lpszMenuName)
                          ? std::string()
                          : wc->lpszMenuName;
    c.info.name = wc->lpszClassName;
    c.kind = WK_PLAIN;
    g->classes.push_back(c);
    // The value follows from the length of the list, built-in classes included: the first class
    // registered after those two gets 0xC003. It cannot be used to create a window, since
    // findClass takes names only.
    return (ATOM)(0xC000 + g->classes.size());
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    api("CreateWindowExA");
    return createWindow(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                        instance, param);
}

// Creates the window hidden, attaches the dialog procedure, sends WM_INITDIALOG, settles the focus
// and shows the window last, so that the procedure can set everything up before anything is seen.
HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam)
{
    api("CreateDialogParamA");
    if (shouldFail("CreateDialogParamA")) {
        setError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (instance != sim::appInstance() && instance != nullptr) {
        setError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const ResEntry *res = findRes(RT_DIALOG, templateName);
    sim::DialogTemplate t;
    if (res == nullptr || !parseDialogTemplate(res->data, res->size, t)) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (t.itemCount != 0 || t.hasFont || !t.menu.empty())
        fault("a dialog template with controls, a font or a menu is not modelled");
    ensureBuiltinClasses();
    std::string cls = t.windowClass.empty() ? "#32770" : t.windowClass;
    // Dialog units to pixels with base units of 6 x 13 pixels.
    int clientW = t.cx * 6 / 4, clientH = t.cy * 13 / 8;
    // The template gives the client size, but createWindow wants the outer one. This stand-alone
    // window lets the usual frame functions work out the difference; its kind must be WK_DIALOG
    // for DS_MODALFRAME to count. With that frame and a caption, 300 x 162 becomes 306 x 186.
    Window probe;
    probe.kind = WK_DIALOG;
    probe.style = t.style;
    probe.exStyle = t.exStyle;
    int inset = frameInset(probe);
    int outerW = clientW + 2 * inset, outerH = clientH + 2 * inset + captionHeight(probe);
    int x = t.x * 6 / 4, y = t.y * 13 / 8;
    if (t.style & DS_CENTER) {
        x = (g->screenW - outerW) / 2;
        y = (g->screenH - outerH) / 2;
    } else if (owner != nullptr) {
        fault("an owned dialog is not modelled");
    }
    HWND dialog = createWindow(t.exStyle, cls.c_str(), t.title.c_str(), t.style & ~(DWORD)WS_VISIBLE,
                               x, y, outerW, outerH, owner, nullptr, instance, nullptr);
    if (dialog == nullptr)
        return nullptr;
    Window *d = win(dialog);
    d->kind = WK_DIALOG;
    // Replaces the procedure of the class, also when the template names a class of the program:
    // that one gets the creation messages, and dialogWindowProc what follows.
    d->proc = dialogWindowProc;
    d->dlgProc = dialogProc;
    HWND first = firstFocusableChild(dialog);
    LRESULT wantsFocus = callProc(dialog, WM_INITDIALOG, (WPARAM)first, initParam, sim::Via::Sent);
    if (!win(dialog))
        return nullptr;
    // TRUE asks for the default focus: the first control found again, since
    // the procedure may have made its controls itself; the dialog without one.
    if (wantsFocus && win(dialog)) {
        HWND control = firstFocusableChild(dialog);
        // setFocus does not ask for visibility, so this works on the hidden dialog and also
        // activates it. The showWindow below then finds it active already.
        if (control != nullptr)
            setFocus(control);
        else if (!(t.style & WS_CHILD))
            setFocus(dialog);
    }
    if ((t.style & WS_VISIBLE) && win(dialog))
        showWindow(dialog, SW_SHOWNORMAL);
    return win(dialog) ? dialog : nullptr;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    api("DefWindowProcA");
    return defWindowProc(hwnd, message, wParam, lParam);
}

BOOL WINAPI DestroyWindow(HWND hwnd)
{
    api("DestroyWindow");
    if (failing("DestroyWindow"))
        return FALSE;
    return destroyWindow(hwnd);
}

BOOL WINAPI ShowWindow(HWND hwnd, int command)
{
    api("ShowWindow");
    BOOL result = showWindow(hwnd, command);
    // Recorded after the call, so a ShowWindow made by a handler in the meantime stands earlier in
    // the log. Showing through the internal showWindow is not recorded.
    g->shows.push_back({hwnd, command, result});
    return result;
}

BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    api("IsWindowVisible");
    return isVisible(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd)
{
    api("IsChild");
    // isDescendant also climbs from dead windows, so the check for a live one has to be made here.
    return win(hwnd) && isDescendant(parent, hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd)
{
    api("IsWindowEnabled");
    return isEnabled(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    api("SetWindowPos");
    if (failing("SetWindowPos"))
        return FALSE;
    // Recorded before the handle is checked, so calls on dead windows show up in the log too.
    g->placements.push_back({sim::PlaceCall::SetWindowPos, hwnd, insertAfter, x, y, cx, cy, flags, FALSE});
    Window *w = win(hwnd);
    if (w == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    place(hwnd, x, y, cx, cy, !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE), !(flags & SWP_NOREDRAW));
    if ((w = win(hwnd)) == nullptr)
        return TRUE;
    bool top = !isChildWindow(*w);
    if (!(flags & SWP_NOZORDER) && top) {
        if (insertAfter == HWND_TOPMOST) {
            // The style has to change first, since bringToFront chooses the band by it.
            w->exStyle |= WS_EX_TOPMOST;
            bringToFront(hwnd);
        } else {
            fault("SetWindowPos places only as the topmost window");
        }
    }
    if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
        fault("SetWindowPos showing or hiding is not modelled");
    // Without SWP_NOACTIVATE the window is activated: under Wine hidden or
    // not, on Windows only when visible.
    if (!(flags & SWP_NOACTIVATE) && top && win(hwnd) && g->active != hwnd &&
        (g->placementActivatesHidden || (win(hwnd)->style & WS_VISIBLE)))
        activate(hwnd, WA_ACTIVE, true);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    api("MoveWindow");
    if (failing("MoveWindow"))
        return FALSE;
    g->placements.push_back({sim::PlaceCall::MoveWindow, hwnd, nullptr, x, y, width, height, 0, repaint});
    if (win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Always moves and sizes in one step; z-order and activation stay as they are, unlike with
    // SetWindowPos.
    place(hwnd, x, y, width, height, true, true, repaint != FALSE);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect)
{
    api("GetWindowRect");
    if (failing("GetWindowRect"))
        return FALSE;
    // windowRectOnScreen would still answer for a destroyed window, so this has to be refused
    // here.
    if (win(hwnd) == nullptr || rect == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = windowRectOnScreen(hwnd);
    return TRUE;
}

HWND WINAPI SetFocus(HWND hwnd)
{
    api("SetFocus");
    if (failing("SetFocus"))
        return nullptr;
    return setFocus(hwnd);
}

HWND WINAPI GetFocus(void)
{
    api("GetFocus");
    return g->focus;
}

HWND WINAPI GetActiveWindow(void)
{
    api("GetActiveWindow");
    return g->active;
}

HWND WINAPI SetActiveWindow(HWND hwnd)
{
    api("SetActiveWindow");
    if (failing("SetActiveWindow"))
        return nullptr;
    HWND old = g->active;
    Window *w = win(hwnd);
    // A child is refused here, whereas SetForegroundWindow accepts one and activates its top-level
    // window.
    if (w == nullptr || isChildWindow(*w)) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    activate(hwnd, WA_ACTIVE, true);
    return old;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd)
{
    api("SetForegroundWindow");
    if (shouldFail("SetForegroundWindow"))
        return FALSE;
    HWND top = rootOf(hwnd);
    if (win(top) == nullptr)
        return FALSE;
    activate(top, WA_ACTIVE, true);
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void)
{
    api("GetForegroundWindow");
    // There is no foreground apart from the program's own active window, so this is null whenever
    // the program is not active.
    return g->active;
}

HWND WINAPI SetCapture(HWND hwnd)
{
    api("SetCapture");
    return setCapture(hwnd);
}

BOOL WINAPI ReleaseCapture(void)
{
    api("ReleaseCapture");
    if (failing("ReleaseCapture"))
        return FALSE;
    return releaseCapture();
}

HWND WINAPI GetCapture(void)
{
    api("GetCapture");
    return g->capture;
}

} // extern "C"

namespace sim {

bool alive(HWND hwnd)
{
    return win(hwnd) != nullptr;
}

// This and the next few queries read dead windows as well, so a test can still look at what a
// destroyed window was. An unknown handle gives an empty or zero answer.
std::string className(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr ? w->className : std::string();
}

std::string windowText(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr ? w->text : std::string();
}

DWORD style(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr ? w->style : 0;
}

DWORD exStyle(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr ? w->exStyle : 0;
}

int controlId(HWND hwnd)
{
    Window *w = anyWin(hwnd);
    return w != nullptr ? w->id : 0;
}

bool visible(HWND hwnd)
{
    return isVisible(hwnd);
}

bool topmost(HWND hwnd)
{
    Window *w = win(hwnd);
    return w != nullptr && (w->exStyle & WS_EX_TOPMOST);
}

std::vector<HWND> windowsOfClass(const char *name)
{
    std::vector<HWND> out;
    // Slots are in creation order, so the result is too, oldest first. Destroyed windows are left
    // out.
    for (const auto &w : g->windows)
        if (w->alive && lower(w->className) == lower(name))
            out.push_back(w->handle);
    return out;
}

std::vector<HWND> children(HWND hwnd)
{
    std::vector<HWND> out;
    if (Window *w = win(hwnd))
        for (HWND child : w->children)
            if (win(child))
                out.push_back(child);
    return out;
}

HWND findChild(HWND hwnd, int id)
{
    // Searches direct children only; of several with the same id the one created first is
    // returned.
    for (HWND child : children(hwnd))
        if (win(child)->id == id)
            return child;
    return nullptr;
}

Placement placement(HWND hwnd)
{
    RECT r = windowRectOnScreen(hwnd);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

POINT clientOrigin(HWND hwnd)
{
    return clientOriginOnScreen(hwnd);
}

POINT clientSize(HWND hwnd)
{
    return clientSizeOf(hwnd);
}

POINT toScreen(HWND hwnd, int clientX, int clientY)
{
    POINT origin = clientOriginOnScreen(hwnd);
    return {origin.x + clientX, origin.y + clientY};
}

POINT centreOf(HWND hwnd)
{
    RECT r = windowRectOnScreen(hwnd);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::vector<PlacementRecord> placementsOf(HWND hwnd)
{
    return ofWindow(g->placements, hwnd);
}

// Refers to the running log itself, so it grows with later ShowWindow calls; copy it to keep a
// state.
const std::vector<ShowRecord> &showLog()
{
    return g->shows;
}

std::optional<ClassInfo> registeredClass(const char *name)
{
    // Built-in classes are passed over, so only what the program registered is found, even under a
    // built-in name.
    for (const WndClass &c : g->classes)
        if (!c.builtin && lower(c.info.name) == lower(name))
            return c.info;
    return std::nullopt;
}

HWND focus()
{
    return g->focus;
}

// Chooses between the two behaviours of SetWindowPos on a hidden window; it affects later calls
// only.
void setPlacementActivatesHidden(bool activates)
{
    g->placementActivatesHidden = activates;
}

HWND active()
{
    return g->active;
}

HWND capture()
{
    return g->capture;
}

void activate(HWND hwnd)
{
    if (hwnd == nullptr) {
        // Null stands for the user leaving the program: the active window is told and the focus is
        // dropped.
        simi::activate(nullptr, WA_INACTIVE, false);
        return;
    }
    // A child may be given; its top-level window is activated, and is told that a click did it.
    simi::activate(rootOf(hwnd), WA_CLICKACTIVE, true);
}

void closeWindow(HWND hwnd)
{
    postMessage(hwnd, WM_CLOSE, 0, 0);
}

} // namespace sim
