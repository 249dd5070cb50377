// writegifpicture: the stream writegif makes of the same pixels, the rows put
// in interlaced order by itself, large runs to its writer, a failing writer's
// code, and the arguments both entry points refuse before their first byte.
#include <gtest/gtest.h>

#include <climits>

#include "encodersupport.h"

namespace {

class Picture : public ::testing::Test {
protected:
    void SetUp() override { mallocwatch::reset(); }
};

std::vector<int16_t> ininterlacedorder(const std::vector<int16_t> &pixels, int width, int height)
{
    std::vector<int16_t> stream;
    for (int row : interlacedrows(height))
        stream.insert(stream.end(), pixels.begin() + long(row) * width, pixels.begin() + long(row + 1) * width);
    return stream;
}

// A colour table whose values scaling is defined for.
bytes colormapfor(int bits, int colorres, int scale, unsigned seed)
{
    bytes map = makecolormap(bits, seed);
    if (scale && colorres > 0)
        for (auto &v : map)
            v = uint8_t(v % (1 << colorres));
    return map;
}

TEST_F(Picture, EveryFieldCombinationGivesWritegifsStream)
{
    const std::pair<int16_t, int16_t> sizes[] = {{1, 1}, {3, 13}, {41, 9}};
    const pattern kinds[] = {pattern::smooth, pattern::random, pattern::flat, pattern::hstripes};
    unsigned seed = 0;
    long compared = 0;
    for (int16_t bits = 1; bits <= 8; bits++)
        for (int16_t colorres = 0; colorres <= 8; colorres++)
            for (int16_t scale : {0, 1})
                for (int16_t interlace : {0, 1})
                    for (bool withmap : {false, true}) {
                        seed++;
                        auto [width, height] = sizes[seed % 3];
                        auto pixels = makepicture(kinds[seed % 4], width, height, bits, seed);
                        bytes map = colormapfor(bits, colorres, scale, seed);
                        const uint8_t *m = withmap ? map.data() : nullptr;
                        auto stream = interlace ? ininterlacedorder(pixels, width, height) : pixels;
                        int16_t r1 = 1, r2 = 1;
                        bytes one = encodegif(stream, width, height, bits, m, colorres, scale, interlace, &r1);
                        bytes two = encodepicture(pixels, width, height, bits, m, colorres, scale, interlace, &r2);
                        std::string what = "bits " + std::to_string(bits) + " colorres " + std::to_string(colorres) +
                                           " scale " + std::to_string(scale) + " interlace " +
                                           std::to_string(interlace) + (withmap ? " map" : " no map");
                        ASSERT_EQ(r1, 0) << what;
                        ASSERT_EQ(r2, 0) << what;
                        ASSERT_EQ(two, one) << what;
                        compared++;
                    }
    EXPECT_EQ(compared, 8 * 9 * 2 * 2 * 2);
}

// The rows in interlaced order, for every height the four passes treat
// differently, and pictures large enough to fill the dictionary.
TEST_F(Picture, InterlacedRowsAreReorderedByTheLibrary)
{
    unsigned seed = 900;
    for (int16_t height = 1; height <= 20; height++)
        for (int16_t width : {1, 7, 64}) {
            seed++;
            auto pixels = makepicture(pattern::random, width, height, 4, seed);
            bytes map = makecolormap(4, seed);
            int16_t r = 1;
            bytes out = encodepicture(pixels, width, height, 4, map.data(), 8, 0, 1, &r);
            ASSERT_EQ(r, 0);
            EXPECT_EQ(out, encodegif(ininterlacedorder(pixels, width, height), width, height, 4, map.data(), 8, 0, 1))
                << width << "x" << height;
            decodedgif g = giflibdecode(out);
            ASSERT_EQ(g.error, "") << width << "x" << height;
            EXPECT_TRUE(g.interlaced);
            EXPECT_EQ(g.pixels, bytes(pixels.begin(), pixels.end())) << width << "x" << height;
        }
    // Runs of one value take a way of their own through the compressor,
    // which keeps to the row; the last picture is runs of every length.
    for (int kind = 0; kind < 5; kind++) {
        const pattern kinds[] = {pattern::smooth, pattern::flat, pattern::vstripes, pattern::random};
        auto pixels = kind < 4 ? makepicture(kinds[kind], 700, 501, 8, seed++) : runpicture(700 * 501, 8, seed++);
        bytes out = encodepicture(pixels, 700, 501, 8, nullptr, 8, 0, 1);
        EXPECT_EQ(out, encodegif(ininterlacedorder(pixels, 700, 501), 700, 501, 8, nullptr, 8, 0, 1));
        sectioninfo s = readsection(out.data() + bareheader, out.size() - bareheader - 1);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.pixels, ininterlacedorder(pixels, 700, 501));
    }
}

// Runs of whole sub-blocks or more: a stream that fits the buffer is one
// call; a long one comes in calls of many kilobytes, and the last run holds
// the trailer.
TEST_F(Picture, TheWriterGetsLargeRuns)
{
    writerlog small;
    auto tiny = makepicture(pattern::random, 30, 30, 8, 1);
    bytes map = makecolormap(8, 1);
    encodepicture(tiny, 30, 30, 8, map.data(), 8, 0, 0, nullptr, &small);
    EXPECT_EQ(small.sizes, std::vector<size_t>{small.out.size()});

    for (int16_t interlace : {0, 1}) {
        writerlog log;
        auto pixels = makepicture(pattern::random, 1000, 800, 8, 2);
        int16_t r = 1;
        bytes out = encodepicture(pixels, 1000, 800, 8, map.data(), 8, 0, interlace, &r, &log);
        ASSERT_EQ(r, 0);
        ASSERT_GT(log.sizes.size(), 10u);
        for (size_t i = 0; i + 1 < log.sizes.size(); i++)
            EXPECT_GE(log.sizes[i], 8192u) << "call " << i;
        EXPECT_GE(log.sizes.back(), 1u);
        EXPECT_EQ(out.back(), 0x3B);
    }
}

// A writer failing at each of its calls: its code comes back (gifwritefailed
// for one an int16_t cannot hold), the writer is not called again, what it
// took is the start of the stream, and the dictionary is freed.
TEST_F(Picture, TheFirstFailingWriteEndsTheCall)
{
    auto pixels = makepicture(pattern::random, 900, 400, 8, 3);
    bytes map = makecolormap(8, 3);
    writerlog full;
    encodepicture(pixels, 900, 400, 8, map.data(), 8, 0, 0, nullptr, &full);
    const long calls = long(full.sizes.size());
    ASSERT_GE(calls, 3);
    const std::pair<int, int16_t> codes[] = {
        {5, 5},     {-4, -4},   {32767, 32767},   {-32768, -32768},      {32768, gifwritefailed},
        {-32769, gifwritefailed}, {65541, gifwritefailed}, {INT_MAX, gifwritefailed}, {INT_MIN, gifwritefailed},
    };
    for (long k = 1; k <= calls + 1; k++)
        for (auto [code, result] : codes) {
            writerlog log;
            log.failat = k;
            log.failcode = code;
            mallocwatch::reset();
            int16_t r = 1;
            encodepicture(pixels, 900, 400, 8, map.data(), 8, 0, 0, &r, &log);
            EXPECT_EQ(mallocwatch::allocs, 1);
            EXPECT_EQ(mallocwatch::frees, 1);
            if (k > calls) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(log.out, full.out);
                continue;
            }
            ASSERT_EQ(r, result) << "call " << k << " failing with " << code;
            ASSERT_EQ(long(log.sizes.size()), k) << "call " << k;
            ASSERT_FALSE(log.calledafterfailure);
            ASSERT_EQ(log.out, bytes(full.out.begin(), full.out.begin() + long(log.out.size())));
            ASSERT_EQ(log.sizes, std::vector<size_t>(full.sizes.begin(), full.sizes.begin() + k)) << "call " << k;
        }
}

// What each entry point refuses, before its first byte, its first pixel and
// its allocation.
struct refusal {
    const char *what;
    gifpicture picture;
    int16_t result;
};

TEST_F(Picture, BadArgumentsAreRefusedBeforeTheFirstByte)
{
    static const uint8_t pixels[4] = {0, 1, 1, 0};
    const gifpicture good{2, 2, 8, 0, 1, 0, nullptr, pixels};
    std::vector<refusal> cases;
    for (int16_t bits : {0, -1, 9, 12, 16, 32, INT16_MIN, INT16_MAX}) {
        gifpicture g = good;
        g.bitsperpixel = bits;
        cases.push_back({"bitsperpixel", g, gifbadcodesize});
    }
    for (int16_t colorres : {-1, 9, 16, INT16_MIN, INT16_MAX}) {
        gifpicture g = good;
        g.colorres = colorres;
        cases.push_back({"colorres", g, gifbadcolorres});
    }
    for (int16_t interlace : {2, 3, -1, INT16_MIN}) {
        gifpicture g = good;
        g.interlace = interlace;
        cases.push_back({"interlace", g, gifbadinterlace});
    }
    for (int16_t size : {0, -1, INT16_MIN}) {
        gifpicture g = good;
        g.width = size;
        cases.push_back({"width", g, gifbadsize});
        g = good;
        g.height = size;
        cases.push_back({"height", g, gifbadsize});
    }
    gifpicture g = good;
    g.pixels = nullptr;
    cases.push_back({"no pixels", g, gifnullpixels});
    g.bitsperpixel = 0;
    cases.push_back({"bitsperpixel and no pixels", g, gifbadcodesize});

    for (const refusal &c : cases) {
        writerlog log;
        mallocwatch::reset();
        EXPECT_EQ(writegifpicture(&c.picture, logwriter, &log), c.result) << c.what;
        EXPECT_TRUE(log.sizes.empty()) << c.what;
        EXPECT_EQ(mallocwatch::allocs, 0) << c.what;
        if (c.result == gifbadcodesize) {
            feed::reset({0, 1, 1, 0});
            capture::reset();
            EXPECT_EQ(writegif(feed::source, capture::sink, 2, 2, 8, 0, c.picture.bitsperpixel, 0, nullptr),
                      gifbadcodesize)
                << c.what << " " << c.picture.bitsperpixel;
            EXPECT_EQ(capture::calls, 0) << c.what;
            EXPECT_EQ(feed::calls, 0) << c.what;
            EXPECT_EQ(mallocwatch::allocs, 0) << c.what;
        }
    }

    // No picture, or no writer to take the stream; for writegif, no source
    // or no sink.
    {
        mallocwatch::reset();
        EXPECT_EQ(writegifpicture(nullptr, logwriter, nullptr), gifnullargument);
        EXPECT_EQ(writegifpicture(&good, nullptr, nullptr), gifnullwriter);
        feed::reset({0, 1, 1, 0});
        capture::reset();
        EXPECT_EQ(writegif(nullptr, capture::sink, 2, 2, 8, 0, 1, 0, nullptr), gifnullwriter);
        EXPECT_EQ(writegif(feed::source, nullptr, 2, 2, 8, 0, 1, 0, nullptr), gifnullwriter);
        EXPECT_EQ(capture::calls, 0);
        EXPECT_EQ(feed::calls, 0);
        EXPECT_EQ(mallocwatch::allocs, 0);
    }

    // The edges of each range are taken.
    for (auto edit : {+[](gifpicture &p) { p.colorres = 0; }, +[](gifpicture &p) { p.colorres = 8; },
                      +[](gifpicture &p) { p.interlace = 1; }, +[](gifpicture &p) { p.bitsperpixel = 8; },
                      +[](gifpicture &p) { p.width = 1; p.height = 4; }}) {
        gifpicture p = good;
        edit(p);
        writerlog log;
        EXPECT_EQ(writegifpicture(&p, logwriter, &log), 0);
        EXPECT_FALSE(log.out.empty());
    }
}

// writegif takes its other fields as they come and writes what the source
// delivers.
TEST_F(Picture, WritegifWritesWhatTheSourceDelivers)
{
    struct { int16_t width, height, colorres, interlace; } cases[] = {
        {0, 0, 0, 0}, {-3, 5, 9, 2}, {2, 2, -1, 7}, {INT16_MIN, INT16_MAX, 100, -2},
    };
    std::vector<int16_t> pixels = {1, 0, 1, 1, 0, 0, 1};
    for (auto c : cases) {
        int16_t r = 1;
        bytes out = encodegif(pixels, c.width, c.height, 1, nullptr, c.colorres, 1, c.interlace, &r);
        ASSERT_EQ(r, 0);
        sectioninfo s = readsection(out.data() + bareheader, out.size() - bareheader - 1);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.pixels, pixels);
    }
}

// A picture given only its size, bitsperpixel and pixels: colour
// resolution 8, no colour table, not interlaced.
TEST_F(Picture, ZeroFilledFieldsAreThePlainThing)
{
    static const uint8_t pixels[6] = {0, 1, 2, 3, 0, 0};
    gifpicture g{};
    g.width = 3;
    g.height = 2;
    g.bitsperpixel = 2;
    g.pixels = pixels;
    writerlog log;
    ASSERT_EQ(writegifpicture(&g, logwriter, &log), 0);
    bytes want = hexbytes("474946383761 0300 0200 70 00 00 2C 0000 0000 0300 0200 00 02");
    ASSERT_GE(log.out.size(), want.size());
    EXPECT_EQ(bytes(log.out.begin(), log.out.begin() + long(want.size())), want);
}

TEST_F(Picture, NoMemoryWritesNothing)
{
    static const uint8_t pixels[4] = {0, 1, 1, 0};
    gifpicture g{2, 2, 8, 0, 1, 0, nullptr, pixels};
    writerlog log;
    mallocwatch::refuse = true;
    int16_t r = writegifpicture(&g, logwriter, &log);
    mallocwatch::refuse = false;
    EXPECT_EQ(r, gifnomemory);
    EXPECT_TRUE(log.sizes.empty());
    EXPECT_EQ(writegifpicture(&g, logwriter, &log), 0) << "a refused allocation leaves nothing behind";
}

}  // namespace
