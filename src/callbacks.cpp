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

void bufferoutput()
{
}
