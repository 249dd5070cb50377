// A still picture: the GIF87a stream around the image data (signature,
// descriptors, colour table, trailer) and its two entry points, writegif
// and writegifpicture.
#include <stdlib.h>
#include <string.h>

#include "lzw.h"

using namespace gifoutint;

namespace {

constexpr uint8_t imageseparator = 0x2C;
constexpr uint8_t trailer = 0x3B;
constexpr uint8_t hascolortable = 0x80;
constexpr uint8_t interlaced = 0x40;
constexpr size_t screenbytes = 13;      // signature and logical screen descriptor
constexpr size_t imagebytes = 10;       // image descriptor

// Signature and logical screen descriptor; the background colour is 0.
uint8_t *putscreen(uint8_t *at, int16_t width, int16_t height, int16_t colorres,
                   int16_t bitsperpixel, bool colortable)
{
    uint8_t flags = uint8_t(((colorres - 1) & 7) << 4);
    if (colortable)
        flags |= hascolortable | ((bitsperpixel - 1) & 0x0F);
    const uint8_t screen[screenbytes] = {
        'G', 'I', 'F', '8', '7', 'a',
        uint8_t(width), uint8_t(uint16_t(width) >> 8),
        uint8_t(height), uint8_t(uint16_t(height) >> 8),
        flags, 0, 0,
    };
    memcpy(at, screen, sizeof screen);
    return at + sizeof screen;
}

// The image descriptor of an image that fills the screen, without a local
// colour table.
uint8_t *putimage(uint8_t *at, int16_t width, int16_t height, int16_t interlace)
{
    const uint8_t image[imagebytes] = {
        imageseparator, 0, 0, 0, 0,
        uint8_t(width), uint8_t(uint16_t(width) >> 8),
        uint8_t(height), uint8_t(uint16_t(height) >> 8),
        uint8_t((interlace & 1) ? interlaced : 0),
    };
    memcpy(at, image, sizeof image);
    return at + sizeof image;
}

// Scaling stretches 0 .. 2^colorres - 1 to 0 .. 255.  colorres 0 or below
// leaves no divisor; such values go out unchanged, as with colorres 8, which
// is also what the descriptor's (colorres - 1) & 7 announces for 0.
int32_t colordivisor(int16_t colorres, int16_t scale)
{
    if (!scale || colorres <= 0)
        return 0;
    return colorres < 31 ? (int32_t(1) << colorres) - 1 : INT32_MAX;
}

int writebytes(bytesink sink, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (int16_t r = sink(bytes[i]))
            return r;
    return 0;
}

// writegif's colour table goes to the sink value by value: a value too large
// for its colorres scales past 255, and the sink is handed that number.
int writecolors(bytesink sink, int16_t colorres, int16_t bitsperpixel, int16_t scale,
                const uint8_t *colormap)
{
    int32_t divisor = colordivisor(colorres, scale);
    for (int32_t i = 0; i < 3 << bitsperpixel; i++) {
        int32_t v = colormap[i];
        if (divisor)
            v = v * 255 / divisor;
        if (int16_t r = sink(int16_t(v)))
            return r;
    }
    return 0;
}

uint8_t *putcolors(uint8_t *at, int16_t colorres, int16_t bitsperpixel, int16_t scale,
                   const uint8_t *colormap)
{
    int32_t divisor = colordivisor(colorres, scale);
    for (int32_t i = 0; i < 3 << bitsperpixel; i++) {
        int32_t v = colormap[i];
        if (divisor) {
            v = v * 255 / divisor;
            v = v > 255 ? 255 : v;
        }
        *at++ = uint8_t(v);
    }
    return at;
}

// writegif's byte sink, as a writer.
struct sinkcontext {
    bytesink sink;
};

int sinkwriter(void *context, const uint8_t *bytes, size_t count)
{
    return writebytes(static_cast<sinkcontext *>(context)->sink, bytes, count);
}

// The state of one call, with an output buffer of buffersize bytes after it.
gifstate *newstate(size_t buffersize, uint8_t **out)
{
    gifstate *s = static_cast<gifstate *>(malloc(sizeof(gifstate) + buffersize));
    if (s) {
        s->spread = spread;
        *out = reinterpret_cast<uint8_t *>(s + 1);
    }
    return s;
}

// Why writegifpicture refuses a picture, or 0.
int16_t checkpicture(const gifpicture &g)
{
    if (g.bitsperpixel < 1 || g.bitsperpixel > 8)
        return gifbadcodesize;
    if (g.width < 1 || g.height < 1)
        return gifbadsize;
    if (g.colorres < 0 || g.colorres > 8)
        return gifbadcolorres;
    if (g.interlace != 0 && g.interlace != 1)
        return gifbadinterlace;
    if (!g.pixels)
        return gifnullpixels;
    return gifok;
}

}  // namespace

extern "C" int16_t writegif(pixelsource source, bytesink sink, int16_t width, int16_t height,
                            int16_t colorres, int16_t interlace, int16_t bitsperpixel,
                            int16_t scale, const uint8_t *colormap)
{
    if (!source || !sink)
        return gifnullwriter;
    if (bitsperpixel < 1 || bitsperpixel > 8)
        return gifbadcodesize;
    uint8_t head[screenbytes];
    if (int r = writebytes(sink, head, size_t(putscreen(head, width, height, colorres, bitsperpixel,
                                                          colormap != nullptr) - head)))
        return int16_t(r);
    if (colormap)
        if (int r = writecolors(sink, colorres, bitsperpixel, scale, colormap))
            return int16_t(r);
    if (int r = writebytes(sink, head, size_t(putimage(head, width, height, interlace) - head)))
        return int16_t(r);

    // The image data: every sub-block goes to the sink as soon as it is
    // complete, so that a failing source leaves the completed ones written.
    uint8_t *out;
    gifstate *s = newstate(blockroom, &out);
    if (!s)
        return gifnomemory;
    sinkcontext context{sink};
    int r = sink(codesize(bitsperpixel));
    if (r == 0) {
        s->packer = gifpacker{sinkwriter, &context, out, out, out, 0};
        uint8_t *end = nullptr;
        r = encodesource(*s, bitsperpixel, source, &end);
        if (r == 0) {
            *end++ = trailer;
            r = sinkwriter(&context, out, size_t(end - out));
        }
    }
    free(s);
    return int16_t(r);
}

extern "C" int16_t writegifpicture(const gifpicture *picture, gifwriter write, void *context)
{
    if (!picture)
        return gifnullargument;
    if (!write)
        return gifnullwriter;
    if (int16_t r = checkpicture(*picture))
        return r;
    const gifpicture &g = *picture;
    uint8_t *out;
    gifstate *s = newstate(outsize + blockroom, &out);
    if (!s)
        return gifnomemory;

    // Header, colour table and image descriptor fit in the buffer together;
    // they go to the writer with the first sub-blocks.
    uint8_t *at = putscreen(out, g.width, g.height, g.colorres, g.bitsperpixel, g.colormap != nullptr);
    if (g.colormap)
        at = putcolors(at, g.colorres, g.bitsperpixel, g.scale, g.colormap);
    at = putimage(at, g.width, g.height, g.interlace);
    *at++ = codesize(g.bitsperpixel);
    s->packer = gifpacker{write, context, out, out + outsize, at, 0};

    uint8_t *end = nullptr;
    int r = encodepixels(*s, g.bitsperpixel, g.pixels, size_t(g.width), g.height, g.interlace, &end);
    if (r == 0) {
        *end++ = trailer;
        r = write(context, out, size_t(end - out));
    }
    free(s);
    return r >= INT16_MIN && r <= INT16_MAX ? int16_t(r) : int16_t(gifwritefailed);
}
