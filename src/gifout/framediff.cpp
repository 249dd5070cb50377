// The frame difference: frames as pictures, their rectangles of change,
// the disposals that clear what a frame cannot, the transparent index.
#include "framediff.h"

#include <string.h>

namespace gifoutint {
namespace {

// The smallest rectangle holding every marked pixel; width 0 when none is.
struct boundbox {
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    void add(int32_t x0, int32_t x1, int32_t y)
    {
        left = x0 < left ? x0 : left;
        right = x1 > right ? x1 : right;
        top = y < top ? y : top;
        bottom = y;
    }
    void add(const boundbox &b)
    {
        if (b.right < 0)
            return;
        left = b.left < left ? b.left : left;
        right = b.right > right ? b.right : right;
        top = b.top < top ? b.top : top;
        bottom = b.bottom > bottom ? b.bottom : bottom;
    }
    framerect rect() const
    {
        if (right < 0)
            return framerect{0, 0, 0, 0};
        return framerect{left, top, right - left + 1, bottom - top + 1};
    }
};

constexpr uint64_t eachbyte = 0x0101010101010101u;

// The high bit of each byte of w that is 0, and of no other.
inline uint64_t zerobytes(uint64_t w)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((w & low7) + low7) | w | low7);
}

}  // namespace

void takeframe(const gifframe &f, const uint8_t *global, int16_t globalbits, size_t count, heldframe &h)
{
    const int16_t transparent = f.transparency ? f.transparentindex : int16_t(-1);
    h.local = f.bitsperpixel != 0;
    h.bits = h.local ? f.bitsperpixel : globalbits;
    memcpy(h.colors, h.local ? f.colormap : global, size_t(3) << h.bits);
    const uint32_t entries = 1u << h.bits, mask = entries - 1;
    for (uint32_t i = 0; i < entries; i++)
        h.shows[i] = opaque | uint32_t(h.colors[3 * i]) << 16 | uint32_t(h.colors[3 * i + 1]) << 8 |
                     h.colors[3 * i + 2];
    if (transparent >= 0)
        h.shows[transparent] = 0;
    if (mask == 0xFF) {
        memcpy(h.pixels, f.pixels, count);
    } else {
        // Eight pixels at a time.
        const uint64_t eight = uint64_t(mask) * 0x0101010101010101u;
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t w;
            memcpy(&w, f.pixels + i, 8);
            w &= eight;
            memcpy(h.pixels + i, &w, 8);
        }
        for (; i < count; i++)
            h.pixels[i] = uint8_t(f.pixels[i] & mask);
    }
    h.hastransparent = false;
    if (transparent >= 0)
        h.hastransparent = memchr(h.pixels, transparent, count) != nullptr;
    h.transparent = transparent;
    h.interlace = f.interlace;
    h.delay = f.delay;
}

bool sameframe(const heldframe &a, const heldframe &b, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (a.shows[a.pixels[i]] != b.shows[b.pixels[i]])
            return false;
    return true;
}

// Plans the frame held back, p, over the canvas, knowing the frame after it
// (next, or null at the end).  The rectangle holds every pixel that changes.
// When next has transparent pixels where p has none, no drawing can clear
// them: p's disposal must, so its rectangle grows over them and its
// disposal restores the rectangle, to transparent (2) or to the canvas
// before p (3, where that canvas is transparent there), whichever leaves
// next fewer pixels to draw.  Inside the rectangle, a pixel that shows what
// the canvas shows may be written as a transparent index: the caller's, or
// an index no other pixel of the rectangle uses.
void planframe(const heldframe &p, const heldframe *next, const uint32_t *canvas, bool canvasempty, int32_t width,
               int32_t height, frameplan &plan)
{
    // On an empty canvas a pixel changes unless it is transparent.
    const uint32_t transparentvalue = p.transparent >= 0 ? uint32_t(p.transparent) : 256;
    boundbox changed, clear;
    bool clearedbyrestore = true;   // the canvas is transparent under every pixel to clear
    // The values of the changed pixels, which must be written as
    // themselves; every changed pixel lies in the rectangle.
    memset(plan.changed, 0, sizeof plan.changed);
    // A run of one value that does not change would wait on its own count
    // at every pixel: a large frame counts in four lanes, summed at the end.
    const bool lanes = size_t(width) * size_t(height) >= 1024;
    uint32_t four[4][256];
    if (lanes)
        memset(four, 0, sizeof four);
    uint32_t *lane[4] = {plan.changed, plan.changed, plan.changed, plan.changed};
    if (lanes)
        for (int i = 0; i < 4; i++)
            lane[i] = four[i];
    auto count = [&lane](const uint8_t *px, int32_t first, int32_t last, auto differs) {
        size_t n = 0;
        int32_t x = first;
        for (; x + 3 <= last; x += 4) {
            uint32_t d0 = differs(x), d1 = differs(x + 1), d2 = differs(x + 2), d3 = differs(x + 3);
            lane[0][px[x]] += d0;
            lane[1][px[x + 1]] += d1;
            lane[2][px[x + 2]] += d2;
            lane[3][px[x + 3]] += d3;
            n += d0 + d1 + d2 + d3;
        }
        for (; x <= last; x++) {
            uint32_t d = differs(x);
            lane[0][px[x]] += d;
            n += d;
        }
        return n;
    };
    size_t changes = 0;
    for (int32_t y = 0; y < height; y++) {
        const size_t row = size_t(y) * size_t(width);
        const uint8_t *px = p.pixels + row;
        const uint32_t *c = canvas + row;
        // The first and last changed pixels of the row, then the count of
        // those between them, without a branch a pixel.
        int32_t first = 0, last = width - 1;
        if (canvasempty) {
            while (first < width && px[first] == transparentvalue)
                first++;
            if (first < width) {
                while (px[last] == transparentvalue)
                    last--;
                changes += count(px, first, last, [px, transparentvalue](int32_t x) {
                    return uint32_t(px[x] != transparentvalue);
                });
                changed.add(first, last, y);
            }
        } else {
            while (first < width && p.shows[px[first]] == c[first])
                first++;
        }
        if (!canvasempty && first < width) {
            while (p.shows[px[last]] == c[last])
                last--;
            changes += count(px, first, last, [px, c, &p](int32_t x) { return uint32_t(p.shows[px[x]] != c[x]); });
            changed.add(first, last, y);
        }
        if (!next || !next->hastransparent)
            continue;   // nothing for p's disposal to clear
        // Only the transparent index shows transparent: the pixels to clear
        // are those of that value in next and not in p, found eight at a
        // time.
        const uint8_t *nx = next->pixels + row;
        const uint32_t nt = uint32_t(next->transparent), pt = p.transparent >= 0 ? uint32_t(p.transparent) : 256;
        first = -1;
        bool restorable = true;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t n, q;
            memcpy(&n, nx + x, 8);
            memcpy(&q, px + x, 8);
            if (!(zerobytes(n ^ nt * eachbyte) & ~zerobytes((q ^ (pt & 0xFF) * eachbyte) | (pt > 255 ? eachbyte : 0))))
                continue;
            for (int32_t i = x; i < x + 8; i++)
                if (nx[i] == nt && px[i] != pt) {
                    if (first < 0)
                        first = i;
                    last = i;
                    restorable = restorable && (canvasempty || c[i] == 0);
                }
        }
        for (; x < width; x++)
            if (nx[x] == nt && px[x] != pt) {
                if (first < 0)
                    first = x;
                last = x;
                restorable = restorable && (canvasempty || c[x] == 0);
            }
        clearedbyrestore = clearedbyrestore && restorable;
        if (first >= 0)
            clear.add(first, last, y);
    }

    if (lanes)
        for (int32_t v = 0; v < 256; v++)
            plan.changed[v] = four[0][v] + four[1][v] + four[2][v] + four[3][v];

    plan.disposal = 0;
    if (clear.right >= 0) {
        changed.add(clear);
        framerect r = changed.rect();
        long drawafterclear = 0, drawafterrestore = 0;
        // On an empty canvas the two leave the same to draw: clearing it is.
        for (int32_t y = r.top; !canvasempty && y < r.top + r.height; y++)
            for (int32_t x = r.left; x < r.left + r.width; x++) {
                size_t i = size_t(y) * size_t(width) + size_t(x);
                uint32_t n = next->shows[next->pixels[i]];
                drawafterclear += n != 0;
                drawafterrestore += n != canvas[i];
            }
        plan.disposal = clearedbyrestore && drawafterrestore < drawafterclear ? 3 : 2;
    }
    plan.rect = changed.rect();
    if (plan.rect.width == 0)
        plan.rect = framerect{0, 0, 1, 1};   // a picture the canvas shows already still takes its delay

    plan.unchanged = size_t(plan.rect.width) * size_t(plan.rect.height) - changes;
}

void countvalues(const heldframe &p, const framerect &r, int32_t width, uint32_t *counts)
{
    // Four counts a value, so that a run of one value does not wait on
    // its own count.
    uint32_t four[4][256] = {};
    for (int32_t y = r.top; y < r.top + r.height; y++) {
        const uint8_t *px = p.pixels + size_t(y) * size_t(width) + size_t(r.left);
        int32_t x = 0;
        for (; x + 4 <= r.width; x += 4) {
            four[0][px[x]]++;
            four[1][px[x + 1]]++;
            four[2][px[x + 2]]++;
            four[3][px[x + 3]]++;
        }
        for (; x < r.width; x++)
            four[0][px[x]]++;
    }
    for (int32_t v = 0; v < 256; v++)
        counts[v] = four[0][v] + four[1][v] + four[2][v] + four[3][v];
}

// The canvas after p is drawn as planned and disposed of.
void disposeframe(const heldframe &p, const frameplan &plan, uint32_t *canvas, int32_t width)
{
    if (plan.disposal == 3)
        return;   // outside the rectangle p shows what the canvas showed
    const framerect &r = plan.rect;
    for (int32_t y = r.top; y < r.top + r.height; y++) {
        const size_t row = size_t(y) * size_t(width) + size_t(r.left);
        uint32_t *c = canvas + row;
        if (plan.disposal == 2) {
            memset(c, 0, size_t(r.width) * sizeof *c);
            continue;
        }
        const uint8_t *px = p.pixels + row;
        for (int32_t x = 0; x < r.width; x++)
            c[x] = p.shows[px[x]];
    }
}

}  // namespace gifoutint
