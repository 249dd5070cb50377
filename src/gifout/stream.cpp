// A stream of frames: the GIF89a blocks around each image (graphic control
// block, image descriptor, local colour table), the loop block, the choice
// of GIF87a or GIF89a, and its three entry points.  An optimising stream
// hands each frame to the frame difference (framediff.cpp), which says what
// to write of it.
#include <stdlib.h>
#include <string.h>

#include "framediff.h"
#include "lzw.h"

using namespace gifoutint;

// One stream's state, in one allocation with its buffers.
struct gifstream {
    gifwriter write;
    void *context;
    int16_t result;              // the failure that ended the stream, or 0
    int16_t width, height;
    int16_t globalbits;
    uint8_t global[768];
    int16_t background;
    int32_t loops;
    int16_t optimize;
    bool started;                // the signature and screen are written
    bool holding;                // frames[held] waits for the next frame
    int held;
    heldframe frames[2];
    uint32_t *canvas;
    gifstate *coder;
    uint8_t *out;
};

namespace {

constexpr uint8_t imageseparator = 0x2C;
constexpr uint8_t extensionintroducer = 0x21;
constexpr uint8_t controllabel = 0xF9;
constexpr uint8_t applicationlabel = 0xFF;
constexpr uint8_t trailer = 0x3B;
constexpr uint8_t hascolortable = 0x80;
constexpr uint8_t interlaced = 0x40;
constexpr uint8_t hastransparent = 0x01;
constexpr uint8_t eightbitcolors = 0x70;    // colour resolution 8, in the screen's flags

uint8_t *putle16(uint8_t *at, uint32_t v)
{
    *at++ = uint8_t(v);
    *at++ = uint8_t(v >> 8);
    return at;
}

uint8_t *putcolors(uint8_t *at, const uint8_t *colormap, int16_t bitsperpixel)
{
    size_t n = size_t(3) << bitsperpixel;
    memcpy(at, colormap, n);
    return at + n;
}

// Signature, logical screen descriptor, global colour table, loop block.
// GIF87a exactly when no extension block follows the header before the
// first image: gif89 says whether a control block will, and a loop block
// is one.
uint8_t *putheader(const gifstream &g, uint8_t *at, bool gif89)
{
    gif89 = gif89 || g.loops >= 0;
    memcpy(at, gif89 ? "GIF89a" : "GIF87a", 6);
    at = putle16(at + 6, uint32_t(g.width));
    at = putle16(at, uint32_t(g.height));
    *at++ = uint8_t(eightbitcolors | (g.globalbits ? hascolortable | (g.globalbits - 1) : 0));
    *at++ = uint8_t(g.background);
    *at++ = 0;
    if (g.globalbits)
        at = putcolors(at, g.global, g.globalbits);
    if (g.loops >= 0) {
        static const uint8_t loopblock[] = {extensionintroducer, applicationlabel, 11,
                                            'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                            3, 1};
        memcpy(at, loopblock, sizeof loopblock);
        at = putle16(at + sizeof loopblock, uint32_t(g.loops));
        *at++ = 0;
    }
    return at;
}

uint8_t *putcontrol(uint8_t *at, int16_t disposal, uint32_t delay, int16_t transparent)
{
    *at++ = extensionintroducer;
    *at++ = controllabel;
    *at++ = 4;
    *at++ = uint8_t((disposal & 7) << 2 | (transparent >= 0 ? hastransparent : 0));
    at = putle16(at, delay);
    *at++ = uint8_t(transparent >= 0 ? transparent : 0);
    *at++ = 0;
    return at;
}

// Image descriptor and local colour table (bitsperpixel 0: none).
uint8_t *putimage(uint8_t *at, const framerect &r, int16_t interlace, int16_t bitsperpixel,
                  const uint8_t *colormap)
{
    *at++ = imageseparator;
    at = putle16(at, uint32_t(r.left));
    at = putle16(at, uint32_t(r.top));
    at = putle16(at, uint32_t(r.width));
    at = putle16(at, uint32_t(r.height));
    *at++ = uint8_t((interlace ? interlaced : 0) | (bitsperpixel ? hascolortable | (bitsperpixel - 1) : 0));
    if (bitsperpixel)
        at = putcolors(at, colormap, bitsperpixel);
    return at;
}

// A writer's code as a result: one that an int16_t cannot hold is
// gifwritefailed.
int16_t asresult(int r)
{
    return r >= INT16_MIN && r <= INT16_MAX ? int16_t(r) : int16_t(gifwritefailed);
}

// What goes before an image's data: the header when nothing is written yet,
// the control block when one is wanted, the descriptor and local table.
struct imagehead {
    framerect rect;
    int16_t interlace;
    int16_t localbits;           // 0: the global table
    const uint8_t *localmap;
    int16_t codebits;            // the table that the pixels index
    bool control;
    int16_t disposal;
    uint32_t delay;
    int16_t transparent;
};

uint8_t *puthead(gifstream &g, const imagehead &h, bool gif89)
{
    uint8_t *at = g.out;
    if (!g.started) {
        at = putheader(g, at, gif89);
        g.started = true;
    }
    if (h.control)
        at = putcontrol(at, h.disposal, h.delay, h.transparent);
    at = putimage(at, h.rect, h.interlace, h.localbits, h.localmap);
    *at++ = codesize(h.codebits);
    g.coder->packer = gifpacker{g.write, g.context, g.out, g.out + outsize, at, 0};
    return at;
}

// The head and the image data it leaves in the buffer go to the writer;
// a failure ends the stream.
int16_t finishimage(gifstream &g, int r, uint8_t *end)
{
    if (r == 0)
        r = g.write(g.context, g.out, size_t(end - g.out));
    if (r)
        g.result = asresult(r);
    return g.result;
}

// A frame as given, with the caller's table, rectangle and disposal.
int16_t writeframe(gifstream &g, const gifframe &f)
{
    imagehead h{};
    h.rect = framerect{f.left, f.top, f.width, f.height};
    h.interlace = f.interlace;
    h.localbits = f.bitsperpixel;
    h.localmap = f.colormap;
    h.codebits = f.bitsperpixel ? f.bitsperpixel : g.globalbits;
    h.control = f.delay || f.disposal || f.transparency;
    h.disposal = f.disposal;
    h.delay = f.delay;
    h.transparent = f.transparency ? f.transparentindex : int16_t(-1);
    puthead(g, h, h.control);
    uint8_t *end = nullptr;
    int r = encodepixels(*g.coder, h.codebits, f.pixels, size_t(f.width), f.height, f.interlace, &end);
    return finishimage(g, r, end);
}

// How many bits the first codes of an image take less with a smaller code
// size: a code is one bit wider than the code size until the dictionary's
// codes need more, so the saving ends as the dictionary grows.
size_t codebitssaved(size_t codes, int16_t bigbits, int16_t smallbits)
{
    auto width = [](int16_t bits, size_t k) {
        size_t code = (size_t(1) << codesize(bits)) + 2 + k;
        int32_t w = codesize(bits) + 1;
        while (w < 12 && code >= size_t(1) << w)
            w++;
        return w;
    };
    size_t saved = 0;
    for (size_t k = 0; k < codes && k < 4096; k++)
        saved += size_t(width(bigbits, k) - width(smallbits, k));
    return saved;
}

// A held frame written over the canvas as the frame difference planned it.
int16_t writeplanned(gifstream &g, const heldframe &p, frameplan plan, bool gif89)
{
    eitherpixels pixels{p.pixels, p.shows, g.canvas, size_t(g.width),
                        plan.transparent >= 0 ? uint32_t(plan.transparent) : 256u,
                        plan.rect.left, plan.rect.top, plan.rect.width, plan.rect.height, p.interlace != 0,
                        nullptr};
    // A transparent index of the library's own choosing only where it pays:
    // surely so where nearly every pixel is unchanged, else as a sample of
    // the rows says.
    size_t area = size_t(plan.rect.width) * size_t(plan.rect.height);
    if (p.transparent < 0 && plan.transparent >= 0 && plan.unchanged < area - area / 16 &&
        !transparencypays(*g.coder, p.bits, pixels)) {
        plan.transparent = -1;
        pixels.transparent = 256;
    }
    imagehead h{};
    h.rect = plan.rect;
    h.interlace = p.interlace;
    h.localbits = plan.local ? p.bits : 0;
    h.localmap = p.colors;
    h.codebits = p.bits;
    h.disposal = plan.disposal;
    h.delay = p.delay;
    h.transparent = plan.transparent;

    // A frame that changes few colours takes a local table of those and the
    // transparent index, where its shorter codes save more than the table
    // costs (about a code for every 2 changed pixels and every 32 others).
    uint8_t remap[256], smalltable[768];
    if (plan.transparent >= 0) {
        int32_t count = 1;
        for (int32_t v = 0; v < 256; v++)
            count += plan.used[v];
        int16_t bits = 1;
        while (1 << bits < count)
            bits++;
        size_t codes = (area - plan.unchanged) / 2 + plan.unchanged / 32;
        if (bits < p.bits && size_t(3) << bits < codebitssaved(codes, p.bits, bits) / 8) {
            memset(smalltable, 0, size_t(3) << bits);
            memset(remap, 0xFF, sizeof remap);
            uint8_t next = 0;
            for (int32_t v = 0; v < 256; v++)
                if (plan.used[v]) {
                    memcpy(smalltable + 3 * next, p.colors + 3 * v, 3);
                    remap[v] = next++;
                }
            pixels.remap = remap;
            pixels.transparent = next;
            h.transparent = int16_t(next);
            h.localbits = bits;
            h.localmap = smalltable;
            h.codebits = bits;
        }
    }
    h.control = p.delay || plan.disposal >= 2 || plan.transparent >= 0;
    if (h.control && h.disposal == 0)
        h.disposal = 1;
    puthead(g, h, gif89 || h.control);
    uint8_t *end = nullptr;
    int r = encodeeither(*g.coder, h.codebits, pixels, &end);
    return finishimage(g, r, end);
}

// Writes the frame held back, now that the next one (or none) is known,
// and brings the canvas to what a decoder shows after its disposal.
int16_t writeheld(gifstream &g, const heldframe *next)
{
    heldframe &p = g.frames[g.held];
    frameplan plan = planframe(p, next, g.canvas, g.width, g.height, g.global, g.globalbits);
    // Once the signature is out, the first frame alone has decided it; with
    // more frames to come, an optimised stream takes GIF89a for them.
    int16_t r = writeplanned(g, p, plan, next != nullptr);
    if (r == 0)
        disposeframe(p, plan, g.canvas, g.width);
    return r;
}

// Why a screen's or a frame's colour table is refused, or 0.
int16_t checkcolors(int16_t bitsperpixel, const uint8_t *colormap)
{
    if (bitsperpixel < 0 || bitsperpixel > 8)
        return gifbadcodesize;
    if (bitsperpixel && !colormap)
        return gifnocolormap;
    if (!bitsperpixel && colormap)
        return gifstraycolormap;
    return gifok;
}

int16_t checkscreen(const gifscreen &s)
{
    if (s.width < 1 || s.height < 1)
        return gifbadsize;
    if (int16_t r = checkcolors(s.bitsperpixel, s.colormap))
        return r;
    if (s.background < 0 || s.background >= (s.bitsperpixel ? 1 << s.bitsperpixel : 256))
        return gifbadbackground;
    if (s.loops < -1 || s.loops > 65535)
        return gifbadloops;
    if (s.optimize != 0 && s.optimize != 1)
        return gifbadoptimize;
    return gifok;
}

int16_t checkframe(const gifstream &g, const gifframe &f)
{
    if (!f.pixels)
        return gifnullpixels;
    if (f.width < 1 || f.height < 1)
        return gifbadsize;
    if (int16_t r = checkcolors(f.bitsperpixel, f.colormap))
        return r;
    int16_t bits = f.bitsperpixel ? f.bitsperpixel : g.globalbits;
    if (bits == 0)
        return gifnocolortable;
    if (g.optimize && (f.left != 0 || f.top != 0 || f.width != g.width || f.height != g.height))
        return gifnotwholescreen;
    if (f.left < 0 || f.top < 0 || f.left + f.width > g.width || f.top + f.height > g.height)
        return gifoutsidescreen;
    if (f.interlace != 0 && f.interlace != 1)
        return gifbadinterlace;
    if (f.disposal < 0 || f.disposal > 3)
        return gifbaddisposal;
    if (f.transparency != 0 && f.transparency != 1)
        return gifbadtransparency;
    if (f.transparency && (f.transparentindex < 0 || f.transparentindex >= 1 << bits))
        return gifbadtransparentindex;
    return gifok;
}

size_t roundup(size_t n)
{
    return (n + 63) & ~size_t(63);
}

// roundup where n + 63 may not fit.
bool roundedup(size_t n, size_t *r)
{
    if (!addsize(n, 63, r))
        return false;
    *r = roundup(n);
    return true;
}

// The bytes of a stream's one allocation: its fields, the compressor's
// state, the output buffer and, to optimise, a canvas of four bytes a pixel
// and two frames of one; false when that does not fit in a size_t.
bool streambytes(const gifscreen &s, size_t *total)
{
    size_t fixed = roundup(sizeof(gifstream)) + roundup(sizeof(gifstate)) + roundup(outsize + blockroom);
    if (!s.optimize) {
        *total = fixed;
        return true;
    }
    size_t pixels = pixelcount(s.width, s.height), canvas, frame, frames;
    return mulsize(pixels, sizeof(uint32_t), &canvas) && roundedup(canvas, &canvas) && roundedup(pixels, &frame) &&
           mulsize(frame, 2, &frames) && addsize(fixed, canvas, total) && addsize(*total, frames, total);
}

}  // namespace

extern "C" int16_t gifbegin(gifstream **stream, const gifscreen *screen, gifwriter write, void *context)
{
    if (!stream)
        return gifnullargument;
    *stream = nullptr;
    if (!screen)
        return gifnullargument;
    if (!write)
        return gifnullwriter;
    const gifscreen &s = *screen;
    if (int16_t r = checkscreen(s))
        return r;

    // One allocation for the whole stream: its fields, the compressor's
    // state, the output buffer and, to optimise, two frames and the canvas.
    size_t pixels = pixelcount(s.width, s.height);
    size_t head = roundup(sizeof(gifstream));
    size_t coder = roundup(sizeof(gifstate));
    size_t out = roundup(outsize + blockroom);
    size_t total;
    if (!streambytes(s, &total))
        return gifnomemory;
    uint8_t *block = static_cast<uint8_t *>(malloc(total));
    if (!block)
        return gifnomemory;
    gifstream *g = reinterpret_cast<gifstream *>(block);
    memset(g, 0, sizeof *g);
    g->write = write;
    g->context = context;
    g->width = s.width;
    g->height = s.height;
    g->globalbits = s.bitsperpixel;
    if (s.bitsperpixel)
        memcpy(g->global, s.colormap, size_t(3) << s.bitsperpixel);
    g->background = s.background;
    g->loops = s.loops;
    g->optimize = s.optimize;
    g->coder = reinterpret_cast<gifstate *>(block + head);
    g->coder->spread = spread;
    g->out = block + head + coder;
    if (s.optimize) {
        uint8_t *at = block + head + coder + out;
        g->canvas = reinterpret_cast<uint32_t *>(at);
        memset(g->canvas, 0, pixels * sizeof(uint32_t));   // the screen starts transparent
        at += roundup(pixels * sizeof(uint32_t));
        g->frames[0].pixels = at;
        g->frames[1].pixels = at + roundup(pixels);
    }
    *stream = g;
    return gifok;
}

extern "C" int16_t gifaddframe(gifstream *stream, const gifframe *frame)
{
    if (!stream)
        return gifnullargument;
    gifstream &g = *stream;
    if (g.result)
        return g.result;
    if (!frame)
        return gifnullargument;
    if (int16_t r = checkframe(g, *frame))
        return r;
    if (!g.optimize)
        return writeframe(g, *frame);

    int slot = g.holding ? 1 - g.held : 0;
    heldframe &f = g.frames[slot];
    takeframe(*frame, g.global, g.globalbits, size_t(g.width) * size_t(g.height), f);
    if (!g.holding) {
        g.held = slot;
        g.holding = true;
        return gifok;
    }
    heldframe &p = g.frames[g.held];
    if (p.delay + f.delay <= 65535 && sameframe(p, f, size_t(g.width) * size_t(g.height))) {
        p.delay += f.delay;
        return gifok;
    }
    int16_t r = writeheld(g, &f);
    g.held = slot;
    return r;
}

extern "C" int16_t gifend(gifstream *stream)
{
    if (!stream)
        return gifnullargument;
    gifstream &g = *stream;
    int16_t r = g.result;
    if (r == 0 && g.holding)
        r = writeheld(g, nullptr);
    if (r == 0) {
        uint8_t *at = g.out;
        if (!g.started)
            at = putheader(g, at, false);
        *at++ = trailer;
        r = asresult(g.write(g.context, g.out, size_t(at - g.out)));
    }
    free(stream);
    return r;
}
