/* gifout at the largest sizes it takes, where a 32-bit size_t cannot hold
 * every size it computes: a program in plain C99 with no test framework, for
 * a 32-bit target (i686, armhf) and for the host.
 *
 * Build it with the library's sources and the target's compiler, and run it:
 *
 *   i686-linux-gnu-g++ -std=c++20 -O2 -fno-exceptions -fno-rtti -fno-math-errno -c FILE.cpp
 *       (for each FILE.cpp of src/gifout)
 *   i686-linux-gnu-gcc -std=c99 -O2 -Isrc/gifout -c tests/gifout/sizes32.c
 *   i686-linux-gnu-gcc -static -o sizes32 sizes32.o (the objects of src/gifout) -lm
 *   ./sizes32            (or qemu-i386 ./sizes32)
 *
 * (tests/gifout/sizes32.sh does exactly that.)  It prints one line per case
 * and exits 0 when every case behaved, 1 when one did not, and 77 when the
 * process cannot get the 1 GiB picture (skipped).  The tests build it for the
 * host too, where it runs the cases that cost little there: on a 64-bit
 * size_t the optimised streams below would take gigabytes, so there it
 * skips them (the gifout tests check those sizes with the allocation
 * refused).
 *
 * The cases:
 * - gifbegin of an optimised stream at 32767 x 21846 and at 32767 x 32767
 *   (its buffers, six bytes a pixel, do not fit in 4 GiB) returns
 *   gifnomemory and no stream, rather than allocating a wrapped-around size;
 *   at 32767 x 21845 likewise.
 * - writegifpicture at 32767 x 32767 (a 1 GiB picture, where the process can
 *   get that much) writes a complete stream: signature, sizes, sub-blocks
 *   whose LZW codes decode to exactly 32767 x 32767 pixels, trailer.
 * - a stream at 32767 x 32767, not optimised (a few hundred KiB), takes that
 *   whole picture as one frame the same way.
 */
#include <gifout.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void report(int ok, const char *what, int16_t result)
{
    printf("%s: %s (result %d, %s)\n", ok ? "ok" : "FAIL", what, result, gifstrerror(result));
    if (!ok)
        failures++;
}

/* What the writer saw of a stream: its blocks walked one by one, and the
 * LZW codes of its image decoded as far as how many pixels they give. */
enum { inheader, intable, atblock, inlabel, atsubblock, insubblock, indescriptor, atcodesize, atdatablock,
       indatablock, ended };

struct checker {
    int state, aftertable;
    size_t need;            /* bytes still wanted in this state */
    uint8_t head[13];
    size_t headbytes;
    uint8_t flags;          /* the last byte of an image descriptor */
    int codesize, width, clear, next, prev, endcode;
    uint32_t bits, nbits;
    uint32_t length[4096];  /* pixels of each code's string */
    unsigned long long pixels;
    int images, broken;
};

static void startchecker(struct checker *c)
{
    memset(c, 0, sizeof *c);
    c->need = sizeof c->head;
}

static void takecode(struct checker *c, int code)
{
    if (code == c->clear) {
        c->width = c->codesize + 1;
        c->next = c->clear + 2;
        c->prev = -1;
        return;
    }
    if (code == c->clear + 1) {
        c->endcode = 1;
        return;
    }
    if (c->prev < 0) {
        if (code >= c->clear)
            c->broken = 1;
        c->pixels += 1;
        c->prev = code;
        return;
    }
    if (code > c->next) {
        c->broken = 1;
        return;
    }
    /* A known code, or the next one (the previous string and one more
     * pixel): either way the new entry is one pixel longer than prev's. */
    if (c->next < 4096) {
        c->length[c->next] = c->length[c->prev] + 1;
        c->next++;
        if (c->next == 1 << c->width && c->width < 12)
            c->width++;
    }
    c->pixels += c->length[code];
    c->prev = code;
}

static void takebyte(struct checker *c, uint8_t b)
{
    switch (c->state) {
    case inheader:
        c->head[c->headbytes++] = b;
        if (--c->need == 0) {
            c->need = c->head[10] & 0x80 ? (size_t)3 << ((c->head[10] & 7) + 1) : 0;
            c->state = c->need ? intable : atblock;
            c->aftertable = atblock;
        }
        break;
    case intable:
        if (--c->need == 0)
            c->state = c->aftertable;
        break;
    case atblock:
        if (b == 0x2C) {
            c->images++;
            c->need = 9;
            c->state = indescriptor;
        } else if (b == 0x21) {
            c->state = inlabel;
        } else if (b == 0x3B) {
            c->state = ended;
        } else {
            c->broken = 1;
        }
        break;
    case inlabel:
        c->state = atsubblock;
        break;
    case atsubblock:
        c->need = b;
        c->state = b ? insubblock : atblock;
        break;
    case insubblock:
        if (--c->need == 0)
            c->state = atsubblock;
        break;
    case indescriptor:
        c->flags = b;
        if (--c->need == 0) {
            c->need = c->flags & 0x80 ? (size_t)3 << ((c->flags & 7) + 1) : 0;
            c->state = c->need ? intable : atcodesize;
            c->aftertable = atcodesize;
        }
        break;
    case atcodesize:
        c->codesize = b < 2 ? 2 : b;
        c->clear = 1 << c->codesize;
        for (int i = 0; i < c->clear; i++)
            c->length[i] = 1;
        c->width = c->codesize + 1;
        c->next = c->clear + 2;
        c->prev = -1;
        c->endcode = 0;
        c->bits = c->nbits = 0;
        c->state = atdatablock;
        break;
    case atdatablock:
        c->need = b;
        c->state = b ? indatablock : atblock;
        if (!b && !c->endcode)
            c->broken = 1;
        break;
    case indatablock:
        if (!c->endcode) {
            c->bits |= (uint32_t)b << c->nbits;
            c->nbits += 8;
            while (!c->endcode && c->nbits >= (uint32_t)c->width) {
                int code = (int)(c->bits & ((1u << c->width) - 1));
                c->bits >>= c->width;
                c->nbits -= (uint32_t)c->width;
                takecode(c, code);
            }
        }
        if (--c->need == 0)
            c->state = atdatablock;
        break;
    default:
        c->broken = 1;   /* a byte after the trailer */
        break;
    }
}

static int checkwriter(void *context, const uint8_t *bytes, size_t count)
{
    struct checker *c = context;
    for (size_t i = 0; i < count; i++)
        takebyte(c, bytes[i]);
    return 0;
}

static int nowriter(void *context, const uint8_t *bytes, size_t count)
{
    (void)context;
    (void)bytes;
    (void)count;
    return gifwritefailed;
}

static int wholestream(const struct checker *c, int width, int height)
{
    unsigned long long want = (unsigned long long)width * (unsigned long long)height;
    return !c->broken && c->state == ended && c->images == 1 && c->head[6] == (uint8_t)width &&
           c->head[7] == (uint8_t)(width >> 8) && c->head[8] == (uint8_t)height &&
           c->head[9] == (uint8_t)(height >> 8) && c->pixels == want;
}

static void optimisedstream(int16_t width, int16_t height)
{
    static const uint8_t colors[6] = {0, 0, 0, 255, 255, 255};
    gifscreen screen;
    memset(&screen, 0, sizeof screen);
    screen.width = width;
    screen.height = height;
    screen.bitsperpixel = 1;
    screen.colormap = colors;
    screen.optimize = 1;
    gifstream *stream = (gifstream *)&screen;
    int16_t r = gifbegin(&stream, &screen, nowriter, NULL);
    char what[96];
    snprintf(what, sizeof what, "gifbegin, optimised, %d x %d: no memory and no stream", width, height);
    report(r == gifnomemory && stream == NULL, what, r);
    if (r == gifok && stream)
        gifend(stream);
}

int main(void)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    printf("size_t of %u bits\n", (unsigned)(8 * sizeof(size_t)));
    if (sizeof(size_t) <= 4) {
        optimisedstream(32767, 21846);   /* six bytes a pixel wrap to 155,648 bytes */
        optimisedstream(32767, 21845);
        optimisedstream(32767, 32767);
    } else {
        printf("skipped: the optimised streams, which a 64-bit size_t holds: gigabytes each\n");
    }

    const int16_t side = 32767;
    const size_t count = (size_t)side * (size_t)side;
    uint8_t *pixels = calloc(count, 1);
    if (!pixels) {
        printf("skipped: no 1 GiB for a %d x %d picture in this process\n", side, side);
        return failures ? 1 : 77;
    }
    /* A few pixels of another colour, so that not every code is of one run. */
    for (size_t i = 0; i < count; i += count / 7 + 1)
        pixels[i] = 1;

    static const uint8_t colors[6] = {0, 0, 0, 255, 255, 255};
    static struct checker c;
    gifpicture picture;
    memset(&picture, 0, sizeof picture);
    picture.width = side;
    picture.height = side;
    picture.bitsperpixel = 1;
    picture.colormap = colors;
    picture.pixels = pixels;
    startchecker(&c);
    int16_t r = writegifpicture(&picture, checkwriter, &c);
    report(r == gifok && wholestream(&c, side, side),
           "writegifpicture, 32767 x 32767: a whole stream of 32767 x 32767 pixels", r);

    gifscreen screen;
    memset(&screen, 0, sizeof screen);
    screen.width = side;
    screen.height = side;
    screen.bitsperpixel = 1;
    screen.colormap = colors;
    screen.loops = -1;
    gifstream *stream = NULL;
    startchecker(&c);
    r = gifbegin(&stream, &screen, checkwriter, &c);
    if (r == gifok) {
        gifframe frame;
        memset(&frame, 0, sizeof frame);
        frame.width = side;
        frame.height = side;
        frame.pixels = pixels;
        r = gifaddframe(stream, &frame);
        int16_t e = gifend(stream);
        r = r ? r : e;
    }
    report(r == gifok && wholestream(&c, side, side),
           "gifbegin, gifaddframe, gifend, 32767 x 32767: a whole stream of 32767 x 32767 pixels", r);
    free(pixels);
    return failures ? 1 : 0;
}
