// The code packer's sub-blocks: a full one handed on, the last one closed.
#include "packer.h"

namespace gifoutint {

// The whole bytes pending become a sub-block of 254 or 255 bytes, and the
// partly filled byte moves to the start of the next one.  When the buffer is
// full enough it goes to the writer.  Returns the new data start, or null
// when the write failed.
uint8_t *endsubblock(gifpacker &pk, uint8_t *data, uint32_t count)
{
    uint8_t *next = data + (count >> 3);
    uint8_t partial = *next;
    data[-1] = uint8_t(count >> 3);
    if (next >= pk.hold) {
        if (int r = pk.write(pk.context, pk.out, size_t(next - pk.out))) {
            pk.result = r;
            return nullptr;
        }
        next = pk.out;
    }
    next[1] = partial;
    return next + 1;
}

// After the end code: the last sub-block, and the zero-length block.  A count
// byte cannot say 256, so when the end code reached into byte 255 of a
// sub-block, that byte goes out as a sub-block of its own.  Returns the end
// of the stream in the buffer.
uint8_t *closeblocks(gifbits &b)
{
    uint8_t *data = b.data;
    uint32_t pending = (b.count + 7) >> 3;
    uint8_t *at = data + pending;
    if (pending <= 255) {
        data[-1] = uint8_t(pending);
    } else {
        data[-1] = 255;
        data[256] = data[255];
        data[255] = 1;
        at = data + 257;
    }
    *at++ = 0;
    return at;
}

}  // namespace gifoutint
