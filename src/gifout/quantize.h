// The quantizer's parts, one file each: the colour space (colorspace.cpp),
// the picture's colours gathered into weighted points (histogram.cpp), the
// points cut into boxes (boxsplit.cpp), the boxes' means refined
// (refine.cpp), the nearest colour of a palette (nearest.cpp), and the
// pixels mapped onto a palette, with or without dithering (remap.cpp).
// quantize.cpp runs them in turn for gifquantize.
//
// Everything that decides a table entry or an index is integer arithmetic,
// so the output is the same with every compiler and on every target: no
// result is left to contraction into multiply-adds or to excess precision.
// Nothing here needs the C++ runtime: no standard algorithm or container,
// no exceptions, no new or delete; memory comes from malloc.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace gifoutint {

// ---- colorspace.cpp ----

// CIELAB (D65) in units of 1/64: l 0..6400, a and b within about -7000..7000.
struct labcolor {
    int32_t l, a, b;
};

// The squared distance, below 2^29 for any two colours of the sRGB gamut.
inline uint32_t labdistance(const labcolor &p, const labcolor &q)
{
    int32_t dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return uint32_t(dl * dl) + uint32_t(da * da) + uint32_t(db * db);
}

// An sRGB colour of bytes; of values in 1/256 of a byte (0 .. 255 * 256),
// as means and diffused errors give them.
labcolor bytelab(int r, int g, int b);
labcolor finelab(int32_t r, int32_t g, int32_t b);

// The sRGB triple nearest to a CIELAB colour.
void labrgb(const labcolor &c, uint8_t rgb[3]);

// ---- histogram.cpp ----

constexpr int opaquealpha = 128;  // alpha from here up is opaque

// The picture's pixels, read alike for 3 and 4 channels.
struct source {
    const uint8_t *samples;
    size_t count;
    int channels;
};

inline bool opaque(const source &s, size_t i)
{
    return s.channels == 3 || s.samples[i * 4 + 3] >= opaquealpha;
}

inline uint32_t colorat(const source &s, size_t i)
{
    const uint8_t *p = s.samples + i * size_t(s.channels);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

inline uint32_t hashcolor(uint32_t color)
{
    return color * 2654435761u;
}

// When the opaque colours and the transparent one fit in maxcolors, the
// palette is those colours in increasing order, then the transparent entry;
// returns false as soon as they do not fit.  Uses no heap.
bool keepexact(const source &s, int maxcolors, uint8_t *colormap, int16_t *numcolors, uint8_t *pixels);

// A colour with the number of pixels it stands for.
struct point {
    labcolor c;
    uint32_t weight;
};

// The most points gatherpoints makes: one per histogram cell.
constexpr long mostpoints = 1L << 18;

// The picture's opaque colours (opaquepixels pixels) as points: the means
// of the occupied cells of a 64 x 64 x 64 histogram or, when they fill few
// cells, the colours themselves; when they fill nearly as many cells as
// there are pixels, the cells of a coarser histogram, as long as some four
// points per colour wanted are left.  Returns their number (at most the
// opaque pixels and mostpoints), or -1 when memory runs out.
long gatherpoints(const source &s, size_t opaquepixels, int wanted, point *points);

// ---- boxsplit.cpp ----

// Cuts the points into at most wanted boxes, always the box of largest
// squared error at the cut that lowers it most, and writes their means to
// palette and each point's box to owner; returns the number of boxes.  The
// points are reordered; spare has room for count points.
int splitboxes(point *points, point *spare, long count, int wanted, labcolor *palette, uint8_t *owner);

// ---- nearest.cpp ----

// A palette prepared for nearest-colour searches.  For each colour, a
// radius inside which it is surely the nearest; then, where many searches
// will come, for each colour the others in order of their distance from it
// (made when a search first starts there), and otherwise a k-d tree.
struct finder {
    int count;
    bool lists;                 // searches walk the lists; else the tree
    int sorted;                 // the first entries of each list in order; the rest after them unordered
    labcolor colors[256];       // in palette order
    uint32_t alone[256];        // (distance to the nearest other colour)^2 / 4, rounded down
    bool known[256];            // alone[i] is known (and with lists, i's list is made)
    labcolor treecolors[256];   // in the tree's order
    uint8_t treeindex[256];     // their palette indices
    int8_t axis[512];           // of a node; -1 for a leaf
    int32_t cut[512];
    uint8_t order[256][256];    // order[i][0] is i itself
    uint32_t apart[256][256];   // apart[i][k]: squared distance from i to order[i][k]
};

// queries: about how many searches will follow, which decides the way.
void makefinder(finder *f, const labcolor *palette, int count, size_t queries);

// The palette index nearest to c; of equally near ones the lowest index.
// hint holds an index to start from (a neighbour's answer is most often
// right, or near it), and is left at the answer.
int nearest(finder *f, const labcolor &c, int &hint);

// The square root of v, rounded up.
uint32_t ceilroot(uint32_t v);

// ---- refine.cpp ----

// Lloyd's rounds over the points, weighted by their pixels: every point to
// its nearest mean, every mean to the centre of its points.  owner has room
// holds each point's box.  The rounds search at most about twice as often as the
// picture has pixels (pixels), so a picture of as many colours as pixels
// gets few of them.
void refine(const point *points, long count, size_t pixels, labcolor *palette, int colors, uint8_t *owner, finder *f);

// ---- remap.cpp ----

// Each pixel its nearest colour of f's palette; a transparent one
// transparentindex.  Returns false when memory runs out.
bool mapnearest(const source &s, finder *f, int transparentindex, uint8_t *pixels);

// The same with error diffusion; colormap holds the palette's bytes.
bool mapdithered(const source &s, int width, int height, finder *f, const uint8_t *colormap,
                 int transparentindex, uint8_t *pixels);

}  // namespace gifoutint
