// Colour census and palette reduction: count the 12-bit colours of pass I,
// keep the 256 most used, and map every dropped colour to its nearest kept one.
#include "kovrant.h"

#include <algorithm>
#include <cstring>

uint16_t colorcount[numcolorvalues];
uint16_t colorused[numcolorvalues];
uint16_t numcolors;
uint8_t palette[maxpalette * 3];

void startcensus()
{
    memset(colorcount, 0, sizeof colorcount);
}

uint16_t countdistinct()
{
    numcolors = 0;
    for (int c = 0; c < numcolorvalues; c++) {
        colorused[c] = colorcount[c] != 0;
        numcolors += colorused[c];
    }
    return numcolors;
}

// Drops the howmany least-used colours, among equal counts the lowest colour
// values first: the same colours that howmany scans for the strictly smallest
// count would drop, since the counts do not change meanwhile.  The key
// (count, colour) is unique, so one partition finds exactly that set.
void dropleastused(uint16_t howmany)
{
    static uint32_t keys[numcolorvalues];
    int n = 0;
    for (uint32_t c = 0; c < numcolorvalues; c++)
        if (colorused[c] == 1)
            keys[n++] = uint32_t(colorcount[c]) << 12 | c;
    if (howmany == 0)
        return;
    if (howmany > n)
        howmany = static_cast<uint16_t>(n);
    std::nth_element(keys, keys + howmany - 1, keys + n);
    for (int i = 0; i < howmany; i++)
        colorused[keys[i] & 0xFFF] = 0;
}

void buildpalette()
{
    uint16_t index = 0;
    for (uint16_t c = 0; c < numcolorvalues; c++) {
        if (colorused[c] != 1)
            continue;
        palette[3 * index] = c >> 8 & 0xF;
        palette[3 * index + 1] = c >> 4 & 0xF;
        palette[3 * index + 2] = c & 0xF;
        colorcount[c] = index;
        if (previewon)
            previewentry(static_cast<int16_t>(index), c);
        index++;
    }
}

// Nearest kept colour by 3 dR^2 + 4 dG^2 + 2 dB^2, the lowest colour value
// winning a tie.  The kept colours are grouped by red and the groups visited
// outward from the colour's own red, stopping once 3 dR^2 alone exceeds the
// best distance: no colour further out can then tie or win.
void mapdropped()
{
    static uint16_t keptbyred[16][256];  // a red has 16 x 16 colours
    uint16_t keptinred[16] = {};
    for (uint16_t k = 0; k < numcolorvalues; k++)
        if (colorused[k])
            keptbyred[k >> 8][keptinred[k >> 8]++] = k;

    for (int c = 0; c < numcolorvalues; c++) {
        if (colorcount[c] == 0 || colorused[c] != 0)
            continue;
        int r = c >> 8, g = c >> 4 & 0xF, b = c & 0xF;
        unsigned best = countedpixels;
        int nearest = -1;
        for (int dr = 0; dr < 16 && 3u * dr * dr <= best; dr++) {
            for (int side = 0; side < (dr ? 2 : 1); side++) {
                int red = side ? r + dr : r - dr;
                if (red < 0 || red > 15)
                    continue;
                const uint16_t *group = keptbyred[red];
                for (int i = 0; i < keptinred[red]; i++) {
                    int k = group[i], dg = (k >> 4 & 0xF) - g, db = (k & 0xF) - b;
                    unsigned d = 3u * dr * dr + 4u * dg * dg + 2u * db * db;
                    if (d < best || (d == best && k < nearest)) {
                        best = d;
                        nearest = k;
                    }
                }
            }
        }
        if (nearest >= 0)
            colorcount[c] = colorcount[nearest];
    }
}
