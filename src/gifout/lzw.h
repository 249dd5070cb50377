// The LZW compressor: pixels in, the codes of one GIF image data section out
// to the code packer.  Codes run from initbits + 1 up to 12 bits, with a
// clear code when the dictionary is full and an end code.
#pragma once

#include "packer.h"

namespace {

// Where the pixels come from: next(v) sets v to the next value and says
// true, or sets v to -1 after the last one (or to a pixel source's own error
// code) and says false.  Pixels in memory can also be
// looked ahead: skiprun(p, mask, n) passes over the next n pixels when they
// all have the value p.
struct sourcepixels {
    static constexpr bool lookahead = false;
    pixelsource source;
    bool next(int &v)
    {
        v = source();
        return v >= 0;
    }
    bool skiprun(uint32_t, uint32_t, size_t) { return false; }
};

// Whether the n pixels from at (n at most end - at) all have the value p.
inline bool isrun(const uint8_t *at, size_t n, uint32_t p, uint32_t mask)
{
    const uint64_t ones = 0x0101010101010101u;
    const uint64_t want = p * ones, bits = mask * ones;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, at + i, sizeof w);
        if ((w ^ want) & bits)
            return false;
    }
    for (; i < n; i++)
        if ((at[i] ^ p) & mask)
            return false;
    return true;
}

struct arraypixels {
    static constexpr bool lookahead = true;
    const uint8_t *at;
    const uint8_t *end;
    bool next(int &v)
    {
        if (at == end) {
            v = -1;
            return false;
        }
        v = *at++;
        return true;
    }
    bool skiprun(uint32_t p, uint32_t mask, size_t n)
    {
        if (size_t(end - at) < n || ((at[0] ^ p) & mask) || !isrun(at, n, p, mask))
            return false;
        at += n;
        return true;
    }
};

// Rows of a picture given top to bottom, taken in GIF interlaced order:
// every 8th row from row 0, every 8th from row 4, every 4th from row 2, then
// every 2nd from row 1.
struct interlacedpixels {
    static constexpr bool lookahead = true;
    const uint8_t *pixels;
    size_t width;
    int32_t height;
    int32_t pass;
    int32_t row;
    const uint8_t *at;
    const uint8_t *end;

    bool next(int &v)
    {
        if (at == end) [[unlikely]] {
            static const int8_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            row += step[pass];
            while (row >= height) {
                if (++pass == 4) {
                    pass = 3;   // and every later call ends here again
                    v = -1;
                    return false;
                }
                row = first[pass];
            }
            at = pixels + size_t(row) * width;
            end = at + width;
        }
        v = *at++;
        return true;
    }

    // Within the row: a run across rows is followed pixel by pixel.
    bool skiprun(uint32_t p, uint32_t mask, size_t n)
    {
        if (size_t(end - at) < n || ((at[0] ^ p) & mask) || !isrun(at, n, p, mask))
            return false;
        at += n;
        return true;
    }
};

inline interlacedpixels interlacedrows(const uint8_t *pixels, size_t width, int32_t height)
{
    // Starts "before" row 0 of the first pass: the first next moves there.
    return interlacedpixels{pixels, width, height, 0, -8, nullptr, nullptr};
}

inline void resetruns(gifrun *runs, uint32_t clearcode)
{
    for (uint32_t p = 0; p < 256 && p < clearcode; p++)
        runs[p] = 1u << 16 | p;
}

// A string that has just begun with the pixel p goes on through a run of p
// as far as the dictionary's longest string of p alone: when the pixels
// ahead hold that run, each lookup on the way would find its string, so the
// string can jump to the end of the run at once.  Flat areas cost a scan of
// their bytes instead of a lookup for every pixel.
// Short runs are left to the lookups: a smooth picture's grain makes many,
// and trying each would cost more than it saves.
constexpr gifrun shortrun = 8u << 16 | 0xFFFF;   // any string of p alone of at most 8 pixels

template <class Pixels>
inline uint32_t runahead(Pixels &pixels, gifrun run, uint32_t p, uint32_t mask)
{
    if (run > shortrun && pixels.skiprun(p, mask, (run >> 16) - 1)) [[unlikely]]
        return run & 0xFFFF;
    return p;
}

// Empties the dictionary: no string but the single pixels.
template <class Pixels>
inline void resetstrings(gifstate &s, uint32_t clearcode)
{
    memset(s.table, 0, sizeof s.table);
    if (Pixels::lookahead)
        resetruns(s.runs, clearcode);
}

// The string prefix + p gets code in the entry at.  When prefix is the
// longest string of p alone, the new string is one pixel longer.  Returns
// the longest string of p alone.
template <class Pixels>
inline gifrun addstring(gifstate &s, uint32_t at, uint32_t key, uint32_t code, uint32_t prefix, uint32_t p)
{
    s.table[at] = key | code;
    gifrun run = 0;
    if (Pixels::lookahead) {
        run = s.runs[p];
        if ((run & 0xFFFF) == prefix) {
            run = ((run >> 16) + 1) << 16 | code;
            s.runs[p] = run;
        }
    }
    return run;
}

// Compresses every pixel that pixels gives before its -1, from the clear
// code to the end code, into the sub-block that pk.block starts; *end is
// then the end of the stream's bytes in the buffer.  Returns 0, a write's
// code, or the source's error code.  Pixel values keep the bits of mask;
// eightbits says that mask is 255, which spares the loop a register.
template <class Pixels, bool eightbits>
int lzwencode(gifstate &s, int32_t initbits, uint32_t anymask, Pixels &pixels, uint8_t **end)
{
    const uint32_t mask = eightbits ? 255 : anymask;
    gifpacker &pk = s.packer;
    const uint32_t clearcode = 1u << initbits;
    const uint32_t endcode = clearcode + 1;
    uint32_t width = uint32_t(initbits) + 1;
    uint32_t nextcode = clearcode + 2;
    gifbits b = startbits(pk.block + 1);
    resetstrings<Pixels>(s, clearcode);
    int r = emitcode(pk, b, clearcode, width);
    if (r)
        return r;

    int v;
    if (pixels.next(v)) {
        uint32_t cur = uint32_t(v) & mask;
        while (pixels.next(v)) {
            uint32_t p = uint32_t(v) & mask;
            uint32_t key = (cur << 8 | p) << 12;
            uint32_t at = firstprobe(cur, p);
            uint32_t entry = s.table[at];
            // found is the string's code when the entry holds it; any other
            // string's entry leaves high bits, and an empty one leaves the key.
            uint32_t found = entry ^ key;
            if (found - 1 < uint32_t(maxcode)) {
                cur = found;
                continue;
            }
            if (entry) {
                do {
                    at = (at + probestep) & tablemask;
                    entry = s.table[at];
                    found = entry ^ key;
                } while (entry && found - 1 >= uint32_t(maxcode));
                if (entry) {
                    cur = found;
                    continue;
                }
            }

            // A new string: its prefix goes out, and it gets the next code.
            // Assigning code 2^width widens the codes that follow.
            if ((r = emitcode(pk, b, cur, width)))
                return r;
            gifrun run;
            if ((nextcode >> width) == 0) [[likely]] {
                run = addstring<Pixels>(s, at, key, nextcode++, cur, p);
            } else if (nextcode <= uint32_t(maxcode)) {
                run = addstring<Pixels>(s, at, key, nextcode++, cur, p);
                width++;
            } else {
                // The dictionary is full: one more code in 12 bits, then
                // start afresh.
                if ((r = emitcode(pk, b, clearcode, width)))
                    return r;
                resetstrings<Pixels>(s, clearcode);
                width = uint32_t(initbits) + 1;
                nextcode = clearcode + 2;
                run = 0;
            }
            cur = p;
            if (Pixels::lookahead)
                cur = runahead(pixels, run, p, mask);
        }
        if (v != -1)
            return v;
        if ((r = emitcode(pk, b, cur, width)))
            return r;
    } else if (v != -1) {
        return v;
    }
    // No width test runs after the last code: when it assigned 2^width - 1,
    // the end code still goes out in width bits, as decoders expect.
    if ((r = emitcode(pk, b, endcode, width)))
        return r;
    *end = closeblocks(b);
    return 0;
}

template <class Pixels>
int lzwencode(gifstate &s, int16_t bitsperpixel, Pixels &pixels, uint8_t **end)
{
    const int32_t initbits = bitsperpixel < 2 ? 2 : bitsperpixel;   // a GIF code size is at least 2
    const uint32_t mask = (1u << bitsperpixel) - 1;
    if (bitsperpixel == 8)
        return lzwencode<Pixels, true>(s, initbits, mask, pixels, end);
    return lzwencode<Pixels, false>(s, initbits, mask, pixels, end);
}

}  // namespace
