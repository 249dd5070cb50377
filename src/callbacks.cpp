// The GIF of the picture in framebuf, written to outfile.
#include "kovrant.h"

#include "gifout.h"

uint8_t framebuf[countedpixels];
FILE *outfile;

// The encoder hands over the GIF in runs of up to 16 KiB, each of which goes
// out in one write: a stream buffer would only copy them once more.
void bufferoutput()
{
    setvbuf(outfile, nullptr, _IONBF, 0);
}

static int writeoutfile(void *, const uint8_t *bytes, size_t count)
{
    return fwrite_unlocked(bytes, 1, count, outfile) == count ? gifok : gifwritefailed;
}

// The GIF's colour table holds the palette's 4-bit intensities, stretched to
// 0..255; the picture is not interlaced, and 8 bits index all 256 entries.
constexpr int16_t colorresolution = 4;
constexpr int16_t nointerlace = 0;
constexpr int16_t bitsperpixel = 8;
constexpr int16_t scalecolors = 1;

int16_t encodegif()
{
    gifpicture picture = {linewidth, pictureheight, colorresolution, nointerlace, bitsperpixel, scalecolors,
                          palette, framebuf};
    return writegifpicture(&picture, writeoutfile, nullptr);
}
