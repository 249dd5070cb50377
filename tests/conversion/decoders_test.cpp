// The program's GIFs through the decoders people use: giflib's gif2rgb,
// netpbm's giftopnm, gifsicle and ImageMagick's convert.  Each must read
// every picture without a warning (status 0, nothing on standard error) and
// show exactly the picture the .tmp file holds: with at most 256 colours
// every colour as it is, with more every pixel in the palette colour that the
// plain reduction gives its colour.  The expected picture is worked out here
// from the file alone.
#include "gifdecode.h"
#include "plainreduce.h"
#include "runprogram.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string program = KOVRANT_PATH;
const std::string sample = SAMPLE_PATH;

using rgb = std::string;   // 320 x 200 pixels, row by row, 3 bytes each

// One case of the table: a .tmp file and the picture a decoder must show.
struct picturecase {
    std::string name;
    std::string tmp;
    int colors = 0;     // distinct colours in the file
    rgb expected;
};

rgb expectedpicture(const tmppicture &read, int colors)
{
    reduction red;
    if (colors > 256)
        red = plainreduce(read.counts);
    rgb out;
    for (uint16_t c : read.colors) {
        uint16_t shown = c;
        if (colors > 256) {
            size_t i = red.map[c];
            shown = uint16_t(red.colors[3 * i] << 8 | red.colors[3 * i + 1] << 4 | red.colors[3 * i + 2]);
        }
        out += char((shown >> 8) * 17);
        out += char((shown >> 4 & 15) * 17);
        out += char((shown & 15) * 17);
    }
    return out;
}

// 256 colours spread over the whole 12-bit range.
uint16_t spread(int i)
{
    return uint16_t(i * 16 + i % 16);
}

std::vector<picturecase> makepictures()
{
    std::vector<picturecase> p;
    auto add = [&](const std::string &name, const std::string &tmp) {
        p.emplace_back();
        p.back().name = name;
        p.back().tmp = tmp;
    };
    add("the bundled sample", readfile(sample));
    add("one colour", tmpfilewith(400, [](int, int) { return uint16_t(0x5A3); }));
    add("256 colours", tmpfilewith(400, [](int k, int x) { return spread((x + 7 * k) % 256); }));
    add("257 colours", tmpfilewith(400, [](int k, int x) {
            return k == 0 && x == 0 ? uint16_t(0x001) : spread((x + 7 * k) % 256);
        }));
    add("all 4096 colours", tmpfilewith(400, [](int k, int x) { return uint16_t((320 * (k / 2) + x) % 4096); }));
    std::mt19937 g(11);
    std::string noise(400 * 482, '\0');
    for (char &c : noise)
        c = char(g());
    add("noise of 4096 colours", noise);
    // 256 colours at random: the code table fills up and restarts many times.
    std::vector<uint16_t> random256(400 * 320);
    for (uint16_t &c : random256)
        c = spread(int(g() % 256));
    add("noise of 256 colours", tmpfilewith(400, [&](int k, int x) { return random256[size_t(320 * k + x)]; }));
    // 150 records and a part: the rest of the picture repeats what was read last.
    add("a short file", tmpfilewith(151, [](int k, int x) {
            return uint16_t((k % 16) << 8 | (x / 20) << 4 | (k + x) % 4);
        }).substr(0, 150 * 482 + 100));
    for (picturecase &q : p) {
        tmppicture read = readtmp(q.tmp);
        for (uint16_t n : read.counts)
            q.colors += n != 0;
        q.expected = expectedpicture(read, q.colors);
    }
    return p;
}

// Every picture converted once by the program, in one folder for the suite.
struct converted {
    scratchdir dir;
    std::vector<picturecase> pictures = makepictures();
    std::vector<std::string> problems;   // a run that did not succeed
    converted()
    {
        for (size_t i = 0; i < pictures.size(); i++) {
            std::string base = "pic" + std::to_string(i);
            writefile(dir / (base + ".tmp"), pictures[i].tmp);
            runoptions opt;
            opt.cwd = dir.path;
            runresult r = runprogram(program, {base}, opt);
            if (r.status != 0)
                problems.push_back(pictures[i].name + ": status " + std::to_string(r.status) + ": " + r.err);
        }
    }
    fs::path gif(size_t i) const { return dir / ("pic" + std::to_string(i) + ".gif"); }
};

const converted &runs()
{
    static converted c;
    return c;
}

// A decoder's run must be clean, and its picture is then compared.
struct decoderrun {
    std::string problem;   // empty when it ran cleanly
    rgb pixels;
};

decoderrun clean(const runresult &r, const std::string &tool)
{
    decoderrun d;
    if (r.status != 0 || !r.err.empty())
        d.problem = tool + " exited with " + std::to_string(r.status) + " (signal " + std::to_string(r.signal) +
                    "), standard error: \"" + r.err + "\"";
    d.pixels = r.out;
    return d;
}

decoderrun gif2rgb(const fs::path &gif, const fs::path &)
{
    return clean(runprogram(GIF2RGB_PATH, {"-1", gif.string()}), "gif2rgb");
}

// A binary PPM: "P6", width, height and maximum value separated by white
// space, one white-space character, then the samples.
decoderrun giftopnm(const fs::path &gif, const fs::path &)
{
    decoderrun d = clean(runprogram(GIFTOPNM_PATH, {gif.string()}), "giftopnm");
    std::istringstream in(d.pixels);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (d.problem.empty() && (magic != "P6" || width != 320 || height != 200 || maxval != 255))
        d.problem = "giftopnm wrote " + magic + " " + std::to_string(width) + "x" + std::to_string(height) +
                    " of " + std::to_string(maxval);
    d.pixels = in ? d.pixels.substr(size_t(in.tellg()) + 1) : "";
    return d;
}

// gifsicle has no raw output: it decodes the image and writes it anew, and
// giflib reads that copy back.
decoderrun gifsicle(const fs::path &gif, const fs::path &work)
{
    fs::path copy = work / (gif.stem().string() + ".gifsicle.gif");
    decoderrun d = clean(runprogram(GIFSICLE_PATH, {gif.string(), "-o", copy.string()}), "gifsicle");
    if (!d.problem.empty())
        return d;
    decodedgif g = decodegif(readfile(copy));
    if (!g.ok || g.width != 320 || g.height != 200) {
        d.problem = "gifsicle's copy does not read back: " + g.error;
        return d;
    }
    d.pixels.clear();
    for (uint8_t i : g.pixels)
        d.pixels.append(reinterpret_cast<const char *>(g.colors.data() + 3 * i), 3);
    return d;
}

decoderrun imagemagick(const fs::path &gif, const fs::path &)
{
    return clean(runprogram(CONVERT_PATH, {gif.string(), "-depth", "8", "rgb:-"}), "convert");
}

void decodeall(const std::string &tool, const std::string &package,
               decoderrun (*decode)(const fs::path &, const fs::path &))
{
    // As in the library's decoder tests: a decoder that is not there skips
    // its test and says what to install (run-tests.sh installs them all).
    if (tool.find("NOTFOUND") != std::string::npos || tool.empty())
        GTEST_SKIP() << tool << " is not installed (Debian: " << package << ")";
    const converted &c = runs();
    for (const std::string &p : c.problems)
        ADD_FAILURE() << "the program failed on " << p;
    for (size_t i = 0; i < c.pictures.size(); i++) {
        const picturecase &p = c.pictures[i];
        SCOPED_TRACE(p.name + " (" + std::to_string(p.colors) + " colours)");
        decoderrun d = decode(c.gif(i), c.dir.path);
        EXPECT_EQ(d.problem, "");
        ASSERT_EQ(d.pixels.size(), p.expected.size());
        size_t wrong = 0, first = 0;
        for (size_t k = 0; k < p.expected.size(); k += 3)
            if (d.pixels.compare(k, 3, p.expected, k, 3) != 0 && wrong++ == 0)
                first = k / 3;
        EXPECT_EQ(wrong, 0u) << "pixels that differ, the first at " << first % 320 << "," << first / 320;
    }
}

TEST(ConversionThroughDecoders, PicturesOfTheCaseTableAreWhatTheyClaim)
{
    const converted &c = runs();
    std::vector<int> colors;
    for (const picturecase &p : c.pictures)
        colors.push_back(p.colors);
    EXPECT_GT(colors[0], 256) << "the sample needs the reduction";
    EXPECT_EQ(std::vector<int>(colors.begin() + 1, colors.begin() + 5), (std::vector<int>{1, 256, 257, 4096}));
    EXPECT_GT(colors[5], 4000);
    EXPECT_EQ(colors[6], 256);
}

TEST(ConversionThroughDecoders, Gif2rgb)
{
    decodeall(GIF2RGB_PATH, "giflib-tools", gif2rgb);
}

TEST(ConversionThroughDecoders, Giftopnm)
{
    decodeall(GIFTOPNM_PATH, "netpbm", giftopnm);
}

TEST(ConversionThroughDecoders, Gifsicle)
{
    decodeall(GIFSICLE_PATH, "gifsicle", gifsicle);
}

TEST(ConversionThroughDecoders, ImageMagickConvert)
{
    decodeall(CONVERT_PATH, "imagemagick", imagemagick);
}

}  // namespace
