// The colour reduction done two ways: the plain way, one full scan per dropped colour
// and every candidate per nearest-colour search, exactly as the reduction is
// defined, the reference; and the program's own steps, which must equal it.
#pragma once

#include "kovrant.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

using census = std::array<uint16_t, 4096>;

struct reduction {
    census map{};    // colorcount after the reduction
    census kept{};   // colorused after it
    std::array<uint8_t, 768> colors{};
    uint16_t distinct = 0;
};

// The plain method, step by step as the reduction is defined.
inline reduction plainreduce(const census &counts)
{
    reduction r;
    census count = counts, used{};
    uint16_t n = 0;
    for (int c = 0; c < 4096; c++) {
        used[c] = count[c] ? 1 : 0;
        n += used[c];
    }
    for (int step = 0; n > 256 && step < n - 256; step++) {
        uint16_t best = 64000;
        int candidate = -1;
        for (int c = 0; c < 4096; c++)
            if (used[c] == 1 && count[c] < best) {
                best = count[c];
                candidate = c;
            }
        used[candidate] = 0;
    }
    uint16_t index = 0;
    for (int c = 0; c < 4096; c++)
        if (used[c] == 1) {
            r.colors[3 * index] = uint8_t(c >> 8);
            r.colors[3 * index + 1] = uint8_t(c >> 4 & 0xF);
            r.colors[3 * index + 2] = uint8_t(c & 0xF);
            count[c] = index++;
        }
    if (n > 256)
        for (int c = 0; c < 4096; c++) {
            if (count[c] == 0 || used[c] != 0)
                continue;
            unsigned best = 64000;
            int nearest = 0;
            for (int k = 0; k < 4096; k++) {
                if (!used[k])
                    continue;
                int dr = (k >> 8) - (c >> 8), dg = (k >> 4 & 0xF) - (c >> 4 & 0xF), db = (k & 0xF) - (c & 0xF);
                unsigned d = unsigned(3 * dr * dr + 4 * dg * dg + 2 * db * db);
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            count[c] = count[nearest];
        }
    r.map = count;
    r.kept = used;
    r.distinct = n;
    return r;
}

// The program's own steps, in the driver's order.
inline reduction programreduce(const census &counts)
{
    previewon = 0;
    memset(palette, 0, sizeof palette);
    startcensus();
    std::copy(counts.begin(), counts.end(), colorcount);
    reduction r;
    r.distinct = countdistinct();
    if (numcolors > 256)
        dropleastused(numcolors - 256);
    buildpalette();
    if (numcolors > 256)
        mapdropped();
    std::copy(colorcount, colorcount + 4096, r.map.begin());
    std::copy(colorused, colorused + 4096, r.kept.begin());
    std::copy(palette, palette + 768, r.colors.begin());
    return r;
}
