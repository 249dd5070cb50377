// The LZW compressor: exact sections for known inputs, widths and clear codes,
// failures, and the two cases the callers never produce (a probe with no
// empty entry in reach, pixel values out of range).
#include <gtest/gtest.h>

#include "gifout_support.h"

namespace {

class Lzw : public ::testing::Test {
protected:
    // The hooks count the table's allocations. Some tests leave refuse or guardbytes set when they
    // end, so later tests depend on this pair to put them back.
    void SetUp() override { tablewatch::install(); }
    void TearDown() override { tablewatch::remove(); }
};

std::vector<int16_t> randompixels(size_t count, int top, unsigned seed)
{
    // The standard fixes the mt19937 sequence for a given seed, so the pixels, and with them the
    // number of clear codes or blocks, are the same on each run and platform.
    std::mt19937 rng(seed);
    std::vector<int16_t> p(count);
    for (auto &v : p)
        v = int16_t(rng() % unsigned(top + 1));
    return p;
}

struct sectioncase {
    const char *what;
    int16_t initbits;
    std::vector<int16_t> pixels;
    const char *section;
};

TEST_F(Lzw, KnownInputsGiveTheirExactSections)
{
    // The packing of 0 0 0 0 is 4 | 0 << 3 | 6 << 6 | 0 << 9 | 5 << 12 = 0x5184, sent as 84 51.
    // Code 6 stands for the pair 0 0 and is used right after it is assigned, before a decoder has
    // it in its own table.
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
        EXPECT_EQ(tablewatch::allocs, tablewatch::frees) << c.what;
    }
}

TEST_F(Lzw, CodeSizeOneIsCodeSizeTwo)
{
    auto pixels = randompixels(20000, 3, 11);
    // The format's smallest code size is 2, so 1 must also keep both low bits of the pixels, which
    // run up to 3 here, and write 2 as its first byte.
    bytes one = encodesection(1, pixels);
    bytes two = encodesection(2, pixels);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one[0], 2);
    EXPECT_EQ(one, two);
}

TEST_F(Lzw, ResetSetsTheCodesAndEmptiesOnlyTheCodeField)
{
    struct { int16_t initbits, width, clear, end, free, limit; } cases[] = {
        {2, 3, 4, 5, 6, 8}, {4, 5, 16, 17, 18, 32}, {8, 9, 256, 257, 258, 512}, {9, 10, 512, 513, 514, 1024},
    };
    std::vector<hashentry> table(tablesize);
    // resettable works through the global pointer, so the test lends it a local vector and sets it
    // back to null before the vector is destroyed.
    hashtable = table.data();
    for (auto c : cases) {
        // Code 0 marks an entry as empty. The fill gives each entry a nonzero code, 1000 + i, and
        // its own prefix and suffix, so a code left standing or a neighbour overwritten both show.
        for (int i = 0; i < tablesize; i++)
            table[i] = hashentry{int16_t(i), int16_t(1000 + i), uint8_t(i)};
        codewidth = clearcode = endcode = freecode = codelimit = -1;
        resettable(c.initbits);
        EXPECT_EQ(codewidth, c.width);
        EXPECT_EQ(clearcode, c.clear);
        EXPECT_EQ(endcode, c.end);
        EXPECT_EQ(freecode, c.free);
        EXPECT_EQ(codelimit, c.limit);
        for (int i = 0; i < tablesize; i++) {
            ASSERT_EQ(table[i].code, 0) << i;
            ASSERT_EQ(table[i].prefix, i) << i;
            ASSERT_EQ(table[i].suffix, uint8_t(i)) << i;
        }
    }
    hashtable = nullptr;
}

TEST_F(Lzw, SixtyFourThousandZerosGive422Bytes)
{
    bytes out = encodesection(8, std::vector<int16_t>(64000, 0));
    // Each string is one zero longer than the last: 357 codes cover 357 * 358 / 2 = 63903 pixels
    // and one more takes the remaining 97. With the clear and end codes that is 360 codes, 256 of
    // 9 bits and 104 of 10, so 3344 bits or 418 bytes. The code size, two counts and the closing
    // zero make it 422.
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
    // The 357 strings take codes 258 to 614, far from 4095, so only the opening clear code is due.
    for (size_t i = 1; i < s.codes.size(); i++)
        ASSERT_NE(s.codes[i].code, 256) << "a clear code at " << i;
    EXPECT_EQ(s.pixels, std::vector<int16_t>(64000, 0));
}

// Once code 4095 is assigned, the next code goes out in 12 bits and the clear
// code follows it at once, also in 12 bits; then codes are initbits + 1 wide.
TEST_F(Lzw, AFullTableIsClearedIn12Bits)
{
    for (int16_t initbits : {2, 5, 8, 9}) {
        int top = initbits == 9 ? 255 : (1 << initbits) - 1;
        // With only four pixel values the strings grow longer and a code covers more pixels, so it
        // takes more of them to fill the table twice.
        auto pixels = randompixels(initbits < 5 ? 150000 : 60000, top, unsigned(initbits));
        bytes out = encodesection(initbits, pixels);
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << "initbits " << initbits;
        ASSERT_EQ(s.pixels, pixels) << "initbits " << initbits;

        const int clear = 1 << initbits;
        // For initbits 8 the codes 258 to 4095 are 3838 strings, one assigned after each data
        // code, and one more data code goes out before the clear: 4096 - 258 + 1 = 3839.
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
    // For 255 pixels the clear code and 255 pixel codes make 256 * 9 = 2304 bits; the end code
    // brings 2313, rounded up to 290 bytes, 254 + 36. For 256 pixels the last two codes take 10
    // bits each: 2324 bits, 291 bytes.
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
        gifpicture g = giflibdecode(wrapsection(out, 8, c.count, 1));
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
    // A block goes out once 2032 bits are pending, so an end code can still be added at 2031. It
    // then ends at 2041 with 10 bits and at 2043 with 12, past the 2040 bits that 255 bytes hold,
    // while a 9-bit one would just fit. Which pixel count leads there depends on the data, so it
    // is searched for.
    for (int count = 300; count < 8000 && !found; count++) {
        std::vector<int16_t> part(pixels.begin(), pixels.begin() + count);
        bytes out = encodesection(8, part);
        sectioninfo t = readsection(out);
        ASSERT_EQ(t.error, "") << count;
        size_t n = t.blocksizes.size();
        if (n >= 2 && t.blocksizes[n - 2] == 255 && t.blocksizes[n - 1] == 1) {
            found = true;
            EXPECT_EQ(t.pixels, part);
            gifpicture g = giflibdecode(wrapsection(out, 8, count, 1));
            ASSERT_EQ(g.error, "") << count;
            EXPECT_EQ(g.pixels, bytes(part.begin(), part.end())) << count;
        }
    }
    EXPECT_TRUE(found) << "no picture closed with 255 + 1 bytes";
}

TEST_F(Lzw, ACodeSizeOutsideOneToNineIsRefusedUntouched)
{
    // The size is checked before the table is allocated, the sink written or the source read, so
    // allocs stays 0 over the whole loop without being cleared.
    for (int16_t initbits : {0, 10, -1, 16, 32767, -32768}) {
        capture::reset();
        feed::reset({1, 2, 3});
        EXPECT_EQ(lzwencode(initbits, feed::source, capture::sink), gifbadcodesize) << initbits;
        EXPECT_EQ(capture::calls, 0);
        EXPECT_EQ(feed::calls, 0);
        EXPECT_EQ(tablewatch::allocs, 0);
    }
}

TEST_F(Lzw, NoMemoryForTheTableWritesNothing)
{
    tablewatch::refuse = true;
    capture::reset();
    feed::reset({1, 2, 3});
    EXPECT_EQ(lzwencode(8, feed::source, capture::sink), gifnomemory);
    EXPECT_EQ(capture::calls, 0);
    EXPECT_EQ(feed::calls, 0);
    EXPECT_EQ(tablewatch::frees, 0);
}

TEST_F(Lzw, ASourceErrorEndsTheSectionAfterTheLastWholeBlock)
{
    auto pixels = randompixels(900, 255, 3);
    bytes full = encodesection(8, pixels);
    ASSERT_GT(full.size(), 700u);
    // The range runs one past the pixel count: call 901 is the one that would report the end.
    for (long at = 1; at <= long(pixels.size()) + 1; at++) {
        int16_t code = int16_t(at % 3 == 0 ? -7 : at % 3 == 1 ? -32768 : -2 - at);
        feed::reset(pixels, at, code);
        capture::reset();
        tablewatch::allocs = tablewatch::frees = 0;
        ASSERT_EQ(lzwencode(8, feed::source, capture::sink), code) << "error at call " << at;
        EXPECT_EQ(feed::calls, at);
        EXPECT_EQ(tablewatch::allocs, 1);
        EXPECT_EQ(tablewatch::frees, 1);
        const bytes &w = capture::written;
        ASSERT_LE(w.size(), full.size());
        ASSERT_TRUE(std::equal(w.begin(), w.end(), full.begin())) << "error at call " << at;
        // The code-size byte, then whole sub-blocks and nothing else.
        size_t pos = 1;
        while (pos < w.size()) {
            // Pending bytes are dropped on a source error. A short last block or the closing zero
            // would fail here, as neither has a count of 254 or 255.
            ASSERT_TRUE(w[pos] == 254 || w[pos] == 255) << "error at call " << at;
            pos += 1 + w[pos];
        }
        ASSERT_EQ(pos, w.size()) << "error at call " << at;
    }
    feed::reset({}, 1, -7);
    capture::reset();
    EXPECT_EQ(lzwencode(8, feed::source, capture::sink), -7);
    // The clear code is already packed but still waits in the block buffer, so the code size is
    // all that got out.
    EXPECT_EQ(capture::written, bytes{0x08});
}

TEST_F(Lzw, ARefusedByteEndsTheSectionAtOnce)
{
    auto pixels = randompixels(700, 255, 4);
    bytes full = encodesection(8, pixels);
    for (long k = 1; k <= long(full.size()) + 1; k++) {
        int16_t code = int16_t(k % 2 ? 5 : -4);
        feed::reset(pixels);
        capture::reset(k, code);
        tablewatch::allocs = tablewatch::frees = 0;
        int16_t r = lzwencode(8, feed::source, capture::sink);
        EXPECT_EQ(tablewatch::allocs, 1);
        EXPECT_EQ(tablewatch::frees, 1);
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

// A lookup that meets only other strings for all 2502 distinct positions of
// its probe.  The table never gets that full on its own, so the test fills
// every entry with strings no lookup can match, in the middle of a run.
namespace foreign {
inline long fillat = 0;
inline void fill(long call)
{
    // The fill happens on one source call only. The next clear code empties these entries again
    // through resettable, and from there on strings are stored as usual.
    if (call != fillat)
        return;
    // A prefix of -1 equals no real one, as codes are not negative, and code 1 is not 0, so an
    // entry is neither a match nor empty.
    for (int i = 0; i < tablesize; i++)
        hashtable[i] = hashentry{-1, 1, 0};
}
}  // namespace foreign

TEST_F(Lzw, AProbeWithoutAnEmptyEntryStillGivesADecodableStream)
{
    // Every lookup fails: each pixel is a new string whose code is used up but
    // not stored.  Codes 4, 0, 0, 0 in 3 bits (6, 7, 8 used up), 0 and 5 in 4.
    tablewatch::guardbytes = 64 * sizeof(hashentry);
    // By the first source call the table is allocated and has been reset; a reset after the fill
    // would wipe it.
    foreign::fillat = 1;
    feed::reset({0, 0, 0, 0});
    feed::oncall = foreign::fill;
    capture::reset();
    ASSERT_EQ(lzwencode(2, feed::source, capture::sink), 0);
    // The 4 and three zeros end at bit 12 and the 4-bit zero at bit 16, where 5 starts the third
    // byte: 04 00 05. Using up a code for each unstored string keeps the width in step with a
    // decoder, which adds its strings regardless.
    EXPECT_EQ(capture::written, hexbytes("02 03 04 00 05 00"));
    sectioninfo s = readsection(capture::written);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.pixels, (std::vector<int16_t>{0, 0, 0, 0}));

    for (int16_t initbits : {2, 8, 9}) {
        for (pattern kind : {pattern::smooth, pattern::random, pattern::flat}) {
            auto pixels = makepicture(kind, 320, 200, initbits == 9 ? 8 : initbits, 7);
            bytes plain = encodesection(initbits, pixels);
            for (long at : {2L, 5000L, 30000L}) {
                foreign::fillat = at;
                feed::reset(pixels);
                feed::oncall = foreign::fill;
                capture::reset();
                ASSERT_EQ(lzwencode(initbits, feed::source, capture::sink), 0);
                bytes out = capture::written;
                ASSERT_FALSE(tablewatch::guardtouched) << "a probe left the table";
                // This catches a fill that never took effect, in which case the checks after it
                // would prove nothing about full probes.
                EXPECT_NE(out, plain) << "the filled table changed nothing";
                sectioninfo t = readsection(out);
                ASSERT_EQ(t.error, "") << "initbits " << initbits << " fill at " << at;
                ASSERT_EQ(t.pixels, pixels) << "initbits " << initbits << " fill at " << at;
                // GIF pixels have at most 8 bits, so for code size 9 only readsection checks the
                // result.
                if (initbits <= 8) {
                    gifpicture g = giflibdecode(wrapsection(out, initbits, 320, 200));
                    ASSERT_EQ(g.error, "") << "initbits " << initbits << " fill at " << at;
                    EXPECT_EQ(g.pixels, bytes(pixels.begin(), pixels.end()));
                }
            }
        }
    }
    feed::oncall = nullptr;
}

// Values the code size cannot hold keep their low bits (at most 8).
TEST_F(Lzw, OutOfRangePixelsStayInsideTheTable)
{
    for (int16_t initbits : {1, 2, 5, 8, 9}) {
        // initbits 5 keeps five bits, so 300 becomes 300 & 31 = 12; 8 and 9 both keep eight, so
        // there it becomes 44.
        const int mask = initbits <= 2 ? 3 : initbits >= 8 ? 255 : (1 << initbits) - 1;
        std::mt19937 rng{unsigned(initbits)};
        std::vector<int16_t> wild(30000), folded(30000);
        const int16_t edges[] = {int16_t(mask + 1), 255, 256, 300, 511, 512, 4095, 4096, 32767};
        for (size_t i = 0; i < wild.size(); i++) {
            // Each seventh pixel takes the next of the nine edge values, the others lie in 0 to
            // 32767. Negative values are left out, because a source reports errors with them.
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
    }
}

}  // namespace
