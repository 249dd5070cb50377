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

// A rectangle of a whole screen of pixels: a pixel that shows (shows[p])
// what the canvas shows may be written as the transparent index, and one
// that shows 0 is written as it.
struct eitherpixels {
    const uint8_t *pixels;       // the screen, stride pixels a row
    const uint32_t *shows;
    const uint32_t *canvas;
    size_t stride;
    uint32_t transparent;        // 256: none
    int32_t left, top, width, height;
    bool interlace;
    const uint8_t *remap;        // null, or the index of each value in a smaller table (0xFF:
                                 // none, and the pixel is unchanged: the transparent index)
};

int encodeeither(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, uint8_t **end);

// Whether writing the unchanged pixels of r as the transparent index makes
// its data shorter (judged on a sample of its rows); writes nothing.
bool transparencypays(gifstate &s, int16_t bitsperpixel, const eitherpixels &r);

}  // namespace gifoutint
