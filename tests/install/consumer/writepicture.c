/* An outside C program that uses the installed gifout: writes a 67 x 43
 * picture in 16 colours, interlaced, as a GIF file with writegifpicture, and
 * the RGB bytes a decoder must give back for it.  It also checks that
 * writegif, fed the same pixels, makes the same stream.
 *
 *   writepicture OUT.gif OUT.rgb
 */
#include <gifout.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { width = 67, height = 43, colorbits = 4 };   /* odd sizes: no row or block lines up */

static uint8_t palette[3 << colorbits];   /* 4-bit intensities, stretched by the library */
static uint8_t pixels[width * height];

static int tofile(void *context, const uint8_t *bytes, size_t count)
{
    return fwrite(bytes, 1, count, (FILE *)context) == count ? gifok : gifwritefailed;
}

struct memory {
    uint8_t *bytes;
    size_t size, room;
};

static int tomemory(void *context, const uint8_t *bytes, size_t count)
{
    struct memory *m = context;
    if (m->size + count > m->room) {
        size_t room = 2 * (m->size + count);
        uint8_t *grown = realloc(m->bytes, room);
        if (!grown)
            return gifwritefailed;
        m->bytes = grown;
        m->room = room;
    }
    memcpy(m->bytes + m->size, bytes, count);
    m->size += count;
    return gifok;
}

/* writegif's callbacks take no context. */
static size_t nextpixel;
static struct memory bysink;

static int16_t takepixel(void)
{
    return nextpixel < sizeof pixels ? pixels[nextpixel++] : -1;
}

static int16_t putbyte(int16_t byte)
{
    uint8_t b = (uint8_t)byte;
    return (int16_t)tomemory(&bysink, &b, 1);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: writepicture OUT.gif OUT.rgb\n", stderr);
        return 2;
    }
    for (int i = 0; i < 1 << colorbits; i++) {
        palette[3 * i] = (uint8_t)i;
        palette[3 * i + 1] = (uint8_t)(15 - i);
        palette[3 * i + 2] = (uint8_t)(i * 5 % 16);
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels[y * width + x] = (uint8_t)((x * x / 7 + 3 * y + (x ^ y)) % (1 << colorbits));

    gifpicture picture = {width, height, colorbits, 1, colorbits, 1, palette, pixels};
    FILE *gif = fopen(argv[1], "wb");
    if (!gif) {
        perror(argv[1]);
        return 1;
    }
    int16_t result = writegifpicture(&picture, tofile, gif);
    if (fclose(gif) != 0 || result != gifok) {
        fprintf(stderr, "writegifpicture failed: %s\n", gifstrerror(result));
        return 1;
    }

    /* Not interlaced, both entry points give the same bytes. */
    struct memory bywriter = {NULL, 0, 0};
    picture.interlace = 0;
    result = writegifpicture(&picture, tomemory, &bywriter);
    int16_t sinkresult = writegif(takepixel, putbyte, width, height, colorbits, 0, colorbits, 1, palette);
    if (result != gifok || sinkresult != gifok || bywriter.size != bysink.size ||
        memcmp(bywriter.bytes, bysink.bytes, bysink.size) != 0) {
        fprintf(stderr, "writegif (%d) and writegifpicture (%d) wrote different streams\n", sinkresult, result);
        return 1;
    }
    free(bywriter.bytes);
    free(bysink.bytes);

    /* colorres 4 with scale: v becomes v * 255 / 15. */
    FILE *rgb = fopen(argv[2], "wb");
    if (!rgb) {
        perror(argv[2]);
        return 1;
    }
    for (int i = 0; i < width * height; i++)
        for (int c = 0; c < 3; c++)
            putc(palette[3 * pixels[i] + c] * 255 / 15, rgb);
    return fclose(rgb) == 0 ? 0 : 1;
}
