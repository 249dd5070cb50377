// Every pixel onto a palette: its nearest colour, or with dithering the
// colour nearest to it plus the error diffused from its neighbours.
#include <stdlib.h>
#include <string.h>

#include "quantize.h"

namespace gifoutint {

namespace {

// The search's answer for a colour is kept in a cache of one slot per hash
// value, as many slots as the picture has pixels (at most 2^18): a miss
// only costs a search.
constexpr uint32_t mostcacheslots = 1u << 18;

// A search starts from the last answer in the colour's cell of a 16 x 16 x
// 16 grid, which is nearer to the colour than a neighbouring pixel's
// answer where neighbours differ much; the previous answer where the cell
// has none yet.
struct starts {
    int16_t cell[4096];  // -1 for none
    int last;
};

void clearstarts(starts &h)
{
    memset(h.cell, 0xff, sizeof h.cell);
    h.last = 0;
}

int findnearest(finder *f, starts &h, const labcolor &c, int r, int g, int b)
{
    int cell = (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    int hint = h.cell[cell] >= 0 ? h.cell[cell] : h.last;
    int index = nearest(f, c, hint);
    h.cell[cell] = int16_t(index);
    h.last = index;
    return index;
}

// Dithering works in 1/256 of a byte.  The error passed on is limited per
// channel and damped, so that an edge does not smear its error into a flat
// area next to it.
constexpr int32_t errorlimit = 48 * 256;  // largest diffused error per channel

int32_t clamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : v > high ? high : v;
}

}  // namespace

bool mapnearest(const source &s, finder *f, int transparentindex, uint8_t *pixels)
{
    uint32_t slots = 64;
    while (slots < s.count && slots < mostcacheslots)
        slots *= 2;
    uint32_t *cachekey = static_cast<uint32_t *>(calloc(slots, sizeof(uint32_t)));  // colour + 1
    uint8_t *cacheindex = static_cast<uint8_t *>(malloc(slots));
    if (!cachekey || !cacheindex) {
        free(cachekey);
        free(cacheindex);
        return false;
    }
    starts h;
    clearstarts(h);
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            pixels[i] = uint8_t(transparentindex);
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = (hashcolor(color) >> 14) & (slots - 1);
        if (cachekey[slot] != color + 1) {
            cachekey[slot] = color + 1;
            int r = int(color >> 16), g = int((color >> 8) & 255), b = int(color & 255);
            cacheindex[slot] = uint8_t(findnearest(f, h, bytelab(r, g, b), r, g, b));
        }
        pixels[i] = cacheindex[slot];
    }
    free(cachekey);
    free(cacheindex);
    return true;
}

// Rows alternate their direction (serpentine Floyd-Steinberg), and each
// pixel passes on 7/8 of what its colour missed, limited per channel.
// errors holds two rows of (width + 2) triples, a guard pixel at each end.
bool mapdithered(const source &s, int width, int height, finder *f, const uint8_t *colormap,
                 int transparentindex, uint8_t *pixels)
{
    size_t rowlength = size_t(width + 2) * 3;
    int32_t *errors = static_cast<int32_t *>(calloc(2 * rowlength, sizeof(int32_t)));
    if (!errors)
        return false;
    int32_t *current = errors, *below = errors + rowlength;
    starts h;
    clearstarts(h);
    for (int y = 0; y < height; y++) {
        bool rightward = y % 2 == 0;
        int step = rightward ? 1 : -1;
        for (int n = 0; n < width; n++) {
            int x = rightward ? n : width - 1 - n;
            size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!opaque(s, i)) {
                pixels[i] = uint8_t(transparentindex);
                continue;
            }
            const uint8_t *p = s.samples + i * size_t(s.channels);
            int32_t *e = current + size_t(x + 1) * 3;
            int32_t want[3];
            for (int k = 0; k < 3; k++)
                want[k] = clamp(int32_t(p[k]) * 256 + e[k], 0, 255 * 256);
            int index = findnearest(f, h, finelab(want[0], want[1], want[2]), want[0] >> 8, want[1] >> 8, want[2] >> 8);
            pixels[i] = uint8_t(index);
            for (int k = 0; k < 3; k++) {
                int32_t miss = clamp(want[k] - int32_t(colormap[index * 3 + k]) * 256, -errorlimit, errorlimit) * 7 / 8;
                e[step * 3 + k] += miss * 7 / 16;
                below[size_t(x + 1 - step) * 3 + k] += miss * 3 / 16;
                below[size_t(x + 1) * 3 + k] += miss * 5 / 16;
                below[size_t(x + 1 + step) * 3 + k] += miss / 16;
            }
        }
        int32_t *done = current;
        current = below;
        below = done;
        memset(below, 0, rowlength * sizeof(int32_t));
    }
    free(errors);
    return true;
}

}  // namespace gifoutint
