// A picture onto a given palette (gifremap): each pixel its nearest colour
// in CIELAB, or with dithering the nearest to it plus the error diffused
// from its neighbours; and, with a reference, the index of every pixel
// whose colour has not changed visibly since its index was chosen kept,
// so that what did not change is not sent again.
#include <stdlib.h>
#include <string.h>

#include "palettemap.h"

namespace gifoutint {

namespace {

// Nearest answers for colours of bytes, one slot per hash value (160 KiB).
constexpr uint32_t cacheslots = 1u << 15;

// Dithering as the quantizer dithers: in 1/256 of a byte, each pixel
// passing on 7/8 of what its colour missed, limited per channel, rows in
// alternating directions.
constexpr int32_t errorlimit = 48 * 256;

int32_t clamp(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : v > high ? high : v;
}

bool isopaque(const uint8_t *s, int channels)
{
    return channels == 3 || s[3] >= opaquefrom;
}

// CIELAB of colours of bytes, one slot per hash value (256 KiB): a still
// or slowly changing picture asks for the same few colours again and again.
constexpr uint32_t labslots = 1u << 14;

struct labslot {
    uint32_t key;                // colour + 1, or 0
    labcolor c;
};

labcolor cachedlab(labslot *cache, const uint8_t *s)
{
    uint32_t color = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    labslot &slot = cache[(hashcolor(color) >> 18) & (labslots - 1)];
    if (slot.key != color + 1) {
        slot.key = color + 1;
        slot.c = bytelab(s[0], s[1], s[2]);
    }
    return slot.c;
}

// The sample within the limit (squared, in CIELAB's 1/64 units) of its
// reference: both transparent, or both opaque and near.
bool unchanged(const uint8_t *s, int channels, const uint8_t *r, int refchannels, int32_t threshold,
               uint32_t limit, labslot *cache)
{
    bool so = isopaque(s, channels), ro = isopaque(r, refchannels);
    if (!so || !ro)
        return so == ro;
    if (s[0] == r[0] && s[1] == r[1] && s[2] == r[2])
        return true;
    return threshold > 0 && labdistance(cachedlab(cache, s), cachedlab(cache, r)) <= limit;
}

void setreference(uint8_t *r, int refchannels, const uint8_t *s, int channels)
{
    r[0] = s[0];
    r[1] = s[1];
    r[2] = s[2];
    if (refchannels == 4)
        r[3] = channels == 4 ? s[3] : 255;
}

}  // namespace

void makepalettefinder(finder *f, const uint8_t *colormap, int numcolors, size_t queries)
{
    labcolor palette[256];
    for (int k = 0; k < numcolors; k++)
        palette[k] = bytelab(colormap[3 * k], colormap[3 * k + 1], colormap[3 * k + 2]);
    makefinder(f, palette, numcolors, queries);
}

bool mappicture(const mapjob &j, bool *transparent)
{
    const size_t rowlength = size_t(j.width + 2) * 3;
    int32_t *errors = nullptr;
    uint32_t *cachekey = nullptr;
    uint8_t *cacheindex = nullptr;
    if (j.dither)
        errors = static_cast<int32_t *>(calloc(2 * rowlength, sizeof(int32_t)));
    cachekey = static_cast<uint32_t *>(calloc(cacheslots, sizeof(uint32_t)));   // colour + 1
    cacheindex = static_cast<uint8_t *>(malloc(cacheslots));
    labslot *labs = j.keep && j.threshold > 0 ? static_cast<labslot *>(calloc(labslots, sizeof(labslot))) : nullptr;
    if (!cachekey || !cacheindex || (j.dither && !errors) || (j.keep && j.threshold > 0 && !labs)) {
        free(errors);
        free(cachekey);
        free(cacheindex);
        free(labs);
        return false;
    }
    // The palette index nearest to a colour of bytes.  A search starts
    // from the last answer in the colour's cell of a 16 x 16 x 16 grid,
    // which is most often near it, or else from the last answer of all.
    int16_t starts[4096];
    memset(starts, 0xff, sizeof starts);
    int last = 0;
    auto nearestof = [&](int r, int g, int b) {
        uint32_t color = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        uint32_t slot = (hashcolor(color) >> 17) & (cacheslots - 1);
        if (cachekey[slot] != color + 1) {
            int16_t &start = starts[(r >> 4) << 8 | (g >> 4) << 4 | b >> 4];
            int hint = start >= 0 ? start : last;
            last = nearest(j.f, bytelab(r, g, b), hint);
            start = int16_t(last);
            cachekey[slot] = color + 1;
            cacheindex[slot] = uint8_t(last);
        }
        return int(cacheindex[slot]);
    };
    const int32_t t64 = (j.threshold * 64 + 50) / 100;
    const uint32_t limit = uint32_t(t64) * uint32_t(t64);
    const bool keep = j.keep && j.reference;
    int32_t *current = errors, *below = errors ? errors + rowlength : nullptr;
    bool anytransparent = false;
    for (int y = 0; y < j.height; y++) {
        const bool rightward = !j.dither || y % 2 == 0;
        const int step = rightward ? 1 : -1;
        for (int n = 0; n < j.width; n++) {
            const int x = rightward ? n : j.width - 1 - n;
            const size_t i = size_t(y) * size_t(j.width) + size_t(x);
            const uint8_t *s = j.samples + i * size_t(j.channels);
            uint8_t *r = j.reference ? j.reference + i * size_t(j.refchannels) : nullptr;
            const bool opaque = isopaque(s, j.channels);
            const bool kept = keep && unchanged(s, j.channels, r, j.refchannels, j.threshold, limit, labs);
            if (!opaque) {
                if (!kept)
                    j.pixels[i] = uint8_t(j.numcolors);
                anytransparent = true;
                if (r && !kept)
                    setreference(r, j.refchannels, s, j.channels);
                continue;
            }
            if (r && !kept)
                setreference(r, j.refchannels, s, j.channels);
            if (!j.dither) {
                if (!kept)
                    j.pixels[i] = uint8_t(nearestof(s[0], s[1], s[2]));
                continue;
            }
            int32_t *e = current + size_t(x + 1) * 3;
            int32_t want[3];
            int index;
            if (kept) {
                // A kept pixel passes on its own error alone.
                index = j.pixels[i];
                for (int k = 0; k < 3; k++)
                    want[k] = int32_t(s[k]) * 256;
            } else {
                // The colour wanted is rounded to bytes for the search (and
                // its cache); its error is passed on in full.
                for (int k = 0; k < 3; k++)
                    want[k] = clamp(int32_t(s[k]) * 256 + e[k], 0, 255 * 256);
                index = nearestof((want[0] + 128) >> 8, (want[1] + 128) >> 8, (want[2] + 128) >> 8);
                j.pixels[i] = uint8_t(index);
            }
            for (int k = 0; k < 3; k++) {
                int32_t miss =
                    clamp(want[k] - int32_t(j.colormap[index * 3 + k]) * 256, -errorlimit, errorlimit) * 7 / 8;
                e[step * 3 + k] += miss * 7 / 16;
                below[size_t(x + 1 - step) * 3 + k] += miss * 3 / 16;
                below[size_t(x + 1) * 3 + k] += miss * 5 / 16;
                below[size_t(x + 1 + step) * 3 + k] += miss / 16;
            }
        }
        if (j.dither) {
            int32_t *done = current;
            current = below;
            below = done;
            memset(below, 0, rowlength * sizeof(int32_t));
        }
    }
    free(errors);
    free(cachekey);
    free(cacheindex);
    free(labs);
    *transparent = anytransparent;
    return true;
}

}  // namespace gifoutint

using namespace gifoutint;

namespace {

int16_t checkremap(const gifrgb *picture, const gifmapping *m, const uint8_t *pixels)
{
    if (!picture || !m || !pixels)
        return gifnullargument;
    if (!picture->samples)
        return gifnullpixels;
    if (picture->width < 1 || picture->height < 1)
        return gifbadsize;
    if (picture->channels != 3 && picture->channels != 4)
        return gifbadchannels;
    if (!m->colormap)
        return gifnocolormap;
    if (m->numcolors < 1 || m->numcolors > 256)
        return gifbadnumcolors;
    if (m->dither != 0 && m->dither != 1)
        return gifbaddither;
    if ((m->keep != 0 && m->keep != 1) || (m->keep && !m->reference))
        return gifbadkeep;
    if (m->threshold < 0 || m->threshold > 10000)
        return gifbadthreshold;
    if (picture->channels == 4 && m->numcolors == 256) {
        const size_t count = pixelcount(picture->width, picture->height);
        for (size_t i = 0; i < count; i++)
            if (picture->samples[4 * i + 3] < opaquefrom)
                return gifnotransparentroom;
    }
    return gifok;
}

}  // namespace

extern "C" int16_t gifremap(const gifrgb *picture, const gifmapping *m, uint8_t *pixels)
{
    if (int16_t r = checkremap(picture, m, pixels))
        return r;
    finder *f = static_cast<finder *>(malloc(sizeof(finder)));
    if (!f)
        return gifnomemory;
    const size_t count = pixelcount(picture->width, picture->height);
    makepalettefinder(f, m->colormap, m->numcolors, count);
    mapjob j{};
    j.samples = picture->samples;
    j.channels = picture->channels;
    j.width = picture->width;
    j.height = picture->height;
    j.colormap = m->colormap;
    j.numcolors = m->numcolors;
    j.dither = m->dither == 1;
    j.f = f;
    j.reference = m->reference;
    j.refchannels = picture->channels;
    j.keep = m->keep == 1;
    j.threshold = m->threshold;
    j.pixels = pixels;
    bool transparent = false;
    bool done = mappicture(j, &transparent);
    free(f);
    return done ? gifok : gifnomemory;
}
