// A display backend for tests: every call is written, one line each, to the
// file named by KOVRANT_DISPLAY_LOG, and the mode can always be set.  At the
// read it also notes the size of the file named by KOVRANT_DISPLAY_GIF, so a
// test can tell that the GIF was complete before the wait began.  With
// KOVRANT_DISPLAY_LOSTAFTER=N the display counts as lost once N calls are
// recorded, as a display whose connection broke; the calls made after that
// are still recorded, so that a test sees any the program should not make.
#include "display.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

static FILE *logfile;
static long calls;

static void counted()
{
    calls++;
}

static FILE *recording()
{
    if (!logfile) {
        const char *name = getenv("KOVRANT_DISPLAY_LOG");
        logfile = name ? fopen(name, "w") : nullptr;
        if (!logfile)
            logfile = stderr;
    }
    return logfile;
}

int16_t setmode(int16_t mode)
{
    counted();
    fprintf(recording(), "mode %d\n", mode);
    fflush(recording());
    return 1;
}

void clearscreen(int16_t area)
{
    counted();
    fprintf(recording(), "clear %d\n", area);
}

void setpaletteentry(int16_t index, uint32_t color)
{
    counted();
    fprintf(recording(), "palette %d 0x%08x\n", index, color);
}

void setdrawcolor(int16_t index)
{
    counted();
    fprintf(recording(), "color %d\n", index);
}

void setpixel(int16_t x, int16_t y)
{
    counted();
    fprintf(recording(), "pixel %d %d\n", x, y);
}

int16_t displaylost()
{
    const char *after = getenv("KOVRANT_DISPLAY_LOSTAFTER");
    return after && calls >= atol(after);
}

int displaywaitchar()
{
    counted();
    const char *gif = getenv("KOVRANT_DISPLAY_GIF");
    struct stat st;
    long long size = gif && stat(gif, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    int c = getchar();
    fprintf(recording(), "read %d gif %lld\n", c, size);
    return c;
}
