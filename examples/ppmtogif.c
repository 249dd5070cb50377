/* ppmtogif: a PPM photo in, a GIF out, through gifout.
 *
 *   ppmtogif [-d] IN.ppm OUT.gif
 *
 * Reads a binary PPM (P6, maxval 255), chooses at most 256 colours with
 * gifquantize (-d: with dithering) and writes them and the pixels with
 * writegifpicture.  Exit status 0, or 1 with a message on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gifout.h"

static int writefile(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, (FILE *)context) == count ? 0 : gifwritefailed;
}

static int fail(const char *what)
{
    fprintf(stderr, "ppmtogif: %s\n", what);
    return 1;
}

static int failwith(const char *what, int16_t result)
{
    fprintf(stderr, "ppmtogif: %s: %s\n", what, gifstrerror(result));
    return 1;
}

int main(int argc, char **argv)
{
    int dither = argc == 4 && strcmp(argv[1], "-d") == 0;
    if (argc != 3 + dither)
        return fail("usage: ppmtogif [-d] IN.ppm OUT.gif");
    FILE *in = fopen(argv[1 + dither], "rb");
    if (!in)
        return fail("cannot open the PPM file");
    int width, height, maxval;
    if (fscanf(in, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 || width < 1 ||
        width > 32767 || height < 1 || height > 32767 || fgetc(in) == EOF) {
        fclose(in);
        return fail("not a binary PPM of maxval 255 and at most 32767 x 32767 pixels");
    }
    size_t count = (size_t)width * (size_t)height;
    uint8_t *samples = malloc(count * 3), *pixels = malloc(count);
    uint8_t colormap[256 * 3];
    int16_t numcolors;
    int status = 0;
    if (!samples || !pixels)
        status = fail("no memory");
    else if (fread(samples, 1, count * 3, in) != count * 3)
        status = fail("the PPM file ends early");
    fclose(in);
    if (status == 0) {
        gifrgb picture = {(int16_t)width, (int16_t)height, 3, samples};
        int16_t result = gifquantize(&picture, 256, (int16_t)dither, colormap, &numcolors, pixels);
        if (result != gifok)
            status = failwith("cannot quantize the picture", result);
    }
    if (status == 0) {
        /* The smallest table that holds the colours; its unused entries are 0. */
        int16_t bits = 1;
        while ((1 << bits) < numcolors)
            bits++;
        gifpicture gif = {(int16_t)width, (int16_t)height, 8, 0, bits, 0, colormap, pixels};
        FILE *out = fopen(argv[2 + dither], "wb");
        if (!out) {
            status = fail("cannot create the GIF file");
        } else {
            int16_t result = writegifpicture(&gif, writefile, out);
            if (fclose(out) != 0 && result == gifok)
                result = gifwritefailed;
            if (result != gifok)
                status = failwith("cannot write the GIF file", result);
        }
    }
    free(samples);
    free(pixels);
    return status;
}
