// Reading and decoding the line records of a .tmp file.
#include "kovrant.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void setplanes(int i, uint8_t r, uint8_t g, uint8_t b)
{
    memset(record, 0, sizeof record);
    record[redstart + i] = r;
    record[greenstart + i] = g;
    record[bluestart + i] = b;
}

TEST(Decodeline, HighNibbleIsTheLeftPixel)
{
    struct {
        int i;
        uint8_t r, g, b;
        uint16_t left, right;
    } cases[] = {
        {0, 0xA5, 0x00, 0x00, 0xA00, 0x500},
        {7, 0x12, 0x34, 0x56, 0x135, 0x246},
        {159, 0xFF, 0x0F, 0xF0, 0xF0F, 0xFF0},
    };
    for (const auto &c : cases) {
        setplanes(c.i, c.r, c.g, c.b);
        decodeline(0);
        EXPECT_EQ(linebuf[2 * c.i], c.left) << "byte " << c.i;
        EXPECT_EQ(linebuf[2 * c.i + 1], c.right) << "byte " << c.i;
        swaplinepairs();
        EXPECT_EQ(linebuf[2 * c.i], c.right);
        EXPECT_EQ(linebuf[2 * c.i + 1], c.left);
    }
}

TEST(Decodeline, CountsEveryPixelOnlyWhenAsked)
{
    setplanes(3, 0x12, 0x34, 0x56);
    startcensus();
    decodeline(0);
    EXPECT_EQ(colorcount[0], 0);
    decodeline(1);
    EXPECT_EQ(colorcount[0x000], 318);
    EXPECT_EQ(colorcount[0x135], 1);
    EXPECT_EQ(colorcount[0x246], 1);
}

class Readrecord : public ::testing::Test {
protected:
    void open(const std::string &bytes)
    {
        data = bytes;
        infile = fmemopen(data.data(), data.size(), "rb");
        ASSERT_NE(infile, nullptr);
    }
    void TearDown() override { fclose(infile); }
    std::string data;
};

TEST_F(Readrecord, FieldsComeFromTheirOffsets)
{
    tmpline colors{};
    colors[0] = 0x123;
    colors[319] = 0xFED;
    open(tmprecord(0xFFFF, colors));
    readrecord();
    EXPECT_EQ(lineno, -1) << "the line number is signed";
    decodeline(0);
    EXPECT_EQ(linebuf[0], 0x123);
    EXPECT_EQ(linebuf[319], 0xFED);
}

TEST_F(Readrecord, ShortReadKeepsTheRestOfTheField)
{
    std::string first = tmprecord(5, flatline(0x111));
    std::string part = tmprecord(9, flatline(0xFFF)).substr(0, 2 + 10);  // line number + 10 red bytes
    open(first + part);
    readrecord();
    readrecord();
    EXPECT_EQ(lineno, 9);
    decodeline(0);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(linebuf[x], 0xF11) << "x " << x;
    EXPECT_EQ(linebuf[20], 0x111);
    readrecord();  // past the end: nothing changes
    EXPECT_EQ(lineno, 9);
    decodeline(0);
    EXPECT_EQ(linebuf[0], 0xF11);
}

TEST_F(Readrecord, OneByteOfLineNumberReplacesOnlyItsLowByte)
{
    std::string first = tmprecord(0x1234, flatline(0));
    open(first + std::string(1, '\x77'));
    readrecord();
    readrecord();
    EXPECT_EQ(lineno, 0x1277);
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
        open(rec + c.first);
        readrecord();
        keeprecord(0);
        readrecord();
        keeprecord(1);
        fclose(infile);
        open(rec + c.second);
        readrecord();
        EXPECT_TRUE(samerecord(0));
        readrecord();
        EXPECT_EQ(samerecord(1), c.same);
    }
}

TEST(Recordused, EveryOtherOrAll)
{
    everyother = 1;
    EXPECT_TRUE(recordused(0));
    EXPECT_FALSE(recordused(1));
    EXPECT_TRUE(recordused(398));
    everyother = 0;
    EXPECT_TRUE(recordused(1));
    everyother = 1;
}

}  // namespace
