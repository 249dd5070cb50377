// One palette for many frames: a histogram fed a frame at a time, and the
// first 256 distinct colours met; at the end the colours themselves when
// they fit, else the cells' means cut into boxes and refined as the
// quantizer cuts and refines a picture's points.
#include <stdlib.h>
#include <string.h>

#include "palettemap.h"

using namespace gifoutint;

namespace {

constexpr uint32_t cells = 1u << 18;          // 64 x 64 x 64: the top 6 bits of each channel
constexpr uint32_t halveat = 1u << 30;        // a cell's count that halves them all
constexpr int exactmost = 256;                // distinct colours kept exactly
constexpr uint32_t exactslots = 1024;         // their hash, at most a quarter full

// A cell's pixels and the sums of their channels' low 2 bits, so that the
// cell's mean is exact.  Halving keeps every counted cell above 0 and each
// sum within 3 for a pixel.
struct cell {
    uint32_t count;
    uint32_t low[3];
};

}  // namespace

struct gifpalette {
    cell histogram[cells];
    uint32_t exact[exactslots];   // colour + 1, or 0 for a free slot
    int exactcount;               // distinct colours met, up to exactmost + 1
};

namespace {

void halve(gifpalette &p)
{
    for (uint32_t i = 0; i < cells; i++) {
        cell &c = p.histogram[i];
        c.count = (c.count + 1) >> 1;
        for (int k = 0; k < 3; k++)
            c.low[k] = (c.low[k] + 1) >> 1;
    }
}

void addexact(gifpalette &p, uint32_t color)
{
    uint32_t slot = (hashcolor(color) >> 22) & (exactslots - 1);
    while (p.exact[slot] != 0) {
        if (p.exact[slot] == color + 1)
            return;
        slot = (slot + 1) & (exactslots - 1);
    }
    p.exact[slot] = color + 1;
    p.exactcount++;
}

// The exact colours in increasing order (a few hundred at most).
int sortedexact(const gifpalette &p, uint32_t *colors)
{
    int n = 0;
    for (uint32_t s = 0; s < exactslots; s++)
        if (p.exact[s]) {
            uint32_t c = p.exact[s] - 1;
            int at = n++;
            while (at > 0 && colors[at - 1] > c) {
                colors[at] = colors[at - 1];
                at--;
            }
            colors[at] = c;
        }
    return n;
}

// The cells as points and their colours cut into at most wanted boxes.
// Returns the colours made, or -1 when memory runs out.
int reducecells(const gifpalette &p, int wanted, uint8_t *colormap)
{
    long count = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < cells; i++)
        if (p.histogram[i].count) {
            count++;
            total += p.histogram[i].count;
        }
    const size_t pixels = total > SIZE_MAX ? SIZE_MAX : size_t(total);   // only its ratio to count is used
    point *points = static_cast<point *>(malloc(size_t(count) * sizeof(point)));
    point *spare = static_cast<point *>(malloc(size_t(count) * sizeof(point)));
    uint8_t *owner = static_cast<uint8_t *>(malloc(size_t(count)));
    finder *f = static_cast<finder *>(malloc(sizeof(finder)));
    int made = -1;
    if (points && spare && owner && f) {
        long n = 0;
        for (uint32_t i = 0; i < cells; i++) {
            const cell &c = p.histogram[i];
            if (!c.count)
                continue;
            // The mean in 1/256 of a byte: the cell's corner and the mean of the low bits.
            int32_t mean[3];
            for (int k = 0; k < 3; k++) {
                uint32_t top = (i >> (12 - 6 * k)) & 63;
                uint64_t v = (uint64_t(top << 2) * c.count + c.low[k]) * 256;
                mean[k] = int32_t((v + c.count / 2) / c.count);
                if (mean[k] > 255 * 256)
                    mean[k] = 255 * 256;
            }
            points[n++] = point{finelab(mean[0], mean[1], mean[2]), c.count};
        }
        labcolor palette[256];
        made = splitboxes(points, spare, count, wanted, palette, owner);
        refine(points, count, pixels, palette, made, owner, f);
        for (int k = 0; k < made; k++)
            labrgb(palette[k], colormap + 3 * k);
    }
    free(points);
    free(spare);
    free(owner);
    free(f);
    return made;
}

}  // namespace

extern "C" int16_t gifpalettebegin(gifpalette **palette)
{
    if (!palette)
        return gifnullargument;
    *palette = static_cast<gifpalette *>(calloc(1, sizeof(gifpalette)));
    return *palette ? gifok : gifnomemory;
}

extern "C" int16_t gifpaletteadd(gifpalette *palette, const gifrgb *frame)
{
    if (!palette || !frame)
        return gifnullargument;
    if (!frame->samples)
        return gifnullpixels;
    if (frame->width < 1 || frame->height < 1)
        return gifbadsize;
    if (frame->channels != 3 && frame->channels != 4)
        return gifbadchannels;
    gifpalette &p = *palette;
    const size_t count = pixelcount(frame->width, frame->height);
    const size_t step = size_t(frame->channels);
    const uint8_t *s = frame->samples;
    uint32_t last = UINT32_MAX;   // the colour last added to the exact ones
    for (size_t i = 0; i < count; i++, s += step) {
        if (step == 4 && s[3] < opaquefrom)
            continue;
        uint32_t color = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        cell &c = p.histogram[(s[0] >> 2) << 12 | (s[1] >> 2) << 6 | s[2] >> 2];
        if (c.count == halveat)
            halve(p);
        c.count++;
        c.low[0] += s[0] & 3;
        c.low[1] += s[1] & 3;
        c.low[2] += s[2] & 3;
        if (color != last && p.exactcount <= exactmost) {
            addexact(p, color);
            last = color;
        }
    }
    return gifok;
}

extern "C" int16_t gifpaletteend(gifpalette *palette, int16_t maxcolors, uint8_t *colormap, int16_t *numcolors)
{
    if (!palette)
        return gifnullargument;
    int16_t result = gifok;
    if (!colormap || !numcolors)
        result = gifnullargument;
    else if (maxcolors < 2 || maxcolors > 256)
        result = gifbadmaxcolors;
    if (result != gifok) {
        free(palette);
        return result;
    }
    memset(colormap, 0, size_t(maxcolors) * 3);
    const gifpalette &p = *palette;
    int made;
    if (p.exactcount <= maxcolors) {
        uint32_t colors[exactmost];
        made = sortedexact(p, colors);
        for (int k = 0; k < made; k++) {
            colormap[3 * k] = uint8_t(colors[k] >> 16);
            colormap[3 * k + 1] = uint8_t(colors[k] >> 8);
            colormap[3 * k + 2] = uint8_t(colors[k]);
        }
    } else {
        made = reducecells(p, maxcolors, colormap);
    }
    free(palette);
    if (made < 0)
        return gifnomemory;
    *numcolors = int16_t(made > 0 ? made : 1);   // no colour met: one black entry
    return gifok;
}
