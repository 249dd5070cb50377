/* gifquantize's outputs for a fixed set of pictures, for comparing builds
 * byte for byte: other compilers, other flags, other targets.
 *
 *   quantizeidentity [-f] [PICTURE.ppm ...]
 *   quantizeidentity -c       (exits 0 at once: the program runs here)
 *
 * The pictures are made here with integer arithmetic (so every target makes
 * the same ones), then those named (binary PPM, maxval 255), each also with
 * an alpha channel added.  Each is quantized at 256, 16 and 2 colours, with
 * and without dithering.  One line per call on standard output:
 *
 *   NAME maxcolors M dither D: result R numcolors N hash H
 *
 * H is the 64-bit FNV-1a hash of the colour table (M entries) and the
 * pixels; -f prints both in full (hex) after each line.  Exit status 0, or
 * 1 when a picture cannot be read or memory runs out.  The output is text
 * with "\n" line ends, the same on every target but Windows, whose C
 * library writes "\r\n": compare with the carriage returns removed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gifout.h"

struct picture {
    char name[64];
    int width, height, channels;
    uint8_t *samples;
};

static uint32_t nextrandom(uint32_t *state)
{
    /* xorshift32 */
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

static int clampbyte(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

enum kind { gradient, noise, shapes, smooth, fewcolours };

static int makepicture(struct picture *p, const char *name, enum kind kind, int width, int height, int alpha)
{
    uint32_t state = 2463534242u;
    int channels = alpha ? 4 : 3;
    snprintf(p->name, sizeof p->name, "%s%s", name, alpha ? "+alpha" : "");
    p->width = width, p->height = height, p->channels = channels;
    p->samples = malloc((size_t)width * (size_t)height * (size_t)channels);
    if (!p->samples)
        return 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *s = p->samples + ((size_t)y * (size_t)width + (size_t)x) * (size_t)channels;
            int r = 0, g = 0, b = 0, n = (int)(nextrandom(&state) % 9) - 4;
            switch (kind) {
            case gradient:
                r = x * 255 / (width - 1), g = y * 255 / (height - 1), b = (x + y) * 255 / (width + height - 2);
                break;
            case noise:
                r = (int)(nextrandom(&state) & 255), g = (int)(nextrandom(&state) & 255), b = (int)(nextrandom(&state) & 255);
                break;
            case shapes: {
                int dx = x - width / 3, dy = y - height / 2, ex = x - width * 2 / 3, ey = y - height / 3;
                r = 40 + x * 150 / width, g = 60 + y * 120 / height, b = 140;
                if (dx * dx + dy * dy < height * height / 9)
                    r = 230 + dy / 4, g = 190 + dy / 4, b = 40;
                else if (ex * ex + ey * ey < height * height / 16)
                    r = 30, g = 120 + ex / 3, b = 60;
                r += n, g += n, b += n;
                break;
            }
            case smooth: {
                /* Overlapping soft blobs, as a photo's shading, with grain. */
                int u = (x * 7 + y * 3) % 512, v = (x * 2 + y * 5) % 384;
                int tu = u < 256 ? u : 511 - u, tv = v < 192 ? v : 383 - v;
                r = tu * 3 / 4 + tv / 3, g = tv + x % 23, b = 255 - tu / 2 - (y % 31) * 2;
                r += n * 2, g += n, b -= n;
                break;
            }
            case fewcolours:
                r = (x / 8) * 37 % 256, g = (y / 8) * 59 % 256, b = ((x / 8 + y / 8) % 5) * 60;
                break;
            }
            s[0] = (uint8_t)clampbyte(r), s[1] = (uint8_t)clampbyte(g), s[2] = (uint8_t)clampbyte(b);
            if (alpha)
                s[3] = (uint8_t)((x * 5 + y * 3) % 97 < 12 ? x % 128 : 128 + y % 128);
        }
    return 1;
}

/* A binary PPM of maxval 255. */
static int readppm(struct picture *p, const char *path, int alpha)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    int width = 0, height = 0, maxval = 0, ok = 0;
    if (fscanf(f, "P6 %d %d %d", &width, &height, &maxval) == 3 && fgetc(f) != EOF && maxval == 255 && width > 0 &&
        height > 0 && width <= 32767 && height <= 32767) {
        size_t count = (size_t)width * (size_t)height;
        uint8_t *rgb = malloc(count * 3);
        p->samples = malloc(count * (alpha ? 4 : 3));
        if (rgb && p->samples && fread(rgb, 3, count, f) == count) {
            for (size_t i = 0; i < count; i++) {
                uint8_t *s = p->samples + i * (alpha ? 4 : 3);
                memcpy(s, rgb + i * 3, 3);
                if (alpha)
                    s[3] = (uint8_t)((i % 89) < 10 ? 0 : 255);
            }
            const char *base = strrchr(path, '/');
            snprintf(p->name, sizeof p->name, "%s%s", base ? base + 1 : path, alpha ? "+alpha" : "");
            p->width = width, p->height = height, p->channels = alpha ? 4 : 3;
            ok = 1;
        }
        free(rgb);
        if (!ok)
            free(p->samples);
    }
    fclose(f);
    return ok;
}

static uint64_t fnv(uint64_t h, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        h ^= bytes[i];
        h *= 1099511628211u;
    }
    return h;
}

static void printhex(const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        printf("%02x%s", bytes[i], (i + 1) % 64 == 0 || i + 1 == count ? "\n" : "");
}

static int quantizeall(const struct picture *p, int full)
{
    static const int16_t maxcolors[] = {256, 16, 2};
    size_t count = (size_t)p->width * (size_t)p->height;
    uint8_t *pixels = malloc(count);
    if (!pixels)
        return 0;
    gifrgb g = {(int16_t)p->width, (int16_t)p->height, (int16_t)p->channels, p->samples};
    for (int m = 0; m < 3; m++)
        for (int16_t dither = 0; dither <= 1; dither++) {
            uint8_t colormap[768];
            int16_t numcolors = 0;
            memset(pixels, 0, count);
            int16_t result = gifquantize(&g, maxcolors[m], dither, colormap, &numcolors, pixels);
            uint64_t h = fnv(fnv(14695981039346656037u, colormap, (size_t)maxcolors[m] * 3), pixels, count);
            printf("%s maxcolors %d dither %d: result %d numcolors %d hash %016llx\n", p->name, maxcolors[m], dither,
                   result, numcolors, (unsigned long long)h);
            if (full) {
                printhex(colormap, (size_t)maxcolors[m] * 3);
                printhex(pixels, count);
            }
        }
    free(pixels);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "-c") == 0)
        return 0;
    int full = argc > 1 && strcmp(argv[1], "-f") == 0;
    static const struct {
        const char *name;
        enum kind kind;
        int width, height;
    } made[] = {
        {"gradient", gradient, 97, 61}, {"noise", noise, 64, 64},  {"shapes", shapes, 120, 80},
        {"smooth", smooth, 160, 100},   {"few-colours", fewcolours, 48, 40},
    };
    int status = 0;
    for (size_t k = 0; k < sizeof made / sizeof made[0]; k++)
        for (int alpha = 0; alpha <= 1; alpha++) {
            struct picture p;
            if (!makepicture(&p, made[k].name, made[k].kind, made[k].width, made[k].height, alpha) || !quantizeall(&p, full))
                status = 1;
            free(p.samples);
        }
    for (int i = 1 + full; i < argc; i++)
        for (int alpha = 0; alpha <= 1; alpha++) {
            struct picture p;
            if (!readppm(&p, argv[i], alpha)) {
                fprintf(stderr, "quantizeidentity: cannot read %s as a binary PPM of maxval 255\n", argv[i]);
                return 1;
            }
            if (!quantizeall(&p, full))
                status = 1;
            free(p.samples);
        }
    return status;
}
