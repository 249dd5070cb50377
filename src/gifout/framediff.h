// The frame difference of an optimising stream (framediff.cpp): what each
// frame is as a picture, whether it is the picture before it, and what to
// write of it so that a decoder composes exactly that picture on its canvas.
//
// A picture is held as what each pixel shows: 0 for transparent, else
// 0xFF000000 | red << 16 | green << 8 | blue.  The canvas is what a decoder
// shows before the frame held back is drawn, after every disposal before it;
// it is transparent wherever that frame is.
#pragma once

#include "gifoutint.h"

namespace gifoutint {

constexpr uint32_t opaque = 0xFF000000u;

struct framerect {
    int32_t left, top, width, height;
};

// A frame as the caller gave it, copied, with what each index shows.
struct heldframe {
    uint8_t *pixels;             // the whole screen, values within the table
    uint32_t shows[256];
    uint8_t colors[768];
    int16_t bits;                // of the table the pixels index
    bool local;                  // the caller gave a table of the frame's own
    int16_t transparent;
    bool hastransparent;         // some pixel shows transparent
    int16_t interlace;
    uint32_t delay;
};

// What to write of a frame: its rectangle, its disposal, and what its
// pixels there are; its table and transparent index are chosen from these
// (tables.cpp).
struct frameplan {
    framerect rect;
    int16_t disposal;
    size_t unchanged;            // pixels of the rectangle that show what the canvas shows
    uint32_t changed[256];       // how many pixels of each value change
};

// How many pixels of each value the rectangle holds.
void countvalues(const heldframe &p, const framerect &r, int32_t width, uint32_t *counts);

// Copies a frame given (every pixel of the screen, count of them) with the
// table it indexes.
void takeframe(const gifframe &f, const uint8_t *global, int16_t globalbits, size_t count, heldframe &h);

// The same picture: the colour under a transparent pixel does not count.
bool sameframe(const heldframe &a, const heldframe &b, size_t count);

// What to write of p, the frame held back, over the canvas, knowing the
// frame after it (next, or null at the end).
// With canvasempty the canvas is known to be transparent everywhere, and
// its memory is not read.
void planframe(const heldframe &p, const heldframe *next, const uint32_t *canvas, bool canvasempty, int32_t width,
               int32_t height, frameplan &plan);

// The canvas after p is drawn as planned and disposed of.
void disposeframe(const heldframe &p, const frameplan &plan, uint32_t *canvas, int32_t width);

}  // namespace gifoutint
