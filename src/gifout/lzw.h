// The LZW compressor: pixels in, the codes of one GIF image data section out
// to the code packer.  Codes run from initbits + 1 up to 12 bits, with a
// clear code when the dictionary is full and an end code.
#pragma once

#include "packer.h"

namespace {

// Where the pixels come from: next() gives the next value, -1 after the last
// one, or a pixel source's own error code.
struct sourcepixels {
    pixelsource source;
    int next() { return source(); }
};

struct arraypixels {
    const uint8_t *at;
    const uint8_t *end;
    int next() { return at < end ? *at++ : -1; }
};

// Rows of a picture given top to bottom, taken in GIF interlaced order:
// every 8th row from row 0, every 8th from row 4, every 4th from row 2, then
// every 2nd from row 1.
struct interlacedpixels {
    const uint8_t *pixels;
    size_t width;
    int32_t height;
    int32_t pass;
    int32_t row;
    const uint8_t *at;
    const uint8_t *end;

    int next()
    {
        if (at == end) [[unlikely]] {
            static const int8_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            row += step[pass];
            while (row >= height) {
                if (++pass == 4) {
                    pass = 3;   // and every later call ends here again
                    return -1;
                }
                row = first[pass];
            }
            at = pixels + size_t(row) * width;
            end = at + width;
        }
        return *at++;
    }
};

inline interlacedpixels interlacedrows(const uint8_t *pixels, size_t width, int32_t height)
{
    // Starts "before" row 0 of the first pass: the first next() moves there.
    return interlacedpixels{pixels, width, height, 0, -8, nullptr, nullptr};
}

// Compresses every pixel that pixels gives before its -1, from the clear
// code to the end code, into the sub-block that pk.block starts; *end is
// then the end of the stream's bytes in the buffer.  Returns 0, a write's
// code, or the source's error code.  Pixel values keep the bits of mask.
template <class Pixels>
int lzwencode(gifstate &s, int32_t initbits, uint32_t mask, Pixels &pixels, uint8_t **end)
{
    gifpacker &pk = s.packer;
    uint32_t *table = s.table;
    const uint32_t clearcode = 1u << initbits;
    const uint32_t endcode = clearcode + 1;
    uint32_t width = uint32_t(initbits) + 1;
    uint32_t limit = 1u << width;
    uint32_t nextcode = clearcode + 2;
    gifbits b{pk.block + 1, pk.block + 1 + blockbytes, 0, 0};
    memset(table, 0, sizeof s.table);
    int r = emitcode(pk, b, clearcode, width);
    if (r)
        return r;

    int v = pixels.next();
    if (v >= 0) {
        uint32_t cur = uint32_t(v) & mask;
        for (;;) {
            v = pixels.next();
            if (v < 0)
                break;
            uint32_t p = uint32_t(v) & mask;
            uint32_t key = (cur << 8 | p) << 12;
            uint32_t at = (p << 5) ^ cur;
            uint32_t entry = table[at];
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
                    entry = table[at];
                    found = entry ^ key;
                } while (entry && found - 1 >= uint32_t(maxcode));
                if (entry) {
                    cur = found;
                    continue;
                }
            }

            // A new string: its prefix goes out, and it gets the next code,
            // whose assignment widens the codes when it reaches 2^width.
            if ((r = emitcode(pk, b, cur, width)))
                return r;
            if (nextcode < limit) {
                table[at] = key | nextcode++;
            } else if (nextcode <= uint32_t(maxcode)) {
                table[at] = key | nextcode++;
                width++;
                limit <<= 1;
            } else {
                // The dictionary is full: one more code in 12 bits, then
                // start afresh.
                if ((r = emitcode(pk, b, clearcode, width)))
                    return r;
                memset(table, 0, sizeof s.table);
                width = uint32_t(initbits) + 1;
                limit = 1u << width;
                nextcode = clearcode + 2;
            }
            cur = p;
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
    *end = closeblocks(pk, b);
    return 0;
}

}  // namespace
