// Callbacks and pictures for the gifout tests, and the two independent
// decoders they read the streams back with: the LZW reader of support's
// lzwread.h and giflib.
#pragma once

#include "gifanimation.h"
#include "gifdecode.h"
#include "gifoutfakes.h"
#include "gifoutframes.h"
#include "lzwread.h"

#include <gif_lib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gifout.h"

using bytes = std::vector<uint8_t>;

// A pixel source over a vector; after the last pixel it gives -1 on every
// call.  With errorat set, its errorat-th call (from 1) gives errorcode.
namespace feed {
inline std::vector<int16_t> pixels;
inline size_t pos = 0;
inline long calls = 0;
inline long errorat = 0;
inline int16_t errorcode = -7;
inline void (*oncall)(long call) = nullptr;   // runs at every call before it answers

inline void reset(std::vector<int16_t> p, long error = 0, int16_t code = -7)
{
    pixels = std::move(p);
    pos = 0;
    calls = 0;
    errorat = error;
    errorcode = code;
    oncall = nullptr;
}

inline int16_t source()
{
    calls++;
    if (oncall)
        oncall(calls);
    if (errorat && calls == errorat)
        return errorcode;
    return pos < pixels.size() ? pixels[pos++] : -1;
}
}  // namespace feed

// The library's allocations, seen through the linker: the test program is
// linked with --wrap for malloc, calloc and free, so that the library's calls
// land in gifout_mallocwrap.cpp.  With refuse set, they give null; with
// refuseat set, only its refuseat-th call since the reset (from 1) does.
// asked is the sum of the sizes asked for, refused or not (SIZE_MAX when
// that does not fit).
namespace mallocwatch {
extern std::atomic<bool> refuse;
extern std::atomic<long> allocs, frees, calls, refuseat;
extern std::atomic<size_t> asked;
inline void reset()
{
    refuse = false;
    allocs = 0;
    frees = 0;
    calls = 0;
    refuseat = 0;
    asked = 0;
}
}  // namespace mallocwatch

// Bytes of a stream without a colour table before its image data: screen
// descriptor and image descriptor.
constexpr size_t bareheader = 13 + 10;

inline bytes encodegif(const std::vector<int16_t> &pixels, int16_t width, int16_t height,
                       int16_t bitsperpixel, const uint8_t *colormap, int16_t colorres = 8,
                       int16_t scale = 0, int16_t interlace = 0, int16_t *result = nullptr)
{
    feed::reset(pixels);
    capture::reset();
    int16_t r = writegif(feed::source, capture::sink, width, height, colorres, interlace,
                         bitsperpixel, scale, colormap);
    if (result)
        *result = r;
    return capture::written;
}

// The image data section writegif makes of the pixels: code-size byte,
// sub-blocks, zero-length block; after a failure, what was written of it.
inline bytes encodesection(int16_t bitsperpixel, const std::vector<int16_t> &pixels,
                           int16_t *result = nullptr)
{
    int16_t r = 0;
    bytes all = encodegif(pixels, int16_t(pixels.size() ? pixels.size() < 32767 ? pixels.size() : 32767 : 1), 1,
                          bitsperpixel, nullptr, 8, 0, 0, &r);
    if (result)
        *result = r;
    if (all.size() <= bareheader)
        return {};
    size_t end = r == 0 ? all.size() - 1 : all.size();
    return bytes(all.begin() + long(bareheader), all.begin() + long(end));
}

// writegifpicture's stream of the picture (rows top to bottom).
inline bytes encodepicture(const std::vector<int16_t> &pixels, int16_t width, int16_t height,
                           int16_t bitsperpixel, const uint8_t *colormap, int16_t colorres = 8,
                           int16_t scale = 0, int16_t interlace = 0, int16_t *result = nullptr,
                           writerlog *log = nullptr)
{
    std::vector<uint8_t> p8(pixels.size());
    for (size_t i = 0; i < pixels.size(); i++)
        p8[i] = uint8_t(pixels[i]);
    gifpicture g{width, height, colorres, interlace, bitsperpixel, scale, colormap, p8.data()};
    writerlog own;
    writerlog &w = log ? *log : own;
    int16_t r = writegifpicture(&g, logwriter, &w);
    if (result)
        *result = r;
    return w.out;
}


// A complete GIF around a bare section, for giflib: a grey colour table of
// 2^codesize entries and one width x height image.
inline bytes wrapsection(const bytes &section, int codesize, int width, int height)
{
    bytes g = {'G', 'I', 'F', '8', '7', 'a', uint8_t(width), uint8_t(width >> 8),
               uint8_t(height), uint8_t(height >> 8), uint8_t(0xF0 | (codesize - 1)), 0, 0};
    for (int i = 0; i < (1 << codesize); i++)
        for (int c = 0; c < 3; c++)
            g.push_back(uint8_t(i));
    bytes d = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
               uint8_t(height), uint8_t(height >> 8), 0};
    g.insert(g.end(), d.begin(), d.end());
    g.insert(g.end(), section.begin(), section.end());
    g.push_back(0x3B);
    return g;
}

// giflib's view of a whole stream.
inline decodedgif giflibdecode(const bytes &g)
{
    return decodegif(g);
}

// Test pictures, width x height pixels of values 0 .. 2^bits - 1.
enum class pattern { flat, hstripes, vstripes, smooth, random, fewvalues };

inline std::vector<int16_t> makepicture(pattern kind, int width, int height, int bits,
                                        unsigned seed)
{
    std::mt19937 rng(seed);
    const int top = (1 << bits) - 1;
    std::vector<int16_t> p(size_t(width) * size_t(height));
    int flatvalue = int(rng() % (top + 1));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int v = 0;
            switch (kind) {
            case pattern::flat: v = flatvalue; break;
            case pattern::hstripes: v = (y / 3) % (top + 1); break;
            case pattern::vstripes: v = (x / 5 + 1) % (top + 1); break;
            case pattern::smooth: {
                // Gentle gradients with a little noise, like a photograph.
                double f = 0.5 + 0.25 * std::sin(x * 0.031 + y * 0.017) +
                           0.2 * std::cos(y * 0.043 - x * 0.011);
                v = int(f * top + (int(rng() % 3) - 1));
                break;
            }
            case pattern::random: v = int(rng() % (top + 1)); break;
            case pattern::fewvalues: v = int(rng() % 3) * top / 2; break;
            }
            p[size_t(y) * width + x] = int16_t(v < 0 ? 0 : v > top ? top : v);
        }
    return p;
}

// count values 0 .. top, uniformly at random.
inline std::vector<int16_t> randompixels(size_t count, int top, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int16_t> p(count);
    for (auto &v : p)
        v = int16_t(rng() % unsigned(top + 1));
    return p;
}

inline bytes makecolormap(int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes m(3 * (size_t(1) << bits));
    for (auto &b : m)
        b = uint8_t(rng());
    return m;
}

inline bytes hexbytes(const char *text)
{
    bytes b;
    for (const char *s = text; *s;) {
        if (*s == ' ') {
            s++;
            continue;
        }
        b.push_back(uint8_t(std::stoi(std::string(s, 2), nullptr, 16)));
        s += 2;
    }
    return b;
}

// Runs of a few values, of every length up to a few hundred: the strings of
// one value alone grow, break off and start again.
inline std::vector<int16_t> runpicture(size_t count, int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int16_t> p;
    const int top = (1 << bits) - 1;
    while (p.size() < count) {
        int v = int(rng() % 3) * top / 2;
        size_t n = 1 + rng() % (rng() % 4 == 0 ? 400 : 20);
        p.insert(p.end(), std::min(n, count - p.size()), int16_t(v));
    }
    return p;
}
