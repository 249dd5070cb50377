// True-colour pictures for the quantizer's tests, and one call of
// gifquantize with guard bytes past each output, so that a write past an
// output's size shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colordifference.h"
#include "gifout.h"

struct truecolor {
    int16_t width = 0, height = 0, channels = 3;
    std::vector<uint8_t> samples;
};

enum class scene {
    onecolor,   // every pixel the same
    twocolors,  // halves
    exactly256, // 256 distinct colours, each on several pixels
    exactly257,
    gradient,   // smooth ramps in all three channels
    noise,      // every sample random
    shapes,     // flat discs and ramps over a ramp, mild noise: a photo's makings
};

inline truecolor makescene(scene kind, int16_t width, int16_t height, unsigned seed = 1)
{
    truecolor t{width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    std::mt19937 random(seed);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            size_t i = size_t(y) * size_t(width) + size_t(x);
            uint8_t *p = &t.samples[i * 3];
            int r = 0, g = 0, b = 0;
            switch (kind) {
            case scene::onecolor:
                r = 12, g = 200, b = 99;
                break;
            case scene::twocolors:
                r = x < width / 2 ? 255 : 0, g = 0, b = x < width / 2 ? 0 : 255;
                break;
            case scene::exactly256:
            case scene::exactly257: {
                // A spread of colours over the whole cube, the 257th in a corner.
                int n = int(i % (kind == scene::exactly256 ? 256 : 257));
                r = n * 37 % 256, g = n * 101 % 256, b = n;
                if (n == 256)
                    r = 255, g = 255, b = 254;
                break;
            }
            case scene::gradient:
                r = x * 255 / (width > 1 ? width - 1 : 1);
                g = y * 255 / (height > 1 ? height - 1 : 1);
                b = (x + y) * 255 / (width + height > 2 ? width + height - 2 : 1);
                break;
            case scene::noise:
                r = int(random() & 255), g = int(random() & 255), b = int(random() & 255);
                break;
            case scene::shapes: {
                r = 40 + x * 150 / width, g = 60 + y * 120 / height, b = 140;
                struct disc { int cx, cy, radius, r, g, b; };
                const disc discs[] = {{width / 4, height / 3, height / 4, 230, 190, 40},
                                      {width * 2 / 3, height / 2, height / 3, 30, 120, 60},
                                      {width / 2, height * 4 / 5, height / 6, 200, 60, 170}};
                for (const disc &d : discs) {
                    long dx = x - d.cx, dy = y - d.cy;
                    if (dx * dx + dy * dy < long(d.radius) * d.radius) {
                        int shade = int(dy * 40 / (d.radius ? d.radius : 1));
                        r = d.r + shade, g = d.g + shade, b = d.b + shade;
                    }
                }
                int n = int(random() % 7) - 3;
                r += n, g += n, b += n;
                break;
            }
            }
            p[0] = uint8_t(std::clamp(r, 0, 255)), p[1] = uint8_t(std::clamp(g, 0, 255)), p[2] = uint8_t(std::clamp(b, 0, 255));
        }
    return t;
}

// The picture with an alpha channel: pixels where transparent(x, y) have
// alpha 0..127, the others 128..255 (which all count as opaque).
template <typename rule>
truecolor withalpha(const truecolor &t, rule transparent)
{
    truecolor a{t.width, t.height, 4, std::vector<uint8_t>(size_t(t.width) * size_t(t.height) * 4)};
    for (int y = 0; y < t.height; y++)
        for (int x = 0; x < t.width; x++) {
            size_t i = size_t(y) * size_t(t.width) + size_t(x);
            memcpy(&a.samples[i * 4], &t.samples[i * 3], 3);
            a.samples[i * 4 + 3] = uint8_t(transparent(x, y) ? (x * 7 + y) % 128 : 128 + (x * 5 + y) % 128);
        }
    return a;
}

inline bool opaqueat(const truecolor &t, size_t i)
{
    return t.channels == 3 || t.samples[i * 4 + 3] >= 128;
}

constexpr size_t guardbytes = 64;
constexpr uint8_t guardvalue = 0xA5;

struct quantized {
    int16_t result = 99, numcolors = -99;
    std::vector<uint8_t> colormap, pixels;  // each followed by guardbytes of guardvalue
    bool guardsintact() const
    {
        for (const auto *v : {&colormap, &pixels})
            for (size_t k = v->size() - guardbytes; k < v->size(); k++)
                if ((*v)[k] != guardvalue)
                    return false;
        return true;
    }
    const uint8_t *entry(int index) const { return &colormap[size_t(index) * 3]; }
};

inline quantized quantize(const truecolor &t, int maxcolors, int dither)
{
    quantized q;
    int room = maxcolors >= 1 && maxcolors <= 256 ? maxcolors : 256;
    q.colormap.assign(size_t(room) * 3 + guardbytes, guardvalue);
    q.pixels.assign(size_t(t.width > 0 ? t.width : 1) * size_t(t.height > 0 ? t.height : 1) + guardbytes, guardvalue);
    gifrgb picture{t.width, t.height, t.channels, t.samples.data()};
    q.result = gifquantize(&picture, int16_t(maxcolors), int16_t(dither), q.colormap.data(), &q.numcolors, q.pixels.data());
    return q;
}

// The quantized picture as red, green, blue, and the original without its
// alpha, for the colour differences.
inline colordifference::rgbpicture asrgb(const truecolor &t)
{
    colordifference::rgbpicture p{t.width, t.height, {}};
    for (size_t i = 0; i < size_t(t.width) * size_t(t.height); i++)
        p.samples.insert(p.samples.end(), &t.samples[i * size_t(t.channels)], &t.samples[i * size_t(t.channels)] + 3);
    return p;
}

inline colordifference::rgbpicture asrgb(const quantized &q, const truecolor &t)
{
    return colordifference::expand(t.width, t.height, q.colormap.data(), q.pixels.data());
}
