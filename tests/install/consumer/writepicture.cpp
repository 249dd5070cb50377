// An outside program that uses the installed gifout: writes a 67 x 43 picture
// in 16 colours as a GIF file, and the RGB bytes a decoder must give back for
// it, so that the test can check the file with an independent decoder.
//
//   writepicture OUT.gif OUT.rgb
#include <gifout.h>

#include <cstdio>

constexpr int width = 67, height = 43;   // odd sizes: no row or block lines up
constexpr int colorbits = 4;

static uint8_t palette[3 << colorbits];  // 4-bit intensities, stretched by writegif
static int nextx, nexty;
static FILE *giffile;

static int16_t pixelat(int x, int y)
{
    return static_cast<int16_t>((x * x / 7 + 3 * y + (x ^ y)) % (1 << colorbits));
}

static int16_t nextpixel()
{
    if (nexty == height)
        return -1;
    int16_t value = pixelat(nextx, nexty);
    if (++nextx == width) {
        nextx = 0;
        nexty++;
    }
    return value;
}

static int16_t putbyte(int16_t byte)
{
    return putc(byte, giffile) == EOF ? gifwritefailed : gifok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: writepicture OUT.gif OUT.rgb\n", stderr);
        return 2;
    }
    for (int i = 0; i < 1 << colorbits; i++) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(15 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 5 % 16);
    }
    giffile = fopen(argv[1], "wb");
    if (!giffile) {
        perror(argv[1]);
        return 1;
    }
    int16_t result = writegif(nextpixel, putbyte, width, height, colorbits, 0, colorbits, 1, palette);
    if (fclose(giffile) != 0 || result != gifok) {
        fprintf(stderr, "writegif failed: %s\n", gifstrerror(result));
        return 1;
    }

    // colorres 4 with scale: v becomes v * 255 / 15.
    FILE *rgb = fopen(argv[2], "wb");
    if (!rgb) {
        perror(argv[2]);
        return 1;
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                putc(palette[3 * pixelat(x, y) + c] * 255 / 15, rgb);
    return fclose(rgb) == 0 ? 0 : 1;
}
