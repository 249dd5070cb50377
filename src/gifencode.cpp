// The GIF of the picture, made in memory: it goes to its file whole, once
// both passes are done.
#include "gifencode.h"

#include "gifout.h"

#include <new>

// The encoder hands over the GIF in runs of up to 16 KiB.
static int appendgif(void *context, const uint8_t *bytes, size_t count)
{
    auto *gif = static_cast<std::vector<uint8_t> *>(context);
    gif->insert(gif->end(), bytes, bytes + count);
    return gifok;
}

// The GIF's colour table holds the palette's 4-bit intensities, stretched to
// 0..255; the picture is not interlaced, and 8 bits index all 256 entries.
constexpr int16_t colorresolution = 4;
constexpr int16_t nointerlace = 0;
constexpr int16_t bitsperpixel = 8;
constexpr int16_t scalecolors = 1;
// More than the GIF of any 320 x 200 picture: a 12-bit code for every pixel.
constexpr size_t largestgif = 13 + 768 + 10 + 1 + countedpixels * 12 / 8 * 256 / 255 + 64;

int16_t encodegif(const picture &pic, const colormap &map, std::vector<uint8_t> &gif)
{
    gif.clear();
    try {
        gif.reserve(largestgif);
    } catch (const std::bad_alloc &) {
        return gifnomemory;
    }
    gifpicture image = {linewidth, pictureheight, colorresolution, nointerlace, bitsperpixel, scalecolors,
                        map.palette, pic.pixels};
    return writegifpicture(&image, appendgif, &gif);
}
