// The code packer: bit order, the 254-byte sub-block rule, the closing steps
// and what a refusing sink leaves behind.
#include <gtest/gtest.h>

#include "gifout_support.h"

namespace {

class Packer : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture::reset();
        lzwsink = capture::sink;
        // Stale bytes from an "earlier block": the packer must never let them out.
        for (int i = 0; i < 260; i++)
            blockbuf[i] = uint8_t(0xA5 ^ i);
        bitcount = 0;
        codewidth = 9;
    }
    // Splits the packer's output into sub-blocks; false when it is malformed.
    static bool blocksof(const bytes &out, std::vector<bytes> &blocks)
    {
        blocks.clear();
        size_t at = 0;
        while (at < out.size()) {
            size_t n = out[at++];
            if (n == 0)
                return at == out.size();
            if (at + n > out.size())
                return false;
            blocks.emplace_back(out.begin() + long(at), out.begin() + long(at + n));
            at += n;
        }
        return false;
    }
};

struct storecase {
    int16_t bitcount;
    int16_t width;
    int16_t code;
    int byte0;              // blockbuf[bitcount / 8] before the call, -1: leave the stale byte
    std::vector<int> after; // blockbuf[bitcount / 8 ...] after the call
    int16_t bitcountafter;
};

TEST_F(Packer, StoresEachCodeLeastSignificantBitFirst)
{
    const storecase cases[] = {
        // The clear code of an 8-bit picture opens the stream.
        {0, 9, 256, -1, {0x00, 0x01}, 9},
        // Code 6 after 0b100 and 0b000: 6 << 6 | 0x04 = 0x184.
        {6, 3, 6, 0x04, {0x84, 0x01, 0x00}, 9},
        // On a byte boundary the stale byte is replaced, not combined.
        {8, 3, 5, -1, {0x05, 0x00}, 11},
        {16, 12, 0xFFF, -1, {0xFF, 0x0F}, 28},
        // A 12-bit code from bit 7 of one byte spans three bytes.
        {7, 12, 0xABC, 0x7F, {0x7F, 0x5E, 0x05}, 19},
        // Byte 253, bit 7: the code fills byte 254 and the low 3 bits of byte 255.
        {2031, 12, 0xFFF, 0x00, {0x80, 0xFF, 0x07}, 2043},
    };
    for (const storecase &c : cases) {
        SetUp();
        int idx = c.bitcount / 8;
        if (c.byte0 >= 0)
            blockbuf[idx] = uint8_t(c.byte0);
        bitcount = c.bitcount;
        codewidth = c.width;
        ASSERT_EQ(emitcode(c.code), 0);
        for (size_t i = 0; i < c.after.size(); i++)
            EXPECT_EQ(blockbuf[idx + i], c.after[i]) << "bitcount " << c.bitcount << " byte " << idx + i;
        EXPECT_EQ(bitcount, c.bitcountafter) << "bitcount " << c.bitcount;
        EXPECT_EQ(capture::calls, 0) << "no sub-block is due at bitcount " << c.bitcount;
    }
}

TEST_F(Packer, WritesA255ByteBlockAndCarriesThePartialByte)
{
    for (int i = 0; i < 253; i++)
        blockbuf[i] = uint8_t(i);
    blockbuf[253] = 0x7F;
    bitcount = 2031;
    codewidth = 12;
    ASSERT_EQ(emitcode(0xFFF), 0);
    ASSERT_EQ(capture::calls, 0);
    ASSERT_EQ(emitcode(0x123), 0);

    ASSERT_EQ(capture::written.size(), 256u);
    EXPECT_EQ(capture::written[0], 255);
    for (int i = 0; i < 253; i++)
        ASSERT_EQ(capture::written[1 + i], i);
    EXPECT_EQ(capture::written[254], 0xFF);   // 0x7F with the code's first bit on top
    EXPECT_EQ(capture::written[255], 0xFF);
    // The 3 carried bits (111) continue at bit 0, the new code follows at bit 3.
    EXPECT_EQ(blockbuf[0], uint8_t(0x07 | (0x123 << 3)));
    EXPECT_EQ(blockbuf[1], uint8_t(0x123 >> 5));
    EXPECT_EQ(bitcount, 3 + 12);
}

TEST_F(Packer, AtExactly2032BitsWrites254BytesAndStartsAfresh)
{
    for (int i = 0; i < 254; i++)
        blockbuf[i] = uint8_t(255 - i);
    blockbuf[254] = 0xEE;   // stale: nothing is pending in it
    bitcount = 2032;
    codewidth = 10;
    ASSERT_EQ(emitcode(0x3FF), 0);
    ASSERT_EQ(capture::written.size(), 255u);
    EXPECT_EQ(capture::written[0], 254);
    for (int i = 0; i < 254; i++)
        ASSERT_EQ(capture::written[1 + i], 255 - i);
    EXPECT_EQ(blockbuf[0], 0xFF);
    EXPECT_EQ(blockbuf[1], 0x03);
    EXPECT_EQ(bitcount, 10);
}

TEST_F(Packer, BelowTheRuleNothingIsWritten)
{
    bitcount = 2031;
    codewidth = 8;
    ASSERT_EQ(emitcode(0x55), 0);
    EXPECT_EQ(bitcount, 2039);
    EXPECT_EQ(capture::calls, 0);
    ASSERT_EQ(emitcode(0x01), 0);   // 2039 bits: 254 whole bytes, 7 bits carried
    ASSERT_EQ(capture::written.size(), 255u);
    EXPECT_EQ(capture::written[0], 254);
    EXPECT_EQ(bitcount, 7 + 8);
}

// Many codes of one width: the blocks follow the 254/255 rule and the bits
// read back, least significant first across block boundaries, are the codes.
TEST_F(Packer, LongRunsOfEveryWidthReadBack)
{
    for (int16_t width = 3; width <= 12; width++) {
        SetUp();
        codewidth = width;
        std::mt19937 rng{unsigned(width)};
        std::vector<int> codes(5000);
        for (int &c : codes) {
            c = int(rng() % (1u << width));
            ASSERT_EQ(emitcode(int16_t(c)), 0);
        }
        ASSERT_EQ(closeblocks(), 0);

        std::vector<bytes> blocks;
        ASSERT_TRUE(blocksof(capture::written, blocks)) << "width " << width;
        bytes data;
        for (size_t i = 0; i < blocks.size(); i++) {
            size_t n = blocks[i].size();
            if (i + 1 < blocks.size()) {
                if (width <= 8)
                    EXPECT_EQ(n, 254u) << "width " << width << " block " << i;
                else
                    EXPECT_TRUE(n == 254 || n == 255) << "width " << width << " block " << i << ": " << n;
            }
            data.insert(data.end(), blocks[i].begin(), blocks[i].end());
        }
        ASSERT_EQ(data.size(), (codes.size() * width + 7) / 8) << "width " << width;
        for (size_t i = 0; i < codes.size(); i++) {
            int v = 0;
            for (int k = 0; k < width; k++) {
                size_t bit = i * width + k;
                v |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
            }
            ASSERT_EQ(v, codes[i]) << "width " << width << " code " << i;
        }
        // The fill bits above the last code are zero.
        size_t used = codes.size() * width % 8;
        if (used) {
            EXPECT_EQ(data.back() >> used, 0) << "width " << width;
        }
    }
}

struct closecase {
    int16_t bitcount;
    std::vector<size_t> blocks;   // sizes of the data sub-blocks written
};

TEST_F(Packer, ClosingWritesThePendingBytesThenTheZeroLengthBlock)
{
    const closecase cases[] = {
        {1, {1}},      {8, {1}},      {15, {2}},     {9, {2}},       {2031, {254}},
        {2032, {254}}, {2033, {255}}, {2040, {255}}, {2041, {255, 1}}, {2043, {255, 1}},
    };
    for (const closecase &c : cases) {
        SetUp();
        for (int i = 0; i < 256; i++)
            blockbuf[i] = uint8_t(i * 7 + 3);
        bitcount = c.bitcount;
        ASSERT_EQ(closeblocks(), 0);

        bytes expected;
        size_t from = 0;
        for (size_t n : c.blocks) {
            expected.push_back(uint8_t(n));
            for (size_t i = 0; i < n; i++)
                expected.push_back(uint8_t((from + i) * 7 + 3));
            from += n;
        }
        expected.push_back(0);
        EXPECT_EQ(capture::written, expected) << "bitcount " << c.bitcount;
        EXPECT_EQ(bitcount, c.bitcount);
    }
}

TEST_F(Packer, ARefusedByteEndsTheBlockAtOnce)
{
    // bitcount 2041 closes with 255 + 1 bytes: 1 + 255 + 1 + 1 + 1 sink calls.
    const long total = 259;
    for (long k = 1; k <= total + 1; k++) {
        SetUp();
        bitcount = 2041;
        int16_t code = int16_t(k % 2 ? 3 * k : -k);
        capture::reset(k, code);
        int16_t r = closeblocks();
        if (k > total) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(capture::calls, total);
            continue;
        }
        EXPECT_EQ(r, code) << "failing call " << k;
        EXPECT_EQ(capture::calls, k) << "failing call " << k;
        EXPECT_FALSE(capture::calledafterfailure);
    }
}

TEST_F(Packer, ARefusedCountByteInsideEmitcodeIsReported)
{
    bitcount = 2035;
    codewidth = 12;
    capture::reset(1, 9);
    EXPECT_EQ(emitcode(0x100), 9);
    EXPECT_EQ(capture::calls, 1);
    EXPECT_TRUE(capture::written.empty());

    SetUp();
    bitcount = 2035;
    capture::reset(100, -4);   // a data byte in the middle of the block
    EXPECT_EQ(emitcode(0x100), -4);
    EXPECT_EQ(capture::calls, 100);
    EXPECT_EQ(capture::written.size(), 99u);
}

}  // namespace
