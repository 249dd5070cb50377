// The code packer: variable-width codes into GIF data sub-blocks.
#include "gifoutint.h"

uint8_t blockbuf[260];
int16_t bitcount;

// A sub-block goes out before the code that would find 254 or more whole
// bytes pending, so it holds 254 or 255 bytes and the partly filled byte moves
// to the front: block boundaries fall between bytes, never inside the stream.
int16_t emitcode(int16_t code)
{
    int32_t byteidx = bitcount >> 3;
    int32_t bitoff = bitcount & 7;
    if (byteidx >= blockbytes) {
        if (int16_t r = flushblock(int16_t(byteidx)))
            return r;
        blockbuf[0] = blockbuf[byteidx];
        bitcount = int16_t(bitoff);
        byteidx = 0;
    }
    // Only the byte being filled keeps its low bits; the bytes after it are
    // overwritten, so stale contents from an earlier block never leak out.
    uint32_t v = (uint32_t(code) << bitoff) | (blockbuf[byteidx] & ((1u << bitoff) - 1));
    blockbuf[byteidx] = uint8_t(v);
    blockbuf[byteidx + 1] = uint8_t(v >> 8);
    blockbuf[byteidx + 2] = uint8_t(v >> 16);
    bitcount = int16_t(bitcount + codewidth);
    return 0;
}

int16_t flushblock(int16_t count)
{
    bytesink sink = lzwsink;
    if (int16_t r = sink(count))
        return r;
    for (int32_t i = 0; i < count; i++)
        if (int16_t r = sink(blockbuf[i]))
            return r;
    return 0;
}

int16_t closeblocks()
{
    int16_t pending = int16_t((bitcount + 7) >> 3);
    int16_t r;
    if (pending <= 255) {
        r = flushblock(pending);
    } else {
        // The end code reached into byte 255: a count byte cannot say 256.
        r = flushblock(255);
        if (r == 0) {
            blockbuf[0] = blockbuf[255];
            r = flushblock(1);
        }
    }
    if (r)
        return r;
    return flushblock(0);
}
