// Streams of frames as the gifout tests, the frames fuzzer and the
// benchmark write them: an animation described as rawframes, written through
// gifbegin, gifaddframe and gifend to the fake writer, and the pictures its
// frames should show.
#pragma once

#include <cstdint>
#include <vector>

#include "gifanimation.h"
#include "gifout.h"
#include "gifoutfakes.h"

using bytes = std::vector<uint8_t>;

// An animation to write: the screen and the frames as rawframe describes
// them (pixels, the table they index, given as a local table or as the
// global one, rectangle, disposal, transparent index, delay).
struct animation {
    int16_t width = 1, height = 1;
    bytes global;                   // empty: no global table
    int16_t background = 0;
    int32_t loops = -1;
    int16_t optimize = 0;
    std::vector<rawframe> frames;
};

inline int16_t tablebits(size_t colorbytes)
{
    int16_t bits = 0;
    while ((size_t(3) << bits) < colorbytes)
        bits++;
    return bits;
}

inline gifscreen screenof(const animation &a)
{
    return gifscreen{a.width, a.height, a.global.empty() ? int16_t(0) : tablebits(a.global.size()),
                     a.global.empty() ? nullptr : a.global.data(), a.background, a.loops, a.optimize};
}

// A rawframe's transparent index -1 is no transparency.
inline gifframe frameof(const rawframe &f)
{
    return gifframe{.left = int16_t(f.left), .top = int16_t(f.top), .width = int16_t(f.width),
                    .height = int16_t(f.height),
                    .bitsperpixel = f.localtable ? tablebits(f.colors.size()) : int16_t(0),
                    .colormap = f.localtable ? f.colors.data() : nullptr, .pixels = f.pixels.data(),
                    .interlace = int16_t(f.interlaced), .delay = uint16_t(f.delay), .disposal = int16_t(f.disposal),
                    .transparency = int16_t(f.transparent >= 0), .transparentindex = int16_t(f.transparent >= 0 ? f.transparent : 0)};
}

// The stream gifbegin, gifaddframe and gifend write of it; *result is the
// first non-zero result of any of the calls, or 0.
inline bytes encodeanimation(const animation &a, int16_t *result = nullptr, writerlog *log = nullptr)
{
    writerlog own;
    writerlog &w = log ? *log : own;
    gifscreen screen = screenof(a);
    gifstream *stream = nullptr;
    int16_t r = gifbegin(&stream, &screen, logwriter, &w);
    for (size_t k = 0; r == 0 && k < a.frames.size(); k++) {
        gifframe f = frameof(a.frames[k]);
        r = gifaddframe(stream, &f);
    }
    if (stream) {
        int16_t e = gifend(stream);
        r = r ? r : e;
    }
    if (result)
        *result = r;
    return w.out;
}

// What the frames given show, frame by frame.  An optimising stream takes
// each frame as the whole picture, its transparent pixels transparent: each
// is composed alone on a transparent screen.
inline std::vector<shownframe> showngiven(const animation &a)
{
    if (!a.optimize)
        return composeframes(a.width, a.height, a.frames);
    std::vector<shownframe> shown;
    for (const rawframe &f : a.frames)
        shown.push_back(composeframes(a.width, a.height, {f})[0]);
    return shown;
}
