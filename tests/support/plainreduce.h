// The colour reduction done the plain way, step by step as it is defined, the
// reference the program's fast steps must equal: keep the 256 most used
// colours, drop the rest (the least used first, among equal counts the lowest
// colour values), and show every dropped colour as its nearest kept one by
// 3 dR^2 + 4 dG^2 + 2 dB^2, the lowest colour value winning a tie.
#pragma once

#include "tmprecords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// A census reduced, in the shape of the program's tables after the reduction.
struct reduction {
    census map{};    // colorcount: the palette index of every present colour, 0 for an absent one
    census kept{};   // colorused: 1 for a kept colour
    std::array<uint8_t, 768> colors{};   // palette: the kept colours in increasing order, 4-bit red, green, blue
    uint16_t distinct = 0;               // numcolors: colours present
};

inline unsigned plaindistance(int a, int b)
{
    int dr = (a >> 8) - (b >> 8), dg = (a >> 4 & 15) - (b >> 4 & 15), db = (a & 15) - (b & 15);
    return unsigned(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

inline reduction plainreduce(const census &counts)
{
    reduction r;
    // The present colours, least used first and among equal counts the lowest
    // colour values first: the order in which they are dropped.
    std::vector<std::pair<uint16_t, int>> present;
    for (int c = 0; c < 4096; c++)
        if (counts[c])
            present.push_back({counts[c], c});
    std::sort(present.begin(), present.end());
    r.distinct = uint16_t(present.size());
    size_t dropped = present.size() > 256 ? present.size() - 256 : 0;
    for (size_t i = dropped; i < present.size(); i++)
        r.kept[size_t(present[i].second)] = 1;

    std::vector<int> kept;   // in increasing colour value, their palette order
    for (int c = 0; c < 4096; c++)
        if (r.kept[size_t(c)]) {
            r.map[size_t(c)] = uint16_t(kept.size());
            r.colors[3 * kept.size()] = uint8_t(c >> 8);
            r.colors[3 * kept.size() + 1] = uint8_t(c >> 4 & 15);
            r.colors[3 * kept.size() + 2] = uint8_t(c & 15);
            kept.push_back(c);
        }
    // Every kept colour in turn; only a strictly nearer one replaces, so on
    // a tie the lower colour value stays.
    for (size_t i = 0; i < dropped; i++) {
        int c = present[i].second;
        unsigned best = ~0u;
        for (size_t k = 0; k < kept.size(); k++)
            if (plaindistance(kept[k], c) < best) {
                best = plaindistance(kept[k], c);
                r.map[size_t(c)] = uint16_t(k);
            }
    }
    return r;
}
