// Between the video's parts: mapping a picture onto a palette with the
// pixels that did not change kept (palettemap.cpp), used by gifremap and
// by the video stream (video.cpp).  The colour space and the nearest
// search are the quantizer's (quantize.h).
#pragma once

#include "gifoutint.h"
#include "quantize.h"

namespace gifoutint {

constexpr int opaquefrom = 128;  // alpha from here up is opaque, as the quantizer has it

// One picture to map.  The reference holds refchannels bytes a pixel (3
// or 4, whatever the picture's channels): the samples each pixel's index
// was chosen for.
struct mapjob {
    const uint8_t *samples;
    int channels;
    int width, height;
    const uint8_t *colormap;
    int numcolors;               // a transparent pixel gets this index
    bool dither;
    finder *f;                   // made for colormap
    uint8_t *reference;          // or null
    int refchannels;
    bool keep;                   // keep the indices of unchanged pixels
    int32_t threshold;           // in hundredths of CIELAB distance; 0: exactly unchanged
    uint8_t *pixels;
};

// Prepares f for colormap's numcolors colours and about queries searches.
void makepalettefinder(finder *f, const uint8_t *colormap, int numcolors, size_t queries);

// Maps the picture as the job says; returns false when memory runs out
// (nothing written then).  *transparent says whether a pixel got the
// transparent index.
bool mappicture(const mapjob &job, bool *transparent);

}  // namespace gifoutint
