// The application state and the countdown: Start, Set, Reset and the tick.
#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"

AppState app;

static const char TIP_ON[] = "Orvane\n  is ON";
static const char TIP_OFF[] = "Orvane\n  is OFF";
static const char TIP_EDITING[] = "Orvane\nis OFF";

void keepEntryFocus(); // mainwnd.cpp

void startCountdown()
{
    if (app.running || app.editing || app.displayValue <= 0)
        return;
    app.displayValue = 0;
    // Unsigned arithmetic: the deadline wraps with the tick count.
    app.deadlineTick = GetTickCount() + (DWORD)app.resetValue + 500u;
    app.running = 1;
    setTrayTip(TIP_ON);
}

void toggleTimeEntry()
{
    if (app.running)
        return;
    if (app.editing) {
        app.resetValue = app.displayValue;
        app.editing = 0;
    } else {
        app.editing = 1;
    }
    app.displayValue = app.resetValue;
    app.blinkPhase = 0;
    app.editDigit = 0;
    app.running = 0;
    setTrayTip(TIP_EDITING);
    paintDisplay(1);
    // The command handler then makes sure the display keeps the focus.
    SetFocus(app.mainWindow);
}

void resetCountdown()
{
    app.editDigit = 0;
    app.editing = 0;
    app.blinkPhase = 0;
    app.displayValue = app.resetValue;
    app.running = 0;
    setTrayTip(TIP_OFF);
    paintDisplay(1);
}

// Remaining ticks until `deadline`, read as signed so that a deadline in the
// past (or one across the wrap of the tick count) comes out right.
static LONG ticksUntil(DWORD deadline)
{
    DWORD diff = deadline - GetTickCount();
    return diff <= 0x7FFFFFFFu ? (LONG)diff : -(LONG)(~diff) - 1;
}

void tickCountdown()
{
    // A drag whose button release went elsewhere must not stay stuck. The
    // flag first: without a drag an idle tick asks the system nothing.
    if (app.dragging && !(GetKeyState(VK_LBUTTON) & 0x8000)) {
        app.dragging = 0;
        ReleaseCapture();
    }
    if (app.editing) {
        keepEntryFocus();
        paintDisplay(1);
        return;
    }
    app.blinkPhase = 0;
    if (!app.running)
        return;

    LONG remaining = ticksUntil(app.deadlineTick);
    // A sleep of more than 2^31 ms makes a passed deadline read as ahead
    // again; no countdown has more left than Start gave it.
    if (remaining > 0 && (DWORD)remaining > (DWORD)app.resetValue + 500u)
        remaining = 0;
    app.displayValue = remaining > 0 ? remaining : 0;

    if (IsWindowVisible(app.mainWindow))
        paintDisplay(0);
    else if (app.displayValue < 5500)
        ShowWindow(app.mainWindow, SW_RESTORE);

    if (app.displayValue <= 0) {
        app.running = 0;
        app.editing = 0;
        app.blinkPhase = 0;
        setTrayTip(TIP_OFF);
        playAlarm();
    }
}
