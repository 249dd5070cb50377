// Internals of gifout: the state of one call (or one stream), which the
// writers (writer.cpp for still pictures, stream.cpp for frames) set up and
// hand forward to the compressor (lzw.cpp), which hands its output part on
// to the code packer (packer.cpp).
//
// Each job has its file.  What they share lives in the namespace gifoutint,
// so that in the static library every name but the entry points begins with
// gifout, and the shared library exports the entry points alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gifout.h"

namespace gifoutint {

constexpr int32_t maxcode = 4095;      // codes are at most 12 bits

// Sizes.  A picture has at most 32767 x 32767 pixels, so its count of pixels
// and four bytes for each fit in a size_t of 32 bits (with 256 KiB to
// spare): the code computes those plainly.  Every size beyond them is
// computed with addsize and mulsize, and a size that does not fit is no
// memory, as a machine's address space cannot hold it either.
constexpr size_t maxside = 32767;
static_assert(SIZE_MAX / maxside / maxside >= 4, "a size_t holds four bytes for every pixel of a picture");

inline size_t pixelcount(int32_t width, int32_t height)
{
    return size_t(width) * size_t(height);
}

// a + b into *sum; false when that does not fit.
inline bool addsize(size_t a, size_t b, size_t *sum)
{
    if (a > SIZE_MAX - b)
        return false;
    *sum = a + b;
    return true;
}

// a * b into *product; false when that does not fit.
inline bool mulsize(size_t a, size_t b, size_t *product)
{
    if (b != 0 && a > SIZE_MAX / b)
        return false;
    *product = a * b;
    return true;
}

// A GIF code size is at least 2, so 1 bit per pixel is coded as 2 bits; the
// values keep their own bitsperpixel bits all the same.
inline uint8_t codesize(int16_t bitsperpixel)
{
    return uint8_t(bitsperpixel < 2 ? 2 : bitsperpixel);
}

inline uint32_t pixelmask(int16_t bitsperpixel)
{
    return (1u << bitsperpixel) - 1;
}

// The dictionary: the string prefix + suffix (prefix a code, suffix a pixel)
// is the key prefix << 8 | suffix, and an entry holds key << 12 | code.  An
// empty entry is 0, which no string can be: every assigned code is at least
// clearcode + 2.  A lookup's first probe is at spread(suffix) ^ prefix, where
// spread puts the suffix's low 3 bits above every prefix's bits: two strings
// whose suffixes differ by less than 8 (a smooth picture's neighbouring
// values) never share a first entry.  A probe that meets another string goes
// on by a long odd step, so that the strings of neighbouring codes, which
// take neighbouring first entries, do not pile up into long runs; the step
// is odd, so a probe visits every entry.  The table holds at most 4090
// strings, so it is at most an eighth full and every probe ends at an empty
// entry: every string is stored, and a lookup always finds what it stored.
// So sparse a table (128 KiB) makes a first probe that meets another string
// rare, and each such meeting costs a mispredicted branch.
constexpr int32_t tablebits = 15;
constexpr int32_t tablesize = 1 << tablebits;
constexpr uint32_t tablemask = tablesize - 1;
constexpr uint32_t probestep = 0x3d5;

// spread(p): p's low 3 bits in bits 12..14, its high 5 bits in bits 7..11.
struct spreadtable {
    uint16_t first[256];
};

constexpr spreadtable makespread()
{
    spreadtable t{};
    for (uint32_t p = 0; p < 256; p++)
        t.first[p] = uint16_t((p & 7) << 12 | (p >> 3) << 7);
    return t;
}

constexpr spreadtable spread = makespread();

constexpr int32_t blockbytes = 254;    // whole bytes pending that make the next code close a sub-block
constexpr int32_t blockroom = 1 + 260; // a sub-block as it is filled: count byte, 255 bytes, the spill of the last stores
constexpr int32_t outsize = 16384;     // writegifpicture hands the writer runs of up to this much

// Where the stream goes, and the sub-block being filled.  Completed
// sub-blocks stay in out until the next one would reach past hold; then out
// goes to the writer.  writegif sets hold to out, so that each sub-block goes
// to its sink as soon as it is complete.
struct gifpacker {
    gifwriter write;
    void *context;
    uint8_t *out;            // the buffer
    uint8_t *hold;
    uint8_t *block;          // count byte of the sub-block being filled; its data follow
    int result;              // a failed write's code
};

// For each pixel value, a string of that value alone that the dictionary
// holds (the longest met so far): its code in the low 16 bits, and how many
// pixels it has in the high 16 bits.
typedef uint32_t gifrun;

// The output buffer follows the state in the same allocation: blockroom
// bytes for writegif, which hands each sub-block on at once, outsize +
// blockroom for writegifpicture.
struct gifstate {
    uint32_t table[tablesize];
    spreadtable spread;             // a copy beside the table: one base address for both
    gifrun runs[256];
    gifpacker packer;
};

// Where the lookup of prefix + suffix starts (below 32768 for every prefix
// below 4096 and suffix below 256).
inline uint32_t firstprobe(uint32_t prefix, uint32_t suffix)
{
    return spread.first[suffix] ^ prefix;
}

// The same from the state's copy of the table.
inline uint32_t firstprobe(const gifstate &s, uint32_t prefix, uint32_t suffix)
{
    return s.spread.first[suffix] ^ prefix;
}

}  // namespace gifoutint
