// The two passes over an input held in memory: the pass-II index check and
// the check that both passes read the same input.
#include "kovrant.h"
#include "tmpbuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Passes : public ::testing::Test {
protected:
    std::string data;
    void SetUp() override
    {
        for (int k = 0; k < 400; k++) {
            tmpline l = flatline(uint16_t(k % 4));
            data += tmprecord(uint16_t(k), l);
        }
        infile = fmemopen(data.data(), data.size(), "rb");
        ASSERT_NE(infile, nullptr);
        numrecords = 400;
        everyother = 1;
        swappairs = 0;
        previewon = 0;
        startcensus();
        ASSERT_EQ(passone(), passok);
        countdistinct();
        buildpalette();
        rewind(infile);
    }
    void TearDown() override { fclose(infile); }
};

TEST_F(Passes, SameInputFillsTheFrameColumnByColumn)
{
    EXPECT_EQ(numcolors, 2) << "even records hold colours 0 and 2";
    ASSERT_EQ(passtwo(), passok);
    // Row y is record 2y, of colour (2y) % 4: index 0 for colour 0, 1 for colour 2.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x += 53)
            ASSERT_EQ(framebuf[x * 200 + y], y % 2) << x << "," << y;
}

TEST_F(Passes, IndexNotBelowTheColourCountFailsTheCheck)
{
    colorcount[2] = 2;  // as if the map held an index beyond the colours found
    EXPECT_EQ(passtwo(), passcheckfailed);
}

TEST_F(Passes, InputThatReadsDifferentlyFailsTheCheck)
{
    struct {
        const char *what;
        size_t at;
    } changes[] = {{"a used record", 482 * 10 + 100}, {"an unused record", 482 * 11 + 100}, {"a line number", 482 * 20}};
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        data[c.at] ^= 0x10;
        rewind(infile);
        EXPECT_EQ(passtwo(), passcheckfailed);
        data[c.at] ^= 0x10;
        rewind(infile);
        EXPECT_EQ(passtwo(), passok);
    }
}

}  // namespace
