// The link between the program and its window.  The window lives in a
// process of its own, forked when the mode is set: it alone loads SDL and
// talks to the display, so that nothing the window system does (a crash,
// a damaged heap, a lock held for ever by a server that stopped answering)
// can reach the conversion.  The program feeds it through one pipe and
// reads its few answers from another.
#pragma once

#include <cstdint>
#include <cstdlib>

constexpr int screenwidth = 320;
constexpr int screenheight = 200;

// What the program sends, each a code byte and its fixed-size fields.
constexpr char sendpalette = 'p';   // index, then red, green, blue (0..63)
constexpr char sendrow = 'r';       // row number, then 320 palette indices
constexpr char sendclear = 'c';     // the whole screen to index 0
constexpr char sendwait = 'w';      // the closing wait begins: answered with answerwaiting
constexpr char sendclose = 'q';     // close the window and end: answered with answerclosed

constexpr int palettesize = 5;
constexpr int rowsize = 2 + screenwidth;

// What the window answers, one byte each.  The end of the answers (the
// window's process ended) is a display that went away.
constexpr char answershown = '1';     // the window is open: the mode is set
constexpr char answernodisplay = '0'; // no display could show it
constexpr char answerwaiting = 'w';
constexpr char answerclosedbyuser = 'x';   // the user closed the window during the wait
constexpr char answerclosed = 'q';

// The video driver a display of the environment asks for, or none.
inline bool variableset(const char *name)
{
    const char *value = getenv(name);
    return value && *value;
}

// libwayland complains on standard error when it has no runtime folder to
// find a relative socket name in: that is no Wayland session either.
inline bool waylandnamed()
{
    const char *name = getenv("WAYLAND_DISPLAY");
    return name && *name && (*name == '/' || variableset("XDG_RUNTIME_DIR"));
}

inline const char *displaydriver()
{
    if (variableset("DISPLAY"))
        return "x11";
    if (waylandnamed())
        return "wayland";
    return nullptr;
}

// The window's process: opens the window, answers, and draws what comes on
// commands until the close or the program's end.  Never returns.
[[noreturn]] void runwindow(int commands, int answers);
