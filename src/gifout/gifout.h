// gifout: a self-contained GIF87a encoder.
//
// The picture comes in one pixel at a time from a pixel source and the stream
// goes out one byte at a time through a byte sink; the library knows nothing
// of files, prints nothing, and allocates only the compressor's string table
// for the length of one call.  Its state is static: one stream at a time.
#pragma once

#include <cstdint>

// Returns the next pixel's colour index (0 .. 2^bitsperpixel - 1), rows top to
// bottom, each row left to right; -1 after the last pixel; any other negative
// value is an error code that becomes the result of writegif.
typedef int16_t (*pixelsource)();

// Takes one byte value 0..255; returns 0 when it was accepted, any other value
// is an error code that becomes the result of writegif.
typedef int16_t (*bytesink)(int16_t byte);

constexpr int16_t gifok = 0;            // the whole stream was written
constexpr int16_t gifnomemory = -2;     // no memory for the compressor's table
constexpr int16_t gifbadcodesize = -3;  // initial code size outside 1..9
constexpr int16_t gifwritefailed = -4;  // a byte was not written (used by byte sinks)

// Writes signature, logical screen descriptor, global colour table (when
// colormap is not null: 2^bitsperpixel entries of red, green, blue), one image
// descriptor, the LZW image data and the trailer.  colorres and bitsperpixel
// are 1..8; bitsperpixel is also the initial code size (1 counts as 2).
// With scale set, colour values 0 .. 2^colorres - 1 are stretched to 0..255
// (v * 255 / (2^colorres - 1), rounded down); colorres 0 leaves them unchanged.
// A pixel value the code size cannot hold keeps only its low bits (2 bits for
// bitsperpixel 1 and 2, else bitsperpixel bits), so the data stays decodable.
// Returns 0 or the first non-zero code met; nothing is written after a failure,
// and what the sink accepted before it stays written.
int16_t writegif(pixelsource source, bytesink sink, int16_t width, int16_t height,
                 int16_t colorres, int16_t interlace, int16_t bitsperpixel,
                 int16_t scale, const uint8_t *colormap);
