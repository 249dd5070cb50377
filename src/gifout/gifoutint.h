// Internals of gifout: what the stream writer, the compressor and the code
// packer share, declared here so that the tests can drive each piece alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gifout.h"

// writer.cpp: the pieces of the stream around the image data.
int16_t writescreen(bytesink sink, int16_t width, int16_t height, int16_t colorres,
                    int16_t background, int16_t bitsperpixel, int16_t scale,
                    const uint8_t *colormap);
int16_t writeimage(bytesink sink, int16_t left, int16_t top, int16_t width, int16_t height,
                   int16_t colorres, int16_t interlace, int16_t bitsperpixel, int16_t scale,
                   const uint8_t *colormap);
int16_t writecolors(bytesink sink, int16_t colorres, int16_t bitsperpixel, int16_t scale,
                    const uint8_t *colormap);

// lzw.cpp: variable-width LZW with a clear code and an end code.
constexpr int16_t tablesize = 5003;   // prime, so a quadratic probe meets 2502 distinct entries
constexpr int16_t maxcode = 4095;     // codes are at most 12 bits
constexpr int16_t maxcodewidth = 12;

// The string prefix + suffix has the code `code`; code 0 marks an empty entry,
// since every assigned code is at least clearcode + 2.
struct hashentry {
    int16_t prefix;
    int16_t code;
    uint8_t suffix;
};

// The compressor's loop works on copies of the code parameters and leaves
// them here when it stops; hashtable is live throughout.
extern hashentry *hashtable;          // tablesize entries while lzwencode runs, else null
extern int16_t codewidth;             // width of the next code written, initbits + 1 .. 12
extern int16_t clearcode;             // 2^initbits
extern int16_t endcode;               // clearcode + 1
extern int16_t freecode;              // the next code to assign, at most 4096
extern int16_t codelimit;             // 2^codewidth: assigning it widens the codes
extern int16_t curcode;               // the string being extended, as of the last return
extern int16_t pixel;                 // the value the source gave last, as of the last return
extern pixelsource lzwsource;
extern bytesink lzwsink;              // the packer writes through it too

// Where hashtable comes from and goes back to: malloc and free; test
// programs swap them to count the calls or to refuse the memory.
extern void *(*tablealloc)(size_t size);
extern void (*tablefree)(void *table);

int16_t lzwencode(int16_t initbits, pixelsource source, bytesink sink);
void resettable(int16_t initbits);

// packer.cpp: codes, least significant bit first, into data sub-blocks.
constexpr int16_t blockbytes = 254;   // whole bytes pending that make a code write a sub-block first
extern uint8_t blockbuf[260];         // only bytes 0..255 are ever touched
extern int16_t bitcount;              // code bits pending in blockbuf, 0..2043

// Each returns 0, or the sink's non-zero code at its first refused byte, after
// which nothing more may be written: the caller stops and passes the code up.
int16_t emitcode(int16_t code);       // adds code in codewidth bits
int16_t flushblock(int16_t count);    // count byte, then blockbuf[0 .. count - 1]
int16_t closeblocks();                // after the end code: the last sub-block(s) and the zero-length block

// What emitcode does, with the bit count passed in: the compressor's loop
// keeps it in a register and leaves it in bitcount when it stops.  A
// sub-block goes out before the code that would find 254 or more whole bytes
// pending, so it holds 254 or 255 bytes, and the partly filled byte moves to
// the front: block boundaries fall between bytes, never inside the stream.
inline int16_t packcode(uint32_t code, int32_t width, int32_t &bits)
{
    int32_t byteidx = bits >> 3;
    int32_t bitoff = bits & 7;
    if (byteidx >= blockbytes) [[unlikely]] {
        if (int16_t r = flushblock(int16_t(byteidx)))
            return r;
        blockbuf[0] = blockbuf[byteidx];
        bits = bitoff;
        byteidx = 0;
    }
    // Only the byte being filled keeps its low bits; the bytes after it are
    // overwritten, so stale contents from an earlier block never leak out.
    uint32_t v = (code << bitoff) | (blockbuf[byteidx] & ((1u << bitoff) - 1));
    blockbuf[byteidx] = uint8_t(v);
    blockbuf[byteidx + 1] = uint8_t(v >> 8);
    blockbuf[byteidx + 2] = uint8_t(v >> 16);
    bits += width;
    return 0;
}
