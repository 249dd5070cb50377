// The colour tables of optimised frames: which table an image is written
// with, and the index each of its values becomes.
#include "tables.h"

#include <string.h>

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

// An insertion sort of at most 256 items, every one of a different rank:
// whatever the order in which it is done, the result is the same.  Written
// here, since the standard sort keeps its code in libc++ where that is the
// C++ library, and the library needs none of it.
template <typename item, typename before>
void sortsmall(item *items, uint32_t count, before less)
{
    for (uint32_t i = 1; i < count; i++) {
        item x = items[i];
        uint32_t j = i;
        for (; j > 0 && less(x, items[j - 1]); j--)
            items[j] = items[j - 1];
        items[j] = x;
    }
}

bool ascending(uint64_t a, uint64_t b)
{
    return a < b;
}

// The first key of sorted keys[0 .. count - 1] that is not below key.
const uint64_t *firstnotbelow(const uint64_t *keys, uint32_t count, uint64_t key)
{
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (keys[middle] < key)
            low = middle + 1;
        else
            high = middle;
    }
    return keys + low;
}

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
    sortsmall(keys, nkeys, ascending);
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
        sortsmall(gkeys, gsize, ascending);
        bool taken[256] = {};
        for (uint32_t e = 0; e < n && globalfits; e++) {
            const uint64_t *at = firstnotbelow(gkeys, gsize, uint64_t(colors[e].color) << 8);
            globalfits = at != gkeys + gsize && uint32_t(*at >> 8) == colors[e].color;
            if (globalfits) {
                globalof[e] = uint8_t(*at & 0xFF);
                taken[globalof[e]] = true;
            }
        }
        if (globalfits && needtransparent) {
            // The frame's own transparent index where the global table is
            // its table and no colour took it.
            if (p.transparent >= 0 && uint32_t(p.transparent) < gsize && !p.local && !taken[p.transparent])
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
        sortsmall(order, n, [&](uint32_t a, uint32_t b) {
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

int16_t placebackground(uint8_t *colors, int16_t bits, int32_t entries, int32_t transparent, const uint8_t *rgb)
{
    for (int32_t i = 0; i < entries; i++)
        if (i != transparent && memcmp(colors + 3 * i, rgb, 3) == 0)
            return int16_t(i);
    if (entries < 1 << bits) {
        memcpy(colors + 3 * entries, rgb, 3);
        return int16_t(entries);
    }
    return 0;
}

int16_t chooseglobal(const heldframe &first, const uint32_t *firstcounts, const heldframe *next, size_t count,
                     const uint8_t *given, int16_t givenbits, int16_t *background, uint8_t *colors)
{
    const uint32_t size = 1u << givenbits;
    memcpy(colors, given, size_t(3) << givenbits);
    if (!next || first.local || next->local)
        return givenbits;
    // Only a palette that grows little from the first frame to the next
    // (by at most the colours of the first), and with room for as many new
    // colours again: where it grows fast, later frames are likely to show
    // colours cut off, and to need tables of their own.
    uint32_t counts[256], nextcounts[256] = {};
    memcpy(counts, firstcounts, sizeof counts);
    if (first.transparent >= 0)
        counts[first.transparent] = 0;   // shows no colour
    uint32_t before = 0, added = 0;
    for (uint32_t v = 0; v < size; v++)
        before += counts[v] != 0;
    if (2 * before >= size)
        return givenbits;   // nothing to cut
    before = 0;
    for (size_t i = 0; i < count; i++)
        nextcounts[next->pixels[i]]++;
    if (next->transparent >= 0)
        nextcounts[next->transparent] = 0;
    for (uint32_t v = 0; v < size; v++) {
        before += counts[v] != 0;
        added += nextcounts[v] && !counts[v];
        counts[v] += nextcounts[v];
    }
    if (added > before)
        return givenbits;

    // The entries used, each colour once (its first entry), the most used
    // first.
    uint64_t keys[256];
    uint32_t n = 0;
    for (uint32_t v = 0; v < size; v++)
        keys[v] = uint64_t(given[3 * v]) << 32 | uint64_t(given[3 * v + 1]) << 24 | uint64_t(given[3 * v + 2]) << 16 |
                  uint64_t(v) << 8;
    sortsmall(keys, size, ascending);
    struct used {
        uint32_t count, value;
    } entries[256];
    bool kept[256] = {};
    for (uint32_t i = 0; i < size;) {
        uint32_t j = i, total = 0;
        for (; j < size && keys[j] >> 16 == keys[i] >> 16; j++)
            total += counts[keys[j] >> 8 & 0xFF];
        if (total)
            entries[n++] = used{total, uint32_t(keys[i] >> 8 & 0xFF)};
        i = j;
    }
    int16_t bits = 1;
    while ((1u << bits) < n + 1 + added)
        bits++;
    if (bits >= givenbits)
        return givenbits;
    sortsmall(entries, n, [](const used &a, const used &b) {
        return a.count != b.count ? a.count > b.count : a.value < b.value;
    });
    for (uint32_t i = 0; i < n; i++) {
        memcpy(colors + 3 * i, given + 3 * entries[i].value, 3);
        kept[entries[i].value] = true;
    }
    // The room left: the other entries in order, that a later frame may show.
    int32_t at = int32_t(n);
    uint8_t rgb[3];
    memcpy(rgb, given + 3 * *background, 3);
    bool backgroundkept = false;
    for (uint32_t i = 0; i < n; i++)
        backgroundkept = backgroundkept || memcmp(colors + 3 * i, rgb, 3) == 0;
    if (!backgroundkept)
        memcpy(colors + 3 * at++, rgb, 3);
    for (uint32_t v = 0; v < size && at < 1 << bits; v++)
        if (!kept[v] && memcmp(given + 3 * v, rgb, 3) != 0)
            memcpy(colors + 3 * at++, given + 3 * v, 3);
    *background = placebackground(colors, bits, at, -1, rgb);
    return bits;
}

}  // namespace gifoutint
