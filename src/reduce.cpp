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
    if (howmany == 0)
        return;
    static uint32_t keys[numcolorvalues];
    int n = 0;
    for (uint32_t c = 0; c < numcolorvalues; c++)
        if (colorused[c] == 1)
            keys[n++] = uint32_t(colorcount[c]) << 12 | c;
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
// winning a tie.  Rather than search the kept colours for each dropped one,
// each kept colour in increasing order lowers the best distance of all 4096
// colours at once: a strictly smaller distance replaces, so on a tie the
// lower value stays.  The 16 blues of a row are one short loop without
// branches, which the compiler turns into vector code.
void mapdropped()
{
    static uint16_t bestdistance[numcolorvalues];
    static uint16_t bestkept[numcolorvalues];
    std::fill(bestdistance, bestdistance + numcolorvalues, UINT16_MAX);
    for (int k = 0; k < numcolorvalues; k++) {
        if (!colorused[k])
            continue;
        int kr = k >> 8, kg = k >> 4 & 0xF, kb = k & 0xF;
        uint16_t blue[16];
        for (int b = 0; b < 16; b++)
            blue[b] = uint16_t(2 * (kb - b) * (kb - b));
        for (int r = 0; r < 16; r++)
            for (int g = 0; g < 16; g++) {
                uint16_t redgreen = uint16_t(3 * (kr - r) * (kr - r) + 4 * (kg - g) * (kg - g));
                uint16_t *distance = bestdistance + (r << 8 | g << 4);
                uint16_t *kept = bestkept + (r << 8 | g << 4);
                for (int b = 0; b < 16; b++) {
                    uint16_t d = uint16_t(redgreen + blue[b]);
                    bool nearer = d < distance[b];
                    distance[b] = nearer ? d : distance[b];
                    kept[b] = nearer ? uint16_t(k) : kept[b];
                }
            }
    }
    for (int c = 0; c < numcolorvalues; c++)
        if (colorcount[c] != 0 && colorused[c] == 0 && bestdistance[c] != UINT16_MAX)
            colorcount[c] = colorcount[bestkept[c]];
}
