// The colour reduction: the program's fast drops and nearest-colour map must
// give what the plain method gives (the present colours in the order they are
// dropped, every kept colour tried for each dropped one) on any census, and
// the documented examples hold.
#include "kovrant.h"
#include "plainreduce.h"
#include "programreduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

// 64000 pixels shared by n distinct colours, the rest spread by the chosen shape.
enum class spread { random, equal, skewed, twovalues };

census makecensus(std::mt19937 &rng, int n, spread how)
{
    std::vector<uint16_t> values(4096);
    for (int i = 0; i < 4096; i++)
        values[i] = uint16_t(i);
    std::shuffle(values.begin(), values.end(), rng);
    census c{};
    std::vector<uint32_t> share(n, 1);
    uint32_t left = 64000 - n;
    switch (how) {
    case spread::random:
        for (uint32_t k = 0; k < left; k++)
            share[rng() % n]++;
        break;
    case spread::equal:
        for (int i = 0; i < n; i++)
            share[i] += left / n;
        share[0] += left % n;
        break;
    case spread::skewed:
        for (uint32_t k = 0; k < left; k++) {
            std::geometric_distribution<int> g(0.02);
            share[std::min(n - 1, g(rng))]++;
        }
        break;
    case spread::twovalues:  // many ties: every count is one of two values
        for (int i = 0; i < n; i++)
            share[i] += (i % 2) ? 0 : 1;
        share[0] += 64000 - std::accumulate(share.begin(), share.end(), 0u);
        break;
    }
    for (int i = 0; i < n; i++)
        c[values[i]] = uint16_t(share[i]);
    return c;
}

TEST(Reduction, FastMethodEqualsPlainMethodOnManyCensuses)
{
    std::mt19937 rng(20261221);
    const int sizes[] = {1, 2, 100, 255, 256, 257, 258, 300, 1000, 2000, 3000, 4000, 4095, 4096};
    for (int n : sizes)
        for (spread how : {spread::random, spread::equal, spread::skewed, spread::twovalues})
            for (int round = 0; round < 3; round++) {
                census counts = makecensus(rng, n, how);
                reduction want = plainreduce(counts), got = programreduce(counts);
                SCOPED_TRACE("colours " + std::to_string(n) + ", spread " + std::to_string(int(how)));
                ASSERT_EQ(got.distinct, n);
                ASSERT_EQ(got.kept, want.kept);
                ASSERT_EQ(got.colors, want.colors);
                ASSERT_EQ(got.map, want.map);
            }
}

TEST(Reduction, OneColourKeepsItAtIndexZero)
{
    census counts{};
    counts[0x5A3] = 64000;
    reduction r = programreduce(counts);
    EXPECT_EQ(r.distinct, 1);
    EXPECT_EQ(r.colors[0], 5);
    EXPECT_EQ(r.colors[1], 10);
    EXPECT_EQ(r.colors[2], 3);
    EXPECT_TRUE(std::all_of(r.colors.begin() + 3, r.colors.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(r.map[0x5A3], 0);
}

TEST(Reduction, TieDropsLowerValueAndMapsToLowerNeighbour)
{
    // Colours 1 and 2 share the smallest count; 0 and 254 others are commoner.
    census counts{};
    counts[1] = 1;
    counts[2] = 1;
    uint32_t rest = 64000 - 2;
    for (int i = 0; i < 255; i++) {
        int c = i == 0 ? 0 : 0x100 + i;
        counts[c] = uint16_t(rest / 255 + (i == 0 ? rest % 255 : 0));
    }
    reduction r = programreduce(counts);
    ASSERT_EQ(r.distinct, 257);
    EXPECT_EQ(r.kept[1], 0);
    EXPECT_EQ(r.kept[2], 1);
    EXPECT_EQ(r.map[0], 0);
    EXPECT_EQ(r.map[2], 1);
    EXPECT_EQ(r.map[1], 0) << "colour 1 is 2 away from both 0 and 2; the lower value wins";
}

TEST(Reduction, DistanceWeightsGreenThenRedThenBlue)
{
    // The dropped colour 7,7,7 against one pair of kept candidates at a time;
    // 256 kept colours far away fill up the palette.  The last two pairs are
    // at the same distance, 12, one by red alone, one by green and blue: the
    // lower colour value wins.
    struct {
        uint16_t nearer, farther;
    } cases[] = {{0x778, 0x877}, {0x877, 0x787}, {0x877, 0x779}, {0x789, 0x977}, {0x577, 0x789}};
    for (auto [nearer, farther] : cases) {
        census counts{};
        counts[0x777] = 1;
        counts[nearer] = 300;
        counts[farther] = 300;
        uint32_t rest = 64000 - 601;
        int filled = 0;
        for (int c = 0; filled < 255; c++) {
            int red = c >> 8;
            if ((red > 3 && red < 12) || counts[c])
                continue;  // the fillers stay far from 7,7,7
            counts[c] = uint16_t(rest / 255 + (filled == 0 ? rest % 255 : 0));
            filled++;
        }
        reduction r = programreduce(counts);
        ASSERT_EQ(r.distinct, 258);
        ASSERT_EQ(r.kept[0x777], 0);
        EXPECT_EQ(r.map[0x777], r.map[nearer]) << std::hex << nearer << " should beat " << farther;
        EXPECT_NE(r.map[nearer], r.map[farther]);
    }
}

// Kept sets of a shape that random censuses seldom make: every dropped
// colour far from all kept ones, whole lines and planes without a kept
// colour, and lattices where most dropped colours have several nearest.
TEST(Reduction, NearestMapEqualsPlainMethodOnShapedKeptSets)
{
    auto red = [](int c) { return c >> 8; };
    auto green = [](int c) { return c >> 4 & 15; };
    auto blue = [](int c) { return c & 15; };
    struct {
        const char *what;
        std::function<bool(int)> kept;   // the lowest 256 colours of it are kept
    } shapes[] = {
        {"the plane of red 7", [&](int c) { return red(c) == 7; }},
        {"the plane of green 0", [&](int c) { return green(c) == 0; }},
        {"the plane of blue 15", [&](int c) { return blue(c) == 15; }},
        {"a corner", [&](int c) { return red(c) < 7 && green(c) < 7 && blue(c) < 7; }},
        {"two far corners",
         [&](int c) {
             return (red(c) < 2 && green(c) < 8 && blue(c) < 8) || (red(c) >= 14 && green(c) >= 8 && blue(c) >= 8);
         }},
        {"a lattice: even red and green, blue 0, 4, 8, 12",
         [&](int c) { return red(c) % 2 == 0 && green(c) % 2 == 0 && blue(c) % 4 == 0; }},
        {"a diagonal band", [&](int c) { return (red(c) + green(c) + blue(c)) % 16 == 0; }},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.what);
        census counts{};
        int kept = 0;
        for (int c = 0; c < 4096 && kept < 256; c++)
            if (shape.kept(c)) {
                counts[c] = 200;
                kept++;
            }
        ASSERT_EQ(kept, 256);
        // Every other colour is dropped, except a few never present.
        for (int c = 0; c < 4096; c++)
            if (!counts[c] && c % 97 != 5)
                counts[c] = uint16_t(1 + c % 3);
        reduction want = plainreduce(counts), got = programreduce(counts);
        ASSERT_GT(got.distinct, 257);
        EXPECT_EQ(got.kept, want.kept);
        EXPECT_EQ(got.colors, want.colors);
        EXPECT_EQ(got.map, want.map);
    }
}

TEST(Reduction, AllColoursLeaveExactly256KeptAndEveryIndexValid)
{
    std::mt19937 rng(7);
    census counts = makecensus(rng, 4096, spread::random);
    reduction r = programreduce(counts);
    EXPECT_EQ(r.distinct, 4096);
    EXPECT_EQ(std::count(r.kept.begin(), r.kept.end(), 1), 256);
    for (int c = 0; c < 4096; c++) {
        ASSERT_LT(r.map[c], 256);
        int k = r.map[c];
        uint16_t keptcolor = uint16_t(r.colors[3 * k] << 8 | r.colors[3 * k + 1] << 4 | r.colors[3 * k + 2]);
        ASSERT_EQ(r.kept[keptcolor], 1) << "colour " << c << " maps to a colour that was dropped";
        if (r.kept[c]) {
            ASSERT_EQ(keptcolor, c) << "a kept colour must show exactly";
        }
    }
}

}  // namespace
