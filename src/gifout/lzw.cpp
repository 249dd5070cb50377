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
    hashentry *table = hashtable;
#pragma GCC unroll 8
    for (int32_t i = 0; i < tablesize; i++)
        table[i].code = 0;
}

// The rest of a lookup whose first entry, at, holds another string: returns
// the code of prefix + suffix, or 0 when it is not in the table; then at is
// the empty entry where it belongs, or null when the probe met only other
// strings in its 2502 distinct positions.  Beyond that it would revisit them
// (and step outside the table), so it stops there.
static int32_t probefurther(hashentry *table, int32_t prefix, int32_t suffix, hashentry *&at)
{
    intptr_t idx = at - table;
    for (int32_t step = 1;; step += 2) {
        if (step >= tablesize) {
            at = nullptr;
            return 0;
        }
        idx += step;
        if (idx >= tablesize)
            idx -= tablesize;
        hashentry &e = table[idx];
        if (e.code == 0) {
            at = &e;
            return 0;
        }
        if (e.prefix == prefix && e.suffix == suffix)
            return e.code;
    }
}

// Everything after the allocation; any non-zero result means no further byte
// may be written.  The loop keeps its state in locals and leaves it in the
// statics on the way out.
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
    // A key of tablesize or more has its entry at key - tablesize: choosing
    // between two bases, rather than adjusting the index, keeps one step out
    // of the chain that runs from one pixel's lookup to the next.
    const uintptr_t base = uintptr_t(table);
    const uintptr_t wrappedbase = base - tablesize * sizeof(hashentry);
    // Values the callers never deliver are folded into range, so that no
    // lookup leaves the table and every code stays one a decoder can take.
    intptr_t mask = (clearcode > 256 ? 256 : clearcode) - 1;
    int32_t nextcode = freecode;
    int32_t limit = codelimit;
    int32_t width = codewidth;
    int32_t bits = bitcount;
    intptr_t p = source();
    intptr_t cur = p >= 0 ? p & mask : 0;
    while (p >= 0) {
        p = source();
        if (p < 0) {
            if (p == -1)
                r = packcode(uint32_t(cur), width, bits);
            break;
        }
        p &= mask;
        // cur < 4096 and p < 256 keep the key below 8192, under twice the
        // table size, so one subtraction is the remainder.
        intptr_t key = (p << 5) ^ cur;
        hashentry *at = reinterpret_cast<hashentry *>(
            (key >= tablesize ? wrappedbase : base) + uintptr_t(key) * sizeof(hashentry));
        if (intptr_t known = at->code) {
            if (at->prefix == cur && at->suffix == p) {
                cur = known;
                continue;
            }
            if ((known = probefurther(table, int32_t(cur), int32_t(p), at))) {
                cur = known;
                continue;
            }
        }

        // A new string: its prefix goes out, and it gets the next code.
        if ((r = packcode(uint32_t(cur), width, bits)))
            break;
        int32_t a = nextcode;
        if (a <= maxcode) {
            // When the probe found no empty entry the code is used up all the
            // same, unstored: a decoder adds an entry for every code it reads,
            // and this keeps both tables numbered alike; the string is simply
            // never extended through that code.
            if (at)
                *at = hashentry{int16_t(cur), int16_t(a), uint8_t(p)};
            nextcode = a + 1;
        }
        if (a == limit) {
            if (width < maxcodewidth) {
                width++;
                limit *= 2;
            } else {
                // Table full: one more code in 12 bits, then start afresh.
                if ((r = packcode(uint32_t(clearcode), width, bits)))
                    break;
                resettable(initbits);
                nextcode = freecode;
                limit = codelimit;
                width = codewidth;
            }
        }
        cur = p;
    }
    freecode = int16_t(nextcode);
    codelimit = int16_t(limit);
    codewidth = int16_t(width);
    bitcount = int16_t(bits);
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
