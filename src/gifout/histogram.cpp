// The picture's colours: kept exactly when they fit, otherwise gathered into
// weighted points for the palette's construction.  Every table here is
// sized by the picture as well as by its limit, so a small picture costs
// little.
#include <stdlib.h>
#include <string.h>

#include "quantize.h"

namespace gifoutint {

namespace {

constexpr int exactslots = 1024;  // hash of the colours while they fit (256 at most)

constexpr int cellbits = 6;  // bits per channel of a histogram cell
constexpr uint32_t cellcount = 1u << (3 * cellbits);
static_assert(cellcount == mostpoints, "a point per cell at most");

// When the colours fill few cells, the cells' means would leave the palette
// short of colours (a smooth ramp of a thousand colours fills some hundred):
// the points are then the colours themselves, at most 64 in each cell.
constexpr uint32_t fewcells = 1024;

// When they fill nearly as many cells as there are pixels (noise, random
// colours), a point per pixel or two would cost every later step as much
// as the picture itself, for no better palette: the cells are then made
// coarser, down to 16 x 16 x 16, while their points stay some four times as
// many as the colours wanted.
constexpr int coarsestbits = 4;

// A histogram of cells of bits bits per channel.
struct grid {
    int bits, shift;  // shift: 8 - bits
    uint32_t count;   // cells

    uint32_t cellof(uint32_t color) const
    {
        uint32_t mask = (1u << bits) - 1;
        return (color >> (16 + shift)) << (2 * bits) | ((color >> (8 + shift)) & mask) << bits | ((color & 255) >> shift);
    }
};

grid gridof(int bits)
{
    return {bits, 8 - bits, 1u << (3 * bits)};
}

// The smallest power of two of at least twice n (and at least 64), so that
// a table of n keys stays at most half full.
uint32_t tablesize(size_t n)
{
    uint32_t size = 64;
    while (size < n * 2)
        size *= 2;
    return size;
}

// A cell counts its pixels and sums their offsets inside the cell, which
// stay below 2^32 for any picture the sizes allow (a cell wider than 4 is
// used only for pictures of fewer than 2^20 pixels).  key is the cell + 1
// where the cells are hashed, 0 for an empty slot.
struct cell {
    uint32_t key, count, r, g, b;
};

// The cell's mean colour in 1/256 of a byte per channel.
point cellpoint(const grid &g, uint32_t k, const cell &c)
{
    uint64_t n = c.count;
    auto mean = [&g, n](uint32_t base, uint32_t sum) {
        return int32_t((base << (8 + g.shift)) + uint32_t((uint64_t(sum) * 256 + n / 2) / n));
    };
    uint32_t mask = (1u << g.bits) - 1;
    return {finelab(mean(k >> (2 * g.bits), c.r), mean((k >> g.bits) & mask, c.g), mean(k & mask, c.b)), c.count};
}

void addtocell(const grid &g, cell &c, uint32_t color)
{
    uint32_t within = (1u << g.shift) - 1;
    c.count++;
    c.r += (color >> 16) & within;
    c.g += (color >> 8) & within;
    c.b += color & within;
}

// The occupied cells of a picture at one grid, kept until their points are
// taken (or the grid is not).  A picture of fewer pixels than a quarter of
// the cells hashes them into a table of its own size; a larger one indexes
// an array of them all.
struct tally {
    cell *cells;
    uint32_t slots;
    bool direct;
    long count;  // occupied cells
};

// false without memory.
bool tallycells(const source &s, const grid &g, tally &t)
{
    bool direct = s.count >= g.count / 4;
    uint32_t slots = direct ? g.count : tablesize(s.count);
    cell *cells = static_cast<cell *>(calloc(slots, sizeof(cell)));
    if (!cells)
        return false;
    long count = 0;
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i))
            continue;
        uint32_t color = colorat(s, i), k = g.cellof(color), slot = k;
        if (!direct) {
            slot = (hashcolor(k) >> 15) & (slots - 1);
            while (cells[slot].key && cells[slot].key != k + 1)
                slot = (slot + 1) & (slots - 1);
            cells[slot].key = k + 1;
        }
        count += cells[slot].count == 0;
        addtocell(g, cells[slot], color);
    }
    t = {cells, slots, direct, count};
    return true;
}

// The occupied cells' means, in the order of the table's slots; frees it.
long tallypoints(const grid &g, tally &t, point *points)
{
    long count = 0;
    for (uint32_t slot = 0; slot < t.slots; slot++)
        if (t.cells[slot].count)
            points[count++] = cellpoint(g, t.direct ? slot : t.cells[slot].key - 1, t.cells[slot]);
    free(t.cells);
    t.cells = nullptr;
    return count;
}

// The colours themselves, when they fill fewer than fewcells cells.
long colorpoints(const source &s, point *points)
{
    size_t most = fewcells * 64;
    uint32_t slots = tablesize(s.count < most ? s.count : most);
    uint32_t *table = static_cast<uint32_t *>(calloc(slots, 2 * sizeof(uint32_t)));  // colour + 1, count
    if (!table)
        return -1;
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i))
            continue;
        uint32_t color = colorat(s, i);
        uint32_t slot = (hashcolor(color) >> 15) & (slots - 1);
        while (table[slot * 2] && table[slot * 2] != color + 1)
            slot = (slot + 1) & (slots - 1);
        table[slot * 2] = color + 1;
        table[slot * 2 + 1]++;
    }
    long count = 0;
    for (uint32_t slot = 0; slot < slots; slot++)
        if (uint32_t color = table[slot * 2]) {
            color--;
            uint8_t r = uint8_t(color >> 16), g = uint8_t(color >> 8), b = uint8_t(color);
            points[count++] = {bytelab(r, g, b), table[slot * 2 + 1]};
        }
    free(table);
    return count;
}

}  // namespace

bool keepexact(const source &s, int maxcolors, uint8_t *colormap, int16_t *numcolors, uint8_t *pixels)
{
    uint32_t slots[exactslots] = {};  // colour + 1, or 0 for an empty slot
    uint8_t slotindex[exactslots];
    uint32_t colors[257];
    int count = 0;
    bool transparent = false;
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            transparent = true;
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> 22;
        while (slots[slot] && slots[slot] != color + 1)
            slot = (slot + 1) % exactslots;
        if (!slots[slot]) {
            if (count == maxcolors)
                return false;
            slots[slot] = color + 1;
            colors[count++] = color;
        }
    }
    if (count + transparent > maxcolors)
        return false;
    for (int k = 1; k < count; k++) {  // insertion sort: 256 at most
        uint32_t color = colors[k];
        int j = k;
        for (; j > 0 && colors[j - 1] > color; j--)
            colors[j] = colors[j - 1];
        colors[j] = color;
    }
    for (int k = 0; k < count; k++) {
        uint32_t slot = hashcolor(colors[k]) >> 22;
        while (slots[slot] != colors[k] + 1)
            slot = (slot + 1) % exactslots;
        slotindex[slot] = uint8_t(k);
        colormap[k * 3] = uint8_t(colors[k] >> 16);
        colormap[k * 3 + 1] = uint8_t(colors[k] >> 8);
        colormap[k * 3 + 2] = uint8_t(colors[k]);
    }
    for (size_t i = 0; i < s.count; i++) {
        if (!opaque(s, i)) {
            pixels[i] = uint8_t(count);
            continue;
        }
        uint32_t color = colorat(s, i);
        uint32_t slot = hashcolor(color) >> 22;
        while (slots[slot] != color + 1)
            slot = (slot + 1) % exactslots;
        pixels[i] = slotindex[slot];
    }
    *numcolors = int16_t(count + transparent);
    return true;
}

long gatherpoints(const source &s, size_t opaquepixels, int wanted, point *points)
{
    // The cells are counted at each grid, and only the grid taken gives
    // points: a CIELAB conversion per cell is the costly part.
    tally chosen;
    if (!tallycells(s, gridof(cellbits), chosen))
        return -1;
    if (chosen.count < long(fewcells)) {
        free(chosen.cells);
        return colorpoints(s, points);
    }
    int bits = cellbits;
    while (size_t(chosen.count) * 4 > opaquepixels && bits > coarsestbits) {
        // Counted at the coarser grid, taken when enough are left.
        tally coarser;
        if (!tallycells(s, gridof(bits - 1), coarser)) {
            free(chosen.cells);
            return -1;
        }
        if (coarser.count < long(wanted) * 4) {
            free(coarser.cells);
            break;
        }
        free(chosen.cells);
        chosen = coarser, bits--;
    }
    return tallypoints(gridof(bits), chosen, points);
}

}  // namespace gifoutint
