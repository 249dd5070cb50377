// The backend of a build without a window system: no mode can be set, so the
// preview reports that and the conversion runs without it.
#include "display.h"

#include <cstdio>

int16_t setmode(int16_t) { return 0; }
void clearscreen(int16_t) {}
void setpaletteentry(int16_t, uint32_t) {}
void setdrawcolor(int16_t) {}
void setpixel(int16_t, int16_t) {}
int16_t displaylost() { return 0; }
int displaywaitchar() { return getchar(); }
