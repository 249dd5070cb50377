// A stream of frames: the GIF89a blocks around each image (graphic control
// block, image descriptor, local colour table), the loop block, the choice
// of GIF87a or GIF89a, and its three entry points.  An optimising stream
// hands each frame to the frame difference (framediff.cpp), which says what
// to write of it.
#include <stdlib.h>
#include <string.h>

#include "framediff.h"
#include "lzw.h"
#include "tables.h"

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
    uint32_t tableclean;         // the compressor's dictionary holds no string in its first entries
    bool canvasdrawn;            // the canvas may show something other than transparent
    bool ownglobal;              // an optimised stream writes the global table of its choosing:
    uint8_t written[768];
    int16_t writtenbits;
    int16_t writtenbackground;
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
    const int16_t bits = g.ownglobal ? g.writtenbits : g.globalbits;
    *at++ = uint8_t(eightbitcolors | (bits ? hascolortable | (bits - 1) : 0));
    *at++ = uint8_t(g.ownglobal ? g.writtenbackground : g.background);
    *at++ = 0;
    if (bits)
        at = putcolors(at, g.ownglobal ? g.written : g.global, bits);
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

// A held frame written over the canvas as the frame difference planned it,
// with the table and the transparent index that make it shortest.  Each
// unchanged pixel of the rectangle may be written as the transparent index
// ("either": the compressor takes it or the pixel's own value, whichever
// makes the current string longer) or as its own value; only the changed
// pixels' colours then need a place in the table.  The transparent index
// is used where the frame has transparent pixels, where nearly every pixel
// is unchanged, or where a trial of a sample of the rows, table included,
// says it is shorter.  The global table is the stream's to choose when its
// first frame goes out: with next null and nothing written yet the stream
// holds this one picture, and the global table is the frame's own; else it
// is cut to the colours of this frame and the next (chooseglobal).
int16_t writeplanned(gifstream &g, const heldframe &p, const frameplan &plan, bool gif89, const heldframe *next)
{
    const framerect &r = plan.rect;
    const size_t area = size_t(r.width) * size_t(r.height);
    const size_t changes = area - plan.unchanged;
    const bool loneframe = !next && !g.started;
    if (!g.started && !loneframe && g.globalbits) {
        g.writtenbackground = g.background;
        // The first frame goes on an empty canvas: every pixel of it that
        // is not transparent changes, and lies in the rectangle.
        g.writtenbits = chooseglobal(p, plan.changed, next, size_t(g.width) * size_t(g.height), g.global,
                                     g.globalbits, &g.writtenbackground, g.written);
        g.ownglobal = true;
    }
    const uint8_t *global = loneframe ? nullptr : g.ownglobal ? g.written : g.global;
    const int16_t globalbits = loneframe ? 0 : g.ownglobal ? g.writtenbits : g.globalbits;

    // Exact: every pixel its own value, the transparent ones transparent.
    // The choice is there only where some opaque pixel is unchanged (a
    // transparent one is the transparent index either way), and is plain
    // where few are.
    imagetable exact, either;
    uint32_t counts[256];
    size_t free = 0;   // unchanged opaque pixels
    if (plan.unchanged && !g.canvasdrawn) {
        // On an empty canvas only the transparent pixels are unchanged.
        memcpy(counts, plan.changed, sizeof counts);
        if (p.transparent >= 0)
            counts[p.transparent] += uint32_t(plan.unchanged);
        free = 0;
    } else if (plan.unchanged) {
        countvalues(p, r, g.width, counts);
        free = plan.unchanged;
        if (p.transparent >= 0)
            free -= counts[p.transparent] - plan.changed[p.transparent];
    }
    choosetable(p, plan.unchanged ? counts : plan.changed, false, global, globalbits, area / 2, exact);
    bool useeither = free > 0 && (p.transparent >= 0 || free >= area / 32) &&
                     choosetable(p, plan.changed, true, global, globalbits, changes / 2 + plan.unchanged / 32, either);
    eitherpixels pixels{p.pixels, p.shows, g.canvas, size_t(g.width), 256, r.left, r.top, r.width, r.height,
                        p.interlace != 0, nullptr};
    if (useeither && p.transparent < 0 && free < area - area / 16) {
        eitherpixels e = pixels, x = pixels;
        e.transparent = uint32_t(either.transparent);
        e.remap = either.remap;
        x.transparent = exact.transparent >= 0 ? uint32_t(exact.transparent) : 256;
        x.remap = exact.remap;
        uint64_t withbits = samplebits(*g.coder, either.bits, e, aseither, &g.tableclean) + 8 * tablebytes(either);
        uint64_t withoutbits = samplebits(*g.coder, exact.bits, x, asown, &g.tableclean) + 8 * tablebytes(exact);
        useeither = withbits < withoutbits;
    }
    imagetable &t = useeither ? either : exact;
    pixels.transparent = t.transparent >= 0 ? uint32_t(t.transparent) : 256;
    pixels.remap = t.remap;

    if (loneframe) {
        // The frame's table is the global one; the screen's background
        // keeps its colour where the table has room.
        memcpy(g.written, t.colors, size_t(3) << t.bits);
        g.writtenbits = t.bits;
        g.writtenbackground = 0;
        if (g.globalbits)
            g.writtenbackground = placebackground(g.written, t.bits, t.entries, t.transparent, g.global + 3 * g.background);
        g.ownglobal = true;
        t.local = false;
    }

    imagehead h{};
    h.rect = r;
    h.interlace = p.interlace;
    h.localbits = t.local ? t.bits : 0;
    h.localmap = t.colors;
    h.codebits = t.bits;
    h.disposal = plan.disposal;
    h.delay = p.delay;
    h.transparent = t.transparent;
    h.control = p.delay || plan.disposal >= 2 || h.transparent >= 0;
    if (h.control && h.disposal == 0)
        h.disposal = 1;
    puthead(g, h, gif89 || h.control);
    uint8_t *end = nullptr;
    if (!useeither && t.identity)
        pixels.remap = nullptr;
    int r2 = useeither ? encodeeither(*g.coder, h.codebits, pixels, aseither, &g.tableclean, &end)
                       : encoderect(*g.coder, h.codebits, pixels, &g.tableclean, &end);
    return finishimage(g, r2, end);
}

// Writes the frame held back, now that the next one (or none) is known,
// and brings the canvas to what a decoder shows after its disposal.
int16_t writeheld(gifstream &g, const heldframe *next)
{
    heldframe &p = g.frames[g.held];
    frameplan plan;
    planframe(p, next, g.canvas, !g.canvasdrawn, g.width, g.height, plan);
    // Once the signature is out, the first frame alone has decided it; with
    // more frames to come, an optimised stream takes GIF89a for them.
    int16_t r = writeplanned(g, p, plan, next != nullptr, next);
    // After the last frame no one reads the canvas.  Until something is
    // drawn on it the canvas is known transparent and its memory is not
    // read: a disposal that clears or restores it leaves it so, and the
    // first drawing empties it first.
    if (r == 0 && next && (g.canvasdrawn || plan.disposal < 2)) {
        if (!g.canvasdrawn)
            memset(g.canvas, 0, size_t(g.width) * size_t(g.height) * sizeof *g.canvas);
        disposeframe(p, plan, g.canvas, g.width);
        g.canvasdrawn = true;
    }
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
        g->canvas = reinterpret_cast<uint32_t *>(at);   // the screen starts transparent: see writeheld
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
