// The code packer, seen in the streams of both entry points: bit order, the
// 254-byte sub-block rule with the partly filled byte carried over, and the
// closing steps.  Pixel streams are searched for that reach each case, and
// the test says so when a case was not reached.
#include <gtest/gtest.h>

#include "referenceencoders.h"
#include "encodersupport.h"

namespace {

// Every sub-block but the last holds all the whole bytes pending before some
// code: that code starts in the byte just past the sub-block, at least 2032
// bits after the sub-block's start, and the code before it started less than
// 2032 bits after that start.
void expectblockrule(const sectioninfo &s, const std::string &what, bool &carried, bool &exact, bool &full)
{
    long start = 0;
    size_t code = 0;
    for (size_t b = 0; b + 1 < s.blocksizes.size(); b++) {
        long end = start + s.blocksizes[b];
        ASSERT_TRUE(s.blocksizes[b] == 254 || s.blocksizes[b] == 255) << what << " block " << b;
        while (code < s.codes.size() && s.codes[code].bitpos < 8 * start + 2032)
            code++;
        ASSERT_LT(code, s.codes.size()) << what << " block " << b;
        long at = s.codes[code].bitpos;
        ASSERT_EQ(at / 8, end) << what << ": block " << b << " does not end where the next code starts";
        carried |= at % 8 != 0;
        exact |= at == 8 * start + 2032;
        full |= s.blocksizes[b] == 255;
        start = end;
    }
}

TEST(Packer, EverySubBlockHoldsTheWholeBytesPendingBeforeACode)
{
    bool carried = false, exact = false, full = false;
    for (int16_t bits : {1, 2, 4, 8})
        for (unsigned seed = 1; seed <= 6; seed++) {
            auto pixels = randompixels(20000 + seed * 997, (1 << bits) - 1, seed * 31 + unsigned(bits));
            bytes section = encodesection(bits, pixels);
            std::string what = "bits " + std::to_string(bits) + " seed " + std::to_string(seed);
            sectioninfo s = readsection(section);
            ASSERT_EQ(s.error, "") << what;
            ASSERT_EQ(s.pixels, pixels) << what;
            expectblockrule(s, what, carried, exact, full);
            EXPECT_EQ(section, idealsection(bits, pixels)) << what;
        }
    EXPECT_TRUE(carried) << "no sub-block ended inside a code's first byte";
    EXPECT_TRUE(exact) << "no code started exactly 2032 bits into a sub-block";
    EXPECT_TRUE(full) << "no sub-block of 255 bytes";
}

// The closing steps, by the code bits pending once the end code is in: up to
// 2040 bits give one last sub-block, 2041 to 2043 give 255 bytes and 1.
TEST(Packer, ClosingWritesThePendingBytesThenTheZeroLengthBlock)
{
    struct closecase {
        uint32_t low, high;
        std::vector<int> last;   // the last sub-blocks
        bool seen;
    };
    closecase cases[] = {
        {2041, 2043, {255, 1}, false}, {2033, 2040, {255}, false}, {2032, 2032, {254}, false},
        {2025, 2031, {254}, false},    {1, 2024, {}, false},
    };
    auto pixels = randompixels(12000, 255, 5);
    for (size_t count = 1; count < pixels.size(); count += count < 300 ? 1 : 3) {
        std::vector<int16_t> part(pixels.begin(), pixels.begin() + long(count));
        packinfo info;
        bytes want = idealsection(8, part, &info);
        closecase *c = nullptr;
        for (closecase &k : cases)
            if (info.closebits >= k.low && info.closebits <= k.high)
                c = &k;
        ASSERT_NE(c, nullptr) << info.closebits;
        if (c->seen && count % 61 != 0)
            continue;
        c->seen = true;
        bytes out = encodesection(8, part);
        ASSERT_EQ(out, want) << count << " pixels, " << info.closebits << " bits at the end";
        sectioninfo s = readsection(out);
        ASSERT_EQ(s.error, "") << count;
        ASSERT_EQ(s.pixels, part) << count;
        std::vector<int> last(s.blocksizes.end() - long(std::min(c->last.size(), s.blocksizes.size())),
                              s.blocksizes.end());
        if (!c->last.empty()) {
            EXPECT_EQ(last, c->last) << count << " pixels, " << info.closebits << " bits at the end";
        }
        EXPECT_EQ(int(s.blocksizes.back()), int((info.closebits + 7) / 8) - (info.closebits > 2040 ? 255 : 0));
        decodedgif g = giflibdecode(wrapsection(out, 8, int(count), 1));
        ASSERT_EQ(g.error, "") << count;
        EXPECT_EQ(g.pixels, bytes(part.begin(), part.end())) << count;
    }
    for (const closecase &c : cases)
        EXPECT_TRUE(c.seen) << "no picture ended with " << c.low << " to " << c.high << " bits pending";
}

// Worked by hand: the codes least significant bit first, zero fill bits.
TEST(Packer, BitsGoLeastSignificantFirst)
{
    // Codes 4, 0, 6, 0, 5 in 3 bits: 001 000 011 000 101 and a zero.
    EXPECT_EQ(encodesection(2, {0, 0, 0, 0}), hexbytes("02 02 84 51 00"));
    // The clear code 256 in 9 bits opens an 8-bit stream: 00 then bit 0 set.
    bytes s = encodesection(8, {0});
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[2], 0x00);
    EXPECT_EQ(s[3] & 1, 1);
}

// Both entry points hand the same sub-blocks on, and writegifpicture's
// writer gets them in runs of whole sub-blocks.
TEST(Packer, TheSameSubBlocksReachEitherOutput)
{
    for (int16_t bits : {2, 8}) {
        auto pixels = randompixels(90000, (1 << bits) - 1, unsigned(bits));
        int16_t r = 1;
        bytes one = encodegif(pixels, 300, 300, bits, nullptr, 8, 0, 0, &r);
        ASSERT_EQ(r, 0);
        writerlog log;
        bytes two = encodepicture(pixels, 300, 300, bits, nullptr, 8, 0, 0, &r, &log);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(one, two) << "bits " << bits;
        ASSERT_GE(log.sizes.size(), 2u) << "bits " << bits;
        // Each run but the last ends at a sub-block's end.
        size_t at = bareheader + 1, run = 0, sum = 0;
        for (size_t i = 0; i + 1 < log.sizes.size(); i++) {
            sum += log.sizes[i];
            while (at < sum)
                at += 1 + two[at];
            EXPECT_EQ(at, sum) << "bits " << bits << ": run " << i << " ends inside a sub-block";
            run++;
        }
        EXPECT_GT(run, 0u);
    }
}

}  // namespace
