// Shared test fixture: a fresh stand-in world and application state for
// every test, the program started on a chosen screen, input helpers, and a
// reader for the digit face that knows the glyphs from their segment rules
// (not from the program's drawing code).
#ifndef ORVANE_TEST_FIXTURE_H
#define ORVANE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"
#include "sim.h"

namespace fx {

const char SETTINGS_KEY[] = "Software\\Pomvale\\Orvane";
const COLORREF RED = RGB(255, 0, 0);
const COLORREF BLACK = RGB(0, 0, 0);

// The display's client area (298 x 102 less a 2-pixel sunken edge).
const int FACE_W = 294;
const int FACE_H = 98;
const int GLYPH_Y = 24;
const int DIGIT_X[6] = {24, 62, 112, 150, 200, 238};
const int COLON_X[2] = {94, 182};

// A 48 x 48 glyph, true where it is red.
typedef std::array<std::array<bool, 48>, 48> Glyph;  // [row][column]

inline void strokeBox(Glyph &g, int c0, int c1, int r0, int r1)
{
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            g[(size_t)r][(size_t)c] = true;
}

// The seven-segment rules of the glyph artwork.
inline Glyph digitGlyph(int d)
{
    enum { TOP = 1, UL = 2, UR = 4, MID = 8, LL = 16, LR = 32, BOT = 64 };
    static const int segments[10] = {
        TOP | UL | UR | LL | LR | BOT, 0, TOP | UR | MID | LL | BOT, TOP | UR | MID | LR | BOT,
        0, TOP | UL | MID | LR | BOT, TOP | UL | MID | LL | LR | BOT, 0,
        TOP | UL | UR | MID | LL | LR | BOT, TOP | UL | UR | MID | LR | BOT,
    };
    Glyph g{};
    int s = segments[d];
    if (s & TOP) strokeBox(g, 4, 17, 0, 3);
    if (s & UL) strokeBox(g, 0, 3, 4, 21);
    if (s & UR) strokeBox(g, 18, 21, 4, 21);
    if (s & MID) strokeBox(g, 4, 17, 22, 25);
    if (s & LL) strokeBox(g, 0, 3, 26, 43);
    if (s & LR) strokeBox(g, 18, 21, 26, 43);
    if (s & BOT) strokeBox(g, 4, 17, 44, 47);
    if (d == 1) {
        strokeBox(g, 9, 12, 0, 21);
        strokeBox(g, 9, 12, 26, 47);
    } else if (d == 4) {
        strokeBox(g, 0, 3, 0, 21);
        strokeBox(g, 18, 21, 0, 21);
        strokeBox(g, 4, 17, 22, 25);
        strokeBox(g, 18, 21, 26, 47);
    } else if (d == 7) {
        strokeBox(g, 4, 17, 0, 3);
        strokeBox(g, 18, 21, 4, 21);
        strokeBox(g, 18, 21, 26, 47);
    }
    return g;
}

inline Glyph colonGlyph()
{
    Glyph g{};
    for (int top : {14, 28}) {
        strokeBox(g, 2, 4, top, top);
        strokeBox(g, 1, 5, top + 1, top + 4);
        strokeBox(g, 2, 4, top + 5, top + 5);
    }
    return g;
}

// The whole client area as it must look after a paint of `shown`
// ("HH:MM:SS", a space for a left-out digit) over a surface of `outside`.
inline std::vector<COLORREF> expectedFace(const std::string &shown, COLORREF outside)
{
    std::vector<COLORREF> px((size_t)FACE_W * FACE_H, outside);
    for (int y = 1; y < 96; ++y)
        for (int x = 1; x < 292; ++x)
            px[(size_t)y * FACE_W + (size_t)x] = BLACK;
    auto put = [&](int x0, const Glyph &g) {
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < 48; ++c)
                px[(size_t)(GLYPH_Y + r) * FACE_W + (size_t)(x0 + c)] =
                    g[(size_t)r][(size_t)c] ? RED : BLACK;
    };
    // Left to right, each opaque glyph over the black part of the one before.
    static const int charAt[6] = {0, 1, 3, 4, 6, 7};
    for (int i = 0; i < 6; ++i) {
        char c = shown[(size_t)charAt[i]];
        if (c != ' ')
            put(DIGIT_X[i], digitGlyph(c - '0'));
        if (i == 1 || i == 3)
            put(COLON_X[i / 2], colonGlyph());
    }
    return px;
}

// ---- the fixture ----------------------------------------------------------------

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { freshWorld(); }

    void TearDown() override { expectNoFaults(); }

    // For tests that run several cases each from scratch.
    void freshWorld()
    {
        sim::reset();
        app = AppState();
    }

    static void storePreset(LONG ms) { sim::setRegLong(SETTINGS_KEY, "ResetValue", ms); }
    static void storePosition(LONG x, LONG y)
    {
        sim::setRegLong(SETTINGS_KEY, "xpos", x);
        sim::setRegLong(SETTINGS_KEY, "ypos", y);
    }

    // Start-up as WinMain does it, then let the first paints happen.
    void startProgram(int screenW = 1920, int screenH = 1080)
    {
        sim::setScreenSize(screenW, screenH);
        ASSERT_EQ(1, initInstance(sim::appInstance()));
        ASSERT_NE(nullptr, app.mainWindow);
        ASSERT_NE(nullptr, app.displayWindow);
        sim::pump();
    }

    static HWND mainWnd() { return app.mainWindow; }
    static HWND displayWnd() { return app.displayWindow; }
    static HWND button(int id) { return sim::findChild(app.mainWindow, id); }

    // A real click on one of the four buttons.
    static void clickButton(int id)
    {
        sim::clickButton(button(id));
        sim::pump();
    }

    // A command straight into the dialog procedure; its result.
    static INT_PTR command(UINT id, WORD code = 0)
    {
        return mainDialogProc(app.mainWindow, WM_COMMAND, MAKEWPARAM(id, code), 0);
    }

    // A key press straight into the display window's procedure, wherever the
    // focus is (tests of the focus use press()).
    static LRESULT keyDown(UINT vk)
    {
        return displayWindowProc(app.displayWindow, WM_KEYDOWN, vk, 1);
    }

    static void expectNoFaults()
    {
        for (const std::string &f : sim::faults())
            ADD_FAILURE() << "stand-in fault: " << f;
        sim::clearLogs();
    }

    // Keys through the queue, to the window with the focus.
    static void press(UINT vk, int times = 1)
    {
        sim::pressKey(vk, times);
        sim::pump();
    }

    static void typeKeys(const char *keys)
    {
        sim::typeText(keys);
        sim::pump();
    }

    static void advance(DWORD ms) { sim::advance(ms); }

    // The screen point of a client point of the display window.
    static POINT onDisplay(int x, int y) { return sim::toScreen(app.displayWindow, x, y); }

    // The tips the program set by modifying the tray icon, in order.
    static std::vector<std::string> tipsSet()
    {
        std::vector<std::string> tips;
        for (const sim::TrayRecord &t : sim::trayLog())
            if (t.message == NIM_MODIFY)
                tips.push_back(t.data.szTip);
        return tips;
    }

    static int stopCalls()
    {
        int n = 0;
        for (const sim::SoundRecord &s : sim::soundLog())
            n += s.pointer == nullptr ? 1 : 0;
        return n;
    }

    static int playCalls()
    {
        return (int)sim::soundLog().size() - stopCalls();
    }

    // Paints that reached the display window since the logs were cleared.
    static int paintsOnDisplay()
    {
        int n = 0;
        for (const sim::DrawRecord &d : sim::drawLog())
            n += d.call == sim::DrawCall::FillRect && d.hwnd == app.displayWindow ? 1 : 0;
        return n;
    }

    // The face as the surface shows it: "HH:MM:SS", a space for a place that
    // is all black, '?' for anything that is neither a glyph nor black.
    static std::string face()
    {
        HWND w = app.displayWindow;
        auto matches = [w](int x0, int width, const Glyph *g) {
            for (int r = 0; r < 48; ++r)
                for (int c = 0; c < width; ++c) {
                    bool red = g != nullptr && (*g)[(size_t)r][(size_t)c];
                    if (sim::pixel(w, x0 + c, GLYPH_Y + r) != (red ? RED : BLACK))
                        return false;
                }
            return true;
        };
        auto readDigit = [&](int x0) {
            if (matches(x0, 22, nullptr))
                return ' ';
            for (int d = 0; d < 10; ++d) {
                Glyph g = digitGlyph(d);
                if (matches(x0, 22, &g))
                    return (char)('0' + d);
            }
            return '?';
        };
        auto readColon = [&](int x0) {
            Glyph g = colonGlyph();
            if (matches(x0, 6, &g))
                return ':';
            return matches(x0, 6, nullptr) ? ' ' : '?';
        };
        std::string s;
        for (int i = 0; i < 6; ++i) {
            s += readDigit(DIGIT_X[i]);
            if (i == 1 || i == 3)
                s += readColon(COLON_X[i / 2]);
        }
        return s;
    }

    static std::string colour(COLORREF c)
    {
        char buf[16];
        snprintf(buf, sizeof buf, "0x%06X", (unsigned)c);
        return buf;
    }

    // Pixels of the display's client area that differ from `want`.
    static int faceMismatches(const std::vector<COLORREF> &want, std::string *first = nullptr)
    {
        int bad = 0;
        for (int y = 0; y < FACE_H; ++y)
            for (int x = 0; x < FACE_W; ++x) {
                COLORREF got = sim::pixel(app.displayWindow, x, y);
                COLORREF exp = want[(size_t)y * FACE_W + (size_t)x];
                if (got != exp && bad++ == 0 && first != nullptr)
                    *first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                             colour(got) + ", want " + colour(exp);
            }
        return bad;
    }
};

}  // namespace fx

#endif
