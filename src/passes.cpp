// The two passes over the records: pass I counts the colours, pass II maps
// every pixel to its palette index in framebuf and draws it in the preview.
#include "kovrant.h"

#include <algorithm>

uint16_t swappairs;

// A read error must not pass for the end of the file: that would silently
// make a different picture.
int16_t passone()
{
    for (recordno = 0; recordno < numrecords; recordno++) {
        readrecord();
        if (ferror(infile))
            return passreadfailed;
        keeprecord(recordno);
        if (recordused(recordno)) {
            printf("Line #%d...\n", lineno);
            decodeline(1);
        }
    }
    return passok;
}

// Row y of framebuf from linebuf.  The check of every index is folded into
// the largest one of the row; the preview draws the row after it, up to the
// first index that fails the check.
static bool maprow(int16_t y)
{
    uint8_t *row = framebuf + y * linewidth;
    uint16_t highest = 0;
    for (int x = 0; x < linewidth; x++) {
        uint16_t temp = colorcount[linebuf[x]];
        highest = std::max(highest, temp);
        row[x] = static_cast<uint8_t>(temp);
    }
    if (previewon)
        for (int16_t x = 0; x < linewidth; x++) {
            uint16_t temp = colorcount[linebuf[x]];
            if (temp >= numcolors)
                return false;
            previewpixel(temp, x, y);
        }
    return highest < numcolors;
}

int16_t passtwo()
{
    bool changed = false;
    int16_t y = 0;
    for (recordno = 0; recordno < numrecords; recordno++) {
        readrecord();
        if (ferror(infile))
            return passreadfailed;
        changed = changed || !samerecord(recordno);
        if (!recordused(recordno))
            continue;
        decodeline(0);
        if (swappairs)
            swaplinepairs();
        if (!maprow(y))
            return passcheckfailed;
        y++;
    }
    // Only an input that changed between the passes reads differently.
    return changed ? passcheckfailed : passok;
}
