// maketmp frompnm: PPM samples of every depth become the right 4-bit levels
// in the right records, every header netpbm reads is read, and a file that is
// not a usable PPM gets one line on standard error, status 1 and no output.
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

class Maketmp : public scratchruntest {
protected:
    Maketmp() : scratchruntest(MAKETMP) {}

    // A run that fails: status 1 and the one line, nothing on standard output.
    void expectfailure(const std::vector<std::string> &args, const std::string &message)
    {
        runresult r = run(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(message, r.err);
        EXPECT_EQ("", r.out);
    }

    // The names in the folder, sorted, to see that nothing was left behind.
    std::string listing()
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string &n : names)
            all += n + " ";
        return all;
    }
};

std::string ppmheader(long maxval, int height)
{
    return "P6\n320 " + std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
}

// A PPM whose sample c (0 red, 1 green, 2 blue) of pixel (x, y) is
// samples[(x + y + c) % n]: every value in every channel and column.
std::string ppmfile(long maxval, int height, const std::vector<long> &samples)
{
    std::string data = ppmheader(maxval, height);
    size_t n = samples.size();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < 320; x++)
            for (int c = 0; c < 3; c++) {
                long v = samples[size_t(x + y + c) % n];
                if (maxval > 255)
                    data += char(v >> 8);
                data += char(v & 0xFF);
            }
    return data;
}

// The .tmp file of the same picture, with the levels in place of the samples:
// 200 rows each written twice, 400 rows once each.
std::string tmpfileof(int height, const std::vector<int> &levels)
{
    std::string data;
    size_t n = levels.size();
    int repeat = height == 200 ? 2 : 1;
    for (int y = 0; y < height; y++) {
        tmpline line;
        for (int x = 0; x < 320; x++) {
            auto level = [&](int c) { return levels[size_t(x + y + c) % n]; };
            line[size_t(x)] = uint16_t(level(0) << 8 | level(1) << 4 | level(2));
        }
        for (int k = 0; k < repeat; k++)
            data += tmprecord(uint16_t(y * repeat + k), line);
    }
    return data;
}

struct levelcase {
    const char *name;
    long maxval;
    int height;
    std::vector<long> samples;
    std::vector<int> levels;  // v * 15 / maxval rounded to the nearest, worked out by hand
};

const levelcase levelcases[] = {
    // 8 / 17 = 0.47 and 9 / 17 = 0.53: the first boundary, and the last.
    {"maxval255", 255, 200, {0, 8, 9, 17, 127, 128, 246, 247, 255}, {0, 0, 1, 1, 7, 8, 14, 15, 15}},
    {"maxval255tall", 255, 400, {0, 8, 9, 17, 127, 128, 246, 247, 255}, {0, 0, 1, 1, 7, 8, 14, 15, 15}},
    {"maxval15", 15, 200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"maxval1", 1, 200, {0, 1, 1}, {0, 15, 15}},
    // The first two-byte depth; 128 * 15 / 256 = 7.5 exactly, and a tie goes up.
    {"maxval256", 256, 200, {0, 8, 9, 128, 255, 256}, {0, 0, 1, 8, 15, 15}},
    {"maxval1000", 1000, 400, {33, 34, 500, 966, 967, 1000}, {0, 1, 8, 14, 15, 15}},
    {"maxval4095", 4095, 200, {0, 136, 137, 273, 2047, 2048, 4095}, {0, 0, 1, 1, 7, 8, 15}},
    // 2184 = 0x0888 is level 0, and would be 8 with its bytes the other way round.
    {"maxval65535", 65535, 200, {0, 2184, 2185, 32767, 32768, 65280, 65535}, {0, 0, 1, 7, 8, 15, 15}},
};

void PrintTo(const levelcase &c, std::ostream *os)
{
    *os << c.name;
}

class MaketmpLevels : public Maketmp, public testing::WithParamInterface<levelcase> {};

TEST_P(MaketmpLevels, SamplesBecomeTheNearestLevel)
{
    const levelcase &c = GetParam();
    put("in.ppm", ppmfile(c.maxval, c.height, c.samples));
    runresult r = run({"frompnm", "in.ppm", "out.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(readfile(dir / "out.tmp") == tmpfileof(c.height, c.levels));
}

INSTANTIATE_TEST_SUITE_P(Depths, MaketmpLevels, testing::ValuesIn(levelcases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every header that netpbm reads as the same 320 x 200 maxval 255 image gives
// the same picture: white space of every kind, comments anywhere, even one
// that ends a number, and none after the magic number.
struct headercase {
    const char *name;
    const char *header;
};

const headercase headercases[] = {
    {"spaces", "P6 320 200 255 "},
    {"tabsandreturns", "P6\t320\r200\r\n\t255\r"},
    {"commentlines", "P6\n# made by hand\n#\n320 200\n# depth next\n255\n"},
    {"commentsendnumbers", "P6#a\n320#b\r200 255#c\n"},
    {"commentbeforemaxval", "P6 320 200\n#c\n 255\n"},
    {"nospaceaftermagic", "P6320 200 255\n"},
    {"leadingzeros", "P6 000000000320 0200 00255\n"},
};

void PrintTo(const headercase &c, std::ostream *os)
{
    *os << c.name;
}

class MaketmpHeaders : public Maketmp, public testing::WithParamInterface<headercase> {};

TEST_P(MaketmpHeaders, ReadAsTheCanonicalOne)
{
    const std::vector<long> samples = {0, 40, 80, 120, 160, 200, 240, 255, 7};
    std::string canonical = ppmfile(255, 200, samples);
    std::string raster = canonical.substr(ppmheader(255, 200).size());
    put("in.ppm", GetParam().header + raster);
    runresult r = run({"frompnm", "in.ppm", "out.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(readfile(dir / "out.tmp") == tmpfileof(200, {0, 2, 5, 7, 9, 12, 14, 15, 0}));
}

INSTANTIATE_TEST_SUITE_P(Netpbm, MaketmpHeaders, testing::ValuesIn(headercases),
                         [](const auto &info) { return std::string(info.param.name); });

// netpbm's own conversions of one 8-bit picture: to 16 bits (v * 257, the
// same levels) by both of its tools, and to maxval 15, where netpbm's
// rounding gives the levels themselves.
TEST_F(Maketmp, NetpbmDepthsMatchTheEightBitPath)
{
    if (system("command -v pnmdepth >/dev/null && command -v pamdepth >/dev/null") != 0)
        GTEST_SKIP() << "netpbm's pnmdepth and pamdepth are not installed";
    std::vector<long> all(256);
    for (int v = 0; v < 256; v++)
        all[size_t(v)] = (v * 37) % 256;
    put("eight.ppm", ppmfile(255, 400, all));
    ASSERT_EQ(0, run({"frompnm", "eight.ppm", "eight.tmp"}).status);
    std::string reference = readfile(dir / "eight.tmp");
    ASSERT_EQ(size_t(400 * 482), reference.size());

    for (std::string command : {"pnmdepth 65535", "pamdepth 65535", "pnmdepth 15"}) {
        SCOPED_TRACE(command);
        std::string shell = "cd '" + dir.path.string() + "' && " + command + " eight.ppm >other.ppm";
        ASSERT_EQ(0, system(shell.c_str()));
        std::string made = readfile(dir / "other.ppm");
        std::string header = command.find("65535") != std::string::npos ? "P6\n320 400\n65535\n" : "P6\n320 400\n15\n";
        ASSERT_EQ(header, made.substr(0, header.size()));
        runresult r = run({"frompnm", "other.ppm", "other.tmp"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(readfile(dir / "other.tmp") == reference);
    }
}

struct badcase {
    const char *name;
    std::string data;
    const char *message;  // after "maketmp: bad.ppm: "
};

std::string raster(size_t bytes, char fill = '\x0f')
{
    return std::string(bytes, fill);
}

constexpr size_t eightbitraster = 320 * 200 * 3;

const badcase badcases[] = {
    {"empty", "", "not a binary PPM (P6)"},
    {"graymap", "P5 320 200 255\n" + raster(320 * 200), "not a binary PPM (P6)"},
    {"plainppm", "P3 320 200 255\n0 0 0\n", "not a binary PPM (P6)"},
    {"magiconly", "P6", "bad PPM header: the width is missing, malformed or too large"},
    {"negativewidth", "P6 -320 200 255\n", "bad PPM header: the width is missing, malformed or too large"},
    {"junkinwidth", "P6 320x200 255\n", "bad PPM header: the width is missing, malformed or too large"},
    // 2^32 + 200: a height read into 32 bits would pass for 200.
    {"hugeheight", "P6 320 4294967496 255\n", "bad PPM header: the height is missing, malformed or too large"},
    {"formfeed", "P6\f320 200 255\n", "bad PPM header: the width is missing, malformed or too large"},
    {"nomaxval", "P6 320 200 ", "bad PPM header: the maxval is missing, malformed or too large"},
    {"maxvalzero", "P6 320 200 0\n" + raster(eightbitraster), "the maxval 0 is out of range (1 to 65535)"},
    {"maxvaltoolarge", "P6 320 200 65536\n" + raster(2 * eightbitraster),
     "the maxval 65536 is out of range (1 to 65535)"},
    {"wrongsize", "P6 200 320 255\n" + raster(eightbitraster),
     "is 200 x 320 pixels; it must be 320 x 200 or 320 x 400"},
    {"noraster", "P6 320 200 255\n", "ends before its last pixel"},
    {"shortbyone", "P6 320 200 255\n" + raster(eightbitraster - 1), "ends before its last pixel"},
    // Two bytes a sample: a raster of one byte a sample is half of it.
    {"sixteenbitshort", "P6 320 200 65535\n" + raster(eightbitraster), "ends before its last pixel"},
    // Every sample at the maxval but the very last.
    {"sampleabovemaxval", "P6 320 200 15\n" + raster(eightbitraster - 1) + "\x10",
     "a sample is greater than the maxval 15"},
    {"sixteenbitabovemaxval", "P6 320 200 4369\n" + raster(2 * eightbitraster - 1, '\x11') + "\x12",
     "a sample is greater than the maxval 4369"},
};

void PrintTo(const badcase &c, std::ostream *os)
{
    *os << c.name;
}

class MaketmpBad : public Maketmp, public testing::WithParamInterface<badcase> {};

// The earlier out.tmp stays as it was, and nothing else is left beside it.
TEST_P(MaketmpBad, OneLineStatusOneAndNoOutput)
{
    const badcase &c = GetParam();
    put("bad.ppm", c.data);
    put("out.tmp", "earlier");
    std::string message = std::string("maketmp: bad.ppm: ") + c.message + "\n";
    expectfailure({"frompnm", "bad.ppm", "out.tmp"}, message);
    EXPECT_EQ("earlier", readfile(dir / "out.tmp"));
    EXPECT_EQ("bad.ppm out.tmp ", listing());

    std::filesystem::remove(dir / "out.tmp");
    expectfailure({"frompnm", "bad.ppm", "out.tmp"}, message);
    EXPECT_EQ("bad.ppm ", listing()) << "a failed conversion made a file";
}

INSTANTIATE_TEST_SUITE_P(Malformed, MaketmpBad, testing::ValuesIn(badcases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Maketmp, InputThatCannotBeRead)
{
    std::filesystem::create_directory(dir / "folder.ppm");
    expectfailure({"frompnm", "missing.ppm", "out.tmp"},
                  "maketmp: missing.ppm: cannot open: No such file or directory\n");
    expectfailure({"frompnm", "folder.ppm", "out.tmp"}, "maketmp: folder.ppm: cannot read: Is a directory\n");
    EXPECT_EQ("folder.ppm ", listing());
}

// A failed write is reported and leaves no temporary file behind; a link
// named as the output stays a link, and the file keeps its mode.
TEST_F(Maketmp, Output)
{
    put("in.ppm", ppmfile(255, 200, {0, 255}));
    std::string expected = tmpfileof(200, {0, 15});

    expectfailure({"frompnm", "in.ppm", "nofolder/out.tmp"},
                  "maketmp: nofolder/out.tmp: cannot write: No such file or directory\n");
    // A device is written directly, and its failure is seen.
    expectfailure({"frompnm", "in.ppm", "/dev/full"}, "maketmp: /dev/full: cannot write: No space left on device\n");
    EXPECT_EQ("in.ppm ", listing());

    // A write cut short (by a file size limit) keeps the earlier file whole.
    put("out.tmp", "earlier");
    std::string limited = "cd '" + dir.path.string() + "' && trap '' XFSZ && ulimit -f 64 && exec " MAKETMP
                          " frompnm in.ppm out.tmp 2>err.txt";
    EXPECT_NE(0, system(limited.c_str()));
    EXPECT_EQ("maketmp: out.tmp: cannot write: File too large\n", readfile(dir / "err.txt"));
    EXPECT_EQ("earlier", readfile(dir / "out.tmp"));
    EXPECT_EQ("err.txt in.ppm out.tmp ", listing());
    std::filesystem::remove(dir / "out.tmp");
    std::filesystem::remove(dir / "err.txt");

    put("target.tmp", "earlier");
    chmod((dir / "target.tmp").c_str(), 0640);
    std::filesystem::create_symlink("target.tmp", dir / "link.tmp");
    runresult r = run({"frompnm", "in.ppm", "link.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tmp"));
    EXPECT_TRUE(readfile(dir / "target.tmp") == expected);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "target.tmp").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ("in.ppm link.tmp target.tmp ", listing());
}

// The bundled sample is what `maketmp sample` draws, byte for byte.
TEST_F(Maketmp, SampleIsTheBundledOne)
{
    runresult r = run({"sample", "sample.tmp"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(readfile(dir / "sample.tmp") == readfile(std::string(SOURCEDIR) + "/examples/sample.tmp"));
}

TEST_F(Maketmp, Usage)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"frompnm", "in.ppm"}, {"sample"}, {"other", "x", "y"}}) {
        runresult r = run(args);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(0u, r.err.find("usage: maketmp sample OUT.tmp\n"));
    }
}

}  // namespace
