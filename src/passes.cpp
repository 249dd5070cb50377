// The two passes over the records: pass I counts the colours, pass II maps
// every pixel to its palette index in framebuf and draws it in the preview.
#include "kovrant.h"

uint16_t swappairs;

static uint64_t passonedigest;

// A read error must not pass for the end of the file: that would silently
// make a different picture.
int16_t passone()
{
    startdigest();
    for (recordno = 0; recordno < numrecords; recordno++) {
        readrecord();
        if (ferror(infile))
            return passreadfailed;
        if (recordused(recordno)) {
            printf("Line #%d...\n", lineno);
            decodeline(1);
        }
    }
    passonedigest = readdigest;
    return passok;
}

int16_t passtwo()
{
    startdigest();
    int16_t y = 0;
    for (recordno = 0; recordno < numrecords; recordno++) {
        readrecord();
        if (ferror(infile))
            return passreadfailed;
        if (!recordused(recordno))
            continue;
        decodeline(0);
        if (swappairs)
            swaplinepairs();
        for (int16_t x = 0; x < linewidth; x++) {
            uint16_t temp = colorcount[linebuf[x]];
            if (temp >= numcolors)
                return passcheckfailed;
            framebuf[x * pictureheight + y] = static_cast<uint8_t>(temp);
            if (previewon)
                previewpixel(temp, x, y);
        }
        y++;
    }
    // Only an input that changed between the passes reads differently.
    return readdigest == passonedigest ? passok : passcheckfailed;
}
