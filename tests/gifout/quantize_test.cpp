// gifquantize: the rules every result keeps (indices below numcolors, the
// entries past it zeroed, the transparent entry, the same output for the
// same input, nothing written past an output), pictures kept exactly when
// their colours fit, the colour error on pictures made here held under
// limits with a margin, dithering without noise in a flat area, the
// arguments refused, and every allocation refused in turn.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "encodersupport.h"
#include "photos.h"
#include "truecolor.h"

namespace {

class Quantize : public ::testing::Test {
protected:
    void SetUp() override { mallocwatch::reset(); }
};

struct picturecase {
    std::string what;
    std::function<truecolor()> make;
};

bool transparentcorner(int x, int y)
{
    return x < 5 && y < 3;
}

const std::vector<picturecase> &picturecases()
{
    static const std::vector<picturecase> cases = {
        {"one colour", [] { return makescene(scene::onecolor, 40, 30); }},
        {"two colours", [] { return makescene(scene::twocolors, 40, 30); }},
        {"exactly 256 colours", [] { return makescene(scene::exactly256, 64, 20); }},
        {"257 colours", [] { return makescene(scene::exactly257, 64, 20); }},
        {"gradient", [] { return makescene(scene::gradient, 160, 100); }},
        {"noise", [] { return makescene(scene::noise, 128, 96, 7); }},
        {"shapes", [] { return makescene(scene::shapes, 200, 120, 3); }},
        {"photo", [] { auto p = photos::loadphoto("astronaut.png");
                       return truecolor{int16_t(p.width), int16_t(p.height), 3, p.samples}; }},
        {"RGBA, all opaque", [] { return withalpha(makescene(scene::shapes, 90, 60, 4), [](int, int) { return false; }); }},
        {"RGBA, a transparent corner", [] { return withalpha(makescene(scene::shapes, 90, 60, 5), transparentcorner); }},
        {"RGBA, two colours and transparent", [] { return withalpha(makescene(scene::twocolors, 30, 20), transparentcorner); }},
        {"RGBA, all transparent", [] { return withalpha(makescene(scene::noise, 9, 9), [](int, int) { return true; }); }},
        {"1 x 1", [] { return makescene(scene::noise, 1, 1, 11); }},
        {"32767 x 1", [] { return makescene(scene::gradient, 32767, 1); }},
        {"1 x 32767 noise", [] { return makescene(scene::noise, 1, 32767, 12); }},
    };
    return cases;
}

// The distinct opaque colours, and whether any pixel is transparent.
std::set<uint32_t> colorsof(const truecolor &t, bool &transparent)
{
    std::set<uint32_t> colors;
    transparent = false;
    for (size_t i = 0; i < size_t(t.width) * size_t(t.height); i++) {
        const uint8_t *p = &t.samples[i * size_t(t.channels)];
        if (opaqueat(t, i))
            colors.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        else
            transparent = true;
    }
    return colors;
}

TEST_F(Quantize, EveryResultKeepsTheRules)
{
    for (const auto &c : picturecases()) {
        truecolor t = c.make();
        if (!t.width) {
            std::cout << "skipped " << c.what << ": the photos of python3-skimage are not installed\n";
            continue;
        }
        size_t count = size_t(t.width) * size_t(t.height);
        bool transparent;
        auto colors = colorsof(t, transparent);
        size_t distinct = colors.size() + transparent;
        for (int maxcolors : {2, 16, 255, 256})
            for (int dither : {0, 1}) {
                std::string what = c.what + ", maxcolors " + std::to_string(maxcolors) + ", dither " + std::to_string(dither);
                quantized q = quantize(t, maxcolors, dither);
                ASSERT_EQ(q.result, 0) << what;
                ASSERT_TRUE(q.guardsintact()) << what;
                ASSERT_GE(q.numcolors, 1) << what;
                ASSERT_LE(q.numcolors, maxcolors) << what;
                // As many colours as allowed, unless there are fewer.
                EXPECT_EQ(std::min(distinct, size_t(maxcolors)), size_t(q.numcolors)) << what;
                for (int k = q.numcolors * 3; k < maxcolors * 3; k++)
                    ASSERT_EQ(q.colormap[size_t(k)], 0) << what << ": entry " << k / 3 << " past numcolors";
                int last = q.numcolors - 1;
                for (size_t i = 0; i < count; i++) {
                    ASSERT_LT(q.pixels[i], q.numcolors) << what << ": pixel " << i;
                    if (transparent) {
                        ASSERT_EQ(q.pixels[i] == last, !opaqueat(t, i)) << what << ": pixel " << i;
                    }
                }
                if (transparent) {
                    EXPECT_EQ(std::vector<uint8_t>(q.entry(last), q.entry(last) + 3), std::vector<uint8_t>(3, 0)) << what;
                }

                if (distinct <= size_t(maxcolors)) {
                    // Kept exactly: the colours in increasing order, each pixel its own.
                    std::vector<uint32_t> want(colors.begin(), colors.end()), got;
                    for (int k = 0; k < q.numcolors - transparent; k++)
                        got.push_back(uint32_t(q.entry(k)[0]) << 16 | uint32_t(q.entry(k)[1]) << 8 | q.entry(k)[2]);
                    EXPECT_EQ(got, want) << what;
                    for (size_t i = 0; i < count; i++) {
                        if (opaqueat(t, i)) {
                            ASSERT_EQ(memcmp(q.entry(q.pixels[i]), &t.samples[i * size_t(t.channels)], 3), 0)
                                << what << ": pixel " << i;
                        }
                    }
                }

                quantized again = quantize(t, maxcolors, dither);
                EXPECT_EQ(again.numcolors, q.numcolors) << what;
                EXPECT_TRUE(again.colormap == q.colormap && again.pixels == q.pixels) << what << ": not the same output twice";
            }
    }
}

// Without dithering each pixel gets the colour nearest to it in CIELAB: the
// library's answer is never farther than the nearest by a full search here.
TEST_F(Quantize, WithoutDitheringEveryPixelGetsItsNearestColour)
{
    for (scene kind : {scene::shapes, scene::noise, scene::gradient}) {
        truecolor t = makescene(kind, 120, 80, 21);
        for (int maxcolors : {7, 64, 256}) {
            quantized q = quantize(t, maxcolors, 0);
            ASSERT_EQ(q.result, 0);
            std::vector<colordifference::labcolor> palette;
            for (int k = 0; k < q.numcolors; k++)
                palette.push_back(colordifference::tolab(q.entry(k)[0], q.entry(k)[1], q.entry(k)[2]));
            auto distance = [](const colordifference::labcolor &p, const colordifference::labcolor &c) {
                return (p.l - c.l) * (p.l - c.l) + (p.a - c.a) * (p.a - c.a) + (p.b - c.b) * (p.b - c.b);
            };
            long farther = 0;
            for (size_t i = 0; i < size_t(t.width) * size_t(t.height); i++) {
                auto c = colordifference::tolab(t.samples[i * 3], t.samples[i * 3 + 1], t.samples[i * 3 + 2]);
                double best = 1e30;
                for (const auto &p : palette)
                    best = std::min(best, distance(p, c));
                // The library's CIELAB is within 0.025 of this one in each
                // coordinate: ties within that pass.
                farther += std::sqrt(distance(palette[q.pixels[i]], c)) > std::sqrt(best) + 0.07;
            }
            EXPECT_EQ(farther, 0) << int(kind) << " maxcolors " << maxcolors;
        }
    }
}

// Mean CIEDE2000 against the original, plain and blurred, for pictures made
// here.  The limits stand about a quarter above what the quantizer reaches,
// and well below what a fixed 6 x 7 x 6 palette (the plain way) gives, so a
// worse palette, mapping or dithering fails them while the same method
// cannot drift across them.
struct qualitycase {
    scene kind;
    int maxcolors, dither;
    double mean, blurredmean;  // limits
};

TEST_F(Quantize, ColourErrorStaysUnderItsLimits)
{
    const qualitycase cases[] = {
        {scene::gradient, 256, 0, 2.10, 1.50},
        {scene::gradient, 256, 1, 2.50, 0.50},
        {scene::shapes, 256, 0, 1.00, 0.52},
        {scene::shapes, 256, 1, 1.15, 0.30},
        {scene::shapes, 16, 0, 4.90, 4.60},
        {scene::noise, 256, 0, 5.20, 3.00},
    };
    for (const auto &c : cases) {
        truecolor t = makescene(c.kind, 256, 160, 5);
        quantized q = quantize(t, c.maxcolors, c.dither);
        ASSERT_EQ(q.result, 0);
        auto original = asrgb(t), result = asrgb(q, t);
        double mean = colordifference::meandifference(original, result);
        double blurredmean = colordifference::blurreddifference(original, result);
        std::string what = "scene " + std::to_string(int(c.kind)) + " maxcolors " + std::to_string(c.maxcolors) +
                           " dither " + std::to_string(c.dither);
        EXPECT_LT(mean, c.mean) << what;
        EXPECT_LT(blurredmean, c.blurredmean) << what;
        std::cout << what << ": mean " << mean << ", blurred " << blurredmean << "\n";
    }
}

// The plain way's error, for scale: each channel to the nearest of 6, 7 or 6
// levels.  The quantizer must do far better on the same pictures.
TEST_F(Quantize, BeatsAFixedPaletteByFar)
{
    for (scene kind : {scene::gradient, scene::shapes}) {
        truecolor t = makescene(kind, 256, 160, 5);
        auto original = asrgb(t), fixed = original;
        const int levels[3] = {6, 7, 6};
        for (size_t i = 0; i < fixed.samples.size(); i++) {
            int n = levels[i % 3] - 1;
            fixed.samples[i] = uint8_t((fixed.samples[i] * n + 127) / 255 * 255 / n);
        }
        quantized q = quantize(t, 256, 0);
        ASSERT_EQ(q.result, 0);
        double ours = colordifference::meandifference(original, asrgb(q, t));
        double plain = colordifference::meandifference(original, fixed);
        EXPECT_LT(ours, plain / 3) << int(kind) << ": " << ours << " against " << plain;
    }
}

// Dithering spreads the error where it is, and adds none to a flat area
// whose colour is in the palette, even beside an edge of other colours.
TEST_F(Quantize, DitheringLeavesAFlatAreaFlat)
{
    truecolor t = makescene(scene::gradient, 200, 100);
    for (int y = 0; y < t.height; y++)
        for (int x = 0; x < 80; x++) {
            uint8_t *p = &t.samples[(size_t(y) * 200 + size_t(x)) * 3];
            p[0] = 90, p[1] = 200, p[2] = 20;
        }
    quantized q = quantize(t, 64, 1);
    ASSERT_EQ(q.result, 0);
    int flat = q.pixels[0];
    EXPECT_EQ(std::vector<uint8_t>(q.entry(flat), q.entry(flat) + 3), (std::vector<uint8_t>{90, 200, 20}));
    long noisy = 0;
    for (int y = 0; y < t.height; y++)
        for (int x = 0; x < 78; x++)
            noisy += q.pixels[size_t(y) * 200 + size_t(x)] != flat;
    EXPECT_EQ(noisy, 0);

    // ... and on the ramp it lowers the blurred error well below the plain map's.
    auto original = asrgb(t);
    double plain = colordifference::blurreddifference(original, asrgb(quantize(t, 64, 0), t));
    double dithered = colordifference::blurreddifference(original, asrgb(q, t));
    EXPECT_LT(dithered, plain * 0.6) << dithered << " against " << plain;
}

TEST_F(Quantize, BadArgumentsAreRefusedWithNothingWritten)
{
    truecolor good = makescene(scene::shapes, 20, 10);
    struct badcase {
        std::string what;
        int16_t width, height, channels;
        bool nosamples;
        int maxcolors, dither;
        int nulloutput;  // 1 colormap, 2 numcolors, 3 pixels
        bool nullpicture;
        int16_t result;
    };
    const badcase cases[] = {
        {"null picture", 20, 10, 3, false, 256, 0, 0, true, gifnullargument},
        {"null samples", 20, 10, 3, true, 256, 0, 0, false, gifnullpixels},
        {"null colormap", 20, 10, 3, false, 256, 0, 1, false, gifnullargument},
        {"null numcolors", 20, 10, 3, false, 256, 0, 2, false, gifnullargument},
        {"null pixels", 20, 10, 3, false, 256, 0, 3, false, gifnullargument},
        {"width 0", 0, 10, 3, false, 256, 0, 0, false, gifbadsize},
        {"height 0", 20, 0, 3, false, 256, 0, 0, false, gifbadsize},
        {"width -1", -1, 10, 3, false, 256, 0, 0, false, gifbadsize},
        {"height -32768", 20, -32768, 3, false, 256, 0, 0, false, gifbadsize},
        {"channels 1", 20, 10, 1, false, 256, 0, 0, false, gifbadchannels},
        {"channels 2", 20, 10, 2, false, 256, 0, 0, false, gifbadchannels},
        {"channels 5", 20, 10, 5, false, 256, 0, 0, false, gifbadchannels},
        {"maxcolors 1", 20, 10, 3, false, 1, 0, 0, false, gifbadmaxcolors},
        {"maxcolors 0", 20, 10, 3, false, 0, 0, 0, false, gifbadmaxcolors},
        {"maxcolors 257", 20, 10, 3, false, 257, 0, 0, false, gifbadmaxcolors},
        {"maxcolors -256", 20, 10, 3, false, -256, 0, 0, false, gifbadmaxcolors},
        {"dither 2", 20, 10, 3, false, 256, 2, 0, false, gifbaddither},
        {"dither -1", 20, 10, 3, false, 256, -1, 0, false, gifbaddither},
    };
    std::vector<uint8_t> samples(20 * 10 * 5, 0);
    memcpy(samples.data(), good.samples.data(), good.samples.size());
    for (const auto &c : cases) {
        std::vector<uint8_t> colormap(256 * 3, guardvalue), pixels(200, guardvalue);
        int16_t numcolors = -99;
        gifrgb picture{c.width, c.height, c.channels, c.nosamples ? nullptr : samples.data()};
        int16_t r = gifquantize(c.nullpicture ? nullptr : &picture, int16_t(c.maxcolors), int16_t(c.dither),
                                c.nulloutput == 1 ? nullptr : colormap.data(), c.nulloutput == 2 ? nullptr : &numcolors,
                                c.nulloutput == 3 ? nullptr : pixels.data());
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(numcolors, -99) << c.what;
        EXPECT_EQ(colormap, std::vector<uint8_t>(256 * 3, guardvalue)) << c.what;
        EXPECT_EQ(pixels, std::vector<uint8_t>(200, guardvalue)) << c.what;
    }
    EXPECT_EQ(mallocwatch::calls, 0);
}

// Each allocation refused in turn gives gifnomemory with everything freed;
// a picture whose colours fit needs no heap at all.
TEST_F(Quantize, NoMemoryAtEveryAllocation)
{
    for (const auto &t : {makescene(scene::shapes, 60, 40, 2), withalpha(makescene(scene::noise, 30, 20, 3), transparentcorner)})
        for (int dither : {0, 1}) {
            mallocwatch::reset();
            quantized whole = quantize(t, 256, dither);
            ASSERT_EQ(whole.result, 0);
            long needed = mallocwatch::calls;
            ASSERT_GT(needed, 0);
            EXPECT_EQ(mallocwatch::frees, mallocwatch::allocs);
            for (long k = 1; k <= needed; k++) {
                mallocwatch::reset();
                mallocwatch::refuseat = k;
                quantized q = quantize(t, 256, dither);
                EXPECT_EQ(q.result, gifnomemory) << "allocation " << k << " refused, dither " << dither;
                EXPECT_TRUE(q.guardsintact());
                EXPECT_EQ(mallocwatch::frees, mallocwatch::allocs) << "allocation " << k;
            }
        }
    mallocwatch::reset();
    mallocwatch::refuse = true;
    quantized q = quantize(makescene(scene::exactly256, 64, 20), 256, 1);
    mallocwatch::refuse = false;
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.numcolors, 256);
}

// The output goes straight into writegifpicture: a table of a power of two
// entries, the indices as they are, read back by giflib as the same colours.
TEST_F(Quantize, OutputIsWhatWritegifpictureTakes)
{
    truecolor t = withalpha(makescene(scene::shapes, 70, 50, 8), transparentcorner);
    for (int maxcolors : {2, 5, 128, 256}) {
        quantized q = quantize(t, maxcolors, 1);
        ASSERT_EQ(q.result, 0);
        int16_t bits = 1;
        while ((1 << bits) < maxcolors)
            bits++;
        std::vector<uint8_t> table(size_t(3) << bits, 0);
        memcpy(table.data(), q.colormap.data(), size_t(maxcolors) * 3);
        gifpicture g{t.width, t.height, 8, 0, bits, 0, table.data(), q.pixels.data()};
        writerlog out;
        ASSERT_EQ(writegifpicture(&g, logwriter, &out), 0);
        decodedgif d = decodegif(out.out);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.colors, table);
        EXPECT_EQ(d.pixels, std::vector<uint8_t>(q.pixels.begin(), q.pixels.begin() + long(t.width) * t.height));
    }
}

}  // namespace
