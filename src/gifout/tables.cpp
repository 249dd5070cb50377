// The colour tables of optimised frames: which table an image is written
// with, and the index each of its values becomes.
#include "tables.h"

#include <string.h>

#include <algorithm>

namespace gifoutint {

uint64_t codebits(uint64_t codes, int16_t bits)
{
    // Within a dictionary's life the k-th code goes out in the width of
    // the code assigned with it, at least the code size + 1; a full one
    // adds a clear code of 12 bits.
    const uint32_t size = codesize(bits), first = (1u << size) + 2;
    auto span = [&](uint64_t n) {
        uint64_t total = 0;
        uint32_t next = first;
        for (uint32_t width = size + 1; n > 0 && width <= 12; width++) {
            uint64_t top = uint64_t(1) << width;   // codes up to it go out in width bits
            uint64_t here = next <= top ? top - next + 1 : 0;
            if (width == 12)
                here = n;
            here = here < n ? here : n;
            total += here * width;
            n -= here;
            next += uint32_t(here);
        }
        return total;
    };
    const uint64_t life = maxcode - first + 2;   // codes until the dictionary is full
    return codes / life * (span(life) + 12) + span(codes % life);
}

namespace {

struct colorentry {
    uint32_t color;
    uint32_t count;
    uint32_t value;              // the first value of the frame that shows it
};

}  // namespace

bool choosetable(const heldframe &p, const uint32_t *counts, bool needtransparent, const uint8_t *global,
                 int16_t globalbits, size_t codes, imagetable &t)
{
    // The colours written, each once: values that show the same colour
    // become one index, so that their strings repeat.
    const uint32_t values = 1u << p.bits;
    uint64_t keys[256];
    uint32_t nkeys = 0;
    for (uint32_t v = 0; v < values; v++)
        if (counts[v] && p.shows[v] != 0)
            keys[nkeys++] = uint64_t(p.shows[v] & 0xFFFFFF) << 8 | v;
    std::sort(keys, keys + nkeys);
    colorentry colors[256];
    uint8_t entryof[256];
    uint32_t n = 0;
    for (uint32_t i = 0; i < nkeys; i++) {
        uint32_t color = uint32_t(keys[i] >> 8), v = uint32_t(keys[i] & 0xFF);
        if (n == 0 || colors[n - 1].color != color)
            colors[n++] = colorentry{color, 0, v};
        colors[n - 1].count += counts[v];
        entryof[v] = uint8_t(n - 1);
    }
    const bool transparentvalue = p.transparent >= 0 && counts[p.transparent] > 0;
    needtransparent = needtransparent || transparentvalue;

    // The local table: the most used colours first, then the transparent
    // index.
    const uint32_t entries = n + (needtransparent ? 1 : 0);
    bool localfits = entries <= 256;
    int16_t localbits = 1;
    while ((1u << localbits) < entries)
        localbits++;

    // The global table, where it shows every colour and has an index to
    // spare for the transparent one.
    uint8_t globalof[256];
    bool globalfits = globalbits > 0 && (!needtransparent || n < (1u << globalbits));
    int16_t globaltransparent = -1;
    if (globalfits) {
        const uint32_t gsize = 1u << globalbits;
        uint64_t gkeys[256];
        for (uint32_t i = 0; i < gsize; i++)
            gkeys[i] = uint64_t(global[3 * i]) << 24 | uint64_t(global[3 * i + 1]) << 16 |
                       uint64_t(global[3 * i + 2]) << 8 | i;
        std::sort(gkeys, gkeys + gsize);
        bool taken[256] = {};
        for (uint32_t e = 0; e < n && globalfits; e++) {
            const uint64_t *at = std::lower_bound(gkeys, gkeys + gsize, uint64_t(colors[e].color) << 8);
            globalfits = at != gkeys + gsize && uint32_t(*at >> 8) == colors[e].color;
            if (globalfits) {
                globalof[e] = uint8_t(*at & 0xFF);
                taken[globalof[e]] = true;
            }
        }
        if (globalfits && needtransparent) {
            // The frame's own transparent index where the global table is
            // its table and no colour took it.
            if (p.transparent >= 0 && !p.local && !taken[p.transparent])
                globaltransparent = p.transparent;
            for (uint32_t i = 0; i < gsize && globaltransparent < 0; i++)
                if (!taken[i])
                    globaltransparent = int16_t(i);
        }
    }
    if (!localfits && !globalfits)
        return false;

    bool useglobal = globalfits;
    if (globalfits && localfits)
        useglobal = codebits(codes, globalbits) <= codebits(codes, localbits) + 8 * (uint64_t(3) << localbits);

    memset(t.remap, nomapping, sizeof t.remap);
    t.local = !useglobal;
    if (useglobal) {
        t.bits = globalbits;
        t.transparent = needtransparent ? globaltransparent : -1;
        t.entries = 0;
        for (uint32_t v = 0; v < values; v++)
            if (counts[v] && p.shows[v] != 0)
                t.remap[v] = globalof[entryof[v]];
    } else {
        uint32_t order[256];
        for (uint32_t e = 0; e < n; e++)
            order[e] = e;
        std::sort(order, order + n, [&](uint32_t a, uint32_t b) {
            return colors[a].count != colors[b].count ? colors[a].count > colors[b].count : colors[a].color < colors[b].color;
        });
        uint8_t rank[256];
        memset(t.colors, 0, size_t(3) << localbits);
        for (uint32_t i = 0; i < n; i++) {
            const colorentry &c = colors[order[i]];
            rank[order[i]] = uint8_t(i);
            memcpy(t.colors + 3 * i, p.colors + 3 * c.value, 3);
        }
        t.bits = localbits;
        t.transparent = needtransparent ? int16_t(n) : -1;
        t.entries = int32_t(entries);
        for (uint32_t v = 0; v < values; v++)
            if (counts[v] && p.shows[v] != 0)
                t.remap[v] = rank[entryof[v]];
    }
    if (transparentvalue)
        t.remap[p.transparent] = uint8_t(t.transparent);
    t.identity = true;
    for (uint32_t v = 0; v < values; v++)
        if (counts[v] && t.remap[v] != v)
            t.identity = false;
    return true;
}

}  // namespace gifoutint
