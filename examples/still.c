/* A still picture with writegifpicture: a 256 x 64 band of 64 greys and
 * four colours, written to the file named on the command line (still.gif
 * without one).
 *
 *   cc still.c $(pkg-config --cflags --libs gifout) -o still && ./still */
#include <stdio.h>

#include <gifout.h>

static int tofile(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, context) == count ? 0 : gifwritefailed;
}

int main(int argc, char **argv)
{
    static uint8_t colors[3 * 256];
    static uint8_t pixels[256 * 64];
    for (int i = 0; i < 64; i++)
        colors[3 * i] = colors[3 * i + 1] = colors[3 * i + 2] = (uint8_t)(i * 4);
    const uint8_t extra[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    for (int i = 0; i < 12; i++)
        colors[3 * 64 + i] = extra[i];
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++)
            pixels[y * 256 + x] = (uint8_t)(y < 48 ? x / 4 : 64 + x / 64);

    gifpicture picture = {
        .width = 256, .height = 64,
        .colorres = 8, .interlace = 0,
        .bitsperpixel = 8, .scale = 0,
        .colormap = colors, .pixels = pixels,
    };
    const char *name = argc > 1 ? argv[1] : "still.gif";
    FILE *file = fopen(name, "wb");
    if (!file) {
        perror(name);
        return 1;
    }
    int16_t result = writegifpicture(&picture, tofile, file);
    if (fclose(file) != 0 && result == gifok)
        result = gifwritefailed;
    if (result != gifok) {
        fprintf(stderr, "%s: not written: %s\n", name, gifstrerror(result));
        return 1;
    }
    return 0;
}
