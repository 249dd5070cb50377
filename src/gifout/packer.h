// The code packer: variable-width codes, least significant bit first, into
// GIF data sub-blocks.  Adding a code is inline here, so that the
// compressor's loop keeps the bits in registers; closing a sub-block and
// the last one are in packer.cpp.
#pragma once

#include <string.h>

#include "gifoutint.h"

namespace gifoutint {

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

// The whole bytes pending become a sub-block (packer.cpp); null when the
// write failed.
uint8_t *endsubblock(gifpacker &pk, uint8_t *data, uint32_t count);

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

// After the end code: the last sub-block and the zero-length block
// (packer.cpp); returns the end of the stream in the buffer.
uint8_t *closeblocks(gifbits &b);

}  // namespace gifoutint
