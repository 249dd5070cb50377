// The code packer: variable-width codes into GIF data sub-blocks.
#include "gifoutint.h"

uint8_t blockbuf[260];
int16_t bitcount;

int16_t emitcode(int16_t code)
{
    int32_t bits = bitcount;
    int16_t r = packcode(uint16_t(code), codewidth, bits);
    bitcount = int16_t(bits);
    return r;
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
