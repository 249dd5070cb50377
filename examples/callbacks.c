/* The callback form, writegif: the pixels come one at a time from a pixel
 * source, the bytes go one at a time to a byte sink.  Neither callback takes
 * a context, so what they need is static.  A 100 x 100 checkerboard of four
 * colours whose values are 4 bits a primary, scaled to 0..255, written to the
 * file named on the command line (callbacks.gif without one).
 *
 *   cc callbacks.c $(pkg-config --cflags --libs gifout) -o callbacks */
#include <stdio.h>

#include <gifout.h>

enum { side = 100 };

static int position;
static FILE *out;

static int16_t nextpixel(void)
{
    if (position == side * side)
        return -1;
    int x = position % side, y = position / side;
    position++;
    return (int16_t)((x / 10 + y / 10) % 2 + 2 * (y >= side / 2));
}

static int16_t putbyte(int16_t byte)
{
    return putc(byte, out) == byte ? 0 : gifwritefailed;
}

int main(int argc, char **argv)
{
    /* red, green, blue, 0..15 each */
    static const uint8_t colors[4 * 3] = {0, 0, 0, 15, 15, 15, 15, 0, 0, 0, 8, 15};
    const char *name = argc > 1 ? argv[1] : "callbacks.gif";
    out = fopen(name, "wb");
    if (!out) {
        perror(name);
        return 1;
    }
    int16_t result = writegif(nextpixel, putbyte, side, side, 4, 0, 2, 1, colors);
    if (fclose(out) != 0 && result == gifok)
        result = gifwritefailed;
    if (result != gifok) {
        fprintf(stderr, "%s: not written: %s\n", name, gifstrerror(result));
        return 1;
    }
    return 0;
}
