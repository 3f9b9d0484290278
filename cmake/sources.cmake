# The program's own sources, shared by the Windows build and the builds
# against the Win32 stand-in (tests and benchmarks).
set(ORVANE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(ORVANE_ROOT ${ORVANE_ROOT} ABSOLUTE)
set(ORVANE_SOURCES
    app/countdown.cpp
    app/mainwnd.cpp
    app/startup.cpp
    app/settings.cpp
    display/paint.cpp
    display/input.cpp
    notify/alarm.cpp
    notify/tray.cpp
    notify/about.cpp
)
list(TRANSFORM ORVANE_SOURCES PREPEND "${ORVANE_ROOT}/")
