// The display layer the preview draws through: a 320 x 200 picture of 256
// palette colours.  One backend is linked into the program: a real window
// (SDL2, loaded only when a display is present) or a headless one.
#pragma once

#include <cstdint>

constexpr int16_t graphicsmode = 19;  // 320 x 200, 256 colours
constexpr int16_t startupmode = -1;   // the mode in effect when the program started
constexpr int16_t wholescreen = 0;    // clear area: the whole screen

// 19: sets the graphics mode, non-zero when it is set, zero when the display
// cannot provide it.  -1: returns to the start-up mode.
int16_t setmode(int16_t mode);
// Fills the area (0: the whole screen) with palette index 0.
void clearscreen(int16_t area);
// Display colour: red in bits 0-5, green in bits 8-13, blue in bits 16-21 (0..63).
void setpaletteentry(int16_t index, uint32_t color);
void setdrawcolor(int16_t index);
void setpixel(int16_t x, int16_t y);

// Non-zero once the connection to the display has broken: from then on the
// drawing calls do nothing, and the wait returns EOF at once.
int16_t displaylost();

// Reads one character from standard input through stdio while the display
// stays responsive; returns it, or EOF.  Closing the window counts as a line
// end.  Not a drawing operation: the wait of the preview lives here because
// only the backend knows how to keep its window alive meanwhile.
int displaywaitchar();
