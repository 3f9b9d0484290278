// The digit display: its painter and its window procedure.
#ifndef ORVANE_DISPLAY_H
#define ORVANE_DISPLAY_H

#include <windows.h>

// Place value in seconds and number of values of each of the six digits,
// from the tens of hours on the left to the seconds on the right.
extern const LONG digitPlace[6];
extern const LONG digitModulus[6];

// paint.cpp
void paintDisplay(int force);

// input.cpp
LRESULT CALLBACK displayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
