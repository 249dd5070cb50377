// The code packer: variable-width codes, least significant bit first, into
// GIF data sub-blocks.
#pragma once

#include <string.h>

#include "gifoutint.h"

namespace {

// The bits not yet stored for good: at is the byte being filled, and its low
// count bits (0..7) are acc.  blockend is 254 bytes past the start of the
// sub-block's data.
struct gifbits {
    uint8_t *at;
    uint8_t *blockend;
    uint32_t acc;
    uint32_t count;
};

inline void storele32(uint8_t *at, uint32_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    memcpy(at, &v, sizeof v);
}

// The sub-block ends where the next code would start: its count byte is set,
// and the next sub-block's count byte goes where the pending byte was (that
// byte's bits are still in acc).  When the buffer is full enough it goes to
// the writer.  Returns the new data start, or null when the write failed.
[[gnu::noinline]] uint8_t *endsubblock(gifpacker &pk, uint8_t *at)
{
    pk.block[0] = uint8_t(at - pk.block - 1);
    if (at >= pk.hold) {
        if (int r = pk.write(pk.context, pk.out, size_t(at - pk.out))) {
            pk.result = r;
            return nullptr;
        }
        at = pk.out;
    }
    pk.block = at;
    return at + 1;
}

// Adds code in width bits.  A sub-block is written first when 254 or more
// whole bytes are pending, so sub-blocks hold 254 or 255 bytes, and their
// boundaries fall between bytes, not between codes.  The store always writes
// four bytes; what lies past the pending bits is overwritten by later codes.
inline int emitcode(gifpacker &pk, gifbits &b, uint32_t code, uint32_t width)
{
    if (b.at >= b.blockend) [[unlikely]] {
        uint8_t *data = endsubblock(pk, b.at);
        if (!data)
            return pk.result;
        b.at = data;
        b.blockend = data + blockbytes;
    }
    uint32_t v = b.acc | code << b.count;
    uint32_t count = b.count + width;
    storele32(b.at, v);
    b.at += count >> 3;
    b.acc = v >> (count & ~7u);
    b.count = count & 7;
    return 0;
}

// After the end code: the last sub-block, and the zero-length block.  A count
// byte cannot say 256, so when the end code reached into byte 255 of a
// sub-block, that byte goes out as a sub-block of its own.  Returns the end
// of the stream in the buffer.
inline uint8_t *closeblocks(gifpacker &pk, gifbits &b)
{
    uint8_t *at = b.at;
    if (b.count)
        *at++ = uint8_t(b.acc);
    uint8_t *data = pk.block + 1;
    size_t pending = size_t(at - data);
    if (pending <= 255) {
        pk.block[0] = uint8_t(pending);
    } else {
        pk.block[0] = 255;
        data[256] = data[255];
        data[255] = 1;
        at = data + 257;
    }
    *at++ = 0;
    return at;
}

}  // namespace
