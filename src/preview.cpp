// The preview: the picture drawn pixel by pixel in pass II, in the palette of
// the GIF file, held on the screen until one character is read.
#include "kovrant.h"

#include "display/display.h"

#include <cstdio>
#include <fcntl.h>

uint16_t previewon = 1;
static bool shown;   // the graphics mode is set, and not yet given back

// A display that goes away ends only the preview: the conversion goes on as
// it would have without a display.
static bool previewlost()
{
    if (!displaylost())
        return false;
    if (previewon)
        fputs("Preview lost: the connection to the display was broken\n", stderr);
    previewon = 0;
    return true;
}

void startpreview()
{
    // Everything printed so far belongs to the start-up display.
    fflush(stdout);
    int16_t set = setmode(graphicsmode);
    if (previewlost())
        return;
    if (set == 0) {
        fputs("Unsupported video mode...\n", stderr);
        fputs("GIF file will be created but not displayed...\n", stderr);
        previewon = 0;
        return;
    }
    shown = true;
    clearscreen(wholescreen);
}

// The 4-bit nibbles become 6-bit display intensities times 4.
void previewentry(int16_t index, uint16_t color)
{
    uint32_t red = (color >> 8) & 0xF, green = (color >> 4) & 0xF, blue = color & 0xF;
    setpaletteentry(index, (blue * 4) << 16 | (green * 4) << 8 | red * 4);
}

// The display is looked at again at the end of each row.
void previewpixel(uint16_t index, int16_t x, int16_t y)
{
    setdrawcolor(static_cast<int16_t>(index));
    setpixel(x, y);
    if (x == linewidth - 1)
        previewlost();
}

void endpreview()
{
    if (previewlost())
        return;
    displaywaitchar();
    if (previewlost())
        return;
    clearscreen(wholescreen);
    setmode(startupmode);
    shown = false;
    previewlost();
}

void closepreview()
{
    if (shown && previewon && !displaylost())
        setmode(startupmode);
    shown = false;
}

// A descriptor 0, 1 or 2 that is closed when the program starts would go to
// the next file opened, the display connection among them: the wait would
// then read from the window system and never end.  Runs before anything is
// opened.
void guardstdio()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return;
}
