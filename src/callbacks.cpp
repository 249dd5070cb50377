// The pixel source and the byte sink that the driver hands to writegif.
#include "kovrant.h"

#include "gifout.h"

uint8_t framebuf[countedpixels];
FILE *outfile;

static int16_t curx, cury;

// framebuf is stored column by column; the GIF wants rows, left to right.
// The position is never rewound: after the last pixel every call gives -1.
int16_t nextpixel()
{
    if (curx == 0 && cury == pictureheight)
        return -1;
    int16_t v = framebuf[curx * pictureheight + cury];
    if (++curx == linewidth) {
        curx = 0;
        cury++;
    }
    return v;
}

int16_t putbyte(int16_t byte)
{
    return putc_unlocked(byte, outfile) == byte ? gifok : gifwritefailed;
}

// The GIF's colour table holds the palette's 4-bit intensities, stretched to
// 0..255; the picture is not interlaced, and 8 bits index all 256 entries.
constexpr int16_t colorresolution = 4;
constexpr int16_t nointerlace = 0;
constexpr int16_t bitsperpixel = 8;
constexpr int16_t scalecolors = 1;

int16_t encodegif()
{
    return writegif(nextpixel, putbyte, linewidth, pictureheight, colorresolution, nointerlace, bitsperpixel,
                    scalecolors, palette);
}

void bufferoutput()
{
}
