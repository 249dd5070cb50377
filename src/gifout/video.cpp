// A video: true-colour frames in, an optimised stream out.  Until a palette
// is known the frames are held (up to the look-ahead) and counted into a
// palette; then every frame is mapped onto it, each pixel keeping its
// index while its colour stays within the quality's threshold of the
// colour that index was chosen for, and handed to an optimising stream,
// which writes only what changed and leaves the entry after the palette
// free to mark unchanged pixels as transparent.
//
// A video that makes its own palettes watches how well each frame fits
// the palette of its scene (the mean distance of a sample of its pixels
// to their nearest colours): a frame that fits far worse than the frames
// the palette was made of starts a new scene, whose frames are held and
// counted in turn and go out with a local table of their own palette.
#include <stdlib.h>
#include <string.h>

#include "palettemap.h"

using namespace gifoutint;

namespace {

constexpr int16_t defaultquality = 90;
constexpr int16_t defaultcolors = 255;
constexpr int16_t defaultlookahead = 32;
constexpr size_t lookaheadbytes = size_t(64) << 20;   // the default look-ahead holds at most this
constexpr int16_t ditherfrom = 20;                    // the quality from which the video dithers
// A new scene: a frame whose sampled error is more than newscenefactor
// times its palette's frames' and at least newscenefloor, (3 units of
// CIELAB distance)^2 in 1/64 units.
constexpr uint64_t newscenefactor = 4;
constexpr uint64_t newscenefloor = 192 * 192;
constexpr int samplestep = 7;                          // every 7th pixel of every 4th row
constexpr int samplerows = 4;

}  // namespace

struct gifvideo {
    gifwriter write;
    void *context;
    int16_t result;              // the failure that ended the video, or 0
    int16_t width, height;
    int16_t maxcolors;
    bool dither;
    int32_t loops;
    int32_t threshold;           // in hundredths of CIELAB distance
    bool mapped;                 // a frame was mapped: the reference holds its colours
    int16_t numcolors;           // 0 until the palette is known
    uint8_t colormap[768];
    gifpalette *palette;         // while no palette is known
    int16_t lookahead;           // 0: the palette was given, and stays
    bool local;                  // the scene's palette goes out as a local table
    uint64_t baseline;           // the sampled error of the frames the palette was made of
    int16_t held;                // frames held
    uint8_t *heldframes;         // lookahead frames of 4 bytes a pixel
    uint16_t *helddelays;
    gifstream *stream;
    finder *f;
    uint8_t *reference;          // 4 bytes a pixel
    uint8_t *indices;            // the last frame's indices
};

namespace {

int16_t checksettings(const gifvideosettings &s)
{
    if (s.width < 1 || s.height < 1)
        return gifbadsize;
    if (s.quality < 0 || s.quality > 100)
        return gifbadquality;
    if (s.maxcolors != 0 && (s.maxcolors < 2 || s.maxcolors > 255))
        return gifbadmaxcolors;
    if (s.dither < 0 || s.dither > 2)
        return gifbaddither;
    if (s.loops < -1 || s.loops > 65535)
        return gifbadloops;
    if (s.numcolors && !s.colormap)
        return gifnocolormap;
    if (s.colormap && !s.numcolors)
        return gifstraycolormap;
    if (s.numcolors < 0 || s.numcolors > 255)
        return gifbadnumcolors;
    if (s.lookahead < 0 || s.lookahead > 1000)
        return gifbadlookahead;
    return gifok;
}

// The quality's threshold: 0 at 100, else (100 - quality) / 5 + 1/2 units.
int32_t thresholdof(int16_t quality)
{
    return quality >= 100 ? 0 : int32_t(100 - quality) * 20 + 50;
}

int16_t fail(gifvideo &v, int16_t r)
{
    if (v.result == gifok)
        v.result = r;
    return r;
}

// The bits of a table of the palette and at least one free entry after it.
int16_t tablebits(int16_t numcolors)
{
    int16_t bits = 1;
    while ((1 << bits) < numcolors + 1)
        bits++;
    return bits;
}

// The mean squared distance (CIELAB, 1/64 units) of a sample of the
// frame's opaque pixels to their nearest palette colours.
uint64_t frameerror(gifvideo &v, const gifrgb &frame)
{
    uint64_t total = 0, count = 0;
    int hint = 0;
    const size_t step = size_t(frame.channels);
    for (int y = 0; y < v.height; y += samplerows)
        for (int x = (y / samplerows) % samplestep; x < v.width; x += samplestep) {
            const uint8_t *s = frame.samples + (size_t(y) * size_t(v.width) + size_t(x)) * step;
            if (step == 4 && s[3] < opaquefrom)
                continue;
            labcolor c = bytelab(s[0], s[1], s[2]);
            int k = nearest(v.f, c, hint);
            hint = k;
            total += labdistance(c, bytelab(v.colormap[3 * k], v.colormap[3 * k + 1], v.colormap[3 * k + 2]));
            count++;
        }
    return count ? total / count : 0;
}

// The stream and the search, once the palette is known: a global table of
// the palette and at least one free entry after it.
int16_t startstream(gifvideo &v)
{
    int16_t bits = tablebits(v.numcolors);
    gifscreen screen{};
    screen.width = v.width;
    screen.height = v.height;
    screen.bitsperpixel = bits;
    screen.colormap = v.colormap;
    screen.loops = v.loops;
    screen.optimize = 1;
    v.f = static_cast<finder *>(malloc(sizeof(finder)));
    if (!v.f)
        return gifnomemory;
    makepalettefinder(v.f, v.colormap, v.numcolors, pixelcount(v.width, v.height));
    return gifbegin(&v.stream, &screen, v.write, v.context);
}

// One frame mapped onto the palette and added to the stream.
int16_t mapframe(gifvideo &v, const gifrgb &frame, uint16_t delay)
{
    mapjob j{};
    j.samples = frame.samples;
    j.channels = frame.channels;
    j.width = v.width;
    j.height = v.height;
    j.colormap = v.colormap;
    j.numcolors = v.numcolors;
    j.dither = v.dither;
    j.f = v.f;
    j.reference = v.reference;
    j.refchannels = 4;
    j.keep = v.mapped;
    j.threshold = v.threshold;
    j.pixels = v.indices;
    bool transparent = false;
    if (!mappicture(j, &transparent))
        return gifnomemory;
    v.mapped = true;
    gifframe f{};
    f.width = v.width;
    f.height = v.height;
    if (v.local) {
        f.bitsperpixel = tablebits(v.numcolors);
        f.colormap = v.colormap;
    }
    f.pixels = v.indices;
    f.delay = delay;
    f.transparency = transparent ? 1 : 0;
    f.transparentindex = transparent ? v.numcolors : 0;
    return gifaddframe(v.stream, &f);
}

// The palette of the frames held, the stream started (or, for a later
// scene, the search made anew and the reference forgotten), the frames
// written.
int16_t flushheld(gifvideo &v)
{
    int16_t n = 0;
    memset(v.colormap, 0, sizeof v.colormap);
    int16_t r = gifpaletteend(v.palette, v.maxcolors, v.colormap, &n);
    v.palette = nullptr;
    if (r != gifok)
        return r;
    v.numcolors = n;
    if (!v.stream) {
        if ((r = startstream(v)) != gifok)
            return r;
    } else {
        makepalettefinder(v.f, v.colormap, v.numcolors, pixelcount(v.width, v.height));
        v.local = true;
        v.mapped = false;
    }
    const size_t framebytes = pixelcount(v.width, v.height) * 4;
    uint64_t error = 0;
    for (int16_t k = 0; k < v.held; k++) {
        gifrgb frame{v.width, v.height, 4, v.heldframes + framebytes * size_t(k)};
        error += frameerror(v, frame);
    }
    v.baseline = v.held ? error / uint64_t(v.held) : 0;
    for (int16_t k = 0; k < v.held && r == gifok; k++) {
        gifrgb frame{v.width, v.height, 4, v.heldframes + framebytes * size_t(k)};
        r = mapframe(v, frame, v.helddelays[k]);
    }
    v.held = 0;
    return r;
}

// Whether the frame starts a new scene: it fits its palette far worse than
// the frames the palette was made of.
bool newscene(gifvideo &v, const gifrgb &frame)
{
    if (!v.lookahead)
        return false;
    uint64_t e = frameerror(v, frame);
    return e >= newscenefloor && e > newscenefactor * v.baseline;
}

// A frame copied into the look-ahead, as 4 channels.
void holdframe(gifvideo &v, const gifrgb &frame, uint16_t delay)
{
    const size_t count = pixelcount(v.width, v.height);
    uint8_t *to = v.heldframes + count * 4 * size_t(v.held);
    if (frame.channels == 4) {
        memcpy(to, frame.samples, count * 4);
    } else {
        const uint8_t *s = frame.samples;
        for (size_t i = 0; i < count; i++, s += 3, to += 4) {
            to[0] = s[0];
            to[1] = s[1];
            to[2] = s[2];
            to[3] = 255;
        }
    }
    v.helddelays[v.held++] = delay;
}

void freevideo(gifvideo *v)
{
    if (v->palette) {
        int16_t n;
        gifpaletteend(v->palette, 2, v->colormap, &n);
    }
    free(v->heldframes);
    free(v->helddelays);
    free(v->f);
    free(v->reference);
    free(v->indices);
    free(v);
}

}  // namespace

extern "C" int16_t gifvideobegin(gifvideo **video, const gifvideosettings *settings, gifwriter write,
                                 void *context)
{
    if (!video)
        return gifnullargument;
    *video = nullptr;
    if (!settings)
        return gifnullargument;
    if (!write)
        return gifnullwriter;
    const gifvideosettings &s = *settings;
    if (int16_t r = checksettings(s))
        return r;

    gifvideo *v = static_cast<gifvideo *>(calloc(1, sizeof(gifvideo)));
    if (!v)
        return gifnomemory;
    v->write = write;
    v->context = context;
    v->width = s.width;
    v->height = s.height;
    v->maxcolors = s.maxcolors ? s.maxcolors : defaultcolors;
    int16_t quality = s.quality ? s.quality : defaultquality;
    v->dither = s.dither == 1 || (s.dither == 0 && quality >= ditherfrom);
    v->loops = s.loops;
    v->threshold = thresholdof(quality);
    const size_t count = pixelcount(s.width, s.height);
    size_t framebytes = count * 4;
    v->reference = static_cast<uint8_t *>(malloc(framebytes));
    v->indices = static_cast<uint8_t *>(calloc(count, 1));
    bool ready = v->reference && v->indices;
    if (ready && s.colormap) {
        v->numcolors = s.numcolors;
        memcpy(v->colormap, s.colormap, size_t(s.numcolors) * 3);
        ready = startstream(*v) == gifok;
    } else if (ready) {
        int16_t lookahead = s.lookahead;
        if (!lookahead) {
            size_t fit = lookaheadbytes / framebytes;
            lookahead = fit < 1 ? 1 : fit > size_t(defaultlookahead) ? defaultlookahead : int16_t(fit);
        }
        size_t heldbytes;
        v->lookahead = lookahead;
        ready = mulsize(framebytes, size_t(lookahead), &heldbytes) && gifpalettebegin(&v->palette) == gifok;
        if (ready) {
            v->heldframes = static_cast<uint8_t *>(malloc(heldbytes));
            v->helddelays = static_cast<uint16_t *>(malloc(size_t(lookahead) * sizeof(uint16_t)));
            ready = v->heldframes && v->helddelays;
        }
    }
    if (!ready) {
        if (v->stream)
            gifend(v->stream);
        freevideo(v);
        return gifnomemory;
    }
    *video = v;
    return gifok;
}

extern "C" int16_t gifvideoframe(gifvideo *video, const gifrgb *frame, uint16_t delay)
{
    if (!video)
        return gifnullargument;
    gifvideo &v = *video;
    if (v.result)
        return v.result;
    if (!frame)
        return gifnullargument;
    if (!frame->samples)
        return gifnullpixels;
    if (frame->width != v.width || frame->height != v.height)
        return gifbadframesize;
    if (frame->channels != 3 && frame->channels != 4)
        return gifbadchannels;
    int16_t r = gifok;
    if (!v.palette && v.numcolors && newscene(v, *frame))
        r = gifpalettebegin(&v.palette);   // the frame starts a scene: held and counted
    if (r == gifok && !v.palette) {
        r = mapframe(v, *frame, delay);
    } else if (r == gifok) {
        r = gifpaletteadd(v.palette, frame);
        if (r == gifok) {
            holdframe(v, *frame, delay);
            if (v.held == v.lookahead)
                r = flushheld(v);
        }
    }
    return r == gifok ? r : fail(v, r);
}

extern "C" int16_t gifvideoend(gifvideo *video)
{
    if (!video)
        return gifnullargument;
    gifvideo &v = *video;
    int16_t r = v.result;
    if (r == gifok && v.palette)
        r = flushheld(v);   // with no frame at all, a palette of one black entry and no image
    if (v.stream) {
        int16_t end = gifend(v.stream);
        v.stream = nullptr;
        if (r == gifok)
            r = end;
    }
    freevideo(video);
    return r;
}
