// The colour table of an optimised frame (tables.cpp): the composed
// picture depends on the colours a frame shows, not on its indices, so an
// image may be written with the global table where that holds its colours,
// or with a local table of only the colours it writes, each once, the most
// used first, and as few bits as hold them.
#pragma once

#include "framediff.h"
#include "lzw.h"

namespace gifoutint {

struct imagetable {
    bool local;                  // a table of the image's own goes with it
    int16_t bits;                // of the table written (global or local), 1 .. 8
    int16_t transparent;         // the index written as transparent, or -1
    bool identity;               // every value counted is written as itself
    uint8_t remap[256];          // the index each value of the frame is written as (nomapping: none)
    uint8_t colors[768];         // the local table, 3 << bits bytes
    int32_t entries;             // of the local table that hold a colour or the transparent index
};

// Chooses the table for the values counted (counts[v]: pixels of value v
// to be written as themselves; a value that shows transparent is the
// transparent index), with a transparent index as well when
// needtransparent: the global table where it holds every colour (and a
// free index for the transparent one) and its longer codes cost less than
// a local table, else a local table.  codes is about how many codes the
// image takes.  False when no table can hold them (256 colours and a
// transparent index).
bool choosetable(const heldframe &p, const uint32_t *counts, bool needtransparent, const uint8_t *global,
                 int16_t globalbits, size_t codes, imagetable &t);

// The global table an optimising stream writes, chosen when its first
// frame goes out, knowing that frame and the one after it (next): where
// both index the screen's table (given, givenbits) and the next adds at
// most as many colours as the first shows, the entries that they show,
// each colour once and the most used first, then the other entries in
// order, cut to the fewest bits that hold the colours used, as many new
// ones again as the next frame added, and an index to spare for
// transparency.  firstcounts: how many pixels of first have each value.  Writes the table to colors and the background's new
// place to *background (its colour kept where there is room, else 0), and
// returns its bits; givenbits, with colors the given table, where cutting
// saves nothing.
int16_t chooseglobal(const heldframe &first, const uint32_t *firstcounts, const heldframe *next, size_t count,
                     const uint8_t *given, int16_t givenbits, int16_t *background, uint8_t *colors);

// Where a table of bits bits, of which entries are set, takes the colour
// of the screen's background (rgb): its place, added where there is room,
// else 0.
int16_t placebackground(uint8_t *colors, int16_t bits, int32_t entries, int32_t transparent, const uint8_t *rgb);

// The bits of about codes codes of an image whose table has bits bits,
// with the clear codes of a full dictionary.
uint64_t codebits(uint64_t codes, int16_t bits);

// The bytes of the local table that t writes (0 with the global table).
inline size_t tablebytes(const imagetable &t)
{
    return t.local ? size_t(3) << t.bits : 0;
}

}  // namespace gifoutint
