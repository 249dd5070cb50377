// What every step of a conversion shares: the sizes of the input and of the
// picture, the run's options and the picture itself.  Nothing here changes
// while the program runs.
#pragma once

#include <cstdint>

constexpr int16_t linewidth = 320;          // pixels per input line and picture row
constexpr int16_t pictureheight = 200;      // rows of the picture
constexpr int16_t planebytes = 160;         // bytes of one packed 4-bit colour plane
constexpr int16_t recordbytes = 2 + 3 * planebytes;  // 482
constexpr int16_t numcolorvalues = 4096;    // 12-bit colours
constexpr uint16_t maxpalette = 256;
constexpr uint16_t countedpixels = 64000;   // pixels counted in pass I, and the size of the picture
constexpr int16_t maxrecords = 400;         // records read in a pass, at most

// The command line's settings.
struct options {
    bool allrecords = false;   // -2: 200 records, all used; otherwise 400, every other one
    bool swappairs = false;    // -R: the two pixels of every pair exchanged
};

// The GIF's pixels: palette indices, row by row, y * 320 + x.
struct picture {
    uint8_t pixels[countedpixels];
};
