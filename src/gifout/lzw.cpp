// The LZW compressor: pixels in, one GIF image data section out.
#include <cstdlib>

#include "gifoutint.h"

hashentry *hashtable;
int16_t codewidth, clearcode, endcode, freecode, codelimit;
int16_t curcode, pixel;
pixelsource lzwsource;
bytesink lzwsink;

void *(*tablealloc)(size_t size) = std::malloc;
void (*tablefree)(void *table) = std::free;

void resettable(int16_t initbits)
{
    codewidth = int16_t(initbits + 1);
    clearcode = int16_t(1 << initbits);
    endcode = int16_t(clearcode + 1);
    freecode = int16_t(clearcode + 2);
    codelimit = int16_t(1 << codewidth);
    for (int32_t i = 0; i < tablesize; i++)
        hashtable[i].code = 0;
}

// Returns the code of the string prefix + suffix, or 0 when it is not in the
// table; then slot is the empty entry where it belongs, or -1 when the probe
// met 2502 entries of other strings and no empty one.  Past that many moves
// the quadratic probe would only revisit entries (and could step outside the
// table), so it stops there.
static inline int32_t findstring(const hashentry *table, int32_t prefix, int32_t suffix,
                                 int32_t &slot)
{
    // prefix < 4096 and suffix < 256 keep the key below 8192, under twice the
    // table size, so one subtraction is the remainder.
    int32_t idx = (suffix << 5) ^ prefix;
    if (idx >= tablesize)
        idx -= tablesize;
    int32_t step = 1;
    for (;;) {
        const hashentry &e = table[idx];
        if (e.code == 0) {
            slot = idx;
            return 0;
        }
        if (e.prefix == prefix && e.suffix == suffix)
            return e.code;
        if (step >= tablesize) {
            slot = -1;
            return 0;
        }
        idx += step;
        step += 2;
        if (idx >= tablesize)
            idx -= tablesize;
    }
}

// Everything after the allocation; any non-zero result means no further byte
// may be written.  The loop works on locals and leaves them in the statics on
// the way out.
static int16_t compress(int16_t initbits)
{
    int16_t r = lzwsink(initbits);
    if (r)
        return r;
    bitcount = 0;
    resettable(initbits);
    if ((r = emitcode(clearcode)))
        return r;

    pixelsource source = lzwsource;
    hashentry *table = hashtable;
    // Values the callers never deliver are folded into range, so that no
    // lookup leaves the table and every code stays one a decoder can take.
    int32_t mask = (clearcode > 256 ? 256 : clearcode) - 1;
    int32_t nextcode = freecode;
    int32_t limit = codelimit;
    int32_t p = source();
    int32_t cur = p >= 0 ? p & mask : 0;
    while (p >= 0) {
        p = source();
        if (p < 0) {
            if (p == -1)
                r = emitcode(int16_t(cur));
            break;
        }
        p &= mask;
        int32_t slot;
        if (int32_t known = findstring(table, cur, p, slot)) {
            cur = known;
            continue;
        }
        if ((r = emitcode(int16_t(cur))))
            break;
        int32_t a = nextcode;
        if (a <= maxcode) {
            // When the probe found no empty entry the code is used up all the
            // same, unstored: a decoder adds an entry for every code it reads,
            // and this keeps both tables numbered alike; the string is simply
            // never extended through that code.
            if (slot >= 0)
                table[slot] = hashentry{int16_t(cur), int16_t(a), uint8_t(p)};
            nextcode = a + 1;
        }
        if (a == limit) {
            if (codewidth < maxcodewidth) {
                codewidth++;
                limit *= 2;
            } else {
                // Table full: one more code in 12 bits, then start afresh.
                if ((r = emitcode(clearcode)))
                    break;
                resettable(initbits);
                nextcode = freecode;
                limit = codelimit;
            }
        }
        cur = p;
    }
    freecode = int16_t(nextcode);
    codelimit = int16_t(limit);
    curcode = int16_t(cur);
    pixel = int16_t(p);
    if (r)
        return r;
    if (p != -1)
        return int16_t(p);
    if ((r = emitcode(endcode)))
        return r;
    return closeblocks();
}

int16_t lzwencode(int16_t initbits, pixelsource source, bytesink sink)
{
    lzwsource = source;
    lzwsink = sink;
    if (initbits < 2 || initbits > 9) {
        if (initbits != 1)
            return gifbadcodesize;
        initbits = 2;   // a GIF code size is at least 2
    }
    hashtable = static_cast<hashentry *>(tablealloc(tablesize * sizeof(hashentry)));
    if (!hashtable)
        return gifnomemory;
    int16_t r = compress(initbits);
    tablefree(hashtable);
    hashtable = nullptr;
    return r;
}
