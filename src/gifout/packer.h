// The code packer: variable-width codes, least significant bit first, into
// GIF data sub-blocks.
#pragma once

#include <string.h>

#include "gifoutint.h"

namespace {

// The sub-block being filled: its data start, and the code bits pending
// there (0..2043).  The count byte goes just before the data.
struct gifbits {
    uint8_t *data;
    uint32_t count;
};

constexpr uint32_t blockbits = blockbytes * 8;

inline void storele32(uint8_t *at, uint32_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    memcpy(at, &v, sizeof v);
}

// The whole bytes pending become a sub-block of 254 or 255 bytes, and the
// partly filled byte moves to the start of the next one.  When the buffer is
// full enough it goes to the writer.  Returns the new data start, or null
// when the write failed.
[[gnu::noinline]] uint8_t *endsubblock(gifpacker &pk, uint8_t *data, uint32_t count)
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

// Adds code in width bits.  A sub-block is written first when 254 or more
// whole bytes are pending, so sub-blocks hold 254 or 255 bytes, and their
// boundaries fall between bytes, not between codes.  Each store leaves zeros
// above the code in the byte it fills and overwrites the bytes after it, so
// the next code finds the free bits of its first byte at 0, whatever an
// earlier sub-block left there.
inline int emitcode(gifpacker &pk, gifbits &b, uint32_t code, uint32_t width)
{
    if (b.count >= blockbits) [[unlikely]] {
        uint8_t *data = endsubblock(pk, b.data, b.count);
        if (!data)
            return pk.result;
        b.data = data;
        b.count &= 7;
    }
    uint8_t *at = b.data + (b.count >> 3);
    storele32(at, *at | code << (b.count & 7));
    b.count += width;
    return 0;
}

// The first code of a sub-block finds its first byte at 0.
inline gifbits startbits(uint8_t *data)
{
    data[0] = 0;
    return gifbits{data, 0};
}

// After the end code: the last sub-block, and the zero-length block.  A count
// byte cannot say 256, so when the end code reached into byte 255 of a
// sub-block, that byte goes out as a sub-block of its own.  Returns the end
// of the stream in the buffer.
inline uint8_t *closeblocks(gifbits &b)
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

}  // namespace
