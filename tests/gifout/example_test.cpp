// The example program: a PPM in, a GIF out that giflib reads back as the
// colours and indices gifquantize gives for the same picture; a photo of
// python3-skimage as well when it is installed; bad input refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "gifdecode.h"
#include "runprogram.h"
#include "photos.h"
#include "truecolor.h"

namespace {

// The process id in the name keeps test programs running side by side from overwriting each
// other's files.
std::string scratchfile(const std::string &name)
{
    return ::testing::TempDir() + "ppmtogif-" + std::to_string(getpid()) + "-" + name;
}

int runexample(const std::vector<std::string> &arguments)
{
    return runprogram(EXAMPLE_PATH, arguments).status;
}

// Quantizes the same samples here with the same dither setting and expects the program's file to
// hold that table and those indices exactly. A failed ASSERT leaves only this function, so the
// caller goes on and the scratch files stay behind.
void checkround(const colordifference::rgbpicture &p, bool dither, const std::string &what)
{
    std::string ppm = scratchfile("in.ppm"), gif = scratchfile("out.gif");
    ASSERT_TRUE(photos::writeppm(ppm, p));
    std::vector<std::string> args{ppm, gif};
    if (dither)
        args.insert(args.begin(), "-d");
    ASSERT_EQ(runexample(args), 0) << what;
    decodedgif d = decodegif(readfile(gif));
    ASSERT_TRUE(d.ok) << what << ": " << d.error;
    truecolor t{int16_t(p.width), int16_t(p.height), 3, p.samples};
    quantized q = quantize(t, 256, dither);
    ASSERT_EQ(q.result, 0);
    EXPECT_EQ(d.width, p.width);
    EXPECT_EQ(d.height, p.height);
    // A GIF colour table has a power of two entries, so 5 colours come back as 8; only the first
    // numcolors entries are compared.
    ASSERT_GE(d.colors.size(), size_t(q.numcolors) * 3) << what;
    EXPECT_TRUE(std::equal(d.colors.begin(), d.colors.begin() + q.numcolors * 3, q.colormap.begin())) << what;
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(q.pixels.begin(), q.pixels.begin() + long(p.width) * p.height)) << what;
    std::remove(ppm.c_str());
    std::remove(gif.c_str());
}

TEST(Example, PpmInGifOut)
{
    for (bool dither : {false, true}) {
        checkround(asrgb(makescene(scene::shapes, 150, 90, 9)), dither, "shapes");
        checkround(asrgb(makescene(scene::twocolors, 7, 3)), dither, "two colours");
    }
    auto photo = photos::loadphoto("chelsea.png");
    // Width 0 means no photo was loaded; the made scenes have been checked by then.
    if (!photo.width)
        GTEST_SKIP() << "the photos of python3-skimage are not installed";
    checkround(photo, true, "chelsea.png");
}

TEST(Example, RefusesWhatIsNotAPpm)
{
    std::string bad = scratchfile("bad.ppm"), gif = scratchfile("bad.gif");
    // In order: the text format, two-byte samples, a zero width, a width over the 32767 an int16_t
    // holds, and 5 bytes of pixels where 4 x 4 x 3 = 48 are due.
    for (const char *text : {"P3\n2 2\n255\n", "P6\n2 2\n65535\n", "P6\n0 2\n255\n", "P6\n40000 1\n255\n", "P6\n4 4\n255\nshort"}) {
        FILE *f = std::fopen(bad.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(text, f);
        std::fclose(f);
        EXPECT_EQ(runexample({bad, gif}), 1) << text;
    }
    EXPECT_EQ(runexample({scratchfile("missing.ppm"), gif}), 1);
    EXPECT_EQ(runexample({}), 1);
    std::remove(bad.c_str());
    std::remove(gif.c_str());
}

}  // namespace
