// Injected keyboard and mouse input, the key state, the cursor and
// accelerator translation.
#include "sim_internal.h"

namespace simi {

// Set-1 scan codes of the keys tests use; the program does not look at them.
static BYTE scanCode(UINT vk)
{
    static const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
    static const BYTE letterCodes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                       0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                       0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; letters[i]; ++i)
        if ((UINT)letters[i] == vk)
            return letterCodes[i];
    if (vk >= '1' && vk <= '9')
        return (BYTE)(2 + vk - '1');
    switch (vk) {
    case '0': return 0x0B;
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_UP: return 0x48;
    case VK_DOWN: return 0x50;
    case VK_F4: return 0x3E;
    case VK_F10: return 0x44;
    case VK_NUMPAD0: return 0x52;
    case VK_NUMPAD1: return 0x4F;
    case VK_NUMPAD2: return 0x50;
    case VK_NUMPAD3: return 0x51;
    case VK_NUMPAD4: return 0x4B;
    case VK_NUMPAD5: return 0x4C;
    case VK_NUMPAD6: return 0x4D;
    case VK_NUMPAD7: return 0x47;
    case VK_NUMPAD8: return 0x48;
    case VK_NUMPAD9: return 0x49;
    default: return 0;
    }
}

static bool extendedKey(UINT vk)
{
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
}

void queueKey(UINT vk, bool down, bool repeat)
{
    vk &= 0xFF;
    bool wasDown = (g->liveKeys[vk] & 0x80) != 0;
    if (down) {
        if (!wasDown)
            g->liveKeys[vk] ^= 1;  // toggle state, as Caps Lock shows it
        g->liveKeys[vk] |= 0x80;
    } else {
        g->liveKeys[vk] &= (BYTE)~0x80;
    }
    bool alt = vk == VK_MENU || (g->liveKeys[VK_MENU] & 0x80);
    InputEvent ev;
    ev.message = down ? WM_KEYDOWN : WM_KEYUP;
    ev.wParam = vk;
    ev.alt = alt;
    DWORD data = 1u | ((DWORD)scanCode(vk) << 16) | (extendedKey(vk) ? 1u << 24 : 0u);
    if (alt)
        data |= 1u << 29;
    if (down ? (repeat || wasDown) : true)
        data |= 1u << 30;
    if (!down)
        data |= 1u << 31;
    ev.keyData = (LPARAM)data;
    ev.pt = g->cursor;
    ev.time = now();
    ev.keys = g->liveKeys;
    g->input.push_back(ev);
}

static UINT buttonKey(sim::Button b)
{
    switch (b) {
    case sim::Button::Right: return VK_RBUTTON;
    case sim::Button::Middle: return VK_MBUTTON;
    default: return VK_LBUTTON;
    }
}

static UINT buttonMessage(sim::Button b, bool down)
{
    switch (b) {
    case sim::Button::Right: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case sim::Button::Middle: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    }
}

static void queueMouse(UINT message, int x, int y, UINT mods)
{
    g->cursor = {x, y};
    InputEvent ev;
    ev.mouse = true;
    ev.message = message;
    ev.pt = g->cursor;
    ev.time = now();
    ev.keys = g->liveKeys;
    if (mods & MK_SHIFT)
        ev.keys[VK_SHIFT] |= 0x80;
    if (mods & MK_CONTROL)
        ev.keys[VK_CONTROL] |= 0x80;
    UINT flags = 0;
    if (ev.keys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (ev.keys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (ev.keys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (ev.keys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (ev.keys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    ev.wParam = flags;
    g->input.push_back(ev);
}

} // namespace simi

using namespace simi;

extern "C" {

SHORT WINAPI GetKeyState(int virtualKey)
{
    api("GetKeyState");
    BYTE state = g->queueKeys[(size_t)(virtualKey & 0xFF)];
    SHORT result = (state & 0x80) ? (SHORT)0xFF80 : 0;
    return (SHORT)(result | (state & 1));
}

BOOL WINAPI GetCursorPos(LPPOINT point)
{
    api("GetCursorPos");
    if (failing("GetCursorPos")) {
        // Windows says nothing of the point then; far off any screen here.
        if (point != nullptr)
            *point = {-32000, -32000};
        return FALSE;
    }
    if (point == nullptr)
        return FALSE;
    *point = g->cursor;
    return TRUE;
}

int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg)
{
    api("TranslateAcceleratorA");
    if (shouldFail("TranslateAcceleratorA"))
        return 0;
    long index = handleIndex(table, K_ACCEL, g->accels.size());
    if (index < 0 || msg == nullptr) {
        setError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    UINT m = msg->message;
    bool keyMessage = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool charMessage = m == WM_CHAR || m == WM_SYSCHAR;
    if (!keyMessage && !charMessage)
        return 0;
    bool shift = (g->queueKeys[VK_SHIFT] & 0x80) != 0;
    bool ctrl = (g->queueKeys[VK_CONTROL] & 0x80) != 0;
    bool alt = (g->queueKeys[VK_MENU] & 0x80) != 0;
    bool contextAlt = (msg->lParam & 0x20000000) != 0;
    for (const sim::Accelerator &a : g->accels[(size_t)index].entries) {
        bool found = false;
        if (a.flags & FVIRTKEY) {
            found = keyMessage && msg->wParam == a.key && shift == ((a.flags & FSHIFT) != 0) &&
                    ctrl == ((a.flags & FCONTROL) != 0) && alt == ((a.flags & FALT) != 0);
        } else if (charMessage && msg->wParam == a.key) {
            // A character entry with FALT matches only the Alt form of the character.
            found = ((a.flags & FALT) != 0) == contextAlt;
        }
        if (found) {
            sendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.command, 1), 0);
            return 1;
        }
    }
    return 0;
}

} // extern "C"

namespace sim {

void setKeyState(int virtualKey, bool down)
{
    size_t vk = (size_t)(virtualKey & 0xFF);
    if (down) {
        g->liveKeys[vk] |= 0x80;
        g->queueKeys[vk] |= 0x80;
    } else {
        g->liveKeys[vk] &= (BYTE)~0x80;
        g->queueKeys[vk] &= (BYTE)~0x80;
    }
}

POINT cursor()
{
    return g->cursor;
}

void pressKey(UINT virtualKey, int times)
{
    for (int i = 0; i < times; ++i) {
        queueKey(virtualKey, true, false);
        queueKey(virtualKey, false, false);
    }
}

void holdKey(UINT virtualKey, int repeats)
{
    for (int i = 0; i < repeats; ++i)
        queueKey(virtualKey, true, i > 0);
}

void releaseKey(UINT virtualKey)
{
    queueKey(virtualKey, false, false);
}

void altKey(char letter)
{
    UINT vk = (UINT)(unsigned char)letter;
    if (vk >= 'a' && vk <= 'z')
        vk = vk - 'a' + 'A';
    queueKey(VK_MENU, true, false);
    queueKey(vk, true, false);
    queueKey(vk, false, false);
    queueKey(VK_MENU, false, false);
}

void typeText(const char *text)
{
    for (const char *p = text; p != nullptr && *p; ++p) {
        unsigned char c = (unsigned char)*p;
        UINT vk = 0;
        if (c >= 'a' && c <= 'z')
            vk = c - 'a' + 'A';
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            vk = c;
        else if (c == ' ')
            vk = VK_SPACE;
        else if (c == '\n' || c == '\r')
            vk = VK_RETURN;
        else if (c == 0x1B)
            vk = VK_ESCAPE;
        else if (c == '\b')
            vk = VK_BACK;
        else if (c == '\t')
            vk = VK_TAB;
        if (vk == 0) {
            fault(std::string("typeText: no key for character '") + (char)c + "'");
            continue;
        }
        pressKey(vk);
    }
}

void mouseMove(int screenX, int screenY, UINT mods)
{
    queueMouse(WM_MOUSEMOVE, screenX, screenY, mods);
}

void mouseDown(int screenX, int screenY, Button button, UINT mods)
{
    g->liveKeys[buttonKey(button)] |= 0x80;
    queueMouse(buttonMessage(button, true), screenX, screenY, mods);
}

void mouseUp(int screenX, int screenY, Button button, UINT mods)
{
    g->liveKeys[buttonKey(button)] &= (BYTE)~0x80;
    queueMouse(buttonMessage(button, false), screenX, screenY, mods);
}

void click(int screenX, int screenY, Button button, UINT mods)
{
    mouseDown(screenX, screenY, button, mods);
    mouseUp(screenX, screenY, button, mods);
}

void rightClick(int screenX, int screenY)
{
    click(screenX, screenY, Button::Right);
}

void clickButton(HWND hwnd)
{
    if (win(hwnd) == nullptr) {
        fault("clickButton on a window that does not exist");
        return;
    }
    POINT c = centreOf(hwnd);
    click(c.x, c.y);
}

} // namespace sim
