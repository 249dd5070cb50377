// The LZW compressor, through writegif and writegifpicture: exact sections
// for known inputs, widths and clear codes, failures, the same codes as a
// plain encoder whose dictionary keeps every string, and pixel values out of
// range.
#include <gtest/gtest.h>

#include <memory>

#include "referenceencoders.h"
#include "encodersupport.h"
#include "gifoutint.h"

using namespace gifoutint;   // the dictionary's layout, which one test probes

namespace {

class Lzw : public ::testing::Test {
protected:
    void SetUp() override { mallocwatch::reset(); }
};

struct sectioncase {
    const char *what;
    int16_t initbits;
    std::vector<int16_t> pixels;
    const char *section;
};

TEST_F(Lzw, KnownInputsGiveTheirExactSections)
{
    const sectioncase cases[] = {
        {"no pixels, 2 bits: codes 4, 5", 2, {}, "02 01 2C 00"},
        {"no pixels, 8 bits: codes 256, 257", 8, {}, "08 03 00 03 02 00"},
        {"one pixel: codes 4, 1, 5", 2, {1}, "02 02 4C 01 00"},
        {"code size 1 is taken as 2", 1, {1}, "02 02 4C 01 00"},
        {"0 0 0 0: codes 4, 0, 6, 0, 5", 2, {0, 0, 0, 0}, "02 02 84 51 00"},
        {"code 8 widens to 4 bits", 2, {0, 1, 0, 1, 0, 1, 0, 1}, "02 03 44 8C 51 00"},
        {"end code in 4 bits, ending on a byte boundary", 2,
         {0, 1, 0, 3, 1, 2, 0, 3, 2, 1, 2, 0, 0, 3}, "02 06 44 30 21 28 0A 58 00"},
    };
    for (const sectioncase &c : cases) {
        int16_t r = 1;
        bytes out = encodesection(c.initbits, c.pixels, &r);
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(out, hexbytes(c.section)) << c.what;
        sectioninfo s = readsection(out);
        EXPECT_EQ(s.error, "") << c.what;
        EXPECT_TRUE(s.sawend) << c.what;
        EXPECT_EQ(s.pixels, c.pixels) << c.what;
        EXPECT_EQ(mallocwatch::allocs, mallocwatch::frees) << c.what;
        if (!c.pixels.empty()) {
            bytes whole = encodegif(c.pixels, int16_t(c.pixels.size()), 1, c.initbits, nullptr);
            bytes picture = encodepicture(c.pixels, int16_t(c.pixels.size()), 1, c.initbits, nullptr, 8, 0, 0, &r);
            EXPECT_EQ(r, 0) << c.what;
            EXPECT_EQ(picture, whole) << c.what;
        }
    }
}

TEST_F(Lzw, CodeSizeOneIsCodeSizeTwo)
{
    auto pixels = randompixels(20000, 1, 11);
    bytes one = encodesection(1, pixels);
    bytes two = encodesection(2, pixels);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one[0], 2);
    EXPECT_EQ(one, two);
}

TEST_F(Lzw, SixtyFourThousandZerosGive422Bytes)
{
    bytes out = encodesection(8, std::vector<int16_t>(64000, 0));
    ASSERT_EQ(out.size(), 422u);
    bytes head(out.begin(), out.begin() + 11);
    EXPECT_EQ(head, hexbytes("08 FE 00 01 08 1C 48 B0 A0 C1 83"));
    EXPECT_EQ(out[1 + 1 + 254], 0xA4);
    EXPECT_EQ(out.back(), 0x00);

    sectioninfo s = readsection(out);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.blocksizes, (std::vector<int>{254, 164}));
    ASSERT_EQ(s.codes.size(), 360u);
    EXPECT_EQ(s.codes.front().code, 256);
    EXPECT_EQ(s.codes.back().code, 257);
    for (size_t i = 1; i < s.codes.size(); i++)
        ASSERT_NE(s.codes[i].code, 256) << "a clear code at " << i;
    EXPECT_EQ(s.pixels, std::vector<int16_t>(64000, 0));
}

// Once code 4095 is assigned, the next code goes out in 12 bits and the clear
// code follows it at once, also in 12 bits; then codes are initbits + 1 wide.
TEST_F(Lzw, AFullTableIsClearedIn12Bits)
{
    for (int16_t initbits : {2, 5, 8}) {
        int top = (1 << initbits) - 1;
        auto pixels = randompixels(initbits < 5 ? 150000 : 60000, top, unsigned(initbits));
        bytes out = encodesection(initbits, pixels);
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << "initbits " << initbits;
        ASSERT_EQ(s.pixels, pixels) << "initbits " << initbits;

        const int clear = 1 << initbits;
        const size_t between = 4096 - (clear + 2) + 1;   // data codes from one clear to the next
        std::vector<size_t> clears;
        for (size_t i = 0; i < s.codes.size(); i++)
            if (s.codes[i].code == clear)
                clears.push_back(i);
        ASSERT_GE(clears.size(), 3u) << "initbits " << initbits << ": the table never filled twice";
        EXPECT_EQ(clears[0], 0u);
        for (size_t k = 1; k < clears.size(); k++) {
            size_t at = clears[k];
            EXPECT_EQ(at - clears[k - 1] - 1, between) << "initbits " << initbits << " clear " << k;
            EXPECT_EQ(s.codes[at].width, 12);
            EXPECT_EQ(s.codes[at - 1].width, 12);
            EXPECT_EQ(s.codes[at + 1].width, initbits + 1);
            EXPECT_LT(s.codes[at + 1].code, clear) << "the code after a clear is a pixel";
            EXPECT_EQ(s.codes[at].bitpos, s.codes[at - 1].bitpos + 12);
        }
    }
}

// No width test runs between the last data code and the end code.
TEST_F(Lzw, TheEndCodeKeepsTheWidthOfTheLastDataCode)
{
    struct endcase {
        int count;            // pixels 0, 1, 2, ... each pair new
        long endbitpos;       // where the end code starts in the data bits
        int endwidth;         // as written
        std::vector<int> blocks;
    };
    const endcase cases[] = {
        // 254 codes assigned, the last 511: freecode is 512, the end code is still 9 bits.
        {255, 256 * 9, 9, {254, 36}},
        // 512 is assigned: the last pixel code and the end code are 10 bits.
        {256, 256 * 9 + 10, 10, {254, 37}},
    };
    for (const endcase &c : cases) {
        std::vector<int16_t> pixels(c.count);
        for (int i = 0; i < c.count; i++)
            pixels[i] = int16_t(i);
        bytes out = encodesection(8, pixels);
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << c.count;
        EXPECT_EQ(s.blocksizes, c.blocks) << c.count;
        ASSERT_TRUE(s.sawend);
        EXPECT_EQ(s.codes.back().code, 257);
        EXPECT_EQ(s.codes.back().bitpos, c.endbitpos) << c.count;
        EXPECT_EQ(c.blocks[0] + c.blocks[1], (c.endbitpos + c.endwidth + 7) / 8) << c.count;
        EXPECT_EQ(s.pixels, pixels);
        decodedgif g = giflibdecode(wrapsection(out, 8, c.count, 1));
        ASSERT_EQ(g.error, "") << c.count;
        EXPECT_EQ(g.pixels, bytes(pixels.begin(), pixels.end()));
    }
}

// With codes of 9 bits and more, sub-blocks are 254 or 255 bytes; an end code
// reaching into byte 255 closes with 255 + 1.
TEST_F(Lzw, SubBlocksFollowThe254ByteRule)
{
    auto pixels = randompixels(60000, 255, 5);
    sectioninfo s = readsection(encodesection(8, pixels));
    ASSERT_EQ(s.error, "");
    size_t n255 = 0;
    for (size_t i = 0; i + 1 < s.blocksizes.size(); i++) {
        ASSERT_TRUE(s.blocksizes[i] == 254 || s.blocksizes[i] == 255) << i;
        n255 += s.blocksizes[i] == 255;
    }
    EXPECT_GT(n255, 0u);

    // Find a picture whose end code ends in bits 2041..2043 of the last block.
    bool found = false;
    for (int count = 300; count < 8000 && !found; count++) {
        std::vector<int16_t> part(pixels.begin(), pixels.begin() + count);
        bytes out = encodesection(8, part);
        sectioninfo t = readsection(out);
        ASSERT_EQ(t.error, "") << count;
        size_t n = t.blocksizes.size();
        if (n >= 2 && t.blocksizes[n - 2] == 255 && t.blocksizes[n - 1] == 1) {
            found = true;
            EXPECT_EQ(t.pixels, part);
            decodedgif g = giflibdecode(wrapsection(out, 8, count, 1));
            ASSERT_EQ(g.error, "") << count;
            EXPECT_EQ(g.pixels, bytes(part.begin(), part.end())) << count;
        }
    }
    EXPECT_TRUE(found) << "no picture closed with 255 + 1 bytes";
}

TEST_F(Lzw, ASourceErrorEndsTheSectionAfterTheLastWholeBlock)
{
    auto pixels = randompixels(900, 255, 3);
    bytes full = encodesection(8, pixels);
    ASSERT_GT(full.size(), 700u);
    for (long at = 1; at <= long(pixels.size()) + 1; at++) {
        int16_t code = int16_t(at % 3 == 0 ? -7 : at % 3 == 1 ? -32768 : -2 - at);
        feed::reset(pixels, at, code);
        capture::reset();
        mallocwatch::reset();
        ASSERT_EQ(writegif(feed::source, capture::sink, 30, 30, 8, 0, 8, 0, nullptr), code) << "error at call " << at;
        EXPECT_EQ(feed::calls, at);
        EXPECT_EQ(mallocwatch::allocs, 1);
        EXPECT_EQ(mallocwatch::frees, 1);
        const bytes w(capture::written.begin() + long(bareheader), capture::written.end());
        ASSERT_LE(w.size(), full.size());
        ASSERT_TRUE(std::equal(w.begin(), w.end(), full.begin())) << "error at call " << at;
        // The code-size byte, then whole sub-blocks and nothing else.
        size_t pos = 1;
        while (pos < w.size()) {
            ASSERT_TRUE(w[pos] == 254 || w[pos] == 255) << "error at call " << at;
            pos += 1 + w[pos];
        }
        ASSERT_EQ(pos, w.size()) << "error at call " << at;
    }
    feed::reset({}, 1, -7);
    capture::reset();
    EXPECT_EQ(writegif(feed::source, capture::sink, 30, 30, 8, 0, 8, 0, nullptr), -7);
    EXPECT_EQ(capture::written.size(), bareheader + 1);
    EXPECT_EQ(capture::written.back(), 0x08);
}

TEST_F(Lzw, ARefusedByteEndsTheSectionAtOnce)
{
    auto pixels = randompixels(700, 255, 4);
    bytes full = encodegif(pixels, 700, 1, 8, nullptr);
    for (long k = 1; k <= long(full.size()) + 1; k++) {
        int16_t code = int16_t(k % 2 ? 5 : -4);
        feed::reset(pixels);
        capture::reset(k, code);
        mallocwatch::reset();
        int16_t r = writegif(feed::source, capture::sink, 700, 1, 8, 0, 8, 0, nullptr);
        EXPECT_EQ(mallocwatch::allocs, k > long(bareheader) ? 1 : 0);
        EXPECT_EQ(mallocwatch::frees, mallocwatch::allocs);
        if (k > long(full.size())) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(capture::written, full);
            continue;
        }
        ASSERT_EQ(r, code) << "refused call " << k;
        ASSERT_EQ(capture::calls, k);
        ASSERT_FALSE(capture::calledafterfailure);
        ASSERT_EQ(capture::written, bytes(full.begin(), full.begin() + (k - 1)));
    }
}

// The dictionary keeps every string, so the codes are those of a plain
// encoder with a map for its dictionary, on every kind of picture.
const pattern allkinds[] = {pattern::flat,   pattern::hstripes, pattern::vstripes,
                            pattern::smooth, pattern::random,   pattern::fewvalues};

TEST_F(Lzw, TheCodesAreThoseOfAnEncoderThatKeepsEveryString)
{
    const std::pair<int16_t, int16_t> sizes[] = {{1, 1}, {5, 3}, {320, 200}, {640, 480}};
    unsigned seed = 40;
    for (int16_t bits = 1; bits <= 8; bits++)
        for (auto [width, height] : sizes) {
            std::vector<std::vector<int16_t>> pictures;
            for (pattern kind : allkinds)
                pictures.push_back(makepicture(kind, width, height, bits, ++seed));
            pictures.push_back(runpicture(size_t(width) * size_t(height), bits, ++seed));
            for (size_t k = 0; k < pictures.size(); k++) {
                const auto &pixels = pictures[k];
                std::string what = "bits " + std::to_string(bits) + " " + std::to_string(width) + "x" +
                                   std::to_string(height) + " picture " + std::to_string(k);
                bytes want = idealsection(bits, pixels);
                ASSERT_EQ(encodesection(bits, pixels), want) << what;
                bytes whole = encodepicture(pixels, width, height, bits, nullptr);
                ASSERT_EQ(bytes(whole.begin() + long(bareheader), whole.end() - 1), want) << what;
            }
        }
}

// The same on pictures of natural content against the 5003-entry table the
// bytes have always come from.
TEST_F(Lzw, TheBytesAreThoseOfTheFiveThousandEntryTable)
{
    auto table = std::make_unique<oldtable>();
    const std::pair<int16_t, int16_t> sizes[] = {{1, 1}, {17, 9}, {320, 200}, {800, 600}};
    unsigned seed = 500;
    for (int16_t bits = 1; bits <= 8; bits++)
        for (auto [width, height] : sizes)
            for (pattern kind : {pattern::smooth, pattern::random, pattern::flat, pattern::vstripes}) {
                auto pixels = makepicture(kind, width, height, bits, ++seed);
                std::string what = "bits " + std::to_string(bits) + " " + std::to_string(width) + "x" +
                                   std::to_string(height) + " kind " + std::to_string(int(kind));
                table->metcorner = false;
                bytes want = packsection(bits < 2 ? 2 : bits, lzwcodes(bits, pixels, *table));
                ASSERT_FALSE(table->metcorner) << what;
                ASSERT_EQ(encodesection(bits, pixels), want) << what;
            }
}

// Strings made to share the first entries of their probes in the library's
// dictionary (first probe at firstprobe, steps of probestep), so that
// lookups run long probe sequences.  The model follows
// the encoder's strings as the pixels are chosen: after a run along known
// strings, the next pixel makes the new string whose probe is the longest.
struct probemodel {
    std::vector<uint32_t> table = std::vector<uint32_t>(tablesize);   // key + 1, 0 empty
    std::vector<int> codes = std::vector<int>(tablesize);
    std::vector<std::vector<uint8_t>> children = std::vector<std::vector<uint8_t>>(4096);
    long longprobes = 0;   // lookups of a new string that met 8 or more strings
    int longest = 0;

    static uint32_t first(int prefix, int p) { return firstprobe(uint32_t(prefix), uint32_t(p)); }
    int probes(int prefix, int p) const
    {
        int n = 0;
        for (uint32_t at = first(prefix, p); table[at]; at = (at + probestep) & tablemask)
            n++;
        return n;
    }
    void reset()
    {
        std::fill(table.begin(), table.end(), 0);
        for (auto &c : children)
            c.clear();
    }
    int find(int prefix, int p) const
    {
        for (uint32_t at = first(prefix, p); table[at]; at = (at + probestep) & tablemask)
            if (table[at] == (uint32_t(prefix) << 8 | uint32_t(p)) + 1)
                return codes[at];
        return -1;
    }
    void add(int prefix, int p, int code)
    {
        int n = probes(prefix, p);
        longprobes += n >= 8;
        longest = std::max(longest, n);
        uint32_t at = first(prefix, p);
        while (table[at])
            at = (at + probestep) & tablemask;
        table[at] = (uint32_t(prefix) << 8 | uint32_t(p)) + 1;
        codes[at] = code;
        children[size_t(prefix)].push_back(uint8_t(p));
    }
};

// Chooses the pixels one by one with the model; the encoder's rules as in
// lzwcodes, followed step by step.
std::vector<int16_t> collidingpicture(int bits, size_t count, unsigned seed, probemodel &m)
{
    std::mt19937 rng(seed);
    const int top = (1 << bits) - 1, clear = 1 << (bits < 2 ? 2 : bits);
    int width = (bits < 2 ? 2 : bits) + 1, next = clear + 2;
    m.reset();
    std::vector<int16_t> pixels{int16_t(rng() % unsigned(top + 1))};
    int cur = pixels[0];
    while (pixels.size() < count) {
        const auto &known = m.children[size_t(cur)];
        int p;
        if (!known.empty() && rng() % 8 < 6) {
            p = known[rng() % known.size()];
        } else {
            p = -1;
            int best = -1;
            for (int k = 0; k < 48; k++) {
                int q = int(rng() % unsigned(top + 1));
                if (m.find(cur, q) >= 0)
                    continue;
                int n = m.probes(cur, q);
                if (n > best) {
                    best = n;
                    p = q;
                }
            }
            if (p < 0)
                p = known[rng() % known.size()];
        }
        pixels.push_back(int16_t(p));
        int c = m.find(cur, p);
        if (c >= 0) {
            cur = c;
            continue;
        }
        int a = next;
        if (a <= 4095) {
            m.add(cur, p, a);
            next++;
        }
        if (a == 1 << width) {
            if (width < 12) {
                width++;
            } else {
                m.reset();
                width = (bits < 2 ? 2 : bits) + 1;
                next = clear + 2;
            }
        }
        cur = p;
    }
    return pixels;
}

TEST_F(Lzw, StringsThatCollideStillGiveTheIdealCodes)
{
    for (int16_t bits : {8, 6, 4, 2}) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            probemodel m;
            auto pixels = collidingpicture(bits, 150000, seed * 7 + unsigned(bits), m);
            std::string what = "bits " + std::to_string(bits) + " seed " + std::to_string(seed);
            // Measured: 8 bits run probes of 700 and more (26,000 of 8 or
            // more), 6 bits of 149 and more, 4 bits of 11 and more.  Below 8
            // values no two strings share a first entry at all.
            const int longest = bits == 8 ? 500 : bits == 6 ? 100 : bits == 4 ? 8 : 0;
            const long many = bits == 8 ? 20000 : bits == 6 ? 10000 : bits == 4 ? 20 : 0;
            EXPECT_GE(m.longest, longest) << what << ": the probes stayed short";
            EXPECT_GE(m.longprobes, many) << what << ": few long probes";
            if (bits < 3) {
                EXPECT_EQ(m.longest, 0) << what << ": strings shared a first entry";
            }
            bytes want = idealsection(bits, pixels);
            bytes out = encodesection(bits, pixels);
            ASSERT_EQ(out, want) << what;
            bytes whole = encodepicture(pixels, 500, 300, bits, nullptr);
            ASSERT_EQ(bytes(whole.begin() + long(bareheader), whole.end() - 1), want) << what;
            sectioninfo s = readsection(out);
            ASSERT_EQ(s.error, "") << what;
            ASSERT_EQ(s.pixels, pixels) << what;
            decodedgif g = giflibdecode(wrapsection(out, bits < 2 ? 2 : bits, 500, 300));
            ASSERT_EQ(g.error, "") << what;
            ASSERT_EQ(g.pixels, bytes(pixels.begin(), pixels.end())) << what;
        }
    }
}

// Values the colour table cannot hold keep their low bitsperpixel bits, so
// the stream decodes against its own table.
TEST_F(Lzw, OutOfRangePixelsKeepTheirLowBits)
{
    for (int16_t initbits : {1, 2, 5, 8}) {
        const int mask = (1 << initbits) - 1;
        std::mt19937 rng{unsigned(initbits)};
        std::vector<int16_t> wild(30000), folded(30000);
        const int16_t edges[] = {int16_t(mask + 1), 255, 256, 300, 511, 512, 4095, 4096, 32767};
        for (size_t i = 0; i < wild.size(); i++) {
            wild[i] = i % 7 == 0 ? edges[(i / 7) % 9] : int16_t(rng() % 32768);
            folded[i] = int16_t(wild[i] & mask);
        }
        int16_t r = 1;
        bytes out = encodesection(initbits, wild, &r);
        ASSERT_EQ(r, 0) << "initbits " << initbits;
        EXPECT_EQ(out, encodesection(initbits, folded)) << "initbits " << initbits;
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << "initbits " << initbits;
        EXPECT_EQ(s.pixels, folded) << "initbits " << initbits;
        EXPECT_EQ(encodepicture(wild, 300, 100, initbits, nullptr), encodegif(folded, 300, 100, initbits, nullptr))
            << "initbits " << initbits;
        // giflib checks every index against the 2^bits entries of the table.
        bytes map = makecolormap(initbits, 3);
        bytes whole = encodegif(wild, 300, 100, initbits, map.data(), 8, 0, 0, &r);
        ASSERT_EQ(r, 0);
        decodedgif g = giflibdecode(whole);
        ASSERT_EQ(g.error, "") << "initbits " << initbits;
        EXPECT_EQ(g.pixels, bytes(folded.begin(), folded.end())) << "initbits " << initbits;
    }
}

}  // namespace
