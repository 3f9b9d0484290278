// conform_native: the conformance cases against the Win32 stand-in, with the
// screen of the Wine suite's X server.
#include <sim.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"

namespace {
// State shared between the handlers that main installs and the hostEndMenu, hostChooseMenuItem and
// hostCloseMessageBox calls the cases make while sim::advance dispatches messages. A handler
// clears its answer, steps time, and looks at the answer after each step.
bool menuEnded;
UINT menuChosen;
int boxAnswer;
}

void hostSleep(DWORD ms)
{
    sim::elapse(ms);
}

void hostPump(DWORD ms)
{
    sim::advance(ms);
}

void hostMouse(int x, int y, bool down)
{
    sim::mouseMove(x, y);
    if (down)
        sim::mouseDown(x, y);
    else
        sim::mouseUp(x, y);
}

void hostEndMenu()
{
    menuEnded = true;
}

void hostChooseMenuItem(HMENU, UINT id)
{
    menuChosen = id;
}

void hostCloseMessageBox(int answer)
{
    boxAnswer = answer;
}

void hostDeleteKey(const char *)
{
}

void hostListValues(const char *key, char *out, size_t size)
{
    std::string names;
    for (const std::string &name : sim::regValueNames(key))
        names += " " + name;
    // A listing longer than the buffer is cut at size - 1 characters, still terminated.
    snprintf(out, size, "%s", names.c_str());
}

void hostTrayTips(char *out, size_t size)
{
    std::vector<std::string> tips;
    for (const sim::TrayIcon &icon : sim::trayIcons())
        tips.push_back(icon.tip);
    formatTips(tips, out, size);
}

void hostPixels(HWND hwnd, int x, int y, int width, int height, COLORREF *out)
{
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            *out++ = sim::pixel(hwnd, x + i, y + j);
}

int main()
{
    sim::reset();
    sim::setScreenSize(1920, 1080);
    // The menu's and the box's own loops: time passes and messages are
    // dispatched until the case ends them.
    sim::setMenuHandler([](const sim::MenuRecord &) {
        // Cleared on entry, or the answer to an earlier menu would end this one before its first
        // step.
        menuEnded = false;
        menuChosen = 0;
        // At most 1000 steps of 10 ms, so a case that never answers costs 10 seconds of simulated
        // time instead of hanging the run. The menu then returns 0, as it does when dismissed.
        for (int i = 0; i < 1000 && !menuEnded && menuChosen == 0; ++i)
            sim::advance(10);
        return menuChosen;
    });
    sim::setMessageBoxHandler([](const sim::MessageBoxRecord &) {
        boxAnswer = 0;
        // Here 0 means "not answered yet", so only a nonzero answer ends the box early.
        for (int i = 0; i < 1000 && boxAnswer == 0; ++i)
            sim::advance(10);
        return boxAnswer;
    });
    runCases(sim::appInstance());
    for (const std::string &fault : sim::faults())
        printf("stand-in fault: %s\n", fault.c_str());
    return 0;
}
