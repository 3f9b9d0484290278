// conform_native: the conformance cases against the Win32 stand-in, with the
// screen of the Wine suite's X server.
#include <sim.h>

#include <cstdio>

#include "host.h"

namespace {
bool menuEnded;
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

void hostCloseMessageBox(int answer)
{
    boxAnswer = answer;
}

void hostDeleteKey(const char *)
{
}

int main()
{
    sim::reset();
    sim::setScreenSize(1920, 1080);
    // The menu's and the box's own loops: time passes and messages are
    // dispatched until the case ends them.
    sim::setMenuHandler([](const sim::MenuRecord &) {
        menuEnded = false;
        for (int i = 0; i < 1000 && !menuEnded; ++i)
            sim::advance(10);
        return 0u;
    });
    sim::setMessageBoxHandler([](const sim::MessageBoxRecord &) {
        boxAnswer = 0;
        for (int i = 0; i < 1000 && boxAnswer == 0; ++i)
            sim::advance(10);
        return boxAnswer;
    });
    runCases(sim::appInstance());
    for (const std::string &fault : sim::faults())
        printf("stand-in fault: %s\n", fault.c_str());
    return 0;
}
