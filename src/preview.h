// The on-screen preview: the picture drawn pixel by pixel in pass II, in the
// palette of the GIF file, held on the screen until one character is read.
#pragma once

#include "reduce.h"

#include <cstdint>

struct preview {
    bool on = true;       // a display is there and still answers
    bool shown = false;   // the graphics mode is set, and not yet given back
};

void startpreview(preview &view);
void previewpalette(preview &view, const colormap &map);   // every entry of the palette
void previewpixel(preview &view, uint16_t index, int16_t x, int16_t y);
void endpreview(preview &view);     // the closing wait, then the start-up display
void closepreview(preview &view);   // the start-up display again, on an error exit
