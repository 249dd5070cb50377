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
// winning a tie, found for all 4096 colours at once on the 16 x 16 x 16 grid.
// The distance is a sum of one term per component, so the search splits into
// three passes along the grid's lines: the nearest kept colour of each
// red-green line by blue alone, then the nearest of those along green, then
// along red.  Every pass takes the lowest position among equal distances, so
// the result is the lowest (red, green, blue) among the nearest, which is the
// lowest colour value.  Each pass is branch-free loops over 16 or 256 cells in
// a row, which the compiler turns into vector code; the loops of 16 are kept
// loops, since unrolled whole (as -O3 does) they would stay scalar.
constexpr int16_t nokept = 0x4000;   // no kept colour on the line: beyond any real distance (at most 2025)
constexpr int16_t unset = 0x7FFF;    // no candidate yet: beyond nokept plus any term

static int16_t bluedistance[numcolorvalues], greendistance[numcolorvalues], reddistance[numcolorvalues];
static uint16_t bluenearest[numcolorvalues], greennearest[numcolorvalues], rednearest[numcolorvalues];

static void nearestbyblue()
{
    for (int line = 0; line < numcolorvalues; line += 16) {
        int16_t *distance = bluedistance + line;
        uint16_t *nearest = bluenearest + line;
        for (int b = 0; b < 16; b++) {
            distance[b] = nokept;
            nearest[b] = 0;
        }
        for (int s = 0; s < 16; s++) {
            if (!colorused[line + s])
                continue;
#pragma GCC unroll 1
            for (int b = 0; b < 16; b++) {
                int16_t d = int16_t(2 * (b - s) * (b - s)), old = distance[b];
                uint16_t oldnearest = nearest[b];
                bool nearer = d < old;
                distance[b] = nearer ? d : old;
                nearest[b] = nearer ? uint16_t(line + s) : oldnearest;
            }
        }
    }
}

// The green and red passes: each of n cells takes the candidate of its
// source cell at the source's distance plus term where that is strictly
// nearer, so that among equal distances the earlier source stays.
template <int n>
static inline void lowercells(int16_t *distance, uint16_t *nearest, const int16_t *fromdistance,
                              const uint16_t *fromnearest, int16_t term)
{
#pragma GCC unroll 1
    for (int i = 0; i < n; i++) {
        int16_t d = int16_t(fromdistance[i] + term), old = distance[i];
        uint16_t from = fromnearest[i], oldnearest = nearest[i];
        bool nearer = d < old;
        distance[i] = nearer ? d : old;
        nearest[i] = nearer ? from : oldnearest;
    }
}

static void nearestbygreen()
{
    for (int red = 0; red < numcolorvalues; red += 256)
        for (int g = 0; g < 16; g++) {
            int16_t *distance = greendistance + red + 16 * g;
            uint16_t *nearest = greennearest + red + 16 * g;
            for (int b = 0; b < 16; b++) {
                distance[b] = unset;
                nearest[b] = 0;
            }
            for (int s = 0; s < 16; s++)
                lowercells<16>(distance, nearest, bluedistance + red + 16 * s, bluenearest + red + 16 * s,
                               int16_t(4 * (g - s) * (g - s)));
        }
}

static void nearestbyred()
{
    for (int r = 0; r < 16; r++) {
        int16_t *distance = reddistance + 256 * r;
        uint16_t *nearest = rednearest + 256 * r;
        for (int i = 0; i < 256; i++) {
            distance[i] = unset;
            nearest[i] = 0;
        }
        for (int s = 0; s < 16; s++)
            lowercells<256>(distance, nearest, greendistance + 256 * s, greennearest + 256 * s,
                            int16_t(3 * (r - s) * (r - s)));
    }
}

void mapdropped()
{
    nearestbyblue();
    nearestbygreen();
    nearestbyred();
    for (int c = 0; c < numcolorvalues; c++)
        if (colorcount[c] != 0 && colorused[c] == 0 && reddistance[c] < nokept)
            colorcount[c] = colorcount[rednearest[c]];
}
