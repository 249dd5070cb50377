// The program's own reduction steps, in the order a run takes them between
// its two passes, on the program's tables: from the census pass I leaves in
// colorcount to the palette and the colour-to-index map pass II reads.  The
// run's messages, the rewind and the preview are left out: previewon is the
// caller's, and with it 0 buildpalette draws nothing.
#pragma once

#include "kovrant.h"
#include "plainreduce.h"

#include <algorithm>
#include <cstring>

// Up to the palette: numcolors counted, the least used dropped, the kept
// colours in the palette and their indices in colorcount; a dropped colour
// still holds its count there.
inline void keepmostused()
{
    countdistinct();
    if (numcolors > maxpalette)
        dropleastused(numcolors - maxpalette);
    buildpalette();
}

// The whole reduction: every dropped colour then holds the index of its
// nearest kept colour.
inline void reducecensus()
{
    keepmostused();
    if (numcolors > maxpalette)
        mapdropped();
}

// A census through the program's steps, with no preview and the palette
// cleared first, in the shape plainreduce gives.
inline reduction programreduce(const census &counts)
{
    previewon = 0;
    memset(palette, 0, sizeof palette);
    std::copy(counts.begin(), counts.end(), colorcount);
    reducecensus();
    reduction r;
    r.distinct = numcolors;
    std::copy(colorcount, colorcount + 4096, r.map.begin());
    std::copy(colorused, colorused + 4096, r.kept.begin());
    std::copy(palette, palette + 768, r.colors.begin());
    return r;
}
