// Clips for the video tests, drawn in integers: a textured background of
// thousands of colours with a square moving over it, the same with camera
// noise, a few flat colours, and RGBA with a transparent hole.  And what
// the video calls must make of them: the palette of every frame, and each
// frame mapped onto it with the indices of unchanged pixels kept, as
// colours a viewer is shown.
#pragma once

#include <gifout.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gifanimation.h"

struct clipframe {
    std::vector<uint8_t> samples;
};

struct clip {
    std::string name;
    int width = 0, height = 0, channels = 3;
    std::vector<clipframe> frames;
    gifrgb rgb(size_t k) const
    {
        return gifrgb{int16_t(width), int16_t(height), int16_t(channels), frames[k].samples.data()};
    }
};

enum class clipkind { square, noisy, flat, holes };

inline uint32_t cliphash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

inline clip makeclip(clipkind kind, int width, int height, int count)
{
    clip c;
    c.name = kind == clipkind::square ? "a square over a textured background"
           : kind == clipkind::noisy  ? "the same with camera noise"
           : kind == clipkind::flat   ? "flat colours"
                                      : "RGBA with a transparent hole";
    c.width = width;
    c.height = height;
    c.channels = kind == clipkind::holes ? 4 : 3;
    for (int k = 0; k < count; k++) {
        clipframe f;
        f.samples.resize(size_t(width) * size_t(height) * size_t(c.channels));
        const int sx = (k * 7) % (width > 16 ? width - 16 : 1), sy = height / 3;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint8_t *p = f.samples.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(c.channels);
                int r, g, b;
                if (kind == clipkind::flat) {
                    int cell = (x / 8 + y / 8) % 12;
                    r = cell * 20;
                    g = 240 - cell * 17;
                    b = (cell * 53) % 256;
                } else {
                    uint32_t t = cliphash(uint32_t(x * 7919 + y * 104729)) & 31;
                    r = (x * 255) / (width > 1 ? width - 1 : 1);
                    g = (y * 255) / (height > 1 ? height - 1 : 1);
                    b = int((uint32_t(x + y) * 3 + t * 4) % 256);
                }
                if (kind == clipkind::noisy) {
                    uint32_t n = cliphash(uint32_t(k * 1000003 + y * 4099 + x));
                    r += int(n % 3) - 1;
                    g += int((n >> 8) % 3) - 1;
                    b += int((n >> 16) % 3) - 1;
                }
                if (x >= sx && x < sx + 16 && y >= sy && y < sy + 16) {
                    r = 250;
                    g = 20;
                    b = 30;
                }
                p[0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
                p[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
                p[2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
                if (c.channels == 4) {
                    int hx = (k * 3) % (width > 8 ? width - 8 : 1);
                    p[3] = x >= hx && x < hx + 8 && y < height / 2 ? 0 : 255;
                }
            }
        c.frames.push_back(std::move(f));
    }
    return c;
}

// The palette that gifpalettebegin .. gifpaletteend make of every frame.
struct clippalette {
    uint8_t colormap[256 * 3] = {};
    int16_t numcolors = 0;
    int16_t result = -1;
};

inline clippalette palettefor(const clip &c, int16_t maxcolors)
{
    clippalette p;
    gifpalette *palette = nullptr;
    if ((p.result = gifpalettebegin(&palette)) != gifok)
        return p;
    for (size_t k = 0; k < c.frames.size(); k++) {
        gifrgb f = c.rgb(k);
        if ((p.result = gifpaletteadd(palette, &f)) != gifok) {
            gifpaletteend(palette, maxcolors, p.colormap, &p.numcolors);
            return p;
        }
    }
    p.result = gifpaletteend(palette, maxcolors, p.colormap, &p.numcolors);
    return p;
}

// Each frame's indices as gifremap chooses them with a reference carried
// from frame to frame: the first frame mapped afresh, every later one
// keeping the indices of the pixels within threshold.
inline std::vector<std::vector<uint8_t>> mapclip(const clip &c, const clippalette &p, int16_t dither,
                                                 int16_t threshold, int16_t *result)
{
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> reference(c.frames[0].samples.size()), pixels(size_t(c.width) * size_t(c.height));
    *result = gifok;
    for (size_t k = 0; k < c.frames.size(); k++) {
        gifmapping m{};
        m.colormap = p.colormap;
        m.numcolors = p.numcolors;
        m.dither = dither;
        m.reference = reference.data();
        m.keep = k > 0;
        m.threshold = threshold;
        gifrgb f = c.rgb(k);
        int16_t r = gifremap(&f, &m, pixels.data());
        if (r != gifok)
            *result = r;
        all.push_back(pixels);
    }
    return all;
}

// Indices as a viewer sees them: the palette's colours, the index after
// them transparent.
inline std::vector<shownframe> showindices(const std::vector<std::vector<uint8_t>> &indices, const clippalette &p,
                                           unsigned delay)
{
    std::vector<shownframe> shown;
    for (const std::vector<uint8_t> &frame : indices) {
        shownframe s;
        s.delay = delay;
        for (uint8_t v : frame)
            s.picture.push_back(v < p.numcolors ? showncolor(&p.colormap[3 * size_t(v)]) : 0);
        shown.push_back(std::move(s));
    }
    return shown;
}
