// The Win32 stand-in where its behaviour is not plain from the calls: what
// the registry copies, how the tick wraps, how focus passes in a dialog, how
// timer messages are made and merged, accelerators, routing of mouse input,
// what is read from the compiled resources, and the failures it can inject.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <unistd.h>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "res/resource_ids.h"
#include "sim.h"
#include "tests/names.h"

namespace {


class SimTest : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override
    {
        for (const std::string &f : sim::faults())
            ADD_FAILURE() << "stand-in fault: " << f;
    }
};

// ---- registry ------------------------------------------------------------------

struct RegCase {
    const char *name;
    bool store;
    std::vector<BYTE> stored;
    DWORD type;
    DWORD wantResult;
    std::vector<BYTE> wantBuffer;  // the 4-byte buffer afterwards, filled with 0xAA before
    DWORD wantSize;
};

TEST_F(SimTest, ShGetValueCopiesFromTheFirstByteAndLeavesTheRestOfTheBuffer)
{
    const std::vector<BYTE> untouched = {0xAA, 0xAA, 0xAA, 0xAA};
    const RegCase cases[] = {
        {"dword", true, {0x78, 0x56, 0x34, 0x12}, REG_DWORD, ERROR_SUCCESS, {0x78, 0x56, 0x34, 0x12}, 4},
        {"none type, same bytes", true, {0x80, 0x29, 0xB3, 0x02}, REG_NONE, ERROR_SUCCESS, {0x80, 0x29, 0xB3, 0x02}, 4},
        {"two bytes", true, {0x2C, 0x01}, REG_BINARY, ERROR_SUCCESS, {0x2C, 0x01, 0xAA, 0xAA}, 2},
        // Undefined on Windows; the stand-in writes the first bytes into it.
        {"eight bytes", true, {1, 2, 3, 4, 5, 6, 7, 8}, REG_BINARY, ERROR_MORE_DATA, {1, 2, 3, 4}, 8},
        {"missing value", false, {}, REG_NONE, ERROR_FILE_NOT_FOUND, untouched, 4},
    };
    for (const RegCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setRegValue(SETTINGS_KEY, "Other", REG_DWORD, {9, 9, 9, 9});
        if (c.store)
            sim::setRegValue(SETTINGS_KEY, "ResetValue", c.type, c.stored);
        std::vector<BYTE> buffer = untouched;
        DWORD size = 4;
        DWORD result =
            SHGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "resetvalue", NULL, buffer.data(), &size);
        EXPECT_EQ(c.wantResult, result);
        EXPECT_EQ(c.wantBuffer, buffer);
        EXPECT_EQ(c.wantSize, size);
    }
}

TEST_F(SimTest, ShGetValueOfAMissingKeyAndShSetValueCreatingIt)
{
    LONG field = 77;
    DWORD size = sizeof field;
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND,
              SHGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "xpos", NULL, &field, &size));
    EXPECT_EQ(77, field);

    LONG value = -50;
    EXPECT_EQ((DWORD)ERROR_SUCCESS,
              SHSetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "xpos", REG_NONE, &value, sizeof value));
    EXPECT_TRUE(sim::regKeyExists("Software\\Pomvale"));
    ASSERT_TRUE(sim::regValue(SETTINGS_KEY, "XPOS").has_value());
    EXPECT_EQ((DWORD)REG_NONE, sim::regValue(SETTINGS_KEY, "xpos")->type);
    EXPECT_EQ(std::optional<LONG>(-50), sim::regLong(SETTINGS_KEY, "xpos"));
}

// ---- time ----------------------------------------------------------------------------

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerPlainClass()
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plainProc;
    wc.hInstance = sim::appInstance();
    wc.lpszClassName = "SimTestWindow";
    if (!sim::registeredClass("SimTestWindow"))
        RegisterClassExA(&wc);
}

HWND plainWindow()
{
    registerPlainClass();
    return CreateWindowExA(0, "SimTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, NULL,
                           NULL, sim::appInstance(), NULL);
}

int timerMessages(HWND hwnd)
{
    return (int)sim::messagesTo(hwnd, WM_TIMER).size();
}

TEST_F(SimTest, TickCountWrapsAndTimersRunAcrossTheWrap)
{
    HWND w = plainWindow();
    sim::setTick(0xFFFFFF9C);  // 100 ms before the wrap
    SetTimer(w, 7, 100, NULL);
    sim::advance(1000);
    EXPECT_EQ(900u, GetTickCount());
    EXPECT_EQ(10, timerMessages(w));
}

// A program's message loop; the number of timer messages it fetched itself.
int runOwnLoop()
{
    int ticks = 0;
    MSG m;
    while (GetMessageA(&m, NULL, 0, 0) > 0) {
        ticks += m.message == WM_TIMER ? 1 : 0;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return ticks;
}

TEST_F(SimTest, TimerMessagesComeOnePerExpiryWhenTakenAndMergeWhenLate)
{
    struct Case {
        const char *name;
        std::function<void()> run;
        int wantTicks;
    };
    const Case cases[] = {
        {"advance 1 s", [] { sim::advance(1000); }, 10},
        {"advance in 30 ms steps", [] { for (int i = 0; i < 34; ++i) sim::advance(30); }, 10},
        {"late by 1 s, then one look at the queue", [] { sim::elapse(1000); sim::pump(); }, 1},
        {"late twice", [] { sim::elapse(350); sim::pump(); sim::elapse(350); sim::pump(); }, 2},
        {"the program's loop with a driver that advances 1 s",
         [] {
             sim::setScript({[] { sim::advance(1000); }});
             EXPECT_EQ(10, runOwnLoop());
         },
         10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        HWND w = plainWindow();
        sim::pump();
        SetTimer(w, 1, 100, NULL);
        c.run();
        EXPECT_EQ(c.wantTicks, timerMessages(w));
    }
    EXPECT_EQ(sim::LoopEnd::DriverDone, sim::loopEnd());
}

TEST_F(SimTest, TimerWaitsForPostedMessagesAndQuitForTheQueueToEmpty)
{
    HWND w = plainWindow();
    sim::pump();
    SetTimer(w, 1, 100, NULL);
    sim::elapse(100);
    PostMessageA(w, WM_APP + 1, 0, 0);
    PostQuitMessage(3);
    PostMessageA(w, WM_APP + 2, 0, 0);
    std::vector<UINT> fetched;
    MSG m;
    while (GetMessageA(&m, NULL, 0, 0) > 0)
        fetched.push_back(m.message);
    EXPECT_EQ((std::vector<UINT>{WM_APP + 1, WM_APP + 2}), fetched);
    EXPECT_EQ(3u, m.wParam);
    EXPECT_EQ(sim::LoopEnd::QuitMessage, sim::loopEnd());
    ASSERT_EQ(1u, sim::timers().size());
    EXPECT_TRUE(sim::timers()[0].pending);  // still waiting behind the quit
}

// ---- a dialog from the program's template -----------------------------------------

HWND child, button;

INT_PTR CALLBACK testDialogProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // Placed and activated before its children exist, as the program does.
    SetWindowPos(hwnd, HWND_TOPMOST, 100, 200, 320, 152, SWP_FRAMECHANGED);
    child = CreateWindowExA(WS_EX_CLIENTEDGE, "SimTestWindow", NULL, WS_CHILD | WS_VISIBLE, 8, 8,
                            298, 102, hwnd, NULL, sim::appInstance(), NULL);
    button = CreateWindowExA(0, "Button", "Hide", WS_CHILD | WS_VISIBLE, 240, 114, 50, 24, hwnd,
                             (HMENU)(UINT_PTR)CMD_HIDE, sim::appInstance(), NULL);
    ShowWindow(hwnd, SW_RESTORE);
    return FALSE;
}

HWND makeDialog()
{
    registerPlainClass();
    return CreateDialogParamA(sim::appInstance(), MAKEINTRESOURCEA(IDD_MAIN), NULL,
                              testDialogProc, 0);
}

TEST_F(SimTest, DialogFrameAndClientEdgeGiveTheClientAreas)
{
    HWND dlg = makeDialog();
    ASSERT_NE(nullptr, dlg);
    EXPECT_TRUE(sim::topmost(dlg));
    sim::Placement p = sim::placement(dlg);
    EXPECT_EQ(100, p.x);
    EXPECT_EQ(320, p.width);
    POINT size = sim::clientSize(dlg), origin = sim::clientOrigin(dlg);
    EXPECT_EQ(310, size.x);
    EXPECT_EQ(142, size.y);
    EXPECT_EQ(105, origin.x);
    EXPECT_EQ(205, origin.y);
    POINT childSize = sim::clientSize(child), childOrigin = sim::clientOrigin(child);
    EXPECT_EQ(294, childSize.x);
    EXPECT_EQ(98, childSize.y);
    EXPECT_EQ(115, childOrigin.x);
    EXPECT_EQ(215, childOrigin.y);
}

TEST_F(SimTest, DialogPassesTheFocusOnAndRestoresTheSavedChild)
{
    HWND dlg = makeDialog();
    ASSERT_NE(nullptr, dlg);
    sim::pump();
    enum Who { DIALOG, CHILD, BUTTON, NOBODY };
    auto who = [&](HWND h) {
        return h == dlg ? DIALOG : h == child ? CHILD : h == button ? BUTTON : NOBODY;
    };
    struct Step {
        const char *name;
        std::function<void()> act;
        Who focus;
        bool active;
    };
    const Step steps[] = {
        {"after creation", [] {}, DIALOG, true},
        {"focus to the dialog that has it", [&] { SetFocus(dlg); }, DIALOG, true},
        {"click the button", [&] { sim::clickButton(button); sim::pump(); }, BUTTON, true},
        {"focus to the dialog", [&] { SetFocus(dlg); }, CHILD, true},
        {"click the button again", [&] { sim::clickButton(button); sim::pump(); }, BUTTON, true},
        {"hidden", [&] { ShowWindow(dlg, SW_HIDE); }, NOBODY, false},
        {"restored", [&] { ShowWindow(dlg, SW_RESTORE); }, BUTTON, true},
        // The restored child is forgotten: the next WM_SETFOCUS goes to the first child.
        {"focus to the dialog now", [&] { SetFocus(dlg); }, CHILD, true},
        {"click the button a third time", [&] { sim::clickButton(button); sim::pump(); }, BUTTON, true},
        {"another program in front", [] { sim::activate(NULL); }, NOBODY, false},
        {"back in front", [&] { sim::activate(dlg); }, BUTTON, true},
        {"the saved button destroyed while away",
         [&] {
             sim::activate(NULL);
             DestroyWindow(button);
             sim::activate(dlg);
         },
         CHILD, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(s.focus, who(GetFocus()));
        EXPECT_EQ(s.active, GetActiveWindow() == dlg);
    }
}

TEST_F(SimTest, TemplateStyleAndMessagesOfTheHiddenDialog)
{
    std::optional<sim::DialogTemplate> t = sim::dialogTemplate(IDD_MAIN);
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->extended);
    EXPECT_EQ(0x80400880u, t->style);
    EXPECT_EQ(0x200u, t->exStyle);
    EXPECT_EQ(200, t->cx);
    EXPECT_EQ(100, t->cy);
    EXPECT_EQ(0, t->itemCount);
    EXPECT_FALSE(t->hasFont);

    static DWORD styleAtInit;
    auto proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            styleAtInit = sim::style(hwnd);
        return FALSE;
    };
    HWND dlg = CreateDialogParamA(sim::appInstance(), MAKEINTRESOURCEA(IDD_MAIN), NULL, proc, 42);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(0x80400880u, styleAtInit);
    EXPECT_FALSE(IsWindowVisible(dlg));
    std::vector<sim::MessageRecord> init = sim::messagesTo(dlg, WM_INITDIALOG);
    ASSERT_EQ(1u, init.size());
    EXPECT_EQ(0u, init[0].wParam);  // no controls
    EXPECT_EQ(42, init[0].lParam);
}

// ---- accelerators -------------------------------------------------------------------

TEST_F(SimTest, AltRBecomesTheCommandForTheWindowGiven)
{
    std::vector<sim::Accelerator> table = sim::acceleratorTable(IDR_ACCEL);
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ(0x90, table[0].flags);
    EXPECT_EQ(0x72, table[0].key);
    EXPECT_EQ(CMD_ABOUT, table[0].command);

    struct Case {
        const char *name;
        std::function<void()> keys;
        bool command;
    };
    const Case cases[] = {
        {"Alt+r", [] { sim::altKey('r'); }, true},
        {"r alone", [] { sim::pressKey('R'); }, false},
        {"Shift+Alt+R gives a capital", [] {
             sim::holdKey(VK_SHIFT);
             sim::altKey('r');
             sim::releaseKey(VK_SHIFT);
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        HWND dlg = makeDialog();
        SetFocus(child);  // the key messages go to the child
        ASSERT_EQ(child, GetFocus());
        HACCEL accel = LoadAcceleratorsA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ACCEL));
        ASSERT_NE(nullptr, accel);
        c.keys();
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE))
            if (!TranslateAcceleratorA(dlg, accel, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        std::vector<sim::MessageRecord> commands = sim::messagesTo(dlg, WM_COMMAND);
        ASSERT_EQ(c.command ? 1u : 0u, commands.size());
        if (c.command) {
            EXPECT_EQ(MAKEWPARAM(CMD_ABOUT, 1), commands[0].wParam);
            EXPECT_EQ(0, commands[0].lParam);
        }
        EXPECT_TRUE(sim::messagesTo(child, WM_COMMAND).empty());
    }
}

// ---- mouse routing and key state ---------------------------------------------------------

LRESULT CALLBACK capturingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN)
        SetCapture(hwnd);
    if (message == WM_LBUTTONUP)
        ReleaseCapture();
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(SimTest, CapturedMouseGetsSignedClientCoordinatesAndKeyStateFollowsTheQueue)
{
    HWND dlg = makeDialog();
    ASSERT_NE(nullptr, dlg);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = capturingProc;
    wc.lpszClassName = "SimTestCapture";
    ASSERT_NE(0, RegisterClassExA(&wc));
    HWND face = CreateWindowExA(WS_EX_CLIENTEDGE, "SimTestCapture", NULL, WS_CHILD | WS_VISIBLE,
                                8, 8, 298, 102, dlg, NULL, NULL, NULL);
    DestroyWindow(child);  // the new face lies where the old one was
    sim::pump();
    POINT grab = sim::toScreen(face, 10, 20);
    sim::mouseDown(grab.x, grab.y);
    sim::mouseMove(grab.x - 30, grab.y - 40, MK_SHIFT);
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);  // nothing taken from the queue yet
    sim::pump();
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000);
    EXPECT_EQ(face, GetCapture());
    std::vector<sim::MessageRecord> moves = sim::messagesTo(face, WM_MOUSEMOVE);
    ASSERT_EQ(1u, moves.size());
    EXPECT_EQ((WPARAM)(MK_LBUTTON | MK_SHIFT), moves[0].wParam);
    EXPECT_EQ(-20, (SHORT)LOWORD(moves[0].lParam));
    EXPECT_EQ(-20, (SHORT)HIWORD(moves[0].lParam));
    sim::mouseUp(grab.x, grab.y);
    sim::pump();
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_NE(face, GetFocus());  // a plain window's click does not take the focus

    sim::clickButton(button);
    sim::pump();
    std::vector<sim::MessageRecord> clicks = sim::messagesTo(dlg, WM_COMMAND);
    ASSERT_EQ(1u, clicks.size());
    EXPECT_EQ(MAKEWPARAM(CMD_HIDE, BN_CLICKED), clicks[0].wParam);
    EXPECT_EQ((LPARAM)button, clicks[0].lParam);
    EXPECT_EQ(button, GetFocus());
}

// A box's owner is disabled while the box runs: a click on it reaches no
// window, neither the owner nor its button.
TEST_F(SimTest, DisabledOwnerTakesNoClick)
{
    HWND dlg = makeDialog();
    ASSERT_NE(nullptr, dlg);
    sim::setMessageBoxHandler([](const sim::MessageBoxRecord &) {
        sim::clickButton(button);
        POINT inside = sim::toScreen(child, 5, 5);
        sim::click(inside.x, inside.y);
        sim::pump();
        return IDOK;
    });
    MessageBoxA(dlg, "text", "caption", MB_OK);
    EXPECT_TRUE(sim::messagesTo(dlg, WM_COMMAND).empty());
    EXPECT_TRUE(sim::messagesTo(button, WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(sim::messagesTo(child, WM_LBUTTONDOWN).empty());
    sim::clickButton(button);
    sim::pump();
    EXPECT_EQ(1u, sim::messagesTo(dlg, WM_COMMAND).size()) << "enabled again afterwards";
}

// Windows activates a window when it is shown; Wine already when it is placed.
TEST_F(SimTest, PlacementActivatesAHiddenWindowOnlyUnderWinesWay)
{
    for (bool wineWay : {true, false}) {
        SCOPED_TRACE(wineWay ? "Wine's way" : "Windows' way");
        sim::reset();
        sim::setPlacementActivatesHidden(wineWay);
        static HWND activeAfterPlacement;
        auto proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SetWindowPos(hwnd, HWND_TOPMOST, 10, 10, 320, 152, 0);
                activeAfterPlacement = GetActiveWindow();
                ShowWindow(hwnd, SW_RESTORE);
            }
            return FALSE;
        };
        activeAfterPlacement = (HWND)-1;
        HWND dlg = CreateDialogParamA(sim::appInstance(), MAKEINTRESOURCEA(IDD_MAIN), NULL, proc, 0);
        ASSERT_NE(nullptr, dlg);
        EXPECT_EQ(wineWay ? dlg : nullptr, activeAfterPlacement);
        EXPECT_EQ(dlg, sim::active()) << "the show activates it either way";
    }
}

// ---- injected failures ----------------------------------------------------------------

TEST_F(SimTest, CallsFailTheNthTimeOrFromThenOn)
{
    const struct {
        const char *name;
        int n;
        bool onward;
        const char *key;
        std::vector<bool> fails;  // of six SHGetValueA calls: "a", "b", "a", "b", "a", "b"
    } cases[] = {
        {"the third call", 3, false, nullptr, {false, false, true, false, false, false}},
        {"the third call on", 3, true, nullptr, {false, false, true, true, true, true}},
        {"the second of b", 2, false, "b", {false, false, false, true, false, false}},
        {"the first of a on", 1, true, "A", {true, false, true, false, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setRegLong(SETTINGS_KEY, "a", 1);
        sim::setRegLong(SETTINGS_KEY, "b", 2);
        sim::failCall("SHGetValueA", c.n, c.onward, c.key);
        std::vector<bool> fails;
        for (int i = 0; i < 6; ++i) {
            LONG value = 0;
            DWORD size = sizeof value;
            fails.push_back(SHGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, i % 2 ? "b" : "a", NULL,
                                        &value, &size) != ERROR_SUCCESS);
        }
        EXPECT_EQ(c.fails, fails);
    }
}

// Every call the program makes that can fail on Windows fails when told,
// with its failure's result and last error (0: none documented, not
// checked), leaves what it works on as it was: the same call succeeds next.
struct FailObjects {
    HWND hwnd, other;
    HMENU menu;
    HDC dc;
    HANDLE file, search;
    HBRUSH brush;
    HICON icon;
    HMODULE shell, kernel;
    HRSRC wave;
};

TEST_F(SimTest, EveryFailableCallFailsWhenTold)
{
    using Call = std::function<bool(FailObjects &)>;
    auto kernelExport = [](FailObjects &o, const char *name) {
        return GetProcAddress(o.kernel, name);
    };
    const struct {
        const char *api;
        DWORD error;
        Call call;
    } cases[] = {
        {"AppendMenuA", ERROR_NOT_ENOUGH_MEMORY,
         [](FailObjects &o) { return AppendMenuA(o.menu, MF_STRING, 1, "a") != FALSE; }},
        {"InsertMenuA", ERROR_NOT_ENOUGH_MEMORY,
         [](FailObjects &o) {
             return InsertMenuA(o.menu, 0, MF_BYPOSITION | MF_STRING, 2, "b") != FALSE;
         }},
        {"DestroyMenu", ERROR_INVALID_MENU_HANDLE,
         [](FailObjects &o) { return DestroyMenu(o.menu) != FALSE; }},
        {"BeginPaint", 0,
         [](FailObjects &o) {
             PAINTSTRUCT ps;
             ps.hdc = (HDC)1;
             HDC dc = BeginPaint(o.hwnd, &ps);
             if (dc != NULL)
                 EndPaint(o.hwnd, &ps);
             return dc != NULL && ps.hdc == dc;
         }},
        {"CloseHandle", ERROR_INVALID_HANDLE,
         [](FailObjects &o) { return CloseHandle(o.file) != FALSE; }},
        {"DeleteObject", 0, [](FailObjects &o) { return DeleteObject(o.brush) != FALSE; }},
        {"DestroyWindow", ERROR_ACCESS_DENIED,
         [](FailObjects &o) { return DestroyWindow(o.other) != FALSE; }},
        {"DrawIconEx", ERROR_INVALID_PARAMETER,
         [](FailObjects &o) {
             return DrawIconEx(o.dc, 0, 0, o.icon, 0, 0, 0, NULL, DI_NORMAL) != FALSE;
         }},
        {"FillRect", 0,
         [](FailObjects &o) {
             RECT r = {0, 0, 10, 10};
             return FillRect(o.dc, &r, o.brush) != 0;
         }},
        {"FindClose", ERROR_INVALID_HANDLE,
         [](FailObjects &o) { return FindClose(o.search) != FALSE; }},
        {"FreeLibrary", ERROR_MOD_NOT_FOUND,
         [](FailObjects &o) { return FreeLibrary(o.shell) != FALSE; }},
        {"GetCursorPos", ERROR_ACCESS_DENIED,
         [](FailObjects &) {
             POINT p;
             return GetCursorPos(&p) != FALSE;
         }},
        {"GetModuleHandleA", ERROR_MOD_NOT_FOUND,
         [](FailObjects &) { return GetModuleHandleA("kernel32.dll") != NULL; }},
        {"GetStockObject", 0, [](FailObjects &) { return GetStockObject(NULL_BRUSH) != NULL; }},
        {"GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY,
         [](FailObjects &) {
             char path[MAX_PATH];
             return GetSystemDirectoryA(path, sizeof path) != 0;
         }},
        {"GetSystemMetrics", 0, [](FailObjects &) { return GetSystemMetrics(SM_CXSCREEN) != 0; }},
        {"GetWindowRect", ERROR_INVALID_WINDOW_HANDLE,
         [](FailObjects &o) {
             RECT r;
             return GetWindowRect(o.hwnd, &r) != FALSE;
         }},
        {"InvalidateRect", 0,
         [](FailObjects &o) { return InvalidateRect(o.hwnd, NULL, TRUE) != FALSE; }},
        {"KillTimer", ERROR_INVALID_PARAMETER,
         [](FailObjects &o) { return KillTimer(o.hwnd, 5) != FALSE; }},
        {"LoadCursorA", ERROR_NOT_ENOUGH_MEMORY,
         [](FailObjects &) { return LoadCursorA(NULL, IDC_ARROW) != NULL; }},
        {"LoadLibraryExA", ERROR_MOD_NOT_FOUND,
         [](FailObjects &) {
             return LoadLibraryExA("winmm.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32) != NULL;
         }},
        {"MoveWindow", ERROR_INVALID_WINDOW_HANDLE,
         [](FailObjects &o) { return MoveWindow(o.hwnd, 1, 1, 50, 50, TRUE) != FALSE; }},
        {"PostMessageA", ERROR_NOT_ENOUGH_QUOTA,
         [](FailObjects &o) { return PostMessageA(o.hwnd, WM_USER, 0, 0) != FALSE; }},
        {"ReleaseCapture", 0, [](FailObjects &) { return ReleaseCapture() != FALSE; }},
        {"ReleaseDC", 0,
         [](FailObjects &o) {
             bool released = ReleaseDC(o.hwnd, o.dc) == 1;
             if (released)
                 o.dc = NULL;
             return released;
         }},
        {"SetActiveWindow", ERROR_INVALID_WINDOW_HANDLE,
         [](FailObjects &o) {
             SetActiveWindow(o.hwnd);
             return GetActiveWindow() == o.hwnd;
         }},
        {"SetDefaultDllDirectories", ERROR_INVALID_PARAMETER,
         [kernelExport](FailObjects &o) {
             auto set = (BOOL(WINAPI *)(DWORD))(void (*)(void))kernelExport(
                 o, "SetDefaultDllDirectories");
             return set != NULL && set(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
         }},
        {"SetDllDirectoryA", ERROR_INVALID_PARAMETER,
         [kernelExport](FailObjects &o) {
             auto set = (BOOL(WINAPI *)(LPCSTR))(void (*)(void))kernelExport(o, "SetDllDirectoryA");
             return set != NULL && set("") != FALSE;
         }},
        {"SetFocus", ERROR_INVALID_WINDOW_HANDLE,
         [](FailObjects &o) {
             SetFocus(o.hwnd);
             return GetFocus() == o.hwnd;
         }},
        {"SetWindowPos", ERROR_INVALID_WINDOW_HANDLE,
         [](FailObjects &o) {
             return SetWindowPos(o.hwnd, NULL, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
         }},
        {"SizeofResource", ERROR_INVALID_HANDLE,
         [](FailObjects &o) { return SizeofResource(sim::appInstance(), o.wave) != 0; }},
        {"lstrcpynA", 0,
         [](FailObjects &) {
             char copy[8];
             return lstrcpynA(copy, "abc", sizeof copy) == copy && strcmp(copy, "abc") == 0;
         }},
        {"CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY,
         [](FailObjects &o) {
             return CreateWindowExA(0, "Button", "b", WS_CHILD, 0, 0, 10, 10, o.hwnd, (HMENU)7,
                                    sim::appInstance(), NULL) != NULL;
         }},
        {"LoadImageA", ERROR_RESOURCE_NAME_NOT_FOUND,
         [](FailObjects &) {
             return LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(IDI_DIGIT_0), IMAGE_ICON, 0,
                               0, LR_SHARED) != NULL;
         }},
        {"FindResourceA", 0,
         [](FailObjects &) {
             return FindResourceA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ALARM_WAVE), "WAVE") !=
                    NULL;
         }},
        {"SHGetValueA", 0,
         [](FailObjects &) {
             LONG v = 0;
             DWORD size = sizeof v;
             return SHGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "v", NULL, &v, &size) ==
                        ERROR_SUCCESS && v == 7;
         }},
        {"SHSetValueA", 0,
         [](FailObjects &) {
             LONG v = 8;
             return SHSetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, "w", REG_NONE, &v, sizeof v) ==
                        ERROR_SUCCESS && sim::regLong(SETTINGS_KEY, "w") == 8;
         }},
        {"Shell_NotifyIconA", 0,
         [](FailObjects &o) {
             static UINT id;
             NOTIFYICONDATAA d = {};
             d.cbSize = sizeof d;
             d.hWnd = o.hwnd;
             d.uID = ++id;
             return Shell_NotifyIconA(NIM_ADD, &d) != FALSE;
         }},
        {"RegisterClassExA", 0,
         [](FailObjects &) {
             static int n;
             std::string name = "FailClass" + std::to_string(++n);
             WNDCLASSEXA wc = {};
             wc.cbSize = sizeof wc;
             wc.lpfnWndProc = DefWindowProcA;
             wc.hInstance = sim::appInstance();
             wc.lpszClassName = name.c_str();
             return RegisterClassExA(&wc) != 0;
         }},
        {"CreateDialogParamA", 0,
         [](FailObjects &) {
             DLGPROC proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
             return CreateDialogParamA(sim::appInstance(), MAKEINTRESOURCEA(IDD_MAIN), NULL, proc,
                                       0) != NULL;
         }},
        {"LoadAcceleratorsA", ERROR_RESOURCE_NAME_NOT_FOUND,
         [](FailObjects &) {
             return LoadAcceleratorsA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ACCEL)) != NULL;
         }},
        {"LoadResource", ERROR_RESOURCE_DATA_NOT_FOUND,
         [](FailObjects &o) { return LoadResource(sim::appInstance(), o.wave) != NULL; }},
        {"LockResource", 0,
         [](FailObjects &o) {
             return LockResource(LoadResource(sim::appInstance(), o.wave)) != NULL;
         }},
        {"SetTimer", 0, [](FailObjects &o) { return SetTimer(o.hwnd, 6, 100, NULL) != 0; }},
        {"CreatePopupMenu", 0,
         [](FailObjects &) {
             HMENU menu = CreatePopupMenu();
             if (menu != NULL)
                 DestroyMenu(menu);
             return menu != NULL;
         }},
        {"TrackPopupMenu", 0,
         [](FailObjects &o) {
             AppendMenuA(o.menu, MF_STRING, 1, "a");
             return TrackPopupMenu(o.menu, 0, 10, 10, 0, o.hwnd, NULL) != FALSE;
         }},
        {"CreateMutexA", ERROR_ACCESS_DENIED,
         [](FailObjects &) {
             HANDLE mutex = CreateMutexA(NULL, FALSE, "fail mutex");
             if (mutex != NULL)
                 CloseHandle(mutex);
             return mutex != NULL;
         }},
        {"PlaySoundA", 0,
         [](FailObjects &o) {
             const void *wave = LockResource(LoadResource(sim::appInstance(), o.wave));
             return PlaySoundA((LPCSTR)wave, sim::appInstance(),
                               SND_MEMORY | SND_ASYNC | SND_NODEFAULT) != FALSE &&
                    sim::currentSound().has_value();
         }},
        {"LoadLibraryA", ERROR_MOD_NOT_FOUND,
         [](FailObjects &) {
             HMODULE shell = LoadLibraryA("shell32.dll");
             if (shell != NULL)
                 FreeLibrary(shell);
             return shell != NULL;
         }},
        {"GetProcAddress", ERROR_PROC_NOT_FOUND,
         [](FailObjects &o) { return GetProcAddress(o.shell, "DllGetVersion") != NULL; }},
        {"GetDC", 0,
         [](FailObjects &o) {
             HDC dc = GetDC(o.hwnd);
             if (dc != NULL)
                 ReleaseDC(o.hwnd, dc);
             return dc != NULL;
         }},
        {"CreateSolidBrush", 0,
         [](FailObjects &) {
             HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
             if (brush != NULL)
                 DeleteObject(brush);
             return brush != NULL;
         }},
        {"FindFirstFileA", ERROR_FILE_NOT_FOUND,
         [](FailObjects &) {
             WIN32_FIND_DATAA found;
             HANDLE search = FindFirstFileA("/tmp/*", &found);
             if (search != INVALID_HANDLE_VALUE)
                 FindClose(search);
             return search != INVALID_HANDLE_VALUE;
         }},
        {"CreateFileA", ERROR_ACCESS_DENIED,
         [](FailObjects &) {
             HANDLE file = CreateFileA("/dev/null", GENERIC_READ, FILE_SHARE_READ, NULL,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
             if (file != INVALID_HANDLE_VALUE)
                 CloseHandle(file);
             return file != INVALID_HANDLE_VALUE;
         }},
        {"ReadFile", ERROR_ACCESS_DENIED,
         [](FailObjects &o) {
             char byte;
             DWORD got = 99;
             return ReadFile(o.file, &byte, 1, &got, NULL) != FALSE && got == 0;
         }},
        {"SetFilePointer", ERROR_NEGATIVE_SEEK,
         [](FailObjects &o) {
             return SetFilePointer(o.file, 0, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
         }},
        {"ShellExecuteA", 0,
         [](FailObjects &) {
             return (INT_PTR)ShellExecuteA(NULL, "open", "http://example.invalid/", NULL, NULL,
                                           SW_SHOWNORMAL) > 32;
         }},
        {"MessageBoxA", 0,
         [](FailObjects &) { return MessageBoxA(NULL, "text", "caption", MB_OK) == IDOK; }},
        {"SetForegroundWindow", 0,
         [](FailObjects &o) { return SetForegroundWindow(o.hwnd) != FALSE; }},
        {"RegisterWindowMessageA", ERROR_INVALID_PARAMETER,
         [](FailObjects &) { return RegisterWindowMessageA("FailMessage") != 0; }},
        {"GetMessageA", ERROR_INVALID_PARAMETER,
         [](FailObjects &o) {
             PostMessageA(o.hwnd, WM_USER, 0, 0);
             MSG msg;
             return GetMessageA(&msg, NULL, 0, 0) == TRUE;
         }},
        {"TranslateAcceleratorA", 0,
         [](FailObjects &o) {
             HACCEL table = LoadAcceleratorsA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ACCEL));
             MSG msg = {o.hwnd, WM_SYSCHAR, 'r', 0x20000000, 0, {0, 0}};
             return TranslateAcceleratorA(o.hwnd, table, &msg) != 0;
         }},
        {"FreeResource", 0,
         [](FailObjects &o) {
             return FreeResource(LoadResource(sim::appInstance(), o.wave)) == FALSE;
         }},
        {"wsprintfA", 0,
         [](FailObjects &) {
             char text[16];
             return wsprintfA(text, "%u.%u", 6u, 10u) == 4 && strcmp(text, "6.10") == 0;
         }},
    };
    // Every call the stand-in can make fail has its case here.
    std::set<std::string> named, failable;
    for (const auto &c : cases)
        EXPECT_TRUE(named.insert(c.api).second) << c.api << " twice";
    for (const std::string &name : sim::failableCalls())
        failable.insert(name);
    EXPECT_EQ(failable, named);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.api);
        sim::reset();
        FailObjects o;
        o.hwnd = plainWindow();
        o.other = plainWindow();
        ASSERT_NE(nullptr, o.hwnd);
        SetActiveWindow(o.other);
        o.menu = CreatePopupMenu();
        o.dc = GetDC(o.hwnd);
        o.brush = CreateSolidBrush(RGB(1, 2, 3));
        o.icon = (HICON)LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 0, 0,
                                   LR_SHARED);
        o.file = CreateFileA("/dev/null", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
        WIN32_FIND_DATAA found;
        o.search = FindFirstFileA("/tmp/*", &found);
        o.shell = LoadLibraryA("shell32.dll");
        o.kernel = GetModuleHandleA("kernel32.dll");
        o.wave = FindResourceA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ALARM_WAVE), "WAVE");
        SetTimer(o.hwnd, 5, 100, NULL);
        SetCapture(o.hwnd);
        sim::setRegLong(SETTINGS_KEY, "v", 7);
        ASSERT_TRUE(o.menu && o.dc && o.brush && o.icon && o.file != INVALID_HANDLE_VALUE &&
                    o.search != INVALID_HANDLE_VALUE && o.shell && o.kernel && o.wave);
        sim::failCall(c.api, 1);
        EXPECT_FALSE(c.call(o)) << "told to fail";
        if (c.error != 0) {
            EXPECT_EQ(c.error, GetLastError());
        }
        EXPECT_TRUE(c.call(o)) << "the next call";
        if (o.dc != NULL)
            ReleaseDC(o.hwnd, o.dc);
    }
}

// A failed read reads nothing and leaves the file where it was; a failed
// seek keeps the position too.
TEST_F(SimTest, FailedReadsAndSeeksLeaveTheFileWhereItWas)
{
    char dir[] = "/tmp/orvane-sim-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/f";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("abcdefgh", f);
    fclose(f);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    sim::failCall("ReadFile", 2);
    sim::failCall("SetFilePointer", 1);
    char buffer[3] = {'x', 'x', 'x'};
    DWORD got = 99;
    EXPECT_TRUE(ReadFile(file, buffer, 2, &got, NULL));
    EXPECT_EQ(std::string("ab"), std::string(buffer, got));
    EXPECT_FALSE(ReadFile(file, buffer, 2, &got, NULL));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(std::string(2, '\0'), std::string(buffer, 2));
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, 2, NULL, FILE_CURRENT));
    EXPECT_TRUE(ReadFile(file, buffer, 2, &got, NULL));
    EXPECT_EQ(std::string("cd"), std::string(buffer, got));
    EXPECT_EQ(6u, SetFilePointer(file, 2, NULL, FILE_CURRENT));
    CloseHandle(file);
    remove(path.c_str());
    rmdir(dir);
}

TEST_F(SimTest, WhatRunsInsideATrayCallSeesItDone)
{
    static HWND window;
    window = makeDialog();
    NOTIFYICONDATAA icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &icon));
    size_t iconsInside = 99;
    sim::duringTrayCall(NIM_DELETE, [&] { iconsInside = sim::trayIcons().size(); });
    EXPECT_EQ(99u, iconsInside) << "ran before its call";
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
    EXPECT_EQ(0u, iconsInside);
    iconsInside = 99;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &icon));
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
    EXPECT_EQ(99u, iconsInside) << "ran twice";
}

// ---- resources ------------------------------------------------------------------------

TEST_F(SimTest, BuiltInSoundIsFoundByTypeNameInAnyCase)
{
    HRSRC found = FindResourceA(sim::appInstance(), MAKEINTRESOURCEA(IDR_ALARM_WAVE), "wave");
    ASSERT_NE(nullptr, found);
    HGLOBAL loaded = LoadResource(sim::appInstance(), found);
    const BYTE *bytes = (const BYTE *)LockResource(loaded);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0, memcmp(bytes, "RIFF", 4));
    EXPECT_EQ(9839u, SizeofResource(sim::appInstance(), found));
    EXPECT_TRUE(sim::soundPointerIsModuleData(bytes + 9838));
    EXPECT_FALSE(sim::soundPointerIsModuleData(loaded));  // the handle is not the data
    std::vector<BYTE> copy(bytes, bytes + 44);
    EXPECT_FALSE(sim::soundPointerIsModuleData(copy.data()));
    sim::reset();
    EXPECT_TRUE(sim::soundPointerIsModuleData(bytes));
}

TEST_F(SimTest, IconsAreChosenBySizeAndDrawnThroughTheirMask)
{
    struct Case {
        int id, cx, cy;
        int wantW, wantH;
    };
    std::optional<sim::ResourceView> group = sim::resource(RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_APP));
    ASSERT_TRUE(group.has_value());
    int firstW = group->data[6];  // the first entry's own width
    const Case cases[] = {
        {IDI_APP, 16, 16, 16, 16},
        {IDI_APP, 0, 0, firstW, firstW},
        {IDI_DIGIT_8, 0, 0, 48, 48},
    };
    for (const Case &c : cases) {
        sim::reset();
        HANDLE h = LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(c.id), IMAGE_ICON, c.cx, c.cy, 0);
        std::optional<sim::ImageInfo> info = sim::imageInfo(h);
        ASSERT_TRUE(info.has_value()) << c.id;
        EXPECT_EQ(c.wantW, info->width) << c.id << " at " << c.cx;
        EXPECT_EQ(c.wantH, info->height) << c.id << " at " << c.cx;
    }

    sim::reset();
    HWND w = plainWindow();
    sim::fillSurface(w, RGB(0, 0, 255));
    HICON eight = (HICON)LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(IDI_DIGIT_8), IMAGE_ICON,
                                    0, 0, LR_SHARED);
    HICON clock = (HICON)LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                    32, 32, LR_SHARED);
    HDC dc = GetDC(w);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, eight, 0, 0, 0, NULL, DI_NORMAL));
    EXPECT_TRUE(DrawIconEx(dc, 50, 0, clock, 0, 0, 0, NULL, DI_NORMAL));
    ReleaseDC(w, dc);
    EXPECT_EQ(RGB(255, 0, 0), sim::pixel(w, 10, 1));   // top segment
    EXPECT_EQ(RGB(0, 0, 0), sim::pixel(w, 1, 1));      // the gap where segments would meet
    EXPECT_EQ(RGB(0, 0, 0), sim::pixel(w, 47, 47));    // opaque to its corner
    EXPECT_EQ(RGB(0, 0, 255), sim::pixel(w, 50, 0));   // outside the clock's circle
    EXPECT_NE(RGB(0, 0, 255), sim::pixel(w, 66, 16));  // inside it
    // A shared image is found by its name, whatever size is asked for.
    EXPECT_EQ(clock, LoadImageA(sim::appInstance(), MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 16, 16,
                                LR_SHARED));
}


// The TrackPopupMenu remarks: shown a second time from the foreground
// window, the menu appears and at once disappears, unless the program posted
// a message after the previous one. Only the program's own post cures it:
// not the post the menu makes for a chosen entry, nor a menu in between
// that was not shown from the front.
TEST_F(SimTest, MenuShownAgainFromTheFrontClosesAtOnceWithoutAPost)
{
    HWND w = plainWindow();
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, "a");
    sim::setMenuHandler([](const sim::MenuRecord &) { return 1u; });
    ASSERT_TRUE(SetForegroundWindow(w));
    const std::vector<std::function<void()>> before = {
        [] {},
        [] {},                                       // nothing posted since the first
        [w] { PostMessageA(w, WM_NULL, 0, 0); },     // the benign message
        [] { sim::activate(nullptr); },              // the owner not in front: not affected
        [w] { SetForegroundWindow(w); },             // in front again, and nothing posted
    };
    for (const auto &step : before) {
        step();
        TrackPopupMenu(menu, 0, 0, 0, 0, w, NULL);
    }
    std::vector<bool> closed;
    std::vector<UINT> chosen;
    for (const sim::MenuRecord &m : sim::menuLog()) {
        closed.push_back(m.closedAtOnce);
        chosen.push_back(m.chosen);
    }
    EXPECT_EQ((std::vector<bool>{false, true, false, false, true}), closed);
    EXPECT_EQ((std::vector<UINT>{1, 0, 1, 1, 0}), chosen);
    DestroyMenu(menu);
}

// Elevated, a window hears the restarted taskbar only where it let the
// message through: for the window (Windows 7 on) or for the process (Vista);
// without a filter (earlier systems, or not elevated) every window hears it.
TEST_F(SimTest, RestartedTaskbarReachesAnElevatedWindowOnlyWhereAllowed)
{
    typedef BOOL(WINAPI * ForWindow)(HWND, UINT, DWORD, void *);
    typedef BOOL(WINAPI * ForProcess)(UINT, DWORD);
    const struct {
        const char *name;
        sim::MessageFilter system;
        bool elevated;
        bool allowWindow, allowProcess;
        bool exports[2];  // ChangeWindowMessageFilterEx, ChangeWindowMessageFilter
        bool heard[2];    // by the window allowed and by another
    } cases[] = {
        {"not elevated", sim::MessageFilter::PerWindow, false, false, false, {true, true},
         {true, true}},
        {"elevated, nothing allowed", sim::MessageFilter::PerWindow, true, false, false,
         {true, true}, {false, false}},
        {"elevated, allowed for the window", sim::MessageFilter::PerWindow, true, true, false,
         {true, true}, {true, false}},
        {"elevated, allowed for the process", sim::MessageFilter::PerWindow, true, false, true,
         {true, true}, {true, true}},
        {"Vista, elevated, nothing allowed", sim::MessageFilter::Process, true, false, false,
         {false, true}, {false, false}},
        {"Vista, elevated, allowed for the process", sim::MessageFilter::Process, true, false,
         true, {false, true}, {true, true}},
        {"no filter", sim::MessageFilter::None, true, false, false, {false, false},
         {true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::setMessageFilter(c.system);
        sim::setElevated(c.elevated);
        HWND allowed = plainWindow(), other = plainWindow();
        const UINT message = RegisterWindowMessageA("TaskbarCreated");
        HMODULE user = GetModuleHandleA("user32.dll");
        ASSERT_NE(nullptr, user);
        auto forWindow = (ForWindow)(void (*)(void))GetProcAddress(user, "ChangeWindowMessageFilterEx");
        auto forProcess = (ForProcess)(void (*)(void))GetProcAddress(user, "ChangeWindowMessageFilter");
        EXPECT_EQ(c.exports[0], forWindow != NULL);
        EXPECT_EQ(c.exports[1], forProcess != NULL);
        if (c.allowWindow) {
            EXPECT_TRUE(forWindow(allowed, message, 1, NULL));
        }
        if (c.allowProcess) {
            EXPECT_TRUE(forProcess(message, 1));
        }
        sim::restartTaskbar();
        EXPECT_EQ(c.heard[0], sim::messagesTo(allowed, message).size() == 1);
        EXPECT_EQ(c.heard[1], sim::messagesTo(other, message).size() == 1);
    }
}

// GetMessagePos gives where the cursor was when the message taken last was
// queued, as signed halves, whatever the cursor did since.
TEST_F(SimTest, MessagePosIsWhereTheCursorWasWhenQueued)
{
    HWND w = plainWindow();
    const POINT points[] = {{120, 340}, {-5, -7}, {1919, 1079}};
    for (const POINT &p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        sim::mouseMove(p.x, p.y);
        PostMessageA(w, WM_USER, 0, 0);
        sim::mouseMove(600, 600);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE) && msg.message != WM_USER) {
        }
        ASSERT_EQ((UINT)WM_USER, msg.message);
        DWORD at = GetMessagePos();
        EXPECT_EQ(p.x, (int)(short)LOWORD(at));
        EXPECT_EQ(p.y, (int)(short)HIWORD(at));
    }
}

}  // namespace
