// The LZW compressor: pixels in, the codes of one GIF image data section out
// to the code packer.  Codes run from initbits + 1 up to 12 bits, with a
// clear code when the dictionary is full and an end code.  The pixels come
// from a pixel source, from a picture in memory (its rows in order or
// interlaced), or from a frame's rectangle whose unchanged pixels may be
// written as the transparent index.
#include "lzw.h"

#include "packer.h"

namespace gifoutint {
namespace {

// Where the pixels come from: next(v) sets v to the next value and says
// true, or sets v to -1 after the last one (or to a pixel source's own error
// code) and says false.  Pixels in memory (lookahead set) can also be
// looked ahead: runahead(p, mask) says whether the next 8 pixels have the
// value p, and the next pixels lie from at to end.
struct sourcepixels {
    static constexpr bool lookahead = false;
    pixelsource source;
    bool next(int &v)
    {
        v = source();
        return v >= 0;
    }
};

constexpr uint64_t eachbyte = 0x0101010101010101u;

// Whether the 8 pixels from at all have the value p.
inline bool isrun8(const uint8_t *at, uint32_t p, uint32_t mask)
{
    uint64_t w;
    memcpy(&w, at, sizeof w);
    return ((w ^ p * eachbyte) & mask * eachbyte) == 0;
}

// Whether the n pixels from at (n at most end - at) all have the value p.
inline bool isrun(const uint8_t *at, size_t n, uint32_t p, uint32_t mask)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!isrun8(at + i, p, mask))
            return false;
    for (; i < n; i++)
        if ((at[i] ^ p) & mask)
            return false;
    return true;
}

// The last place from which 8 pixels can be looked at before end, or null.
inline const uint8_t *lastlook(const uint8_t *begin, const uint8_t *end)
{
    return end - begin >= 8 ? end - 8 : nullptr;
}

// With looks set, the compressor looks for runs (see followrun); without,
// it takes the pixels as they come.
template <bool looks>
struct arraypixels {
    static constexpr bool lookahead = looks;
    const uint8_t *at;
    const uint8_t *end;
    const uint8_t *last;
    bool next(int &v)
    {
        if (at == end) {
            v = -1;
            return false;
        }
        v = *at++;
        return true;
    }
    bool runahead(uint32_t p, uint32_t mask) { return at <= last && isrun8(at, p, mask); }
};

template <bool looks>
arraypixels<looks> arrayof(const uint8_t *pixels, size_t count)
{
    return arraypixels<looks>{pixels, pixels + count, lastlook(pixels, pixels + count)};
}

// Rows of a picture given top to bottom, taken in GIF interlaced order:
// every 8th row from row 0, every 8th from row 4, every 4th from row 2, then
// every 2nd from row 1.
template <bool looks>
struct interlacedpixels {
    static constexpr bool lookahead = looks;
    const uint8_t *pixels;
    size_t width;
    int32_t height;
    int32_t pass;
    int32_t row;
    const uint8_t *at;
    const uint8_t *end;
    const uint8_t *last;

    bool next(int &v)
    {
        if (at == end) [[unlikely]] {
            static const int8_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            row += step[pass];
            while (row >= height) {
                if (++pass == 4) {
                    pass = 3;   // and every later call ends here again
                    v = -1;
                    return false;
                }
                row = first[pass];
            }
            at = pixels + size_t(row) * width;
            end = at + width;
            last = lastlook(at, end);
        }
        v = *at++;
        return true;
    }

    // Within the row: a run across rows is followed pixel by pixel.
    bool runahead(uint32_t p, uint32_t mask) { return at <= last && isrun8(at, p, mask); }
};

template <bool looks>
interlacedpixels<looks> interlacedrows(const uint8_t *pixels, size_t width, int32_t height)
{
    // Starts "before" row 0 of the first pass: the first next moves there.
    return interlacedpixels<looks>{pixels, width, height, 0, -8, nullptr, nullptr, nullptr};
}

// Whether a good part of the picture lies in runs of one value, so that
// looking for runs pays: the look costs every other picture about a fifth
// of its time, and saves most of a flat area's.  A sample of 8-pixel groups
// (every fourth) tells.
inline bool hasflatareas(const uint8_t *pixels, size_t count, uint32_t mask)
{
    size_t groups = 0, flat = 0;
    for (size_t i = 0; i + 8 <= count; i += 32, groups++)
        flat += isrun8(pixels + i, pixels[i] & mask, mask);
    return flat > 0 && flat * 4 >= groups;
}

inline void resetruns(gifrun *runs, uint32_t clearcode)
{
    for (uint32_t p = 0; p < 256 && p < clearcode; p++)
        runs[p] = 1u << 16 | p;
}

// Empties the dictionary: no string but the single pixels.
template <class Pixels>
inline void resetstrings(gifstate &s, uint32_t clearcode)
{
    memset(s.table, 0, sizeof s.table);
    if (Pixels::lookahead)
        resetruns(s.runs, clearcode);
}

// Where the compressions of an optimising stream keep their strings: the
// whole table, or for a small image only the first entries of it, two for
// each pixel (an image has at most a code a pixel) and found by a hash of
// their own, which cost far less to empty than the whole 128 KiB.  Each
// compression empties the entries it filled.
constexpr size_t smallpixels = 1024;   // beyond, the whole table: its first probe is quicker

struct dictionary {
    uint32_t mask;               // entries - 1
    uint32_t shift;              // a small table's hash keeps the top bits
    bool small;

    static dictionary of(size_t count)
    {
        if (count > smallpixels)
            return dictionary{tablemask, 0, false};
        uint32_t entries = 64, bits = 6;
        while (entries < 2 * count) {
            entries <<= 1;
            bits++;
        }
        return dictionary{entries - 1, 32 - bits, true};
    }
    uint32_t first(const gifstate &s, uint32_t prefix, uint32_t p) const
    {
        return small ? ((prefix << 8 | p) * 0x9E3779B1u) >> shift : firstprobe(s, prefix, p);
    }
    void empty(gifstate &s) const { memset(s.table, 0, (size_t(mask) + 1) * sizeof *s.table); }

    // *clean entries from the first are known to be empty: the entries
    // wanted that are not are emptied.  Returns how many are known empty
    // once the compression has emptied what it filled; until then none is.
    uint32_t startclean(gifstate &s, uint32_t *clean) const
    {
        const uint32_t entries = mask + 1;
        if (*clean < entries)
            memset(s.table + *clean, 0, size_t(entries - *clean) * sizeof *s.table);
        uint32_t known = *clean > entries ? *clean : entries;
        *clean = 0;
        return known;
    }
};

// The code of prefix + p, or 0 when the dictionary does not hold it.
template <bool small>
inline uint32_t findstring(const gifstate &s, const dictionary &d, uint32_t prefix, uint32_t p)
{
    const uint32_t key = (prefix << 8 | p) << 12;
    for (uint32_t at = small ? d.first(s, prefix, p) : firstprobe(s, prefix, p);;
         at = (at + probestep) & (small ? d.mask : tablemask)) {
        uint32_t entry = s.table[at];
        if (!entry)
            return 0;
        if ((entry ^ key) < 4096)
            return entry ^ key;
    }
}

// A string that has just begun with the pixel p, with at least 8 more of p
// from at (and before end), goes on through the run as far as the
// dictionary's strings of p alone go: each lookup on the way would find its
// string.  runs[p] names one such string (the longest met so far, or p
// itself): when the run holds it, the string jumps there at once, then
// follows the run by lookups, and the longest string found is kept for the
// next time.  A flat area so costs a scan of its bytes and a lookup or two
// for each string, not a lookup for every pixel.  Only strings the
// dictionary holds are passed, so the codes are the ones the lookups would
// give.  Returns where the string ends and its code.
struct runend {
    const uint8_t *at;
    uint32_t code;
};

template <bool small>
[[gnu::noinline]] runend followrun(gifstate &s, const dictionary &d, const uint8_t *at, const uint8_t *end,
                                   uint32_t p, uint32_t mask)
{
    gifrun known = s.runs[p];
    uint32_t code = p, length = 1;
    if (size_t(end - at) >= (known >> 16) - 1 && isrun(at, (known >> 16) - 1, p, mask)) {
        at += (known >> 16) - 1;
        code = known & 0xFFFF;
        length = known >> 16;
    }
    for (; at < end && ((*at ^ p) & mask) == 0; at++, length++) {
        uint32_t longer = findstring<small>(s, d, code, p);
        if (!longer)
            break;   // the pixel that ends the string is the main loop's
        code = longer;
    }
    if (length > (known >> 16))
        s.runs[p] = length << 16 | code;
    return runend{at, code};
}

// Compresses every pixel that pixels gives before its -1, from the clear
// code to the end code, into the sub-block that pk.block starts; *end is
// then the end of the stream's bytes in the buffer.  Returns 0, a write's
// code, or the source's error code.  Pixel values keep the bits of mask;
// eightbits says that mask is 255, which spares the loop a register.
// The entries that a compression of an optimising stream fills after its
// last reset: emptying them at its end leaves the dictionary empty for the
// next image at a store a string, where clearing all of it would cost a
// small image many times its own compression.
struct filledentries {
    uint32_t count;
    uint16_t at[maxcode + 1];
};

template <class Pixels, bool eightbits, bool tracked = false, bool small = false>
int lzwencode(gifstate &s, int32_t initbits, uint32_t anymask, Pixels pixels, uint8_t **end, uint32_t *clean = nullptr,
              dictionary d = dictionary{tablemask, 0, false})
{
    // pixels is a copy of the caller's: the packer's byte stores could
    // otherwise be the stores of its position, which would then be kept in
    // memory rather than in a register.
    const uint32_t mask = eightbits ? 255 : anymask;
    gifpacker &pk = s.packer;
    const uint32_t clearcode = 1u << initbits;
    const uint32_t endcode = clearcode + 1;
    uint32_t width = uint32_t(initbits) + 1;
    uint32_t nextcode = clearcode + 2;
    uint32_t limit = 1u << width;
    gifbits b = startbits(pk.block + 1);
    [[maybe_unused]] filledentries filled;
    [[maybe_unused]] uint32_t known = 0;
    if constexpr (tracked) {
        filled.count = 0;
        if (Pixels::lookahead)
            resetruns(s.runs, clearcode);
        known = d.startclean(s, clean);
    } else {
        resetstrings<Pixels>(s, clearcode);
    }
    int r = emitcode(pk, b, clearcode, width);
    if (r)
        return r;

    int v;
    if (pixels.next(v)) {
        uint32_t cur = uint32_t(v) & mask;
        while (pixels.next(v)) {
            uint32_t p = uint32_t(v) & mask;
            uint32_t key = (cur << 8 | p) << 12;
            uint32_t at = small ? d.first(s, cur, p) : firstprobe(s, cur, p);
            uint32_t entry = s.table[at];
            // found is the string's code when the entry holds it; any other
            // string's entry leaves high bits, and an empty one leaves the key.
            uint32_t found = entry ^ key;
            if (found - 1 < uint32_t(maxcode)) {
                cur = found;
                continue;
            }
            if (entry) {
                do {
                    at = (at + probestep) & (small ? d.mask : tablemask);
                    entry = s.table[at];
                    found = entry ^ key;
                } while (entry && found - 1 >= uint32_t(maxcode));
                if (entry) {
                    cur = found;
                    continue;
                }
            }

            // A new string: its prefix goes out, and it gets the next code.
            // Assigning code 2^width widens the codes that follow.
            if ((r = emitcode(pk, b, cur, width)))
                return r;
            if (nextcode < limit) [[likely]] {
                s.table[at] = key | nextcode++;
                if constexpr (tracked)
                    filled.at[filled.count++] = uint16_t(at);
            } else if (nextcode <= uint32_t(maxcode)) {
                s.table[at] = key | nextcode++;
                if constexpr (tracked)
                    filled.at[filled.count++] = uint16_t(at);
                width++;
                limit <<= 1;
            } else {
                // The dictionary is full: one more code in 12 bits, then
                // start afresh.
                if ((r = emitcode(pk, b, clearcode, width)))
                    return r;
                if constexpr (tracked) {
                    d.empty(s);
                    if (Pixels::lookahead)
                        resetruns(s.runs, clearcode);
                    filled.count = 0;
                } else {
                    resetstrings<Pixels>(s, clearcode);
                }
                width = uint32_t(initbits) + 1;
                limit = 1u << width;
                nextcode = clearcode + 2;
            }
            cur = p;
            if constexpr (Pixels::lookahead) {
                if (pixels.runahead(p, mask)) [[unlikely]] {
                    runend run = followrun<small>(s, d, pixels.at, pixels.end, p, mask);
                    pixels.at = run.at;
                    cur = run.code;
                }
            }
        }
        if (v != -1)
            return v;
        if ((r = emitcode(pk, b, cur, width)))
            return r;
    } else if (v != -1) {
        return v;
    }
    // No width test runs after the last code: when it assigned 2^width - 1,
    // the end code still goes out in width bits, as decoders expect.
    if ((r = emitcode(pk, b, endcode, width)))
        return r;
    *end = closeblocks(b);
    if constexpr (tracked) {
        for (uint32_t i = 0; i < filled.count; i++)
            s.table[filled.at[i]] = 0;
        *clean = known;
    }
    return 0;
}

template <class Pixels>
int lzwencode(gifstate &s, int16_t bitsperpixel, Pixels pixels, uint8_t **end)
{
    const int32_t initbits = codesize(bitsperpixel);
    const uint32_t mask = pixelmask(bitsperpixel);
    if (bitsperpixel == 8)
        return lzwencode<Pixels, true>(s, initbits, mask, pixels, end);
    return lzwencode<Pixels, false>(s, initbits, mask, pixels, end);
}

// The same for an optimising stream, whose dictionary is left empty.
template <class Pixels>
int lzwencodetracked(gifstate &s, int16_t bitsperpixel, Pixels pixels, size_t count, uint8_t **end, uint32_t *clean)
{
    const int32_t initbits = codesize(bitsperpixel);
    const uint32_t mask = pixelmask(bitsperpixel);
    const dictionary d = dictionary::of(count);
    if (d.small)
        return bitsperpixel == 8 ? lzwencode<Pixels, true, true, true>(s, initbits, mask, pixels, end, clean, d)
                                 : lzwencode<Pixels, false, true, true>(s, initbits, mask, pixels, end, clean, d);
    if (bitsperpixel == 8)
        return lzwencode<Pixels, true, true>(s, initbits, mask, pixels, end, clean, d);
    return lzwencode<Pixels, false, true>(s, initbits, mask, pixels, end, clean, d);
}


// Where prefix + p is in the dictionary: its code, or 0 and *at the empty
// entry where it would go.
template <bool small>
inline uint32_t findorplace(const gifstate &s, const dictionary &d, uint32_t prefix, uint32_t p, uint32_t *at)
{
    const uint32_t key = (prefix << 8 | p) << 12;
    for (uint32_t i = small ? d.first(s, prefix, p) : firstprobe(s, prefix, p);;
         i = (i + probestep) & (small ? d.mask : tablemask)) {
        uint32_t entry = s.table[i];
        if (!entry) {
            *at = i;
            return 0;
        }
        if ((entry ^ key) < 4096)
            return entry ^ key;
    }
}

// The compressor for a frame whose pixels may be either of two values: a
// pixel that did not change can be written as its own value or as the
// frame's transparent index, and both show the same picture.  Each such
// pixel takes the value that makes the current string longer, the
// transparent index before its own; a new string begins with the
// transparent index.
// pixels.next(v, either) gives a value and whether the transparent index
// would do as well; it says false after the last pixel.  Returns 0 or a
// write's code.
//
// With counting set nothing is written: *bits is the length of the code
// stream.
template <class Pixels, bool counting, bool small>
int lzwencodeeitherin(gifstate &s, const dictionary &d, int16_t bitsperpixel, uint32_t transparent, Pixels pixels,
                      uint8_t **end, uint32_t *clean, uint64_t *bits)
{
    const uint32_t initbits = codesize(bitsperpixel);
    const uint32_t mask = pixelmask(bitsperpixel);
    gifpacker &pk = s.packer;
    uint64_t counted = 0;
    auto emitcode = [&](gifpacker &pk, gifbits &b, uint32_t code, uint32_t width) {
        if constexpr (counting) {
            counted += width;
            return 0;
        }
        return gifoutint::emitcode(pk, b, code, width);
    };
    const uint32_t clearcode = 1u << initbits;
    const uint32_t endcode = clearcode + 1;
    uint32_t width = initbits + 1;
    uint32_t nextcode = clearcode + 2;
    uint32_t limit = 1u << width;
    gifbits b = counting ? gifbits{nullptr, 0} : startbits(pk.block + 1);
    filledentries filled;
    filled.count = 0;
    const uint32_t known = d.startclean(s, clean);
    int r = emitcode(pk, b, clearcode, width);
    if (r)
        return r;

    uint32_t v;
    bool either;
    if (pixels.next(v, either)) {
        uint32_t cur = either ? transparent : v & mask;
        while (pixels.next(v, either)) {
            // An unchanged pixel tries the transparent index first: runs of
            // it repeat from frame to frame whatever the picture shows.
            const uint32_t first = either ? transparent : v & mask;
            uint32_t at = 0;
            uint32_t found = findorplace<small>(s, d, cur, first, &at);
            if (found) {
                cur = found;
                continue;
            }
            uint32_t other;
            if (either && (found = findorplace<small>(s, d, cur, v & mask, &other))) {
                cur = found;
                continue;
            }
            // A new string: it begins with the first choice, and the
            // dictionary learns the string just ended with that pixel.
            if ((r = emitcode(pk, b, cur, width)))
                return r;
            const uint32_t key = (cur << 8 | first) << 12;
            if (nextcode < limit) [[likely]] {
                s.table[at] = key | nextcode++;
                filled.at[filled.count++] = uint16_t(at);
            } else if (nextcode <= uint32_t(maxcode)) {
                s.table[at] = key | nextcode++;
                filled.at[filled.count++] = uint16_t(at);
                width++;
                limit <<= 1;
            } else {
                if ((r = emitcode(pk, b, clearcode, width)))
                    return r;
                d.empty(s);
                filled.count = 0;
                width = initbits + 1;
                limit = 1u << width;
                nextcode = clearcode + 2;
            }
            cur = first;
        }
        if ((r = emitcode(pk, b, cur, width)))
            return r;
    }
    if ((r = emitcode(pk, b, endcode, width)))
        return r;
    if constexpr (counting)
        *bits = counted;
    else
        *end = closeblocks(b);
    for (uint32_t i = 0; i < filled.count; i++)
        s.table[filled.at[i]] = 0;
    *clean = known;
    return 0;
}

// The dictionary for count pixels, and the compressor for it.
template <class Pixels, bool counting = false>
int lzwencodeeither(gifstate &s, int16_t bitsperpixel, uint32_t transparent, Pixels pixels, size_t count,
                    uint8_t **end, uint32_t *clean, uint64_t *bits = nullptr)
{
    const dictionary d = dictionary::of(count);
    if (d.small)
        return lzwencodeeitherin<Pixels, counting, true>(s, d, bitsperpixel, transparent, pixels, end, clean, bits);
    return lzwencodeeitherin<Pixels, counting, false>(s, d, bitsperpixel, transparent, pixels, end, clean, bits);
}

// The rows of a frame's rectangle over the canvas, each pixel with whether
// the transparent index would show it as well (it did not change); a pixel
// transparent in the frame is the transparent index.
struct rectpixels {
    eitherpixels r;
    int32_t right, pass, row, x;
    int32_t sampleevery;   // 1: every row; n: the first row of every n
    unchangedpixels unchanged;

    bool next(uint32_t &v, bool &either)
    {
        if (x == right) [[unlikely]] {
            if (!nextrow())
                return false;
        }
        size_t i = size_t(r.top + row) * r.stride + size_t(x++);
        uint32_t p = r.pixels[i];
        uint32_t c = r.shows[p];
        const bool same = unchanged != asown && c == r.canvas[i];
        if (c == 0 || (same && r.remap[p] == nomapping)) {
            v = r.transparent;
            either = false;
        } else {
            v = r.remap[p];
            either = same;
        }
        return true;
    }

    bool nextrow()
    {
        static const int8_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        row += r.interlace ? step[pass] : sampleevery;
        while (row >= r.height) {
            if (!r.interlace || pass == 3)
                return false;
            row = first[++pass];
        }
        x = r.left;
        return true;
    }
};

// The rows of a rectangle of a screen (stride pixels a row), top to bottom
// or interlaced.
template <bool looks>
struct rectrows {
    static constexpr bool lookahead = looks;
    const uint8_t *pixels;       // the rectangle's first pixel
    size_t stride;
    int32_t width, height;
    bool interlace;
    int32_t pass, row;
    const uint8_t *at, *end, *last;

    static rectrows of(const eitherpixels &r)
    {
        // Starts "before" the first row: the first next moves there.
        return rectrows{r.pixels + size_t(r.top) * r.stride + size_t(r.left), r.stride, r.width, r.height,
                        r.interlace, 0, r.interlace ? -8 : -1, nullptr, nullptr, nullptr};
    }

    bool next(int &v)
    {
        if (at == end) [[unlikely]] {
            static const int8_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            row += interlace ? step[pass] : 1;
            while (row >= height) {
                if (!interlace || pass == 3) {
                    row = height;   // and every later call ends here again
                    v = -1;
                    return false;
                }
                row = first[++pass];
            }
            at = pixels + size_t(row) * stride;
            end = at + width;
            last = lastlook(at, end);
        }
        v = *at++;
        return true;
    }

    bool runahead(uint32_t p, uint32_t mask) { return at <= last && isrun8(at, p, mask); }
};

// The same, each value through a table: the index it has in the table
// written.
struct remappedrows {
    static constexpr bool lookahead = false;
    rectrows<false> rows;
    const uint8_t *remap;
    bool next(int &v)
    {
        if (!rows.next(v))
            return false;
        v = remap[v];
        return true;
    }
};

// hasflatareas for a rectangle: a sample of every fourth row.
inline bool rectflat(const eitherpixels &r, uint32_t mask)
{
    size_t groups = 0, flat = 0;
    for (int32_t y = 0; y < r.height; y += 4) {
        const uint8_t *row = r.pixels + size_t(r.top + y) * r.stride + size_t(r.left);
        for (int32_t x = 0; x + 8 <= r.width; x += 32, groups++)
            flat += isrun8(row + x, row[x] & mask, mask);
    }
    return flat > 0 && flat * 4 >= groups;
}

// A picture in memory, in its rows' order.
template <bool looks>
int encodearray(gifstate &s, int16_t bitsperpixel, const uint8_t *pixels, size_t width, int32_t height,
                int16_t interlace, uint8_t **end)
{
    if (interlace)
        return lzwencode(s, bitsperpixel, interlacedrows<looks>(pixels, width, height), end);
    return lzwencode(s, bitsperpixel, arrayof<looks>(pixels, width * size_t(height)), end);
}

}  // namespace

int encodesource(gifstate &s, int16_t bitsperpixel, pixelsource source, uint8_t **end)
{
    return lzwencode(s, bitsperpixel, sourcepixels{source}, end);
}

int encodepixels(gifstate &s, int16_t bitsperpixel, const uint8_t *pixels, size_t width, int32_t height,
                 int16_t interlace, uint8_t **end)
{
    size_t count = width * size_t(height);
    if (hasflatareas(pixels, count, pixelmask(bitsperpixel)))
        return encodearray<true>(s, bitsperpixel, pixels, width, height, interlace, end);
    return encodearray<false>(s, bitsperpixel, pixels, width, height, interlace, end);
}

int encodeeither(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, unchangedpixels unchanged,
                 uint32_t *clean, uint8_t **end)
{
    // Starts after the last pixel of the row "before" the first: the first
    // next moves to the first row of the first pass.
    rectpixels pixels{r, r.left + r.width, 0, r.interlace ? -8 : -1, r.left + r.width, 1, unchanged};
    return lzwencodeeither(s, bitsperpixel, r.transparent, pixels, size_t(r.width) * size_t(r.height), end, clean);
}

uint64_t samplebits(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, unchangedpixels unchanged,
                    uint32_t *clean)
{
    eitherpixels rows = r;
    rows.interlace = false;
    const int32_t area = r.height * r.width;
    const int32_t every = area > 32768 ? 16 : area > 16384 ? 8 : area > 4096 ? 4 : 1;
    rectpixels pixels{rows, r.left + r.width, 0, -every, r.left + r.width, every, unchanged};
    uint64_t bits = 0;
    const size_t count = size_t(r.width) * size_t((r.height + every - 1) / every);
    lzwencodeeither<rectpixels, true>(s, bitsperpixel, r.transparent, pixels, count, nullptr, clean, &bits);
    return bits * uint64_t(every);
}

int encoderect(gifstate &s, int16_t bitsperpixel, const eitherpixels &r, uint32_t *clean, uint8_t **end)
{
    const size_t count = size_t(r.width) * size_t(r.height);
    if (!r.remap) {
        if (rectflat(r, pixelmask(bitsperpixel)))
            return lzwencodetracked(s, bitsperpixel, rectrows<true>::of(r), count, end, clean);
        return lzwencodetracked(s, bitsperpixel, rectrows<false>::of(r), count, end, clean);
    }
    return lzwencodetracked(s, bitsperpixel, remappedrows{rectrows<false>::of(r), r.remap}, count, end, clean);
}

}  // namespace gifoutint
