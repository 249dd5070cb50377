// The program's own reduction, on a census, in the shape plainreduce gives:
// from the census pass I counts to the palette and the colour-to-index map
// pass II reads.
#pragma once

#include "plainreduce.h"
#include "reduce.h"

#include <algorithm>

// A reduction as the program's colour map holds it.  A kept colour is one
// whose palette entry is its own colour.
inline reduction asreduction(const colormap &map, const census &counts)
{
    reduction r;
    r.distinct = map.numcolors;
    std::copy(map.index, map.index + 4096, r.map.begin());
    std::copy(map.palette, map.palette + 768, r.colors.begin());
    for (int c = 0; c < 4096; c++) {
        const uint8_t *entry = map.palette + 3 * map.index[c];
        r.kept[size_t(c)] = counts[size_t(c)] != 0 && entry[0] == (c >> 8) && entry[1] == (c >> 4 & 15) &&
                            entry[2] == (c & 15);
    }
    return r;
}

inline reduction programreduce(const census &counts)
{
    colormap map;
    reducecolors(counts, map);
    return asreduction(map, counts);
}
