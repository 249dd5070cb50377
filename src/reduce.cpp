// Colour census and palette reduction: count the 12-bit colours of pass I,
// keep the 256 most used, and map every dropped colour to its nearest kept one.
#include "reduce.h"

#include <algorithm>
#include <cstring>

// Two pixels a step.
void countline(const uint16_t line[linewidth], census &counts)
{
    for (int x = 0; x < linewidth; x += 2) {
        counts[line[x]]++;
        counts[line[x + 1]]++;
    }
}

static uint16_t countdistinct(const census &counts, keptcolors &kept)
{
    uint16_t distinct = 0;
    for (int c = 0; c < numcolorvalues; c++) {
        kept[c] = counts[c] != 0;
        distinct += kept[c];
    }
    return distinct;
}

// Drops the howmany least-used colours, among equal counts the lowest colour
// values first: the same colours that howmany scans for the strictly smallest
// count would drop, since the counts do not change meanwhile.  The key
// (count, colour) is unique, so one partition finds exactly that set.
static void dropleastused(const census &counts, keptcolors &kept, uint16_t howmany)
{
    if (howmany == 0)
        return;
    uint32_t keys[numcolorvalues];
    int n = 0;
    for (uint32_t c = 0; c < numcolorvalues; c++)
        if (kept[c] == 1)
            keys[n++] = uint32_t(counts[c]) << 12 | c;
    if (howmany > n)
        howmany = static_cast<uint16_t>(n);
    std::nth_element(keys, keys + howmany - 1, keys + n);
    for (int i = 0; i < howmany; i++)
        kept[keys[i] & 0xFFF] = 0;
}

// The kept colours in increasing colour value, each the index of its entry.
static void buildpalette(const keptcolors &kept, colormap &map)
{
    uint16_t index = 0;
    for (uint16_t c = 0; c < numcolorvalues; c++) {
        if (kept[c] != 1)
            continue;
        map.palette[3 * index] = c >> 8 & 0xF;
        map.palette[3 * index + 1] = c >> 4 & 0xF;
        map.palette[3 * index + 2] = c & 0xF;
        map.index[c] = index;
        index++;
    }
}

void keepmostused(const census &counts, colormap &map, keptcolors &kept)
{
    map = colormap{};
    map.numcolors = countdistinct(counts, kept);
    if (map.numcolors > maxpalette)
        dropleastused(counts, kept, map.numcolors - maxpalette);
    buildpalette(kept, map);
}

void reducecolors(const census &counts, colormap &map)
{
    keptcolors kept;
    keepmostused(counts, map, kept);
    if (map.numcolors > maxpalette)
        mapdropped(counts, kept, map);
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

// The candidates of the three passes: distance and nearest kept colour of
// every cell of the grid.
struct nearestgrid {
    int16_t bluedistance[numcolorvalues], greendistance[numcolorvalues], reddistance[numcolorvalues];
    uint16_t bluenearest[numcolorvalues], greennearest[numcolorvalues], rednearest[numcolorvalues];
};

static void nearestbyblue(const keptcolors &kept, nearestgrid &grid)
{
    for (int line = 0; line < numcolorvalues; line += 16) {
        int16_t *__restrict distance = grid.bluedistance + line;
        uint16_t *__restrict nearest = grid.bluenearest + line;
        for (int b = 0; b < 16; b++) {
            distance[b] = nokept;
            nearest[b] = 0;
        }
        for (int s = 0; s < 16; s++) {
            if (!kept[line + s])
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
static inline void lowercells(int16_t *__restrict distance, uint16_t *__restrict nearest,
                              const int16_t *__restrict fromdistance, const uint16_t *__restrict fromnearest,
                              int16_t term)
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

static void nearestbygreen(nearestgrid &grid)
{
    for (int red = 0; red < numcolorvalues; red += 256)
        for (int g = 0; g < 16; g++) {
            int16_t *distance = grid.greendistance + red + 16 * g;
            uint16_t *nearest = grid.greennearest + red + 16 * g;
            for (int b = 0; b < 16; b++) {
                distance[b] = unset;
                nearest[b] = 0;
            }
            for (int s = 0; s < 16; s++)
                lowercells<16>(distance, nearest, grid.bluedistance + red + 16 * s, grid.bluenearest + red + 16 * s,
                               int16_t(4 * (g - s) * (g - s)));
        }
}

static void nearestbyred(nearestgrid &grid)
{
    for (int r = 0; r < 16; r++) {
        int16_t *distance = grid.reddistance + 256 * r;
        uint16_t *nearest = grid.rednearest + 256 * r;
        for (int i = 0; i < 256; i++) {
            distance[i] = unset;
            nearest[i] = 0;
        }
        for (int s = 0; s < 16; s++)
            lowercells<256>(distance, nearest, grid.greendistance + 256 * s, grid.greennearest + 256 * s,
                            int16_t(3 * (r - s) * (r - s)));
    }
}

void mapdropped(const census &counts, const keptcolors &kept, colormap &map)
{
    nearestgrid grid;
    nearestbyblue(kept, grid);
    nearestbygreen(grid);
    nearestbyred(grid);
    for (int c = 0; c < numcolorvalues; c++)
        if (counts[c] != 0 && kept[c] == 0 && grid.reddistance[c] < nokept)
            map.index[c] = map.index[grid.rednearest[c]];
}
