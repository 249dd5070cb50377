// The quantizer's parts on their own: its integer CIELAB against the
// definition in double precision, its way back to sRGB, and the nearest
// colour search against a full search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "colordifference.h"
#include "quantize.h"

namespace {

using gifoutint::labcolor;

// Every 3rd value of each channel (and 255): the integer CIELAB within
// about twice its rounding (its units are 1/64) of the double one.
TEST(QuantizeParts, CielabIsWithinItsRoundingOfTheDefinition)
{
    double worst[3] = {0, 0, 0};
    for (int r = 0; r < 258; r += 3)
        for (int g = 0; g < 258; g += 3)
            for (int b = 0; b < 258; b += 3) {
                int rr = r > 255 ? 255 : r, gg = g > 255 ? 255 : g, bb = b > 255 ? 255 : b;
                labcolor got = gifoutint::bytelab(rr, gg, bb);
                auto want = colordifference::tolab(rr, gg, bb);
                double apart[3] = {got.l / 64.0 - want.l, got.a / 64.0 - want.a, got.b / 64.0 - want.b};
                for (int k = 0; k < 3; k++)
                    worst[k] = std::max(worst[k], std::fabs(apart[k]));
            }
    EXPECT_LT(worst[0], 0.012);
    EXPECT_LT(worst[1], 0.025);
    EXPECT_LT(worst[2], 0.02);
    std::cout << "largest differences: l " << worst[0] << ", a " << worst[1] << ", b " << worst[2] << "\n";
    // Values between the bytes lie between their neighbours'.
    labcolor low = gifoutint::bytelab(100, 100, 100), high = gifoutint::bytelab(101, 101, 101);
    labcolor middle = gifoutint::finelab(100 * 256 + 128, 100 * 256 + 128, 100 * 256 + 128);
    EXPECT_GT(middle.l, low.l);
    EXPECT_LT(middle.l, high.l);
    EXPECT_EQ(gifoutint::finelab(0, 0, 0).l, 0);
    EXPECT_EQ(gifoutint::finelab(255 * 256, 255 * 256, 255 * 256).l, 6400);
}

// A byte triple's CIELAB goes back to the same triple; a colour between
// triples to a triple at least as near as any neighbour of the one
// rounded from double-precision arithmetic.
TEST(QuantizeParts, CielabGoesBackToTheNearestTriple)
{
    std::mt19937 random(3);
    for (int n = 0; n < 20000; n++) {
        uint8_t want[3] = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
        if (n < 8)
            for (int k = 0; k < 3; k++)
                want[k] = (n >> k & 1) ? 255 : 0;
        uint8_t got[3];
        gifoutint::labrgb(gifoutint::bytelab(want[0], want[1], want[2]), got);
        ASSERT_EQ(memcmp(got, want, 3), 0) << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " came back as "
                                           << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
    }
    for (int n = 0; n < 2000; n++) {
        labcolor c = gifoutint::finelab(int32_t(random() % 65281), int32_t(random() % 65281), int32_t(random() % 65281));
        uint8_t got[3];
        gifoutint::labrgb(c, got);
        uint32_t d = gifoutint::labdistance(gifoutint::bytelab(got[0], got[1], got[2]), c);
        for (int dr = -1; dr <= 1; dr++)
            for (int dg = -1; dg <= 1; dg++)
                for (int db = -1; db <= 1; db++) {
                    int r = got[0] + dr, g = got[1] + dg, b = got[2] + db;
                    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
                        continue;
                    ASSERT_LE(d, gifoutint::labdistance(gifoutint::bytelab(r, g, b), c));
                }
    }
}

// The integer root rounded up, which bounds the searches: at every square
// and its neighbours, and across the range of squared distances.
TEST(QuantizeParts, RootsRoundUp)
{
    auto check = [](uint32_t v) {
        uint32_t r = gifoutint::ceilroot(v);
        ASSERT_GE(uint64_t(r) * r, v) << v;
        ASSERT_TRUE(r == 0 || uint64_t(r - 1) * (r - 1) < v) << v;
    };
    for (uint32_t r = 0; r < 40000; r++)
        for (uint32_t v : {r * r - (r > 0), r * r, r * r + 1})
            check(v);
    std::mt19937 random(9);
    for (int n = 0; n < 100000; n++)
        check(uint32_t(random()) >> (n % 32));
    check(UINT32_MAX >> 2);
}

// The finder's answer is the full search's, the lowest index of equally near
// ones, whatever the hint: on palettes of every size, with duplicates, by
// the k-d tree and by the lists (the number of searches to come decides
// which).
TEST(QuantizeParts, NearestIsTheFullSearchsAnswer)
{
    std::mt19937 random(5);
    auto finder = std::make_unique<gifoutint::finder>();
    for (size_t queries : {size_t(100), size_t(1) << 16})
        for (int count : {1, 2, 3, 5, 17, 64, 200, 256}) {
            std::vector<labcolor> palette;
            for (int k = 0; k < count; k++) {
                if (k > 0 && k % 7 == 0) {
                    palette.push_back(palette[size_t(random()) % palette.size()]);  // a duplicate
                    continue;
                }
                palette.push_back(gifoutint::bytelab(int(random() & 255), int(random() & 255), int(random() & 255)));
            }
            gifoutint::makefinder(finder.get(), palette.data(), count, queries);
            int hint = 0;
            for (int n = 0; n < 3000; n++) {
                // A colour of bytes, or one between them as dithering makes.
                int32_t fine[3];
                for (int k = 0; k < 3; k++)
                    fine[k] = n % 2 ? int32_t(random() % 65281) : int32_t(random() & 255) * 256;
                if (n % 10 == 1)
                    fine[0] = fine[1] = fine[2] = 255 * 256;
                labcolor c = gifoutint::finelab(fine[0], fine[1], fine[2]);
                int want = 0;
                for (int k = 1; k < count; k++)
                    if (gifoutint::labdistance(palette[size_t(k)], c) < gifoutint::labdistance(palette[size_t(want)], c))
                        want = k;
                if (n % 3 == 0)
                    hint = int(random() % unsigned(count));
                ASSERT_EQ(gifoutint::nearest(finder.get(), c, hint), want)
                    << "count " << count << ", queries " << queries << ", search " << n;
                ASSERT_EQ(hint, want);
            }
        }
}

}  // namespace
