// Reading and decoding the line records of a .tmp file.
#include "records.h"
#include "reduce.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Clears the whole record, line number included, and then sets byte i of each plane, so only
// pixels 2i and 2i + 1 can be other than colour 0. i must stay within 0 to 159, or the byte lands
// in the next plane or past the record.
void setplanes(uint8_t *record, int i, uint8_t r, uint8_t g, uint8_t b)
{
    memset(record, 0, recordbytes);
    record[redstart + i] = r;
    record[greenstart + i] = g;
    record[bluestart + i] = b;
}

TEST(Decodeline, HighNibbleIsTheLeftPixel)
{
    // In the second case the high nibbles 1, 3 and 5 of byte 7 make the left pixel 0x135, and the
    // low nibbles 2, 4 and 6 make the right one 0x246. Byte 159 is the last of a plane and gives
    // pixels 318 and 319.
    struct {
        int i;
        uint8_t r, g, b;
        uint16_t left, right;
    } cases[] = {
        {0, 0xA5, 0x00, 0x00, 0xA00, 0x500},
        {7, 0x12, 0x34, 0x56, 0x135, 0x246},
        {159, 0xFF, 0x0F, 0xF0, 0xF0F, 0xFF0},
    };
    uint8_t record[recordbytes];
    uint16_t line[linewidth];
    for (const auto &c : cases) {
        setplanes(record, c.i, c.r, c.g, c.b);
        decodeline(record, line);
        EXPECT_EQ(line[2 * c.i], c.left) << "byte " << c.i;
        EXPECT_EQ(line[2 * c.i + 1], c.right) << "byte " << c.i;
        // The swap works in place, so the same two positions now hold each other's colours.
        swaplinepairs(line);
        EXPECT_EQ(line[2 * c.i], c.right);
        EXPECT_EQ(line[2 * c.i + 1], c.left);
    }
}

TEST(Countline, CountsEveryPixel)
{
    uint8_t record[recordbytes];
    uint16_t line[linewidth];
    setplanes(record, 3, 0x12, 0x34, 0x56);
    decodeline(record, line);
    census counts{};
    countline(line, counts);
    // The 320 pixels less the two that byte 3 sets.
    EXPECT_EQ(counts[0x000], 318);
    EXPECT_EQ(counts[0x135], 1);
    EXPECT_EQ(counts[0x246], 1);
}

class Readrecord : public ::testing::Test {
protected:
    // The stream reads straight from data's own bytes, so data must stay unchanged until close().
    // The input record is not cleared here and carries over from one open to the next.
    void open(const std::string &bytes)
    {
        data = bytes;
        input.file = fmemopen(data.data(), data.size(), "rb");
        ASSERT_NE(input.file, nullptr);
    }
    void close()
    {
        fclose(input.file);
        // The null tells TearDown that the stream is already closed, so it is not closed twice.
        input.file = nullptr;
    }
    void TearDown() override
    {
        if (input.file)
            close();
    }
    std::string data;
    tmpinput input;
    uint16_t line[linewidth];
};

TEST_F(Readrecord, FieldsComeFromTheirOffsets)
{
    tmpline colors{};
    colors[0] = 0x123;
    colors[319] = 0xFED;
    open(tmprecord(0xFFFF, colors));
    readrecord(input);
    EXPECT_EQ(input.lineno, -1) << "the line number is signed";
    decodeline(input.record, line);
    EXPECT_EQ(line[0], 0x123);
    EXPECT_EQ(line[319], 0xFED);
}

TEST_F(Readrecord, ShortReadKeepsTheRestOfTheField)
{
    std::string first = tmprecord(5, flatline(0x111));
    // These 12 bytes replace the red of pixels 0 to 19 only. Their green and blue stay from the
    // first record, which turns 0x111 into 0xF11.
    std::string part = tmprecord(9, flatline(0xFFF)).substr(0, 2 + 10);  // line number + 10 red bytes
    open(first + part);
    readrecord(input);
    readrecord(input);
    EXPECT_EQ(input.lineno, 9);
    decodeline(input.record, line);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(line[x], 0xF11) << "x " << x;
    EXPECT_EQ(line[20], 0x111);
    readrecord(input);  // past the end: nothing changes
    EXPECT_EQ(input.lineno, 9);
    decodeline(input.record, line);
    EXPECT_EQ(line[0], 0xF11);
}

TEST_F(Readrecord, OneByteOfLineNumberReplacesOnlyItsLowByte)
{
    std::string first = tmprecord(0x1234, flatline(0));
    open(first + std::string(1, '\x77'));
    readrecord(input);
    readrecord(input);
    // The low byte comes first in the file, so 0x77 replaces 0x34 and the high byte 0x12 stays.
    EXPECT_EQ(input.lineno, 0x1277);
}

// Pass II compares each of its reads with pass I's read at the same
// position: any changed byte counts, and so does the number of bytes a read
// got, even when a short read leaves the same bytes in the record.
TEST_F(Readrecord, SameRecordSeesEveryChangedByteAndLength)
{
    std::string rec = tmprecord(0x1234, flatline(0x234));
    rec[200] = 'x';
    rec[300] = 'y';
    std::string swapped = rec;
    // Both offsets lie in the green plane, and a swap keeps the sum of the bytes, so only a
    // comparison by position can notice it.
    std::swap(swapped[200], swapped[300]);
    const std::string shorter = rec.substr(0, 481);
    struct {
        const char *what;
        std::string first, second;  // the second record of each pass
        bool same;
    } cases[] = {
        {"the same bytes", rec, rec, true},
        {"a line number byte", rec, rec.substr(0, 1) + "\x35" + rec.substr(2), false},
        {"the first red byte", rec, rec.substr(0, 2) + "\x77" + rec.substr(3), false},
        {"the last blue byte", rec, rec.substr(0, 481) + "\x77", false},
        {"two bytes swapped", rec, swapped, false},
        {"one byte less, the same bytes left in the record", rec, shorter, false},
        {"one byte more", shorter, rec, false},
        {"the same short read", shorter, shorter, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The full record in front overwrites all 482 bytes, so a 481-byte read after it leaves
        // rec's own last byte in place. Only the length, 481 against 482, then differs.
        open(rec + c.first);
        readrecord(input);
        // Each record is kept before the next read overwrites it.
        keeprecord(input, 0);
        readrecord(input);
        keeprecord(input, 1);
        close();
        open(rec + c.second);
        readrecord(input);
        EXPECT_TRUE(samerecord(input, 0));
        readrecord(input);
        EXPECT_EQ(samerecord(input, 1), c.same);
        close();
    }
}

TEST(Recordused, EveryOtherOrAll)
{
    options everyother, all;
    all.allrecords = true;
    EXPECT_TRUE(recordused(everyother, 0));
    EXPECT_FALSE(recordused(everyother, 1));
    EXPECT_TRUE(recordused(everyother, 398));
    // Half of 400 records or all of 200: both ways 200 records are used, one for each picture row.
    EXPECT_EQ(recordsread(everyother), 400);
    EXPECT_TRUE(recordused(all, 1));
    EXPECT_EQ(recordsread(all), 200);
}

}  // namespace
