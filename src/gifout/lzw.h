// The LZW compressor (lzw.cpp): one GIF image data section, from the clear
// code to the end code, into the sub-block that s.packer.block starts; *end
// is then the end of the stream's bytes in the buffer.  Each returns 0, a
// write's code, or a pixel source's error code.  Pixel values keep their
// low bitsperpixel bits.
#pragma once

#include "gifoutint.h"

namespace gifoutint {

// The pixels a pixel source gives before its -1.
int encodesource(gifstate &s, int16_t bitsperpixel, pixelsource source, uint8_t **end);

// width x height pixels in memory, rows top to bottom; with interlace set
// they are taken in interlaced order.
int encodepixels(gifstate &s, int16_t bitsperpixel, const uint8_t *pixels, size_t width, int32_t height,
                 int16_t interlace, uint8_t **end);

// A rectangle of a whole screen of pixels, each value written as its index
// in the table written (remap; nomapping: none).  A pixel that shows
// transparent, and with either set one that shows (shows[p]) what the
// canvas shows and has no index, is written as the transparent index.
constexpr uint8_t nomapping = 0xFF;

struct eitherpixels {
    const uint8_t *pixels;       // the screen, stride pixels a row
    const uint32_t *shows;
    const uint32_t *canvas;
    size_t stride;
    uint32_t transparent;        // 256: none
    int32_t left, top, width, height;
    bool interlace;
    const uint8_t *remap;        // for encoderect, null: the values as they are
};

// The compressions of an optimising stream know the first *clean entries
// of the dictionary to be empty (they empty those they need beyond), and
// leave every entry they filled empty again when they end without a
// failure, with *clean then all the entries known empty.

// What an unchanged pixel (one that shows what the canvas shows) is
// written as: its own index, or whichever of its index and the transparent
// index makes the current string longer, the transparent one first.  One
// without an index is the transparent index.
enum unchangedpixels { asown, aseither };

// Each pixel written as its index, the unchanged ones as unchanged says.
int encodeeither(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, unchangedpixels unchanged,
                 uint32_t *clean, uint8_t **end);

// Every pixel written as its index (a pixel transparent in the frame as the
// transparent index): the plain compressor over the rectangle's rows.
int encoderect(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, uint32_t *clean, uint8_t **end);

// About how many bits the code stream of r takes, with the unchanged
// pixels as unchanged says, judged on a sample of its rows (all of a small
// rectangle); writes nothing.
uint64_t samplebits(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, unchangedpixels unchanged,
                    uint32_t *clean);

}  // namespace gifoutint
