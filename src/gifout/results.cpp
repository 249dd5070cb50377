// The result codes as lines of English.
#include "gifout.h"

// Turns a result code into a fixed English line through a single switch, with no state and no
// allocation. Each path returns a string literal, so the caller never gets null, must not free or
// change the text, and may keep the pointer as long as the program runs. A new result code needs
// its own case here, or it falls through to the last line.
extern "C" const char *gifstrerror(int16_t result)
{
    switch (result) {
    case gifok:
        return "success";
    case gifnomemory:
        return "out of memory, or a size too large for this machine's address space";
    case gifbadcodesize:
        return "bitsperpixel out of range (1..8 for a picture, 0..8 for a screen or a frame)";
    case gifwritefailed:
        return "a write failed";
    case gifbadpicture:
        return "an argument out of its range";
    case gifnullargument:
        return "a null picture, screen, frame, stream or output pointer";
    case gifnullwriter:
        return "a null writer, byte sink or pixel source";
    // In gifremap and gifquantize this means null samples inside the picture; a null output pixels
    // pointer gives gifnullargument instead.
    case gifnullpixels:
        return "the pixels (or samples) pointer is null";
    case gifbadsize:
        return "width or height outside 1..32767";
    case gifbadcolorres:
        return "colorres outside 0..8";
    case gifbadinterlace:
        return "interlace neither 0 nor 1";
    case gifnocolormap:
        return "bitsperpixel given, but colormap is null";
    case gifstraycolormap:
        return "a colormap given with bitsperpixel 0";
    case gifnocolortable:
        return "no colour table: the frame has no local one and the screen no global one";
    case gifbadbackground:
        return "background outside the global colour table";
    case gifbadloops:
        return "loops outside -1..65535";
    case gifbadoptimize:
        return "optimize neither 0 nor 1";
    case gifoutsidescreen:
        return "the frame reaches outside the screen";
    case gifnotwholescreen:
        return "a frame of an optimised stream is not the whole screen";
    case gifbaddisposal:
        return "disposal outside 0..3";
    case gifbadtransparency:
        return "transparency neither 0 nor 1";
    case gifbadtransparentindex:
        return "transparentindex outside the frame's colour table";
    // The lower bound leaves one opaque colour when transparent pixels take an entry: 2 - 1 = 1.
    case gifbadmaxcolors:
        return "maxcolors outside 2..256";
    case gifbaddither:
        return "dither neither 0 nor 1";
    case gifbadchannels:
        return "channels neither 3 nor 4";
    case gifbadnumcolors:
        return "numcolors outside 1..256 (1..255 for a video's palette)";
    // Transparent pixels get index numcolors, so with 256 colours that index would be 256, which
    // no byte holds.
    case gifnotransparentroom:
        return "a transparent pixel, and no entry after the palette's colours left for it";
    case gifbadkeep:
        return "keep neither 0 nor 1, or 1 without a reference";
    // In hundredths of CIELAB distance: 10000 becomes 6400 in 1/64 units, whose square, 40960000,
    // still fits 32 bits.
    case gifbadthreshold:
        return "threshold outside 0..10000";
    case gifbadquality:
        return "quality outside 0..100";
    case gifbadframesize:
        return "a frame not of the video's size";
    case gifbadlookahead:
        return "lookahead outside 0..1000";
    }
    return "not a gifout result (a callback's own code?)";
}
