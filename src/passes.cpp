// The two passes over the records.
#include "passes.h"

#include <cstring>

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
int16_t passone(tmpinput &input, const options &opt, census &counts)
{
    uint16_t line[linewidth];
    for (int16_t position = 0; position < recordsread(opt); position++) {
        readrecord(input);
        if (ferror(input.file))
            return passreadfailed;
        keeprecord(input, position);
        if (recordused(opt, position)) {
            printlinenumber(input.lineno);
            decodeline(input.record, line);
            countline(line, counts);
        }
    }
    return passok;
}

// The map does not change in pass II: when no entry of it fails the check,
// no pixel can, and the rows need no check of their own.
static bool mapinrange(const colormap &map)
{
    uint16_t highest = 0;
    for (int c = 0; c < numcolorvalues; c++)
        highest = map.index[c] > highest ? map.index[c] : highest;
    return highest < map.numcolors;
}

// Row y of the picture from the line, two pixels a step.
static void maprow(const colormap &map, const uint16_t line[linewidth], uint8_t *row)
{
    for (int x = 0; x < linewidth; x += 2) {
        row[x] = static_cast<uint8_t>(map.index[line[x]]);
        row[x + 1] = static_cast<uint8_t>(map.index[line[x + 1]]);
    }
}

// The same, pixel by pixel: each index checked, then drawn in the preview.
static bool maprowchecked(const colormap &map, const uint16_t line[linewidth], uint8_t *row, int16_t y,
                          preview &view)
{
    for (int16_t x = 0; x < linewidth; x++) {
        uint16_t temp = map.index[line[x]];
        if (temp >= map.numcolors)
            return false;
        row[x] = static_cast<uint8_t>(temp);
        if (view.on)
            previewpixel(view, temp, x, y);
    }
    return true;
}

int16_t passtwo(tmpinput &input, const options &opt, const colormap &map, picture &pic, preview &view)
{
    bool checked = !mapinrange(map);
    bool changed = false;
    uint16_t line[linewidth];
    int16_t y = 0;
    for (int16_t position = 0; position < recordsread(opt); position++) {
        readrecord(input);
        if (ferror(input.file))
            return passreadfailed;
        changed = changed || !samerecord(input, position);
        if (!recordused(opt, position))
            continue;
        decodeline(input.record, line);
        if (opt.swappairs)
            swaplinepairs(line);
        uint8_t *row = pic.pixels + y * linewidth;
        if (checked || view.on) {
            if (!maprowchecked(map, line, row, y, view))
                return passcheckfailed;
        } else {
            maprow(map, line, row);
        }
        y++;
    }
    // Only an input that changed between the passes reads differently.
    return changed ? passcheckfailed : passok;
}
