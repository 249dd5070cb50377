// gifquantize: a true-colour picture to at most 256 colours.
//
// The steps, in the order the call runs them (quantize.h names the file of
// each):
//   1. a picture whose colours already fit is kept exactly;
//   2. the opaque colours become weighted points in CIELAB: the means of the
//      occupied cells of a 64 x 64 x 64 histogram or, when they fill few
//      cells, the colours themselves (when they fill nearly a cell a pixel,
//      the cells of a coarser histogram);
//   3. the points are cut into boxes, always the box of largest squared
//      error at the cut that lowers it most (a variance split in the manner
//      of Wu);
//   4. the box means are refined by k-means weighted by pixel counts, and
//      each becomes its nearest sRGB triple;
//   5. every pixel gets the palette colour nearest to it in CIELAB, or with
//      dithering the nearest to it plus the diffused error (serpentine
//      Floyd-Steinberg, the error damped and limited).
// Everything lives in blocks this call allocates and frees, and every step
// is integer arithmetic, so the same input gives the same output on every
// target.
#include <stdlib.h>
#include <string.h>

#include "gifout.h"
#include "quantize.h"

using namespace gifoutint;

namespace {

// The arguments' checks: gifok, or the result that refuses them.
int16_t checkquantize(const gifrgb *picture, int16_t maxcolors, int16_t dither, const uint8_t *colormap,
                      const int16_t *numcolors, const uint8_t *pixels)
{
    if (!picture || !colormap || !numcolors || !pixels)
        return gifnullargument;
    if (!picture->samples)
        return gifnullpixels;
    if (picture->width < 1 || picture->height < 1)
        return gifbadsize;
    if (picture->channels != 3 && picture->channels != 4)
        return gifbadchannels;
    if (maxcolors < 2 || maxcolors > 256)
        return gifbadmaxcolors;
    if (dither != 0 && dither != 1)
        return gifbaddither;
    return gifok;
}

// Steps 2 to 5 for a picture of more colours than wanted (one entry kept
// for the transparent pixels, if any).
int16_t reduce(const gifrgb *picture, const source &s, size_t opaquepixels, int wanted, bool dither,
               uint8_t *colormap, int *colors, uint8_t *pixels)
{
    size_t most = s.count < size_t(mostpoints) ? s.count : size_t(mostpoints);
    point *points = static_cast<point *>(malloc(most * sizeof(point)));
    point *spare = static_cast<point *>(malloc(most * sizeof(point)));
    uint8_t *owner = static_cast<uint8_t *>(malloc(most));
    finder *f = static_cast<finder *>(malloc(sizeof(finder)));
    long count = points && spare && owner && f ? gatherpoints(s, opaquepixels, wanted, points) : -1;
    bool done = false;
    labcolor palette[256];
    int made = 0;
    if (count > 0) {
        made = splitboxes(points, spare, count, wanted, palette, owner);
        refine(points, count, opaquepixels, palette, made, owner, f);
        for (int k = 0; k < made; k++) {
            labrgb(palette[k], colormap + k * 3);
            palette[k] = bytelab(colormap[k * 3], colormap[k * 3 + 1], colormap[k * 3 + 2]);
        }
        makefinder(f, palette, made, opaquepixels);
        done = dither ? mapdithered(s, picture->width, picture->height, f, colormap, made, pixels)
                      : mapnearest(s, f, made, pixels);
        *colors = made;
    }
    free(points);
    free(spare);
    free(owner);
    free(f);
    return done ? gifok : gifnomemory;
}

}  // namespace

int16_t gifquantize(const gifrgb *picture, int16_t maxcolors, int16_t dither, uint8_t *colormap,
                    int16_t *numcolors, uint8_t *pixels)
{
    int16_t refused = checkquantize(picture, maxcolors, dither, colormap, numcolors, pixels);
    if (refused != gifok)
        return refused;
    source s = {picture->samples, size_t(picture->width) * size_t(picture->height), picture->channels};
    memset(colormap, 0, size_t(maxcolors) * 3);
    if (keepexact(s, maxcolors, colormap, numcolors, pixels))
        return gifok;

    size_t opaquepixels = 0;
    for (size_t i = 0; i < s.count; i++)
        opaquepixels += opaque(s, i);
    bool transparent = opaquepixels < s.count;
    int colors = 0;
    int16_t result = reduce(picture, s, opaquepixels, maxcolors - transparent, dither == 1, colormap, &colors, pixels);
    if (result == gifok)
        *numcolors = int16_t(colors + transparent);
    return result;
}
