// The two passes over an input held in memory: the pass-II index check and
// the check that both passes read the same input.
#include "passes.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A run's steps on an input in memory, with no preview.
class Passes : public ::testing::Test {
protected:
    std::string data;
    tmpinput input;
    options opt;
    census counts{};
    colormap map;
    picture pic;
    preview view{.on = false};
    void SetUp() override
    {
        // Record k: colour k % 4 at even x, that plus 0x10 at odd x.
        data = tmpfilewith(400, [](int k, int x) { return k % 4 | (x % 2) << 4; });
        input.file = fmemopen(data.data(), data.size(), "rb");
        ASSERT_NE(input.file, nullptr);
        ASSERT_EQ(passone(input, opt, counts), passok);
        reducecolors(counts, map);
        rewind(input.file);
    }
    void TearDown() override { fclose(input.file); }
    int16_t passtwo() { return ::passtwo(input, opt, map, pic, view); }
};

TEST_F(Passes, SameInputFillsTheFrameRowByRow)
{
    EXPECT_EQ(map.numcolors, 4) << "even records hold colours 0, 2, 0x10 and 0x12";
    ASSERT_EQ(passtwo(), passok);
    // Row y is record 2y: colours 0 and 0x10 (indices 0 and 2) for even y,
    // 2 and 0x12 (indices 1 and 3) for odd y.
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(pic.pixels[y * 320 + x], y % 2 + 2 * (x % 2)) << x << "," << y;
}

TEST_F(Passes, IndexNotBelowTheColourCountFailsTheCheck)
{
    map.index[2] = 4;  // as if the map held an index beyond the colours found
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
        rewind(input.file);
        EXPECT_EQ(passtwo(), passcheckfailed);
        data[c.at] ^= 0x10;
        rewind(input.file);
        EXPECT_EQ(passtwo(), passok);
    }
}

TEST(PassOne, PrintsEveryUsedLineNumberAsASignedNumber)
{
    const uint16_t numbers[] = {0, 7, 9, 10, 99, 100, 399, 12345, 32767, 0x8000, 0x8001, 0xFFF6, 0xFFFF};
    std::string data, want;
    for (uint16_t n : numbers) {
        data += tmprecord(n, flatline(0));
        want += "Line #" + std::to_string(int16_t(n)) + "...\n";
    }
    // With -2 every record is used; 200 are read, the last one again and
    // again once the file has ended.
    for (size_t k = std::size(numbers); k < 200; k++)
        want += "Line #" + std::to_string(int16_t(numbers[std::size(numbers) - 1])) + "...\n";
    tmpinput input;
    input.file = fmemopen(data.data(), data.size(), "rb");
    ASSERT_NE(input.file, nullptr);
    options opt{.allrecords = true};
    census counts{};
    testing::internal::CaptureStdout();
    int16_t result = passone(input, opt, counts);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    fclose(input.file);
    EXPECT_EQ(result, passok);
    EXPECT_EQ(out, want);
}

}  // namespace
