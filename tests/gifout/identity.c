/* The byte-identity program: writes a fixed set of GIFs, one file per case,
 * into the folder named on the command line, and a PPM photo for the
 * ppmtogif example.  Every picture is made here from integer arithmetic
 * alone (no maths library, no files read), so any build on any target
 * writes the same bytes when the library does; scripts/crossbuild.sh
 * compares each target's folder with the host's.
 *
 *   identity FOLDER
 *
 * Still pictures through both entry points (interlaced, scaled, every code
 * size, a dictionary that fills up), streams of frames (GIF87a and GIF89a,
 * local tables, transparency, every disposal, interlace, loops), optimised
 * streams (still frames merged, local tables, transparency), and the
 * quantizer at 256, 16 and 2 colours with and without dithering, on RGB
 * and RGBA, and video: palettes made from many frames, frames mapped onto
 * a palette (dithered or not, keeping the indices of pixels that barely
 * changed), video streams at two qualities, with a palette given and with
 * palettes of their own over a change of scene, on RGB and RGBA.  Exits 1
 * when a call fails or a file cannot be written. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gifout.h>

static const char *folder;
static int failures;

/* A small generator of its own, so that the pictures do not depend on the
 * C library's rand(). */
static uint32_t randomstate;

static uint32_t nextrandom(void)
{
    randomstate ^= randomstate << 13;
    randomstate ^= randomstate >> 17;
    randomstate ^= randomstate << 5;
    return randomstate;
}

static int tofile(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, context) == count ? 0 : gifwritefailed;
}

static FILE *create(const char *name)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *file = fopen(path, "wb");
    if (!file) {
        perror(path);
        failures++;
    }
    return file;
}

static void finish(const char *name, FILE *file, int16_t result)
{
    if (fclose(file) != 0 && result == gifok)
        result = gifwritefailed;
    if (result != gifok) {
        fprintf(stderr, "identity: %s: result %d\n", name, result);
        failures++;
    }
}

/* A table of 2^bits colours spread over the cube by a seed. */
static void makecolors(uint8_t *colors, int bits, uint32_t seed)
{
    randomstate = seed;
    for (int i = 0; i < 3 << bits; i++)
        colors[i] = (uint8_t)(nextrandom() >> 24);
}

/* Pixels of kind 0 (bands and diagonals), 1 (noise: the dictionary fills
 * and starts again) or 2 (large flat blocks: long runs). */
static void makepixels(uint8_t *pixels, int width, int height, int bits, int kind, uint32_t seed)
{
    randomstate = seed;
    int colors = 1 << bits;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int v;
            if (kind == 0)
                v = (x / 3 + y / 5 + (x * y) / 37) % colors;
            else if (kind == 1)
                v = (int)(nextrandom() >> 8) % colors;
            else
                v = (x / 16 * 7 + y / 12 * 3) % colors;
            pixels[y * width + x] = (uint8_t)v;
        }
}

static void still(const char *name, int width, int height, int bits, int colorres, int scale,
                  int interlace, int kind, int withcolors)
{
    static uint8_t colors[3 * 256], pixels[320 * 240];
    makecolors(colors, bits, 0x9e3779b9u + (uint32_t)bits);
    if (scale)
        for (int i = 0; i < 3 << bits; i++)
            colors[i] = (uint8_t)(colors[i] >> (8 - colorres));
    makepixels(pixels, width, height, bits, kind, 12345u + (uint32_t)width);
    gifpicture picture = {
        .width = (int16_t)width, .height = (int16_t)height,
        .colorres = (int16_t)colorres, .interlace = (int16_t)interlace,
        .bitsperpixel = (int16_t)bits, .scale = (int16_t)scale,
        .colormap = withcolors ? colors : NULL, .pixels = pixels,
    };
    FILE *file = create(name);
    if (file)
        finish(name, file, writegifpicture(&picture, tofile, file));
}

/* The same picture through writegif's callbacks, which take no context. */
static const uint8_t *sourcepixels;
static long sourceleft;
static FILE *sinkfile;

static int16_t nextpixel(void)
{
    if (sourceleft == 0)
        return -1;
    sourceleft--;
    return *sourcepixels++;
}

static int16_t putbyte(int16_t byte)
{
    return putc(byte, sinkfile) == byte ? gifok : gifwritefailed;
}

static void callbacks(const char *name, int width, int height, int bits, int interlace, int kind)
{
    static uint8_t colors[3 * 256], pixels[320 * 240];
    makecolors(colors, bits, 777u);
    makepixels(pixels, width, height, bits, kind, 4242u);
    sourcepixels = pixels;
    sourceleft = (long)width * height;
    sinkfile = create(name);
    if (sinkfile)
        finish(name, sinkfile, writegif(nextpixel, putbyte, (int16_t)width, (int16_t)height, 8,
                                        (int16_t)interlace, (int16_t)bits, 0, colors));
}

/* A stream whose frames are rectangles of their own: places, local tables,
 * interlace, delays, disposals and transparent indices from a table. */
static void stream(const char *name, int loops, int extensions)
{
    enum { width = 80, height = 60 };
    static uint8_t global[3 * 16], local[3 * 256], pixels[width * height];
    static const struct {
        int left, top, width, height, bits, interlace, delay, disposal, transparent;
    } frames[] = {
        {0, 0, 80, 60, 0, 0, 10, 1, -1},
        {10, 5, 30, 20, 8, 0, 20, 2, 3},
        {40, 30, 40, 30, 3, 1, 0, 3, -1},
        {0, 40, 80, 20, 0, 0, 7, 0, 0},
        {25, 25, 1, 1, 1, 0, 100, 1, -1},
        {5, 5, 70, 50, 0, 1, 0, 2, 15},
    };
    makecolors(global, 4, 31337u);
    gifscreen screen = {
        .width = width, .height = height, .bitsperpixel = 4, .colormap = global,
        .background = 2, .loops = loops, .optimize = 0,
    };
    FILE *file = create(name);
    if (!file)
        return;
    gifstream *s;
    int16_t result = gifbegin(&s, &screen, tofile, file);
    for (size_t k = 0; k < sizeof frames / sizeof frames[0] && result == gifok; k++) {
        int bits = frames[k].bits ? frames[k].bits : 4;
        makecolors(local, bits, 1000u + (uint32_t)k);
        makepixels(pixels, frames[k].width, frames[k].height, bits, (int)k % 3, 99u + (uint32_t)k);
        gifframe frame = {
            .left = (int16_t)frames[k].left, .top = (int16_t)frames[k].top,
            .width = (int16_t)frames[k].width, .height = (int16_t)frames[k].height,
            .bitsperpixel = (int16_t)frames[k].bits, .colormap = frames[k].bits ? local : NULL,
            .pixels = pixels, .interlace = (int16_t)frames[k].interlace,
            .delay = (uint16_t)(extensions ? frames[k].delay : 0),
            .disposal = (int16_t)(extensions ? frames[k].disposal : 0),
            .transparency = (int16_t)(extensions && frames[k].transparent >= 0),
            .transparentindex = (int16_t)(extensions && frames[k].transparent >= 0 ? frames[k].transparent : 0),
        };
        result = gifaddframe(s, &frame);
    }
    if (s) {
        int16_t end = gifend(s);
        result = result != gifok ? result : end;
    }
    finish(name, file, result);
}

/* An optimised stream: whole-screen frames of a scene that moves, stands
 * still (frames merged), changes a little or everywhere; with a local
 * table on some frames and a transparent index on others when asked. */
static void optimised(const char *name, int locals, int transparent)
{
    enum { width = 96, height = 64, frames = 14 };
    static uint8_t global[3 * 256], local[3 * 256], pixels[width * height];
    makecolors(global, 8, 2718u);
    gifscreen screen = {
        .width = width, .height = height, .bitsperpixel = 8, .colormap = global,
        .background = 0, .loops = 3, .optimize = 1,
    };
    FILE *file = create(name);
    if (!file)
        return;
    gifstream *s;
    int16_t result = gifbegin(&s, &screen, tofile, file);
    for (int k = 0; k < frames && result == gifok; k++) {
        int scene = k == 4 || k == 5 ? 3 : k;   /* frames 3 to 5 the same picture */
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                pixels[y * width + x] = (uint8_t)((x / 8 + y / 8) % 5 + 10);
        for (int y = 10; y < 30; y++)
            for (int x = 0; x < 20; x++)
                pixels[y * width + (x + scene * 5) % width] = (uint8_t)(200 + scene);
        if (scene == 9) {
            randomstate = 5u;
            for (int i = 0; i < width * height; i++)
                pixels[i] = (uint8_t)(nextrandom() >> 24);
        }
        if (scene == 11)
            pixels[31 * width + 47] = 255;
        int local8 = locals && k % 4 == 2;
        if (local8)
            makecolors(local, 8, 500u + (uint32_t)k);
        gifframe frame = {
            .left = 0, .top = 0, .width = width, .height = height,
            .bitsperpixel = (int16_t)(local8 ? 8 : 0), .colormap = local8 ? local : NULL,
            .pixels = pixels, .interlace = (int16_t)(k == 7),
            .delay = (uint16_t)(4 + k), .disposal = 0,
            .transparency = (int16_t)(transparent && k % 3 == 1), .transparentindex = 12,
        };
        result = gifaddframe(s, &frame);
    }
    if (s) {
        int16_t end = gifend(s);
        result = result != gifok ? result : end;
    }
    finish(name, file, result);
}

/* A photo-like picture, in integers only: for each channel three octaves of
 * value noise (a grid of random values every 32, 8 and 2 pixels, blended
 * bilinearly), so that it holds thousands of colours in smooth regions,
 * textures and fine grain; a chequered corner of sharp edges; with 4
 * channels a round hole of transparent pixels and a band of partial alpha. */
enum { photowidth = 192, photoheight = 144 };

static int valuenoise(int x, int y, int cell, uint32_t seed)
{
    int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell, corner[4];
    for (int i = 0; i < 4; i++) {
        uint32_t h = seed ^ (uint32_t)(gx + (i & 1)) * 0x9e3779b1u ^ (uint32_t)(gy + (i >> 1)) * 0x85ebca77u;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        corner[i] = (int)(h >> 24);
    }
    int top = corner[0] * (cell - fx) + corner[1] * fx, bottom = corner[2] * (cell - fx) + corner[3] * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

static void makephoto(uint8_t *samples, int channels)
{
    for (int y = 0; y < photoheight; y++)
        for (int x = 0; x < photowidth; x++) {
            uint8_t *p = samples + ((size_t)y * photowidth + (size_t)x) * (size_t)channels;
            for (int c = 0; c < 3; c++) {
                uint32_t seed = 0x1000193u * (uint32_t)(c + 1);
                int v = (valuenoise(x, y, 32, seed) * 5 + valuenoise(x, y, 8, seed + 7) * 2 +
                         valuenoise(x, y, 2, seed + 13)) / 8;
                if (x > 160 && y < 32)
                    v = ((x / 4 + y / 4) & 1) * 255;
                p[c] = (uint8_t)v;
            }
            if (channels == 4) {
                int dx = x - 150, dy = y - 100;
                p[3] = (uint8_t)(dx * dx + dy * dy < 400 ? 0 : y < 8 ? x : 255);
            }
        }
}

static void quantized(const char *name, int channels, int maxcolors, int dither)
{
    static uint8_t samples[photowidth * photoheight * 4], pixels[photowidth * photoheight];
    uint8_t colormap[3 * 256];
    int16_t numcolors = 0;
    makephoto(samples, channels);
    gifrgb picture = {photowidth, photoheight, (int16_t)channels, samples};
    int16_t result = gifquantize(&picture, (int16_t)maxcolors, (int16_t)dither, colormap, &numcolors, pixels);
    if (result != gifok) {
        fprintf(stderr, "identity: %s: gifquantize result %d\n", name, result);
        failures++;
        return;
    }
    int16_t bits = 1;
    while ((1 << bits) < numcolors)
        bits++;
    FILE *file = create(name);
    if (!file)
        return;
    if (channels == 3) {
        gifpicture gif = {photowidth, photoheight, 8, 0, bits, 0, colormap, pixels};
        finish(name, file, writegifpicture(&gif, tofile, file));
        return;
    }
    /* With alpha: one frame whose transparent index is the last colour. */
    gifscreen screen = {photowidth, photoheight, bits, colormap, 0, -1, 0};
    gifstream *s;
    result = gifbegin(&s, &screen, tofile, file);
    if (result == gifok) {
        gifframe frame = {0, 0, photowidth, photoheight, 0, NULL, pixels, 0, 0, 0, 1, (int16_t)(numcolors - 1)};
        result = gifaddframe(s, &frame);
    }
    if (s) {
        int16_t end = gifend(s);
        result = result != gifok ? result : end;
    }
    finish(name, file, result);
}

/* A picture of fewer colours than asked for, which the quantizer keeps. */
static void exact(const char *name)
{
    static uint8_t samples[64 * 32 * 3], pixels[64 * 32];
    uint8_t colormap[3 * 16];
    int16_t numcolors = 0;
    for (int i = 0; i < 64 * 32; i++)
        for (int c = 0; c < 3; c++)
            samples[3 * i + c] = (uint8_t)(((i % 64) / 8 * (c + 3) * 37 + (i / 64) / 16 * 101) & 0xff);
    gifrgb picture = {64, 32, 3, samples};
    int16_t result = gifquantize(&picture, 16, 1, colormap, &numcolors, pixels);
    FILE *file = create(name);
    if (!file)
        return;
    if (result == gifok) {
        gifpicture gif = {64, 32, 8, 0, 4, 0, colormap, pixels};
        result = writegifpicture(&gif, tofile, file);
    }
    finish(name, file, result);
}

/* Video: true-colour frames of 48 x 32, a disc moving over a still
 * gradient; scene 1 is another gradient in other colours.  With 4 channels
 * a square hole of transparent pixels moves the other way and the bottom
 * rows fade in alpha from 0 to 235.  The gradient flickers by up to 3 steps
 * of red and green from frame to frame, which a kept index rides out. */
enum { videowidth = 48, videoheight = 32, videoframes = 6 };

static void makevideoframe(uint8_t *samples, int channels, int k, int scene)
{
    int cx = 8 + k * 6, cy = 12 + k * 2, hx = 40 - k * 6;
    for (int y = 0; y < videoheight; y++)
        for (int x = 0; x < videowidth; x++) {
            uint8_t *p = samples + ((size_t)y * videowidth + (size_t)x) * (size_t)channels;
            int r, g, b, dx = x - cx, dy = y - cy;
            if (scene == 0)
                r = x * 5, g = 40 + y * 6, b = 90 + (x + y) * 2;
            else
                r = 20 + y * 3, g = 200 - x * 3, b = 250 - y * 5;
            int flicker = (x * 7 + y * 13 + k * 5) % 4;
            r += flicker, g += 3 - flicker;
            if (dx * dx + dy * dy < 36)
                r = 240, g = 220 - k * 20, b = 30 + scene * 100;
            p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b;
            if (channels == 4)
                p[3] = (uint8_t)(x >= hx && x < hx + 6 && y >= 2 && y < 8 ? 0 : y >= 28 ? x * 5 : 255);
        }
}

/* The smallest table of at least count entries. */
static int16_t tablebits(int count)
{
    int16_t bits = 1;
    while ((1 << bits) < count)
        bits++;
    return bits;
}

static void failed(const char *name, const char *call, int16_t result)
{
    fprintf(stderr, "identity: %s: %s result %d\n", name, call, result);
    failures++;
}

/* A palette made from every frame (of both scenes when asked), then the
 * last frame mapped onto it and written by writegifpicture. */
static void videopalette(const char *name, int channels, int maxcolors, int scenes)
{
    static uint8_t samples[videowidth * videoheight * 4], pixels[videowidth * videoheight];
    uint8_t colormap[3 * 256] = {0};
    int16_t numcolors = 0;
    gifrgb frame = {videowidth, videoheight, (int16_t)channels, samples};
    gifpalette *palette;
    int16_t result = gifpalettebegin(&palette);
    for (int k = 0; k < videoframes && result == gifok; k++) {
        makevideoframe(samples, channels, k, scenes && k >= videoframes / 2);
        result = gifpaletteadd(palette, &frame);
    }
    if (palette) {
        int16_t end = gifpaletteend(palette, (int16_t)maxcolors, colormap, &numcolors);
        result = result != gifok ? result : end;
    }
    if (result != gifok) {
        failed(name, "gifpalette", result);
        return;
    }
    gifmapping m = {.colormap = colormap, .numcolors = numcolors};
    result = gifremap(&frame, &m, pixels);
    if (result != gifok) {
        failed(name, "gifremap", result);
        return;
    }
    FILE *file = create(name);
    if (!file)
        return;
    /* With alpha the transparent pixels' index numcolors needs a place. */
    gifpicture gif = {videowidth, videoheight, 8, 0, tablebits(numcolors + (channels == 4)), 0, colormap, pixels};
    finish(name, file, writegifpicture(&gif, tofile, file));
}

/* Every frame mapped onto one palette of 64 colours made from them all,
 * written as a stream of whole frames with the palette as the global
 * table.  With keep, the first frame is mapped afresh and fills the
 * reference, and the later ones keep every index whose colour changed by
 * at most threshold. */
static void remapped(const char *name, int channels, int dither, int keep, int threshold)
{
    static uint8_t samples[videowidth * videoheight * 4], reference[videowidth * videoheight * 4],
        pixels[videowidth * videoheight];
    uint8_t colormap[3 * 256] = {0};
    int16_t numcolors = 0;
    gifrgb frame = {videowidth, videoheight, (int16_t)channels, samples};
    gifpalette *palette;
    int16_t result = gifpalettebegin(&palette);
    for (int k = 0; k < videoframes && result == gifok; k++) {
        makevideoframe(samples, channels, k, 0);
        result = gifpaletteadd(palette, &frame);
    }
    if (palette) {
        int16_t end = gifpaletteend(palette, 64, colormap, &numcolors);
        result = result != gifok ? result : end;
    }
    if (result != gifok) {
        failed(name, "gifpalette", result);
        return;
    }
    FILE *file = create(name);
    if (!file)
        return;
    gifscreen screen = {videowidth, videoheight, tablebits(numcolors + (channels == 4)), colormap, 0, 0, 0};
    gifstream *s;
    result = gifbegin(&s, &screen, tofile, file);
    for (int k = 0; k < videoframes && result == gifok; k++) {
        makevideoframe(samples, channels, k, 0);
        gifmapping m = {
            .colormap = colormap, .numcolors = numcolors, .dither = (int16_t)dither,
            .reference = keep ? reference : NULL, .keep = (int16_t)(keep && k > 0),
            .threshold = (int16_t)(keep && k > 0 ? threshold : 0),
        };
        result = gifremap(&frame, &m, pixels);
        if (result != gifok) {
            failed(name, "gifremap", result);
            break;
        }
        gifframe f = {
            .width = videowidth, .height = videoheight, .pixels = pixels, .delay = 10,
            .transparency = (int16_t)(channels == 4), .transparentindex = (int16_t)(channels == 4 ? numcolors : 0),
        };
        result = gifaddframe(s, &f);
    }
    if (s) {
        int16_t end = gifend(s);
        result = result != gifok ? result : end;
    }
    finish(name, file, result);
}

/* A video stream of the frames, the later half of them in scene 1 when
 * asked, frame 2 given twice (the stream merges the two); with a palette of
 * 128 colours made from every frame given when asked, else its own. */
static void video(const char *name, int channels, int quality, int dither, int scenes, int lookahead, int given)
{
    static uint8_t samples[videowidth * videoheight * 4];
    uint8_t colormap[3 * 256] = {0};
    int16_t numcolors = 0;
    gifrgb frame = {videowidth, videoheight, (int16_t)channels, samples};
    if (given) {
        gifpalette *palette;
        int16_t result = gifpalettebegin(&palette);
        for (int k = 0; k < videoframes && result == gifok; k++) {
            makevideoframe(samples, channels, k, scenes && k >= videoframes / 2);
            result = gifpaletteadd(palette, &frame);
        }
        if (palette) {
            int16_t end = gifpaletteend(palette, 128, colormap, &numcolors);
            result = result != gifok ? result : end;
        }
        if (result != gifok) {
            failed(name, "gifpalette", result);
            return;
        }
    }
    gifvideosettings settings = {
        .width = videowidth, .height = videoheight, .quality = (int16_t)quality, .dither = (int16_t)dither,
        .loops = 2, .colormap = given ? colormap : NULL, .numcolors = given ? numcolors : 0,
        .lookahead = (int16_t)lookahead,
    };
    FILE *file = create(name);
    if (!file)
        return;
    gifvideo *v;
    int16_t result = gifvideobegin(&v, &settings, tofile, file);
    for (int k = 0; k <= videoframes && result == gifok; k++) {
        int shown = k > 2 ? k - 1 : k;
        makevideoframe(samples, channels, shown, scenes && shown >= videoframes / 2);
        result = gifvideoframe(v, &frame, (uint16_t)(5 + k));
    }
    if (v) {
        int16_t end = gifvideoend(v);
        result = result != gifok ? result : end;
    }
    finish(name, file, result);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: identity FOLDER\n");
        return 2;
    }
    folder = argv[1];

    still("still-8bit.gif", 200, 150, 8, 8, 0, 0, 0, 1);
    still("still-4bit-scaled.gif", 64, 48, 4, 4, 1, 0, 0, 1);
    still("still-interlaced.gif", 97, 61, 5, 0, 0, 1, 0, 1);
    still("still-1bit.gif", 33, 17, 1, 1, 0, 0, 2, 1);
    still("still-noise.gif", 320, 240, 8, 8, 0, 0, 1, 1);
    still("still-runs-notable.gif", 160, 100, 3, 3, 0, 1, 2, 0);
    still("still-1x1.gif", 1, 1, 2, 2, 0, 0, 1, 1);
    callbacks("callbacks-8bit.gif", 200, 150, 8, 0, 0);
    callbacks("callbacks-noise-interlaced.gif", 120, 90, 7, 1, 1);
    stream("stream-gif87a.gif", -1, 0);
    stream("stream-local-transparent.gif", 0, 1);
    stream("stream-loops.gif", 65535, 1);
    optimised("optimised.gif", 0, 0);
    optimised("optimised-local.gif", 1, 0);
    optimised("optimised-transparent.gif", 0, 1);
    optimised("optimised-local-transparent.gif", 1, 1);
    static const int counts[] = {256, 16, 2};
    for (int c = 0; c < 3; c++)
        for (int dither = 0; dither < 2; dither++)
            for (int channels = 3; channels <= 4; channels++) {
                char name[64];
                snprintf(name, sizeof name, "quantize-%d-%s-%s.gif", counts[c], dither ? "dither" : "plain",
                         channels == 3 ? "rgb" : "rgba");
                quantized(name, channels, counts[c], dither);
            }
    exact("quantize-exact.gif");
    videopalette("palette-256.gif", 3, 256, 0);
    videopalette("palette-16-scenes.gif", 3, 16, 1);
    videopalette("palette-32-rgba.gif", 4, 32, 0);
    remapped("remap-plain.gif", 3, 0, 0, 0);
    remapped("remap-dither.gif", 3, 1, 0, 0);
    remapped("remap-keep.gif", 3, 0, 1, 300);
    remapped("remap-keep-dither-rgba.gif", 4, 1, 1, 0);
    video("video-default.gif", 3, 0, 0, 0, 0, 0);
    video("video-100.gif", 3, 100, 0, 0, 0, 0);
    video("video-palette.gif", 3, 0, 0, 1, 0, 1);
    video("video-scenes.gif", 3, 60, 0, 1, 2, 0);
    video("video-rgba.gif", 4, 0, 2, 1, 2, 0);

    /* The photo for the ppmtogif example. */
    static uint8_t photo[photowidth * photoheight * 3];
    makephoto(photo, 3);
    FILE *ppm = create("photo.ppm");
    if (ppm) {
        fprintf(ppm, "P6\n%d %d\n255\n", photowidth, photoheight);
        if (fwrite(photo, 1, sizeof photo, ppm) != sizeof photo || fclose(ppm) != 0) {
            fprintf(stderr, "identity: photo.ppm not written\n");
            failures++;
        }
    }
    return failures ? 1 : 0;
}
