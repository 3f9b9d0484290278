// The one test fixture: a fresh stand-in world and application state for
// every test, the program started on a chosen screen, input that goes
// through the message queue as the real program receives it, readers of the
// logs, and a reader of the digit face that knows the glyphs from the
// committed icon files (which resources_test checks against their geometry).
#ifndef ORVANE_TEST_FIXTURE_H
#define ORVANE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"
#include "sim.h"
#include "tests/names.h"
#include "resource_files.h"

namespace fx {

const COLORREF RED = RGB(255, 0, 0);
const COLORREF BLACK = RGB(0, 0, 0);

// The display's client area (298 x 102 less a 2-pixel sunken edge).
const int FACE_W = 294;
const int FACE_H = 98;
const int GLYPH_Y = 24;
const int DIGIT_X[6] = {24, 62, 112, 150, 200, 238};
const int COLON_X[2] = {94, 182};

// ---- files --------------------------------------------------------------------------

using resfiles::generated;
using resfiles::readFile;

inline void writeBytes(const std::string &path, const std::vector<BYTE> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// The built-in tone as the generator wrote it.
inline const std::vector<BYTE> &committedAlarmWave()
{
    static const std::vector<BYTE> bytes = generated("alarm.wav");
    return bytes;
}

// Runs the test in a fresh, empty current directory, where the alarm looks
// for reminder.wav.
class TempCurrentDirectory {
public:
    TempCurrentDirectory()
    {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/orvane-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (made == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        dir_ = made;
        std::filesystem::current_path(dir_);
    }
    ~TempCurrentDirectory()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    TempCurrentDirectory(const TempCurrentDirectory &) = delete;
    TempCurrentDirectory &operator=(const TempCurrentDirectory &) = delete;

private:
    std::filesystem::path previous_, dir_;
};

// ---- the glyphs, from the committed icon files ----------------------------------------

typedef std::array<std::array<COLORREF, 48>, 48> Glyph;  // [row][column]

// Slots 0..9 the digits, 10 the colon.
inline const Glyph &glyph(int slot)
{
    static const std::array<Glyph, 11> glyphs = [] {
        std::array<Glyph, 11> all{};
        for (int i = 0; i < 11; ++i) {
            std::string name = i < 10 ? "digit" + std::to_string(i) + ".ico" : "colon.ico";
            std::vector<resfiles::IconImage> images = resfiles::readIcon(generated(name));
            if (images.size() != 1 || images[0].width != 48 || images[0].height != 48) {
                ADD_FAILURE() << name << " is not one 48 x 48 image";
                continue;
            }
            for (int r = 0; r < 48; ++r)
                for (int c = 0; c < 48; ++c) {
                    resfiles::Rgb px = images[0].colour(c, r);
                    all[(size_t)i][(size_t)r][(size_t)c] = RGB(px.r, px.g, px.b);
                }
        }
        return all;
    }();
    return glyphs.at((size_t)slot);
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
                px[(size_t)(GLYPH_Y + r) * FACE_W + (size_t)(x0 + c)] = g[(size_t)r][(size_t)c];
    };
    // Left to right, each opaque glyph over the black part of the one before.
    static const int charAt[6] = {0, 1, 3, 4, 6, 7};
    for (int i = 0; i < 6; ++i) {
        char c = shown[(size_t)charAt[i]];
        if (c != ' ')
            put(DIGIT_X[i], glyph(c - '0'));
        if (i == 1 || i == 3)
            put(COLON_X[i / 2], glyph(10));
    }
    return px;
}

// Fails the test for each fault the stand-in saw; clears nothing.
inline void expectNoFaults()
{
    for (const std::string &f : sim::faults())
        ADD_FAILURE() << "stand-in fault: " << f;
}

// Empties the logs, so that a test sees only what follows; the stand-in's
// faults until now are reported first, never dropped.
inline void clearLogs()
{
    expectNoFaults();
    sim::clearLogs();
}

// ---- the program's windows and input, through the queue -------------------------------

inline HWND mainWnd() { return app.mainWindow; }
inline HWND displayWnd() { return app.displayWindow; }
inline HWND button(int id) { return sim::findChild(app.mainWindow, id); }

// A command as the platform delivers a button or menu choice: posted to the
// main window and handled by the loop.
inline void command(UINT id, WORD code = 0)
{
    PostMessageA(app.mainWindow, WM_COMMAND, MAKEWPARAM(id, code), 0);
    sim::pump();
}

// Input that the program handles before the call returns: queued as the
// hardware would, then the queue run dry. (sim::clickButton, sim::pressKey
// and sim::typeText only queue it.)

// A real click on one of the four buttons.
inline void clickAndHandle(int id)
{
    sim::clickButton(button(id));
    sim::pump();
}

// Keys go to the window with the focus.
inline void pressAndHandle(UINT vk, int times = 1)
{
    sim::pressKey(vk, times);
    sim::pump();
}

inline void typeAndHandle(const char *keys)
{
    sim::typeText(keys);
    sim::pump();
}

// The screen point of a client point of the display window.
inline POINT onDisplay(int x, int y) { return sim::toScreen(app.displayWindow, x, y); }

// The alarm as a finished countdown leaves it: playing, then the logs
// cleared so that only what follows is seen.
inline void alarmSounding()
{
    playAlarm();
    sim::pump();
    ASSERT_EQ(1, app.alarmPlaying);
    clearLogs();
}

// The program's own WinMain and loop, driven by the steps (each runs when
// the queue runs dry; the loop ends after the last), or by a driver set
// before.
inline int runWinMain()
{
    char commandLine[] = "";
    return WinMain(sim::appInstance(), nullptr, commandLine, SW_SHOWNORMAL);
}

inline int runWinMain(std::vector<std::function<void()>> steps)
{
    sim::setScript(std::move(steps));
    return runWinMain();
}

// ---- what the program did ---------------------------------------------------------------

// Position of a call in the trace (its first or last), -1 if it was not made.
inline long callIndex(const char *api, bool last = false)
{
    const std::vector<const char *> &trace = sim::callTrace();
    long found = -1;
    for (size_t i = 0; i < trace.size(); ++i)
        if (std::string(trace[i]) == api) {
            found = (long)i;
            if (!last)
                break;
        }
    return found;
}

// Names of the program's calls, in order, keeping only those listed.
inline std::vector<std::string> callsAmong(const std::vector<std::string> &names)
{
    std::vector<std::string> out;
    for (const char *call : sim::callTrace())
        for (const std::string &n : names)
            if (n == call)
                out.push_back(n);
    return out;
}

inline std::vector<sim::TrayRecord> trayCalls(DWORD message)
{
    std::vector<sim::TrayRecord> out;
    for (const sim::TrayRecord &r : sim::trayLog())
        if (r.message == message)
            out.push_back(r);
    return out;
}

// The members every add and modify of the tray icon sends besides the tip;
// `icon` is the one start-up added.
inline void expectTrayRecord(const NOTIFYICONDATAA &d, UINT flags, HICON icon)
{
    EXPECT_EQ(508u, d.cbSize);
    EXPECT_EQ(app.mainWindow, d.hWnd);
    EXPECT_EQ(1u, d.uID);
    EXPECT_EQ(flags, d.uFlags);
    EXPECT_EQ((UINT)MSG_TRAY_CALLBACK, d.uCallbackMessage);
    EXPECT_EQ(icon, d.hIcon);
}

// The tips the program set by modifying the tray icon, in order.
inline std::vector<std::string> tipsSet()
{
    std::vector<std::string> tips;
    for (const sim::TrayRecord &t : trayCalls(NIM_MODIFY))
        tips.push_back(t.data.szTip);
    return tips;
}

inline int stopCalls()
{
    int n = 0;
    for (const sim::SoundRecord &s : sim::soundLog())
        n += s.pointer == nullptr ? 1 : 0;
    return n;
}

inline int playCalls() { return (int)sim::soundLog().size() - stopCalls(); }

// Paints that reached the display window since the logs were cleared.
inline int paintsOnDisplay()
{
    int n = 0;
    for (const sim::DrawRecord &d : sim::drawLog())
        n += d.call == sim::DrawCall::FillRect && d.hwnd == app.displayWindow ? 1 : 0;
    return n;
}

// The face as the surface shows it: "HH:MM:SS", a space for a place that
// is all black, '?' for anything that is neither a glyph nor black. Only the
// columns that the next glyph does not cover are read.
inline std::string face()
{
    HWND w = app.displayWindow;
    auto matches = [w](int x0, int width, const Glyph *g) {
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < width; ++c)
                if (sim::pixel(w, x0 + c, GLYPH_Y + r) !=
                    (g != nullptr ? (*g)[(size_t)r][(size_t)c] : BLACK))
                    return false;
        return true;
    };
    auto readDigit = [&](int x0) {
        if (matches(x0, 22, nullptr))
            return ' ';
        for (int d = 0; d < 10; ++d)
            if (matches(x0, 22, &glyph(d)))
                return (char)('0' + d);
        return '?';
    };
    auto readColon = [&](int x0) {
        if (matches(x0, 6, &glyph(10)))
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

inline std::string colour(COLORREF c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%06X", (unsigned)c);
    return buf;
}

// Pixels of the display's client area that differ from `want`.
inline int faceMismatches(const std::vector<COLORREF> &want, std::string *first = nullptr)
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

// ---- the fixture ----------------------------------------------------------------

// How startProgram starts the program.
struct Start {
    int screenW = 1920, screenH = 1080;
    bool runQueue = true;    // let the first paints happen before returning
    bool needDisplay = true; // the display window must have been made
    POINT trayIcon = {-1, -1}; // where the shell shows the icon, if set
    Start &screen(int w, int h)
    {
        screenW = w;
        screenH = h;
        return *this;
    }
    Start &trayIconAt(POINT at) { trayIcon = at; return *this; }
    Start &beforeTheQueueRuns() { runQueue = false; return *this; }
    Start &withoutDisplay() { needDisplay = false; return *this; }
};


class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { freshWorld(); }

    void TearDown() override { expectNoFaults(); }

    // For tests that run several cases each from scratch; the faults of the
    // case before are reported first.
    void freshWorld()
    {
        expectNoFaults();
        sim::reset();
        app = AppState();
    }

    static void storePreset(LONG ms) { sim::setRegLong(SETTINGS_KEY, "ResetValue", ms); }
    static void storePosition(LONG x, LONG y)
    {
        sim::setRegLong(SETTINGS_KEY, "xpos", x);
        sim::setRegLong(SETTINGS_KEY, "ypos", y);
    }

    // Start-up as WinMain does it. The logs keep what start-up did; a test
    // that wants only what follows calls clearLogs().
    void startProgram(const Start &how = Start())
    {
        sim::setScreenSize(how.screenW, how.screenH);
        if (how.trayIcon.x >= 0)
            sim::setTrayIconPosition(how.trayIcon.x, how.trayIcon.y);
        ASSERT_EQ(1, initInstance(sim::appInstance()));
        ASSERT_NE(nullptr, app.mainWindow);
        if (how.needDisplay) {
            ASSERT_NE(nullptr, app.displayWindow);
        }
        if (how.runQueue)
            sim::pump();
    }
};

}  // namespace fx

#endif
