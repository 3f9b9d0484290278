// Native stand-in: the signed coordinate macros for mouse messages.
#ifndef ORVANE_SIM_WINDOWSX_H
#define ORVANE_SIM_WINDOWSX_H

#include <windows.h>

#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

#endif
