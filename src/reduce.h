// Colour census and palette reduction: count the 12-bit colours of pass I,
// keep the 256 most used, and map every dropped colour to its nearest kept one.
#pragma once

#include "kovrant.h"

#include <array>

// Pixels of each 12-bit colour counted in pass I.
using census = std::array<uint16_t, numcolorvalues>;

// Colours present and kept in the palette: 1, absent or dropped: 0.
using keptcolors = std::array<uint16_t, numcolorvalues>;

// What pass II and the GIF need: the palette and every colour's index in it.
struct colormap {
    uint8_t palette[maxpalette * 3] = {};   // kept colours as 4-bit red, green, blue, the rest 0
    uint16_t index[numcolorvalues] = {};    // a present colour's palette index; 0 for an absent one
    uint16_t numcolors = 0;                 // colours present in pass I, before any drop
};

void countline(const uint16_t line[linewidth], census &counts);

// The whole reduction: colours counted, the least used dropped, the kept
// ones in the palette, and the dropped ones mapped to their nearest.
void reducecolors(const census &counts, colormap &map);

// Its steps, for the tests and benchmarks that check or time one alone.
void keepmostused(const census &counts, colormap &map, keptcolors &kept);
void mapdropped(const census &counts, const keptcolors &kept, colormap &map);
