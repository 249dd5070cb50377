// Streams of frames read back by three more decoders, case by case of the
// frames test's table, optimised and not: Pillow, ImageMagick (-coalesce)
// and gifsicle (--unoptimize).  Each must show, frame by frame, what the
// frames given show, as browsers compose them.
//
// Where a decoder's own composition departs from a browser's, the test
// composes that decoder's frames itself or states the departure:
// - Pillow composes from the background colour and restores disposal 2 to
//   it: its frames are taken before it composes them (tests/gifout/
//   pillowframes.py, Pillow's own decoder) and composed here.  Its
//   disposal of a frame whose block says 0, or that has none, is the last
//   non-zero one it met: the disposals are giflib's.
// - ImageMagick starts from the background colour when the first frame has
//   no transparent index, and a frame without a control block keeps the
//   last block's disposal: its composed frames are compared with giflib's
//   frames composed by those two rules, and with the frames given wherever
//   the rules make no difference.
// - gifsicle --unoptimize writes every frame whole, but leaves a stream with
//   local tables as it is, with a warning; giflib reads its file and the
//   frames are composed here.  A frame of its file without a transparent
//   index shows the background colour where a browser shows nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "animations.h"
#include "tools.h"

namespace {

struct writtencase {
    std::string name, file;
    animation given;
    std::vector<shownframe> want;   // merged for an optimised stream
    decodedanimation giflib;
};

// Every case of the table, written to a file of the tool's own.
std::vector<writtencase> writecases(const std::string &tool)
{
    std::vector<writtencase> all;
    int n = 0;
    for (const animationcase &c : animationcases())
        for (int16_t optimize : {0, 1}) {
            if (optimize && !c.wholescreens)
                continue;
            writtencase w;
            w.name = c.name + (optimize ? ", optimised" : "");
            w.file = "gifout_frames" + std::to_string(n++) + "." + tool + ".gif";
            w.given = c.make();
            w.given.optimize = optimize;
            int16_t r = 1;
            bytes out = encodeanimation(w.given, &r);
            EXPECT_EQ(r, 0) << w.name;
            std::ofstream(w.file, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), long(out.size()));
            w.want = optimize ? mergeframes(showngiven(w.given)) : showngiven(w.given);
            w.giflib = decodeanimation(out);
            EXPECT_TRUE(w.giflib.ok) << w.name << ": " << w.giflib.error;
            all.push_back(std::move(w));
        }
    return all;
}

bytes fromhex(const std::string &hex)
{
    bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Frames as pillowframes.py prints them.
std::vector<rawframe> readpillowframes(const std::string &text)
{
    std::vector<rawframe> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        rawframe f;
        std::string colors, pixels;
        fields >> f.left >> f.top >> f.width >> f.height >> f.disposal >> f.transparent >> f.delay >> colors >> pixels;
        f.colors = fromhex(colors);
        f.pixels = fromhex(pixels);
        frames.push_back(f);
    }
    return frames;
}

// ImageMagick's pixels, RGBA, as shown pixels: alpha 0 is transparent.
std::vector<shownframe> readrgba(const std::string &rgba, const std::string &delays, int width, int height)
{
    std::vector<shownframe> frames;
    const size_t n = size_t(width) * size_t(height);
    std::istringstream d(delays);
    for (size_t at = 0; at + 4 * n <= rgba.size(); at += 4 * n) {
        shownframe f;
        for (size_t i = 0; i < n; i++) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(rgba.data() + at + 4 * i);
            f.picture.push_back(p[3] ? showncolor(p) : 0);
        }
        d >> f.delay;
        frames.push_back(f);
    }
    return frames;
}

std::vector<shownframe> asgiven(const writtencase &w, const std::vector<shownframe> &shown)
{
    return w.given.optimize ? mergeframes(shown) : shown;
}

TEST(FramesThroughDecoders, PillowReadsEveryCase)
{
    if (access("/usr/bin/python3", X_OK) != 0 ||
        runprogram("/usr/bin/python3", {"-c", "import PIL"}).status != 0)
        GTEST_SKIP() << "Pillow is not installed (Debian: python3-pil)";
    for (const writtencase &w : writecases("pillow")) {
        std::string out = w.file + ".frames", err;
        ASSERT_EQ(runtool("/usr/bin/python3 " PILLOWFRAMES " " + w.file + " > " + out, err), 0)
            << w.name << ": " << err;
        EXPECT_EQ(err, "") << w.name;
        auto frames = readpillowframes(readfile(out));
        ASSERT_EQ(frames.size(), w.giflib.frames.size()) << w.name;
        for (size_t k = 0; k < frames.size(); k++)
            frames[k].disposal = w.giflib.frames[k].disposal;
        EXPECT_TRUE(sameframes(asgiven(w, composeframes(w.given.width, w.given.height, frames)), w.want)) << w.name;
    }
}

TEST(FramesThroughDecoders, ImageMagickCoalescesEveryCase)
{
    NEEDTOOL("convert");
    NEEDTOOL("identify");
    long departures = 0;
    for (const writtencase &w : writecases("imagemagick")) {
        std::string out = w.file + ".rgba", delays = w.file + ".delays", err;
        ASSERT_EQ(runtool("convert " + w.file + " -coalesce rgba:" + out, err), 0) << w.name << ": " << err;
        EXPECT_EQ(err, "") << w.name;
        ASSERT_EQ(runtool("identify -format '%T\\n' " + w.file + " > " + delays, err), 0) << w.name;
        auto shown = readrgba(readfile(out), readfile(delays), w.given.width, w.given.height);

        composerules rules;
        rules.startopaque = true;
        rules.disposalcarriesover = true;
        uint8_t white[3] = {255, 255, 255};
        rules.startcolor = w.given.global.empty() ? showncolor(white) : showncolor(&w.given.global[3 * size_t(w.given.background)]);
        auto bymagick = composeframes(w.giflib.width, w.giflib.height, w.giflib.frames, rules);
        EXPECT_TRUE(sameframes(shown, bymagick)) << w.name;
        bool departs = !sameframes(bymagick, w.giflib.shown());
        departures += departs;
        if (!departs) {
            EXPECT_TRUE(sameframes(asgiven(w, shown), w.want)) << w.name;
        }
    }
    // Most cases show the frames given unchanged.
    EXPECT_LT(departures, 5);
}

TEST(FramesThroughDecoders, GifsicleUnoptimizesEveryCase)
{
    NEEDTOOL("gifsicle");
    for (const writtencase &w : writecases("gifsicle")) {
        std::string out = w.file + ".whole.gif", err;
        ASSERT_EQ(runtool("gifsicle --unoptimize " + w.file + " -o " + out, err), 0) << w.name << ": " << err;
        bool local = std::any_of(w.giflib.frames.begin(), w.giflib.frames.end(),
                                 [](const rawframe &f) { return f.localtable; });
        bool toocomplex = err.find("too complex to unoptimize") != std::string::npos;
        EXPECT_TRUE(local || !toocomplex) << w.name << ": " << err;
        if (!local) {
            EXPECT_EQ(err, "") << w.name;
        }
        std::string whole = readfile(out);
        decodedanimation d = decodeanimation(reinterpret_cast<const uint8_t *>(whole.data()), whole.size());
        ASSERT_TRUE(d.ok) << w.name << ": " << d.error;
        for (const rawframe &f : d.frames)
            EXPECT_TRUE(toocomplex || (f.left == 0 && f.top == 0 && f.width == d.width && f.height == d.height)) << w.name;
        auto shown = asgiven(w, d.shown());
        ASSERT_EQ(shown.size(), w.want.size()) << w.name;
        const uint32_t background = w.given.global.empty() ? 0 : showncolor(&w.given.global[3 * size_t(w.given.background)]);
        for (size_t k = 0; k < shown.size(); k++) {
            EXPECT_EQ(shown[k].delay, w.want[k].delay) << w.name << " frame " << k;
            long other = 0, filled = 0;
            bool opaqueframe = d.frames[k].transparent < 0;
            for (size_t i = 0; i < shown[k].picture.size(); i++) {
                uint32_t got = shown[k].picture[i], want = w.want[k].picture[i];
                if (got != want && want == 0 && got == background && opaqueframe)
                    filled++;
                else if (got != want && other++ == 0)
                    std::cout << w.name << " frame " << k << " pixel " << i << ": " << std::hex << got << " not " << want
                              << std::dec << ", disposal " << d.frames[k].disposal << " transparent " << d.frames[k].transparent << "\n";
            }
            EXPECT_EQ(other, 0) << w.name << " frame " << k << " (" << filled << " pixels of background)";
        }
    }
}

}  // namespace
