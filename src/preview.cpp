// The preview: the picture drawn pixel by pixel in pass II, in the palette of
// the GIF file, held on the screen until one character is read.
#include "kovrant.h"

#include "display/display.h"

#include <cstdio>
#include <fcntl.h>

uint16_t previewon = 1;

void startpreview()
{
    // Everything printed so far belongs to the start-up display.
    fflush(stdout);
    if (setmode(graphicsmode) == 0) {
        fputs("Unsupported video mode...\n", stderr);
        fputs("GIF file will be created but not displayed...\n", stderr);
        previewon = 0;
        return;
    }
    clearscreen(wholescreen);
}

// The 4-bit nibbles become 6-bit display intensities times 4.
void previewentry(int16_t index, uint16_t color)
{
    uint32_t red = (color >> 8) & 0xF, green = (color >> 4) & 0xF, blue = color & 0xF;
    setpaletteentry(index, (blue * 4) << 16 | (green * 4) << 8 | red * 4);
}

void previewpixel(uint16_t index, int16_t x, int16_t y)
{
    setdrawcolor(static_cast<int16_t>(index));
    setpixel(x, y);
}

void endpreview()
{
    displaywaitchar();
    clearscreen(wholescreen);
    setmode(startupmode);
}

void closepreview()
{
    if (previewon)
        setmode(startupmode);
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
