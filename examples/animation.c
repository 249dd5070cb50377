/* An animation with the stream calls: a square moving across a two-colour
 * screen, 40 frames of a twentieth of a second, looped for ever, optimised
 * (each frame is given whole; the library writes what changed).  Written to
 * the file named on the command line (animation.gif without one).
 *
 *   cc animation.c $(pkg-config --cflags --libs gifout) -o animation */
#include <stdio.h>
#include <string.h>

#include <gifout.h>

enum { width = 64, height = 48, frames = 40 };

static int tofile(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, context) == count ? 0 : gifwritefailed;
}

int main(int argc, char **argv)
{
    static const uint8_t colors[] = {0, 0, 0, 255, 200, 0};
    static uint8_t pixels[width * height];
    /* Fields left out are 0: background 0, loops 0 (for ever). */
    gifscreen screen = {
        .width = width, .height = height,
        .bitsperpixel = 1, .colormap = colors,
        .optimize = 1,
    };
    const char *name = argc > 1 ? argv[1] : "animation.gif";
    FILE *file = fopen(name, "wb");
    if (!file) {
        perror(name);
        return 1;
    }
    gifstream *stream;
    int16_t result = gifbegin(&stream, &screen, tofile, file);
    for (int k = 0; k < frames && result == gifok; k++) {
        memset(pixels, 0, sizeof pixels);
        for (int y = 16; y < 32; y++)
            memset(pixels + y * width + k, 1, 16);
        /* The global table, no interlace, no disposal, no transparency. */
        gifframe frame = {.width = width, .height = height, .pixels = pixels, .delay = 5};
        result = gifaddframe(stream, &frame);
    }
    if (stream) {
        int16_t end = gifend(stream);
        result = result != gifok ? result : end;
    }
    if (fclose(file) != 0 && result == gifok)
        result = gifwritefailed;
    if (result != gifok) {
        fprintf(stderr, "%s: not written: %s\n", name, gifstrerror(result));
        return 1;
    }
    return 0;
}
