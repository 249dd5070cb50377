// The two passes over the records: pass I counts the colours, pass II maps
// every pixel to its palette index in framebuf and draws it in the preview.
#include "kovrant.h"

#include <cstring>

uint16_t swappairs;

// "Line #%d...\n" with the record's line number, built by hand: the format
// machinery of printf would cost more than decoding the line.
static void printlinenumber(int16_t number)
{
    char text[24];
    char *end = text + sizeof text, *at = end;
    const char tail[] = "...\n";
    at -= sizeof tail - 1;
    memcpy(at, tail, sizeof tail - 1);
    int n = number < 0 ? -number : number;
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    if (number < 0)
        *--at = '-';
    const char head[] = "Line #";
    at -= sizeof head - 1;
    memcpy(at, head, sizeof head - 1);
    fwrite_unlocked(at, 1, static_cast<size_t>(end - at), stdout);
}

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
            printlinenumber(lineno);
            decodeline(1);
        }
    }
    return passok;
}

// The map does not change in pass II: when no entry of it fails the check,
// no pixel can, and the rows need no check of their own.
static bool mapinrange()
{
    uint16_t highest = 0;
    for (int c = 0; c < numcolorvalues; c++)
        highest = colorcount[c] > highest ? colorcount[c] : highest;
    return highest < numcolors;
}

// Row y of framebuf from linebuf, two pixels a step.
static void maprow(int16_t y)
{
    uint8_t *row = framebuf + y * linewidth;
    for (int x = 0; x < linewidth; x += 2) {
        row[x] = static_cast<uint8_t>(colorcount[linebuf[x]]);
        row[x + 1] = static_cast<uint8_t>(colorcount[linebuf[x + 1]]);
    }
}

// The same, pixel by pixel: each index checked, then drawn in the preview.
static bool maprowchecked(int16_t y)
{
    uint8_t *row = framebuf + y * linewidth;
    for (int16_t x = 0; x < linewidth; x++) {
        uint16_t temp = colorcount[linebuf[x]];
        if (temp >= numcolors)
            return false;
        row[x] = static_cast<uint8_t>(temp);
        if (previewon)
            previewpixel(temp, x, y);
    }
    return true;
}

int16_t passtwo()
{
    bool checked = !mapinrange();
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
        if (checked || previewon) {
            if (!maprowchecked(y))
                return passcheckfailed;
        } else {
            maprow(y);
        }
        y++;
    }
    // Only an input that changed between the passes reads differently.
    return changed ? passcheckfailed : passok;
}
