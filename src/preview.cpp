// The preview: the picture drawn pixel by pixel in pass II, in the palette of
// the GIF file, held on the screen until one character is read.
#include "preview.h"

#include "display/display.h"

#include <cstdio>

// A display that goes away ends only the preview: the conversion goes on as
// it would have without a display.
static bool previewlost(preview &view)
{
    if (!displaylost())
        return false;
    if (view.on)
        fputs("Preview lost: the connection to the display was broken\n", stderr);
    view.on = false;
    return true;
}

void startpreview(preview &view)
{
    // Everything printed so far belongs to the start-up display.
    fflush(stdout);
    int16_t set = setmode(graphicsmode);
    if (previewlost(view))
        return;
    if (set == 0) {
        fputs("Unsupported video mode...\n", stderr);
        fputs("GIF file will be created but not displayed...\n", stderr);
        view.on = false;
        return;
    }
    view.shown = true;
    clearscreen(wholescreen);
}

// The palette's entries in order, as many as there are kept colours; the
// 4-bit nibbles become 6-bit display intensities times 4.
void previewpalette(preview &view, const colormap &map)
{
    if (!view.on)
        return;
    int16_t entries = static_cast<int16_t>(map.numcolors < maxpalette ? map.numcolors : maxpalette);
    for (int16_t i = 0; i < entries; i++) {
        uint32_t red = map.palette[3 * i], green = map.palette[3 * i + 1], blue = map.palette[3 * i + 2];
        setpaletteentry(i, (blue * 4) << 16 | (green * 4) << 8 | red * 4);
    }
}

// The display is looked at again at the end of each row.
void previewpixel(preview &view, uint16_t index, int16_t x, int16_t y)
{
    setdrawcolor(static_cast<int16_t>(index));
    setpixel(x, y);
    if (x == linewidth - 1)
        previewlost(view);
}

void endpreview(preview &view)
{
    if (previewlost(view))
        return;
    displaywaitchar();
    if (previewlost(view))
        return;
    clearscreen(wholescreen);
    setmode(startupmode);
    view.shown = false;
    previewlost(view);
}

void closepreview(preview &view)
{
    if (view.shown && view.on && !displaylost())
        setmode(startupmode);
    view.shown = false;
}
