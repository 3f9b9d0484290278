// Names the program shares with the outside world, as the tests and the
// benchmarks look for them.
#ifndef ORVANE_TEST_NAMES_H
#define ORVANE_TEST_NAMES_H

// Under HKEY_CURRENT_USER.
inline const char *const SETTINGS_KEY = "Software\\Pomvale\\Orvane";

// The notification-area tips.
inline const char *const TIP_ON = "Orvane\n  is ON";
inline const char *const TIP_OFF = "Orvane\n  is OFF";
inline const char *const TIP_EDITING = "Orvane\nis OFF";

#endif
