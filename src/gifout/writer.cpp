// The GIF87a stream around the image data: signature, descriptors, colour
// tables and trailer.
#include "gifoutint.h"

static const uint8_t signature[6] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr uint8_t imageseparator = 0x2C;
constexpr uint8_t trailer = 0x3B;
constexpr uint8_t hascolortable = 0x80;
constexpr uint8_t interlaced = 0x40;

static int16_t writebytes(bytesink sink, const uint8_t *bytes, int16_t count)
{
    for (int16_t i = 0; i < count; i++)
        if (int16_t r = sink(bytes[i]))
            return r;
    return 0;
}

int16_t writegif(pixelsource source, bytesink sink, int16_t width, int16_t height,
                 int16_t colorres, int16_t interlace, int16_t bitsperpixel,
                 int16_t scale, const uint8_t *colormap)
{
    int16_t r = writescreen(sink, width, height, colorres, 0, bitsperpixel, scale, colormap);
    if (r)
        return r;
    r = writeimage(sink, 0, 0, width, height, 0, interlace, 0, 0, nullptr);
    if (r)
        return r;
    r = lzwencode(bitsperpixel, source, sink);
    if (r)
        return r;
    return sink(trailer);
}

int16_t writescreen(bytesink sink, int16_t width, int16_t height, int16_t colorres,
                    int16_t background, int16_t bitsperpixel, int16_t scale,
                    const uint8_t *colormap)
{
    if (int16_t r = writebytes(sink, signature, sizeof signature))
        return r;
    uint8_t flags = uint8_t(((colorres - 1) & 7) << 4);
    if (colormap)
        flags |= hascolortable | ((bitsperpixel - 1) & 0x0F);
    const uint8_t descriptor[7] = {
        uint8_t(width), uint8_t(uint16_t(width) >> 8),
        uint8_t(height), uint8_t(uint16_t(height) >> 8),
        flags, uint8_t(background), 0,
    };
    if (int16_t r = writebytes(sink, descriptor, sizeof descriptor))
        return r;
    return colormap ? writecolors(sink, colorres, bitsperpixel, scale, colormap) : 0;
}

int16_t writeimage(bytesink sink, int16_t left, int16_t top, int16_t width, int16_t height,
                   int16_t colorres, int16_t interlace, int16_t bitsperpixel, int16_t scale,
                   const uint8_t *colormap)
{
    uint8_t flags = (interlace & 1) ? interlaced : 0;
    if (colormap)
        flags |= hascolortable | ((bitsperpixel - 1) & 0x0F);
    const uint8_t descriptor[10] = {
        imageseparator,
        uint8_t(left), uint8_t(uint16_t(left) >> 8),
        uint8_t(top), uint8_t(uint16_t(top) >> 8),
        uint8_t(width), uint8_t(uint16_t(width) >> 8),
        uint8_t(height), uint8_t(uint16_t(height) >> 8),
        flags,
    };
    if (int16_t r = writebytes(sink, descriptor, sizeof descriptor))
        return r;
    return colormap ? writecolors(sink, colorres, bitsperpixel, scale, colormap) : 0;
}

// Scaling stretches 0 .. 2^colorres - 1 to 0 .. 255.  colorres 0 or below
// leaves no divisor; such values go out unchanged, as with colorres 8, which
// is also what the descriptor's (colorres - 1) & 7 announces for 0.
int16_t writecolors(bytesink sink, int16_t colorres, int16_t bitsperpixel, int16_t scale,
                    const uint8_t *colormap)
{
    int32_t count = int32_t(1) << bitsperpixel;
    int32_t divisor = colorres <= 0 ? 0 : colorres < 31 ? (int32_t(1) << colorres) - 1 : INT32_MAX;
    for (int32_t i = 0; i < 3 * count; i++) {
        int32_t v = colormap[i];
        if (scale && divisor)
            v = v * 255 / divisor;
        if (int16_t r = sink(int16_t(v)))
            return r;
    }
    return 0;
}
