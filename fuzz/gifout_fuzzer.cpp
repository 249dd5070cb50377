// The GIF encoder and the quantizer under fuzzing (the quantizer's part is
// described at checkquantize below).  The bytes choose the code size, the picture
// size, the colour table and its scaling, the pixels, and where the byte sink,
// the pixel source or writegifpicture's writer fails.  Every complete stream
// must read back, through giflib and through a strict reading (the fields
// here, the codes by the tests' own LZW reader), as exactly the pixels and
// colours given, and writegifpicture must write the same bytes for the same
// picture as writegif; every failure must come back
// as its own code with exactly the bytes written before it.
//
// Input: 13 header bytes, then pixel data.
//   0      code size: below 0xF8, 1 + value % 8; else one of 0 9 10 11 12 13 15 16
//   1-2    width - 1 (9 bits), bit 1 of byte 2: no pixels at all
//   3-4    height - 1 (9 bits); at most 65536 pixels
//   5      bits 0-1 interlace argument, 2 no colour table, 3 scale,
//          4-6 colorres - 1, 7 colorres 0
//   6      bits 0-1 pixels: 0 the data cycled, 1 the data then noise,
//          2 out-of-range values (two bytes each), 3 runs (value, length);
//          bits 2-3 failure: 0 none, 1 the sink, 2 the source, 3 the writer
//   7-9    where it fails (sink call, pixel or writer call)   10-11 its code
//   12     seed; with bit 0 set, a failing writer's code is widened past
//          what an int16_t holds; with bit 1 set, both entry points are also
//          run once more with the allocation of their state refused
#include "fuzzcheck.h"
#include "gifdecode.h"
#include "gifout.h"
#include "gifoutfakes.h"
#include "lzwread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The fuzzer is linked with --wrap=malloc and --wrap=calloc: the library's
// allocations come here, and are refused while refusememory is set.
bool refusememory;

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    return refusememory ? nullptr : __real_malloc(size);
}

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    return refusememory ? nullptr : __real_calloc(count, size);
}

namespace {

using bytes = std::vector<uint8_t>;

// The source hands out the pixels, then -1; its errorat-th call (from 0)
// gives errorcode.  writtenat[i] is the number of bytes written when pixel i
// was asked for.
std::vector<int16_t> pixels;
size_t sourcepos;
long sourcecallsafterend;
bool sourceended;
long errorat;
int16_t errorcode;
std::vector<size_t> writtenat;

int16_t source()
{
    if (sourceended) {
        sourcecallsafterend++;
        return -1;
    }
    if (writtenat.size() == sourcepos)
        writtenat.push_back(capture::written.size());
    if (errorat >= 0 && sourcepos == size_t(errorat)) {
        sourceended = true;
        return errorcode;
    }
    if (sourcepos == pixels.size()) {
        sourceended = true;
        return -1;
    }
    return pixels[sourcepos++];
}

struct run {
    int16_t result;
    bytes out;
};

run encode(int16_t width, int16_t height, int16_t colorres, int16_t interlace, int16_t bpp,
           int16_t scale, const uint8_t *map, long sinkfail, int16_t sinkfailcode,
           long sourcefail, int16_t sourcefailcode)
{
    capture::reset(sinkfail, sinkfailcode);
    sourcepos = 0;
    sourcecallsafterend = 0;
    sourceended = false;
    errorat = sourcefail;
    errorcode = sourcefailcode;
    writtenat.clear();
    int16_t r = writegif(source, capture::sink, width, height, colorres, interlace, bpp, scale, map);
    check(!capture::badbyte, "the sink got a value outside 0..255");
    check(!capture::calledafterfailure, "the sink was called after it failed");
    check(sourcecallsafterend == 0, "the source was called %ld times after its end", sourcecallsafterend);
    return {r, capture::written};
}

struct xorshift {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// The stream read back strictly: every field where it belongs, sub-blocks of
// 254 or 255 bytes but the last, the codes by the usual decoder rule, nothing
// but zero bits after the end code and nothing after the trailer.
struct parsed {
    size_t headerend;       // just past the image descriptor
    std::vector<int> pixels;
};

uint8_t scaled(uint8_t v, int16_t colorres, int16_t scale)
{
    if (!scale || colorres <= 0)
        return v;
    return uint8_t(unsigned(v) * 255 / ((1u << colorres) - 1));
}

parsed readstream(const bytes &s, int16_t width, int16_t height, int16_t colorres, int16_t interlace,
                  int16_t bpp, int16_t scale, const uint8_t *map)
{
    size_t at = 0;
    auto expectbyte = [&](unsigned want, const char *what) {
        check(at < s.size(), "the stream ends at %s (byte %zu)", what, at);
        check(s[at] == want, "%s at byte %zu is %u, not %u", what, at, s[at], want);
        at++;
    };
    for (char c : std::string("GIF87a"))
        expectbyte(uint8_t(c), "signature");
    expectbyte(uint16_t(width) & 0xFF, "screen width");
    expectbyte(uint16_t(width) >> 8, "screen width");
    expectbyte(uint16_t(height) & 0xFF, "screen height");
    expectbyte(uint16_t(height) >> 8, "screen height");
    unsigned flags = ((colorres - 1) & 7) << 4;
    if (map)
        flags |= 0x80 | ((bpp - 1) & 0x0F);
    expectbyte(flags, "screen flags");
    expectbyte(0, "background");
    expectbyte(0, "reserved byte");
    if (map)
        for (size_t i = 0; i < (size_t(3) << bpp); i++)
            expectbyte(scaled(map[i], colorres, scale), "colour table");
    for (unsigned b : {0x2Cu, 0u, 0u, 0u, 0u})
        expectbyte(b, "image descriptor");
    expectbyte(uint16_t(width) & 0xFF, "image width");
    expectbyte(uint16_t(width) >> 8, "image width");
    expectbyte(uint16_t(height) & 0xFF, "image height");
    expectbyte(uint16_t(height) >> 8, "image height");
    expectbyte((interlace & 1) << 6, "image flags");
    parsed p;
    p.headerend = at;
    int codesize = bpp < 2 ? 2 : bpp;
    size_t sectionstart = at;
    expectbyte(unsigned(codesize), "code size");
    std::vector<unsigned> sizes;
    for (;;) {
        check(at < s.size(), "the stream ends in the image data");
        unsigned n = s[at++];
        if (n == 0)
            break;
        check(at + n <= s.size(), "a sub-block of %u runs past the end", n);
        at += n;
        sizes.push_back(n);
    }
    check(!sizes.empty(), "no data sub-block");
    for (size_t i = 0; i + 1 < sizes.size(); i++)
        check(sizes[i] == 254 || sizes[i] == 255, "sub-block %zu of %zu holds %u bytes", i, sizes.size(), sizes[i]);
    expectbyte(0x3B, "trailer");
    check(at == s.size(), "%zu bytes after the trailer", s.size() - at);
    // The codes by the usual decoder rule; the end code may go out one bit
    // narrower than a decoder reads it, and then end the data exactly.
    sectioninfo section = readsection(s.data() + sectionstart, s.size() - sectionstart);
    check(section.error.empty(), "the image data: %s", section.error.c_str());
    check(section.sawend, "the data ends without an end code");
    const int end = (1 << codesize) + 1;
    check(section.lastcodeshort == 0 || (section.lastcodeshort == 1 && section.codes.back().code == end),
          "the data ends inside a code (%d bits short, code %d)", section.lastcodeshort, section.codes.back().code);
    check(!section.nonzeroafterend, "non-zero bits after the end code");
    p.pixels.assign(section.pixels.begin(), section.pixels.end());
    return p;
}

}  // namespace

static int checkencoder(const uint8_t *data, size_t size)
{
    uint8_t h[13] = {};
    memcpy(h, data, std::min(size, sizeof h));
    const uint8_t *pixeldata = size > sizeof h ? data + sizeof h : nullptr;
    size_t pixelbytes = size > sizeof h ? size - sizeof h : 0;

    static const int16_t oddsizes[8] = {0, 9, 10, 11, 12, 13, 15, 16};
    int16_t bpp = h[0] < 0xF8 ? int16_t(1 + h[0] % 8) : oddsizes[h[0] & 7];
    bool valid = bpp >= 1 && bpp <= 8;
    int16_t width = int16_t(1 + (h[1] | (h[2] & 1) << 8));
    int16_t height = int16_t(1 + (h[3] | (h[4] & 1) << 8));
    if (long(width) * height > 65536)
        height = int16_t(65536 / width);
    bool nopixels = h[2] & 2;
    int16_t interlace = int16_t(h[5] & 3);
    bool nomap = h[5] & 4;
    int16_t scale = int16_t(h[5] >> 3 & 1);
    int16_t colorres = int16_t(h[5] & 0x80 ? 0 : 1 + (h[5] >> 4 & 7));
    int pixelmode = h[6] & 3, failmode = h[6] >> 2 & 3;
    long failpos = long(h[7] | h[8] << 8 | h[9] << 16);
    int16_t failcode = int16_t(h[10] | h[11] << 8);
    xorshift rnd{0x9E3779B9u ^ (uint32_t(h[12]) << 8 | uint32_t(bpp))};

    // The colour table: values the scaling is defined for.
    std::vector<uint8_t> map(size_t(3) << bpp);
    unsigned maxvalue = scale && colorres > 0 ? (1u << colorres) - 1 : 255;
    for (uint8_t &v : map)
        v = uint8_t(rnd.next() % (maxvalue + 1));
    const uint8_t *colormap = nomap ? nullptr : map.data();

    // The pixels, and what must come back: a value the code size cannot hold
    // keeps its low bits.
    size_t npixels = nopixels ? 0 : size_t(width) * size_t(height);
    int valuemask = bpp >= 8 ? 255 : (1 << bpp) - 1;
    int foldmask = valuemask;
    pixels.assign(npixels, 0);
    std::vector<int> want(npixels);
    size_t di = 0;
    auto nextbyte = [&]() -> int { return pixelbytes ? pixeldata[di++ % pixelbytes] : 0; };
    for (size_t i = 0; i < npixels;) {
        int v;
        switch (pixelmode) {
        case 0:
            v = nextbyte() & valuemask;
            break;
        case 1:
            v = int((di < pixelbytes ? uint32_t(nextbyte()) : rnd.next()) & uint32_t(valuemask));
            break;
        case 2:
            v = (nextbyte() | nextbyte() << 8) & 0x7FFF;
            break;
        default: {
            v = nextbyte() & valuemask;
            size_t runlength = size_t(1 + nextbyte() * 17);
            for (size_t k = 0; k < runlength && i + 1 < npixels; k++, i++) {
                pixels[i] = int16_t(v);
                want[i] = v;
            }
        }
        }
        pixels[i] = int16_t(v);
        want[i] = v & foldmask;
        i++;
    }

    run full = encode(width, height, colorres, interlace, bpp, scale, colormap, 0, 0, -1, 0);
    // The picture for writegifpicture: the rows top to bottom, however the
    // source sent them.
    std::vector<uint8_t> picture(size_t(width) * size_t(height));
    std::vector<int> rows(static_cast<size_t>(height));
    for (int k = 0; k < height; k++)
        rows[size_t(k)] = k;
    if (interlace & 1)
        rows = interlacedrows(height);
    for (size_t i = 0; i < npixels; i++)
        picture[size_t(rows[i / size_t(width)]) * size_t(width) + i % size_t(width)] = uint8_t(pixels[i]);
    gifpicture g{width, height, colorres, interlace, bpp, scale, colormap, picture.data()};
    writerlog wrote;
    int16_t pictureresult = writegifpicture(&g, logwriter, &wrote);
    check(!wrote.emptywrite, "a write of no bytes");

    if (!valid) {
        check(full.result == gifbadcodesize, "code size %d gave %d", bpp, full.result);
        check(full.out.empty(), "code size %d wrote %zu bytes", bpp, full.out.size());
        check(sourcepos == 0 && !sourceended, "code size %d took pixels", bpp);
        check(pictureresult == gifbadcodesize && wrote.sizes.empty(), "writegifpicture: code size %d gave %d",
              bpp, pictureresult);
        return 0;
    }
    if (interlace != 0 && interlace != 1) {
        check(pictureresult == gifbadinterlace && wrote.sizes.empty(),
              "writegifpicture: interlace %d gave %d after %zu writes", interlace, pictureresult, wrote.sizes.size());
    } else {
        check(pictureresult == gifok, "writegifpicture gave %d", pictureresult);
        for (size_t i = 0; i + 1 < wrote.sizes.size(); i++)
            check(wrote.sizes[i] >= 256, "write %zu of %zu holds %zu bytes", i, wrote.sizes.size(), wrote.sizes[i]);
    }
    check(full.result == gifok, "a complete stream gave %d", full.result);
    check(sourcepos == npixels && sourceended, "%zu of %zu pixels taken", sourcepos, npixels);
    if (pictureresult == gifok && !nopixels)
        check(wrote.out == full.out, "writegifpicture wrote %zu bytes, writegif %zu, not the same", wrote.out.size(),
              full.out.size());
    std::vector<size_t> fullwrittenat = writtenat;

    parsed p = readstream(full.out, width, height, colorres, interlace, bpp, scale, colormap);
    check(fullwrittenat[0] == p.headerend + 1, "%zu bytes out before the first pixel", fullwrittenat[0]);
    check(p.pixels.size() == npixels, "%zu pixels read back, %zu sent", p.pixels.size(), npixels);
    for (size_t i = 0; i < npixels; i++)
        check(p.pixels[i] == want[i], "pixel %zu read back as %d, not %d", i, p.pixels[i], want[i]);

    // giflib takes code sizes up to 8 only, and a picture of its size.
    if (bpp <= 8 && !nopixels) {
        decodedgif d = decodegif(std::string(full.out.begin(), full.out.end()));
        check(d.ok, "giflib: %s", d.error.c_str());
        check(d.width == width && d.height == height, "giflib size %dx%d", d.width, d.height);
        if (colormap) {
            check(d.colors.size() == map.size(), "giflib colour table of %zu bytes", d.colors.size());
            for (size_t i = 0; i < map.size(); i++)
                check(d.colors[i] == scaled(map[i], colorres, scale), "giflib colour byte %zu", i);
        } else {
            check(d.colors.empty(), "giflib found a colour table");
        }
        check(d.pixels.size() == npixels, "giflib gave %zu pixels", d.pixels.size());
        for (int k = 0; k < height; k++)
            for (int x = 0; x < width; x++) {
                size_t sent = size_t(k) * size_t(width) + size_t(x);
                size_t shown = size_t(rows[size_t(k)]) * size_t(width) + size_t(x);
                check(d.pixels[shown] == want[sent], "giflib pixel %d,%d is %d, not %d", x, rows[size_t(k)],
                      d.pixels[shown], want[sent]);
            }
    }

    if (failmode == 3 && pictureresult == gifok) {
        // Exactly the runs before the k-th call taken, the k-th call's code
        // returned, or gifwritefailed when an int16_t cannot hold it.
        long calls = long(wrote.sizes.size());
        writerlog failing;
        failing.failat = 1 + failpos % (calls + 1);
        int code = failcode ? failcode : gifwritefailed;
        if (h[12] & 1)
            code = int(uint32_t(code) << 16 | 1u);
        failing.failcode = code;
        int16_t r = writegifpicture(&g, logwriter, &failing);
        check(!failing.calledafterfailure, "the writer was called after it failed");
        check(!failing.emptywrite, "a write of no bytes");
        if (failing.failat <= calls) {
            int16_t want = code >= INT16_MIN && code <= INT16_MAX ? int16_t(code) : int16_t(gifwritefailed);
            check(r == want, "writer failing at call %ld with %d gave %d", failing.failat, code, r);
            check(long(failing.sizes.size()) == failing.failat, "%zu writes for a failure at %ld",
                  failing.sizes.size(), failing.failat);
            size_t before = 0;
            for (long i = 0; i + 1 < failing.failat; i++)
                before += wrote.sizes[size_t(i)];
            check(failing.out.size() == before && std::equal(failing.out.begin(), failing.out.end(), wrote.out.begin()),
                  "the %zu bytes before the failed write are not the stream's %zu", failing.out.size(), before);
        } else {
            check(r == gifok && failing.out == wrote.out, "a writer failing past the end changed the run");
        }
    } else if (failmode == 1) {
        // Exactly k - 1 bytes accepted, the k-th call's code returned.
        long k = 1 + failpos % long(full.out.size() + 8);
        int16_t code = failcode ? failcode : gifwritefailed;
        run r = encode(width, height, colorres, interlace, bpp, scale, colormap, k, code, -1, 0);
        if (size_t(k) <= full.out.size()) {
            check(r.result == code, "sink failing at call %ld with %d gave %d", k, code, r.result);
            check(capture::calls == k, "%ld sink calls for a failure at %ld", capture::calls, k);
            check(r.out.size() == size_t(k - 1) && std::equal(r.out.begin(), r.out.end(), full.out.begin()),
                  "the %zu bytes before the failure at %ld are not the stream's", r.out.size(), k);
        } else {
            check(r.result == gifok && r.out == full.out, "a sink failing past the end changed the run");
        }
    }
    if (h[12] & 2) {
        // No memory: writegif has written the screen, the colour table and
        // the image descriptor, as the full stream has them; writegifpicture
        // has written nothing (a picture it refuses is refused first).
        refusememory = true;
        run r = encode(width, height, colorres, interlace, bpp, scale, colormap, 0, 0, -1, 0);
        writerlog none;
        int16_t pr = writegifpicture(&g, logwriter, &none);
        refusememory = false;
        size_t head = 6 + 7 + (colormap ? size_t(3) << bpp : 0) + 10;
        check(r.result == gifnomemory, "writegif without memory gave %d", r.result);
        check(r.out.size() == head && std::equal(r.out.begin(), r.out.end(), full.out.begin()),
              "writegif without memory wrote %zu bytes, not the %zu of the header", r.out.size(), head);
        int16_t want = pictureresult == gifbadinterlace ? int16_t(gifbadinterlace) : int16_t(gifnomemory);
        check(pr == want && none.sizes.empty(), "writegifpicture without memory gave %d after %zu writes", pr,
              none.sizes.size());
    }
    if (failmode == 2) {
        // Nothing after the error is written: exactly what the complete run
        // had written when it asked for that pixel.
        long at = failpos % long(npixels + 4);
        int16_t code = int16_t(-2 - (uint16_t(failcode) % 32767));
        run r = encode(width, height, colorres, interlace, bpp, scale, colormap, 0, 0, at, code);
        if (size_t(at) <= npixels) {
            check(r.result == code, "source error %d at pixel %ld gave %d", code, at, r.result);
            size_t before = fullwrittenat[size_t(at)];
            check(r.out.size() == before && std::equal(r.out.begin(), r.out.end(), full.out.begin()),
                  "source error at pixel %ld: %zu bytes written, %zu expected", at, r.out.size(), before);
        } else {
            check(r.result == gifok && r.out == full.out, "an error past the end changed the run");
        }
    }
    return 0;
}

namespace {

// With bit 5 of byte 6 set, the same bytes as a true-colour picture for
// gifquantize as well: the header's
// width and height (at most 16384 pixels), 4 channels when bit 2 of byte 5
// is set, dither from bit 4 of byte 6, maxcolors 2 + byte 12 % 255 (with bit
// 2 of byte 12 also a maxcolors out of range); the samples are the pixel
// data cycled, or with bit 0 of byte 6 the data then noise.  Every result
// must keep the rules: the call's result, numcolors, indices below it, the
// entries past it zeroed, the transparent entry, the picture kept exactly
// when its colours fit, the same output twice, and no memory refused but as
// gifnomemory.  The outputs are exactly their sizes, for AddressSanitizer.
void checkquantize(const uint8_t *data, size_t size)
{
    uint8_t h[13] = {};
    memcpy(h, data, std::min(size, sizeof h));
    const uint8_t *sampledata = size > sizeof h ? data + sizeof h : nullptr;
    size_t samplebytes = size > sizeof h ? size - sizeof h : 0;
    int16_t width = int16_t(1 + (h[1] | (h[2] & 1) << 8));
    int16_t height = int16_t(1 + (h[3] | (h[4] & 1) << 8));
    if (long(width) * height > 16384)
        height = int16_t(16384 / width);
    int16_t channels = int16_t(h[5] & 4 ? 4 : 3);
    int16_t dither = int16_t(h[6] >> 4 & 1);
    int16_t maxcolors = int16_t(2 + h[12] % 255);
    size_t count = size_t(width) * size_t(height);

    std::vector<uint8_t> samples(count * size_t(channels));
    xorshift rnd{0x85EBCA6Bu ^ h[12]};
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = !samplebytes ? 0 : (h[6] & 1) && i >= samplebytes ? uint8_t(rnd.next()) : sampledata[i % samplebytes];
    gifrgb picture{width, height, channels, samples.data()};
    auto opaqueat = [&](size_t i) { return channels == 3 || samples[i * 4 + 3] >= 128; };
    auto colorat = [&](size_t i) {
        const uint8_t *p = &samples[i * size_t(channels)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };

    if (h[12] & 4) {
        int16_t bad = h[12] & 8 ? 257 : 1;
        std::vector<uint8_t> colormap(256 * 3, 0x5A), indices(count, 0x5A);
        int16_t numcolors = -99;
        int16_t r = gifquantize(&picture, bad, dither, colormap.data(), &numcolors, indices.data());
        check(r == gifbadmaxcolors, "maxcolors %d gave %d", bad, r);
        check(numcolors == -99 && std::all_of(colormap.begin(), colormap.end(), [](uint8_t v) { return v == 0x5A; }) &&
                  std::all_of(indices.begin(), indices.end(), [](uint8_t v) { return v == 0x5A; }),
              "maxcolors %d wrote its outputs", bad);
    }

    std::vector<uint8_t> colormap(size_t(maxcolors) * 3), indices(count);
    int16_t numcolors = -1;
    int16_t r = gifquantize(&picture, maxcolors, dither, colormap.data(), &numcolors, indices.data());
    check(r == gifok, "gifquantize gave %d", r);

    std::vector<uint32_t> colors;
    bool transparent = false;
    for (size_t i = 0; i < count; i++) {
        if (opaqueat(i))
            colors.push_back(colorat(i));
        else
            transparent = true;
    }
    std::sort(colors.begin(), colors.end());
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    size_t distinct = colors.size() + transparent;
    check(size_t(numcolors) == std::min(distinct, size_t(maxcolors)), "numcolors %d for %zu colours, maxcolors %d",
          numcolors, distinct, maxcolors);
    for (size_t k = size_t(numcolors) * 3; k < colormap.size(); k++)
        check(colormap[k] == 0, "entry %zu past numcolors %d is not zero", k / 3, numcolors);
    for (size_t i = 0; i < count; i++) {
        check(indices[i] < numcolors, "pixel %zu has index %d of %d", i, indices[i], numcolors);
        if (transparent)
            check((indices[i] == numcolors - 1) == !opaqueat(i), "pixel %zu: index %d, transparent %d", i, indices[i],
                  !opaqueat(i));
    }
    if (transparent)
        check(!colormap[size_t(numcolors - 1) * 3] && !colormap[size_t(numcolors - 1) * 3 + 1] &&
                  !colormap[size_t(numcolors - 1) * 3 + 2],
              "the transparent entry is not 0, 0, 0");
    if (distinct <= size_t(maxcolors)) {
        for (size_t k = 0; k < colors.size(); k++)
            check((uint32_t(colormap[k * 3]) << 16 | uint32_t(colormap[k * 3 + 1]) << 8 | colormap[k * 3 + 2]) == colors[k],
                  "entry %zu of a picture whose colours fit is not its colour", k);
        for (size_t i = 0; i < count; i++)
            if (opaqueat(i))
                check(memcmp(&colormap[size_t(indices[i]) * 3], &samples[i * size_t(channels)], 3) == 0,
                      "pixel %zu of a picture whose colours fit changed colour", i);
    }

    std::vector<uint8_t> colormap2(colormap.size()), indices2(count);
    int16_t numcolors2 = -1;
    refusememory = h[12] & 2;
    int16_t r2 = gifquantize(&picture, maxcolors, dither, colormap2.data(), &numcolors2, indices2.data());
    refusememory = false;
    if (h[12] & 2)
        check(r2 == gifok || r2 == gifnomemory, "with no memory gifquantize gave %d", r2);
    if (r2 == gifok)
        check(numcolors2 == numcolors && colormap2 == colormap && indices2 == indices, "a second run differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A quantizer run costs some tens of encoder runs: half the inputs only.
    if (size > 6 && data[6] & 0x20)
        checkquantize(data, size);
    return checkencoder(data, size);
}
