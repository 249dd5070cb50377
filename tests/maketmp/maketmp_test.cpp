// maketmp: samples of every depth become the right 4-bit levels in the right
// records, every format and header netpbm writes is read (made by netpbm's
// own tools where they can make it), pictures of other sizes are scaled,
// cropped and padded on request and refused otherwise, "-" is standard input
// and output, and a file that is not a usable picture gets one line on
// standard error, status 1 and no output.
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

class Maketmp : public scratchruntest {
protected:
    Maketmp() : scratchruntest(MAKETMP) {}

    // A run that fails: status 1 and the one line, nothing on standard output.
    void expectfailure(const std::vector<std::string> &args, const std::string &message)
    {
        runresult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(message, r.err);
        EXPECT_EQ(r.out, "");
    }

    static runoptions withinput(const std::string &input)
    {
        runoptions o;
        o.input = input;
        return o;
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
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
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
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(dir / "out.tmp") == tmpfileof(200, {0, 2, 5, 7, 9, 12, 14, 15, 0}));
}

INSTANTIATE_TEST_SUITE_P(Netpbm, MaketmpHeaders, testing::ValuesIn(headercases),
                         [](const auto &info) { return std::string(info.param.name); });

// PAM header lines of 255 bytes, the most a line may hold: a comment, a
// number after leading zeros, a tuple type after trailing blanks.
TEST_F(Maketmp, PamHeaderLinesOfTheLongestLength)
{
    const std::vector<long> samples = {0, 40, 80, 120, 160, 200, 240, 255, 7};
    std::string canonical = ppmfile(255, 200, samples);
    std::string raster = canonical.substr(ppmheader(255, 200).size());
    auto longest = [](std::string line) { return line.size() < 255 ? line.insert(0, 255 - line.size(), ' ') : line; };
    std::string header = "P7\n#" + std::string(254, 'c') + "\n" + "WIDTH " + std::string(246, '0') + "320\n"
                         + "HEIGHT 200\nDEPTH 3\nMAXVAL 255\n" + "TUPLTYPE RGB" + std::string(243, ' ') + "\n"
                         + longest("ENDHDR") + "\n";
    ASSERT_EQ(header.find('\n', 3), 3u + 255u);
    put("in.pam", header + raster);
    runresult r = run({"frompnm", "in.pam", "out.tmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(dir / "out.tmp") == tmpfileof(200, {0, 2, 5, 7, 9, 12, 14, 15, 0}));
}

// netpbm's own conversions of one 8-bit picture: to 16 bits (v * 257, the
// same levels) by both of its tools, and to maxval 15, where netpbm's
// rounding gives the levels themselves.
TEST_F(Maketmp, NetpbmDepthsMatchTheEightBitPath)
{
    if (!findtool("pnmdepth") || !findtool("pamdepth"))
        GTEST_SKIP() << "netpbm's pnmdepth and pamdepth are not installed";
    std::vector<long> all(256);
    for (int v = 0; v < 256; v++)
        all[size_t(v)] = (v * 37) % 256;
    put("eight.ppm", ppmfile(255, 400, all));
    ASSERT_EQ(run({"frompnm", "eight.ppm", "eight.tmp"}).status, 0);
    std::string reference = readfile(dir / "eight.tmp");
    ASSERT_EQ(reference.size(), size_t(400 * 482));

    for (std::string command : {"pnmdepth 65535", "pamdepth 65535", "pnmdepth 15"}) {
        SCOPED_TRACE(command);
        runoptions opt;
        opt.cwd = dir.path;
        ASSERT_EQ(runshell(command + " eight.ppm >other.ppm", opt).status, 0);
        std::string made = readfile(dir / "other.ppm");
        std::string header = command.find("65535") != std::string::npos ? "P6\n320 400\n65535\n" : "P6\n320 400\n15\n";
        ASSERT_EQ(made.substr(0, header.size()), header);
        runresult r = run({"frompnm", "other.ppm", "other.tmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readfile(dir / "other.tmp") == reference);
    }
}

struct badcase {
    const char *name;
    std::string data;
    std::string message;  // after "maketmp: bad.ppm: "
    std::vector<std::string> options = {};
};

std::string raster(size_t bytes, char fill = '\x0f')
{
    return std::string(bytes, fill);
}

constexpr size_t eightbitraster = 320 * 200 * 3;

const std::string sizehint = ": give -fit or -stretch to scale it";

std::string pamheader(const std::string &lines)
{
    return "P7\n" + lines + "ENDHDR\n";
}

const std::string rgbpam = "WIDTH 320\nHEIGHT 200\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n";

const badcase badcases[] = {
    {"empty", "", "not a PBM, PGM, PPM or PAM file (P1 to P7)"},
    {"notnetpbm", "GIF87a", "not a PBM, PGM, PPM or PAM file (P1 to P7)"},
    {"magicP8", "P8 320 200 255\n", "not a PBM, PGM, PPM or PAM file (P1 to P7)"},
    {"magiconly", "P6", "bad header: the width is missing, malformed or too large"},
    {"negativewidth", "P6 -320 200 255\n", "bad header: the width is missing, malformed or too large"},
    {"junkinwidth", "P6 320x200 255\n", "bad header: the width is missing, malformed or too large"},
    // 2^32 + 200: a height read into 32 bits would pass for 200.
    {"hugeheight", "P6 320 4294967496 255\n", "bad header: the height is missing, malformed or too large"},
    {"formfeed", "P6\f320 200 255\n", "bad header: the width is missing, malformed or too large"},
    {"nomaxval", "P6 320 200 ", "bad header: the maxval is missing, malformed or too large"},
    {"bitmapnoheight", "P4 320 ", "bad header: the height is missing, malformed or too large"},
    {"maxvalzero", "P6 320 200 0\n" + raster(eightbitraster), "the maxval 0 is out of range (1 to 65535)"},
    {"maxvaltoolarge", "P6 320 200 65536\n" + raster(2 * eightbitraster),
     "the maxval 65536 is out of range (1 to 65535)"},
    {"zerowidth", "P6 0 200 255\n", "has no pixels: it is 0 x 200"},
    {"toowide", "P6 2000000 1 255\n", "is 2000000 pixels wide; maketmp reads at most 1048576"},
    {"noraster", "P6 320 200 255\n", "ends before its last pixel"},
    {"shortbyone", "P6 320 200 255\n" + raster(eightbitraster - 1), "ends before its last pixel"},
    // Two bytes a sample: a raster of one byte a sample is half of it.
    {"sixteenbitshort", "P6 320 200 65535\n" + raster(eightbitraster), "ends before its last pixel"},
    {"graymapshort", "P5 320 200 255\n" + raster(320 * 200 - 1), "ends before its last pixel"},
    // A bitmap row is 40 bytes, 8 pixels a byte.
    {"bitmapshort", "P4 320 200\n" + raster(40 * 200 - 1), "ends before its last pixel"},
    {"plainshort", "P3 320 200 255\n0 0 0\n", "ends before its last pixel"},
    {"plainbitmapshort", "P1 320 200\n" + std::string(320 * 200 - 1, '1'), "ends before its last pixel"},
    {"plainjunk", "P2 320 200 255\n12 x", "a plain sample is malformed"},
    {"plainsignedsample", "P2 320 200 255\n12 -3", "a plain sample is malformed"},
    {"plaintoolong", "P2 320 200 255\n1234567890 ", "a plain sample is malformed"},
    {"plainbitmapjunk", "P1 320 200\n0102", "a plain sample is malformed"},
    // Every sample at the maxval but the very last.
    {"sampleabovemaxval", "P6 320 200 15\n" + raster(eightbitraster - 1) + "\x10",
     "a sample is greater than the maxval 15"},
    {"sixteenbitabovemaxval", "P6 320 200 4369\n" + raster(2 * eightbitraster - 1, '\x11') + "\x12",
     "a sample is greater than the maxval 4369"},
    {"plainabovemaxval", "P2 320 200 15\n15 16 ", "a sample is greater than the maxval 15"},
    {"pamnolineend", "P7 " + rgbpam + "ENDHDR\n", "bad PAM header: no line end after P7"},
    {"pamnoendhdr", "P7\n" + rgbpam, "bad PAM header: it has no ENDHDR line"},
    {"pamunknownline", pamheader("WIDTH 320\nSIZE 3\n"), "bad PAM header: unknown line SIZE"},
    {"pambadnumber", pamheader("WIDTH 32x0\n"), "bad PAM header: WIDTH 32x0 is not a number of at most 9 digits"},
    {"pamnowidth", pamheader("HEIGHT 200\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"), "bad PAM header: no WIDTH above 0"},
    {"pamnomaxval", pamheader("WIDTH 320\nHEIGHT 200\nDEPTH 3\nTUPLTYPE RGB\n"),
     "the maxval 0 is out of range (1 to 65535)"},
    {"pamcmyk", pamheader("WIDTH 320\nHEIGHT 200\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n"),
     "the tuple type 'CMYK' with depth 4 is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA"},
    {"pamdepthoftype", pamheader("WIDTH 320\nHEIGHT 200\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\n"),
     "the tuple type 'RGB' with depth 1 is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA"},
    {"pamnotype", pamheader("WIDTH 320\nHEIGHT 200\nDEPTH 3\nMAXVAL 255\n"),
     "the tuple type '' with depth 3 is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA"},
    {"pamshort", pamheader(rgbpam) + raster(eightbitraster - 1), "ends before its last pixel"},
    // A header line holds at most 255 bytes, comments too; what a message
    // quotes of the input is its first 32 bytes, the unprintable as \xNN.
    {"pamlinetoolong", pamheader(std::string(256, 'W') + "\n"),
     "bad PAM header: a line is longer than 255 bytes: " + std::string(32, 'W') + "..."},
    {"pamcommenttoolong", pamheader("WIDTH 320\n#" + std::string(255, 'c') + "\n"),
     "bad PAM header: a line is longer than 255 bytes: #" + std::string(31, 'c') + "..."},
    {"pamlastlinetoolong", "P7\nWIDTH 320\n" + std::string(300, ' '),
     "bad PAM header: a line is longer than 255 bytes: " + std::string(32, ' ') + "..."},
    // "RGB", a blank, 127, a blank and 124 bytes: 256.
    {"pamtupletypetoolong", pamheader(rgbpam + "TUPLTYPE " + std::string(127, 'T') + "\nTUPLTYPE " + std::string(124, 'T') + "\n"),
     "bad PAM header: the tuple type is longer than 255 bytes"},
    {"pamlongkeyword", pamheader(std::string(40, 'K') + " 1\n"), "bad PAM header: unknown line " + std::string(32, 'K') + "..."},
    {"pamunprintablekeyword", pamheader(std::string("\x1b[2J\x07\x00\xff 1\n", 10)),
     "bad PAM header: unknown line \\x1b[2J\\x07\\x00\\xff"},
    {"pamlongbadnumber", pamheader("HEIGHT 12345678901234567890123456789012345678\n"),
     "bad PAM header: HEIGHT 12345678901234567890123456789012... is not a number of at most 9 digits"},
    {"pamlongtupletype", pamheader("WIDTH 320\nHEIGHT 200\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB " + std::string(40, 'x') + "\n"),
     "the tuple type 'RGB " + std::string(28, 'x') + "...' with depth 3 is not RGB, GRAYSCALE or BLACKANDWHITE, with or without _ALPHA"},
    {"widthnot320", "P6 321 200 255\n" + raster(321 * 200 * 3), "is 321 x 200 pixels, not 320 x 200 or 320 x 400" + sizehint},
    {"heightnot200or400", "P6 320 240 255\n" + raster(320 * 240 * 3),
     "is 320 x 240 pixels, not 320 x 200 or 320 x 400" + sizehint},
    {"tallwith200", "P6 320 400 255\n" + raster(2 * eightbitraster), "is 320 x 400 pixels, not 320 x 200 (with -200)" + sizehint,
     {"-200"}},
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
    std::string message = "maketmp: bad.ppm: " + c.message + "\n";
    std::vector<std::string> args = {"frompnm"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"bad.ppm", "out.tmp"});
    expectfailure(args, message);
    EXPECT_EQ(readfile(dir / "out.tmp"), "earlier");
    EXPECT_EQ(listing(), "bad.ppm out.tmp ");

    std::filesystem::remove(dir / "out.tmp");
    expectfailure(args, message);
    EXPECT_EQ(listing(), "bad.ppm ") << "a failed conversion made a file";
}

INSTANTIATE_TEST_SUITE_P(Malformed, MaketmpBad, testing::ValuesIn(badcases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Maketmp, InputThatCannotBeRead)
{
    std::filesystem::create_directory(dir / "folder.ppm");
    expectfailure({"frompnm", "missing.ppm", "out.tmp"},
                  "maketmp: missing.ppm: cannot open: No such file or directory\n");
    expectfailure({"frompnm", "folder.ppm", "out.tmp"}, "maketmp: folder.ppm: cannot read: Is a directory\n");
    EXPECT_EQ(listing(), "folder.ppm ");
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
    EXPECT_EQ(listing(), "in.ppm ");

    // A write cut short (by a file size limit) keeps the earlier file whole.
    put("out.tmp", "earlier");
    runoptions opt;
    opt.cwd = dir.path;
    runresult limited = runshell("trap '' XFSZ && ulimit -f 64 && exec " MAKETMP " frompnm in.ppm out.tmp", opt);
    EXPECT_NE(0, limited.status);
    EXPECT_EQ(limited.err, "maketmp: out.tmp: cannot write: File too large\n");
    EXPECT_EQ(readfile(dir / "out.tmp"), "earlier");
    EXPECT_EQ(listing(), "in.ppm out.tmp ");
    std::filesystem::remove(dir / "out.tmp");

    put("target.tmp", "earlier");
    chmod((dir / "target.tmp").c_str(), 0640);
    std::filesystem::create_symlink("target.tmp", dir / "link.tmp");
    runresult r = run({"frompnm", "in.ppm", "link.tmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tmp"));
    EXPECT_TRUE(readfile(dir / "target.tmp") == expected);
    struct stat st;
    ASSERT_EQ(stat((dir / "target.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listing(), "in.ppm link.tmp target.tmp ");
}

// The bundled sample is what `maketmp sample` draws, byte for byte.
TEST_F(Maketmp, SampleIsTheBundledOne)
{
    runresult r = run({"sample", "sample.tmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(dir / "sample.tmp") == readfile(std::string(SOURCEDIR) + "/examples/sample.tmp"));
}

// A picture the tests make, by the samples of each pixel: sample(x, y, c),
// c = 0 red, 1 green, 2 blue, of 0 to maxval.
struct picture {
    long width, height, maxval;
    std::function<long(long, long, int)> sample;
};

std::string rawsample(long v, long maxval)
{
    return maxval > 255 ? std::string{char(v >> 8), char(v & 0xFF)} : std::string(1, char(v));
}

std::string ppmof(const picture &p)
{
    std::string data = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n"
                       + std::to_string(p.maxval) + "\n";
    for (long y = 0; y < p.height; y++)
        for (long x = 0; x < p.width; x++)
            for (int c = 0; c < 3; c++)
                data += rawsample(p.sample(x, y, c), p.maxval);
    return data;
}

// The red samples as a graymap.
std::string pgmof(const picture &p)
{
    std::string data = "P5\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n"
                       + std::to_string(p.maxval) + "\n";
    for (long y = 0; y < p.height; y++)
        for (long x = 0; x < p.width; x++)
            data += rawsample(p.sample(x, y, 0), p.maxval);
    return data;
}

// The red samples of a picture of maxval 1 as a bitmap, where 1 is black.
std::string pbmof(const picture &p)
{
    std::string data = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    for (long y = 0; y < p.height; y++) {
        std::string row(size_t((p.width + 7) / 8), '\0');
        for (long x = 0; x < p.width; x++)
            if (p.sample(x, y, 0) == 0)
                row[size_t(x / 8)] = char(row[size_t(x / 8)] | 0x80 >> (x % 8));
        data += row;
    }
    return data;
}

int levelof(long v, long maxval)
{
    return int((v * 15 + maxval / 2) / maxval);
}

// The .tmp file of 200 rows whose pixel (x, y) has the colour color(x, y),
// each row written twice, or once for -200.
std::string tmprows(const std::function<uint16_t(int, int)> &color, bool once = false)
{
    std::string data;
    for (int y = 0; y < 200; y++) {
        tmpline line;
        for (int x = 0; x < 320; x++)
            line[size_t(x)] = color(x, y);
        for (int k = 0; k < (once ? 1 : 2); k++)
            data += tmprecord(uint16_t(once ? y : 2 * y + k), line);
    }
    return data;
}

uint16_t colorof(const picture &p, long x, long y, bool gray)
{
    auto level = [&](int c) { return levelof(p.sample(x, y, gray ? 0 : c), p.maxval); };
    return uint16_t(level(0) << 8 | level(1) << 4 | level(2));
}

// Samples that differ from pixel to pixel, row to row and channel to
// channel, and reach 0 and maxval.
picture patterned(long width, long height, long maxval)
{
    return {width, height, maxval, [maxval](long x, long y, int c) {
                return maxval == 1 ? (x / 3 + y + c) % 2 : (x * 7 + y * 13 + c * 85) % (maxval + 1);
            }};
}

class MaketmpNetpbm : public Maketmp {
protected:
    void SetUp() override
    {
        for (const char *tool : {"pnmtoplainpnm", "pamtopam", "pamstack", "pamenlarge"})
            if (!findtool(tool))
                GTEST_SKIP() << tool << " is not installed (Debian: netpbm)";
    }

    // Runs a shell command in the scratch folder.
    void shell(const std::string &command)
    {
        runoptions opt;
        opt.cwd = dir.path;
        runresult r = runshell(command, opt);
        ASSERT_EQ(r.status, 0) << command << ": " << r.err;
    }
};

// Every encoding netpbm writes of the same picture, as its own tools write
// them, gives the levels of its samples: colour, gray and black and white,
// plain and raw, PAM with and without an alpha channel (which is left out),
// one and two bytes a sample.
struct formatcase {
    const char *name;
    char kind;            // 'c' the colour picture (src.ppm), 'g' the gray one (src.pgm), 'b' the bitmap (src.pbm)
    const char *command;  // makes in.pnm from the source
    const char *begins;   // what netpbm's file must begin with, to show it is the format named
};

const formatcase formatcases[] = {
    {"rawppm", 'c', "cat src.ppm >in.pnm", "P6\n"},
    {"plainppm", 'c', "pnmtoplainpnm src.ppm >in.pnm", "P3\n"},
    {"rawppm16", 'c', "pnmdepth 65535 src.ppm >in.pnm", "P6\n320 200\n65535\n"},
    {"plainppm16", 'c', "pnmdepth 65535 src.ppm | pnmtoplainpnm >in.pnm", "P3\n320 200\n65535\n"},
    {"pamrgb", 'c', "pamtopam <src.ppm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"},
    {"pamrgb16", 'c', "pamdepth 65535 src.ppm | pamtopam >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 3\nMAXVAL 65535\n"},
    {"pamrgbalpha", 'c', "pamtopam <src.ppm >rgb.pam && pgmmake 0.5 320 200 >alpha.pgm && "
     "pamstack -tupletype RGB_ALPHA rgb.pam alpha.pgm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 4\n"},
    {"rawpgm", 'g', "cat src.pgm >in.pnm", "P5\n"},
    {"plainpgm", 'g', "pnmtoplainpnm src.pgm >in.pnm", "P2\n"},
    {"rawpgm16", 'g', "pnmdepth 65535 src.pgm >in.pnm", "P5\n320 200\n65535\n"},
    {"pamgray", 'g', "pamtopam <src.pgm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"},
    {"pamgrayalpha", 'g', "pamtopam <src.pgm >gray.pam && pgmmake 0.25 320 200 >alpha.pgm && "
     "pamstack -tupletype GRAYSCALE_ALPHA gray.pam alpha.pgm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 2\n"},
    {"rawpbm", 'b', "cat src.pbm >in.pnm", "P4\n"},
    {"plainpbm", 'b', "pnmtoplainpnm src.pbm >in.pnm", "P1\n"},
    {"pambw", 'b', "pamtopam <src.pbm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n"},
    {"pambwalpha", 'b', "pamtopam <src.pbm >bw.pam && pgmmake -maxval 1 1 320 200 >alpha.pgm && "
     "pamstack -tupletype BLACKANDWHITE_ALPHA bw.pam alpha.pgm >in.pnm", "P7\nWIDTH 320\nHEIGHT 200\nDEPTH 2\n"},
};

void PrintTo(const formatcase &c, std::ostream *os)
{
    *os << c.name;
}

class MaketmpFormats : public MaketmpNetpbm, public testing::WithParamInterface<formatcase> {};

TEST_P(MaketmpFormats, DecodeToTheSamples)
{
    const formatcase &c = GetParam();
    picture p = patterned(320, 200, c.kind == 'b' ? 1 : 255);
    put("src.ppm", ppmof(p));
    put("src.pgm", pgmof(p));
    put("src.pbm", pbmof(p));
    shell(c.command);
    std::string made = readfile(dir / "in.pnm");
    ASSERT_EQ(c.begins, made.substr(0, strlen(c.begins))) << "netpbm made another format";
    runresult r = run({"frompnm", "in.pnm", "out.tmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    bool gray = c.kind != 'c';
    std::string expected = tmprows([&](int x, int y) { return colorof(p, x, y, gray); });
    EXPECT_TRUE(readfile(dir / "out.tmp") == expected);
    // Read back as kovrant reads it: row y is the picture's row y.
    tmppicture read = readtmp(readfile(dir / "out.tmp"));
    for (int y : {0, 1, 57, 199})
        for (int x : {0, 1, 2, 319})
            EXPECT_EQ(colorof(p, x, y, gray), read.colors[size_t(320 * y + x)]) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Netpbm, MaketmpFormats, testing::ValuesIn(formatcases),
                         [](const auto &info) { return std::string(info.param.name); });

// Pictures of other sizes: netpbm enlarges a picture by repeating its
// pixels, so scaling the enlargement back down must give the picture's own
// levels; -fit crops or pads the middle of what it scales, -stretch takes
// the whole.  from(x, y) names the pixel of the small picture that output
// pixel (x, y) shows, or x < 0 for the black of padding.
struct sizecase {
    const char *name;
    long width, height;          // of the picture the test makes
    const char *command;         // netpbm's enlargement of it, or "" for the picture itself
    std::vector<std::string> options;
    std::function<std::pair<int, int>(int, int)> from;
};

const sizecase sizecases[] = {
    {"fithalves", 320, 200, "pamenlarge 2", {"-fit"}, [](int x, int y) { return std::pair{x, y}; }},
    {"stretchthirdsandhalves", 320, 200, "pamenlarge -xscale 3 -yscale 2", {"-stretch"},
     [](int x, int y) { return std::pair{x, y}; }},
    {"stretchtall", 320, 200, "pamenlarge -yscale 3", {"-stretch"}, [](int x, int y) { return std::pair{x, y}; }},
    {"fitcropsthemiddle", 320, 300, "pamenlarge 2", {"-fit"}, [](int x, int y) { return std::pair{x, y + 50}; }},
    {"fitpadsthemiddle", 320, 100, "pamenlarge 2", {"-fit"},
     [](int x, int y) { return y < 50 || y >= 150 ? std::pair{-1, 0} : std::pair{x, y - 50}; }},
    {"fitenlarges", 160, 100, "", {"-fit"}, [](int x, int y) { return std::pair{x / 2, y / 2}; }},
    {"stretchenlarges", 80, 50, "", {"-stretch"}, [](int x, int y) { return std::pair{x / 4, y / 4}; }},
    {"fitofthesize", 320, 200, "", {"-fit"}, [](int x, int y) { return std::pair{x, y}; }},
    {"stretchofthesize", 320, 200, "", {"-stretch"}, [](int x, int y) { return std::pair{x, y}; }},
    {"fit200", 320, 200, "pamenlarge 2", {"-fit", "-200"}, [](int x, int y) { return std::pair{x, y}; }},
};

void PrintTo(const sizecase &c, std::ostream *os)
{
    *os << c.name;
}

class MaketmpSizes : public MaketmpNetpbm, public testing::WithParamInterface<sizecase> {};

TEST_P(MaketmpSizes, ScaledCroppedAndPadded)
{
    const sizecase &c = GetParam();
    picture p = patterned(c.width, c.height, 255);
    put("small.ppm", ppmof(p));
    if (*c.command)
        shell(std::string(c.command) + " small.ppm >in.ppm");
    else
        shell("cp small.ppm in.ppm");
    std::vector<std::string> args = {"frompnm"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.ppm", "out.tmp"});
    runresult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    bool once = std::find(c.options.begin(), c.options.end(), "-200") != c.options.end();
    std::string expected = tmprows(
        [&](int x, int y) {
            auto [sx, sy] = c.from(x, y);
            return sx < 0 ? uint16_t(0) : colorof(p, sx, sy, false);
        },
        once);
    std::string made = readfile(dir / "out.tmp");
    ASSERT_EQ(made.size(), expected.size());
    EXPECT_TRUE(made == expected);
}

INSTANTIATE_TEST_SUITE_P(Netpbm, MaketmpSizes, testing::ValuesIn(sizecases),
                         [](const auto &info) { return std::string(info.param.name); });

// A picture of which no pixel lines up with the output: each output pixel is
// the average of what it covers, so a picture of one colour stays that
// colour and one of two halves keeps its edge in the middle.
TEST_F(Maketmp, ScaledAreasAverage)
{
    put("flat.ppm", ppmof({997, 613, 255, [](long, long, int c) { return c == 0 ? 200L : c == 1 ? 17L : 255L; }}));
    ASSERT_EQ(run({"frompnm", "-stretch", "flat.ppm", "flat.tmp"}).status, 0);
    EXPECT_TRUE(readfile(dir / "flat.tmp") == tmprows([](int, int) { return uint16_t(12 << 8 | 1 << 4 | 15); }));

    // 960 wide: output column x covers source columns 3x to 3x + 2, so
    // column 159 is the last of the white half and 160 the first black one;
    // one in 1000 wide straddles the edge.
    put("halves.ppm", ppmof({960, 600, 255, [](long x, long, int) { return x < 480 ? 255L : 0L; }}));
    ASSERT_EQ(run({"frompnm", "-stretch", "halves.ppm", "halves.tmp"}).status, 0);
    tmppicture halves = readtmp(readfile(dir / "halves.tmp"));
    EXPECT_EQ(halves.colors[159], 0xFFFu);
    EXPECT_EQ(halves.colors[160], 0u);
    put("straddle.ppm", ppmof({1000, 200, 255, [](long x, long, int) { return x < 500 ? 255L : 0L; }}));
    ASSERT_EQ(run({"frompnm", "-stretch", "straddle.ppm", "straddle.tmp"}).status, 0);
    tmppicture straddle = readtmp(readfile(dir / "straddle.tmp"));
    // Column 159 covers source columns 496.875 to 500: white; 160 covers
    // 500 to 503.125: black.
    EXPECT_EQ(straddle.colors[159], 0xFFFu);
    EXPECT_EQ(straddle.colors[160], 0u);
    put("quarter.ppm", ppmof({640, 200, 255, [](long x, long, int) { return x == 1 ? 255L : 0L; }}));
    ASSERT_EQ(run({"frompnm", "-stretch", "quarter.ppm", "quarter.tmp"}).status, 0);
    // Half of output pixel 0 is white: 7.5 rounds up to level 8.
    EXPECT_EQ(readtmp(readfile(dir / "quarter.tmp")).colors[0], 0x888u);
}

// -200 writes the 200 records that kovrant -2 reads, each row once: the GIF
// kovrant -2 makes of it is the one kovrant makes of the default file.
TEST_F(Maketmp, TwoHundredRecordsForKovrantMinus2)
{
    picture p = patterned(320, 200, 255);
    put("in.ppm", ppmof(p));
    ASSERT_EQ(run({"frompnm", "-200", "in.ppm", "once.tmp"}).status, 0);
    ASSERT_EQ(run({"frompnm", "in.ppm", "twice.tmp"}).status, 0);
    std::string once = readfile(dir / "once.tmp");
    EXPECT_TRUE(once == tmprows([&](int x, int y) { return colorof(p, x, y, false); }, true));
    tmpoptions all;
    all.allrecords = true;
    EXPECT_EQ(readtmp(readfile(dir / "twice.tmp")).colors, readtmp(once, all).colors);

    ASSERT_EQ(run({"sample", "-200", "sample200.tmp"}).status, 0);
    ASSERT_EQ(run({"sample", "sample.tmp"}).status, 0);
    EXPECT_EQ(readfile(dir / "sample200.tmp").size(), size_t(200 * 482));

    for (auto [mine, theirs] : {std::pair{"once", "twice"}, {"sample200", "sample"}}) {
        runoptions here;
        here.cwd = dir.path;
        runresult a = runprogram(KOVRANT, {"-2", mine}, here);
        runresult b = runprogram(KOVRANT, {theirs}, here);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        std::string gif = readfile(dir / (std::string(mine) + ".gif"));
        EXPECT_EQ(gif.substr(0, 6), "GIF87a");
        EXPECT_TRUE(gif == readfile(dir / (std::string(theirs) + ".gif"))) << mine;
    }
}

// "-", or a name left out, is standard input or output; messages then name
// the stream.  Standard output is written where it stands.
TEST_F(Maketmp, StandardStreams)
{
    std::string ppm = ppmfile(255, 200, {0, 90, 255});
    std::string expected = tmpfileof(200, {0, 5, 15});
    put("in.ppm", ppm);
    put("-fit.ppm", ppm);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"frompnm", "-", "-"}, {"frompnm"}, {"frompnm", "-"}}) {
        runresult r = run(args, withinput(ppm));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == expected) << args.size();
    }
    runresult r = run({"frompnm", "-", "out.tmp"}, withinput(ppm));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(dir / "out.tmp") == expected);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"frompnm", "in.ppm"}, {"frompnm", "--", "-fit.ppm"}}) {
        r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << args.back();
    }

    r = run({"sample"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == readfile(std::string(SOURCEDIR) + "/examples/sample.tmp"));

    expectfailure({"frompnm", "-", "bad.tmp"}, "maketmp: standard input: not a PBM, PGM, PPM or PAM file (P1 to P7)\n");
    r = run({"frompnm", "-", "bad.tmp"}, withinput("P6 320 200 255\n"));
    EXPECT_EQ(r.err, "maketmp: standard input: ends before its last pixel\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.tmp"));

    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    runoptions tofull;
    tofull.stdoutfd = full;
    r = run({"frompnm", "in.ppm", "-"}, tofull);
    close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "maketmp: standard output: cannot write: No space left on device\n");
}

// --help and --version answer on standard output with status 0; a wrong
// command line says what is wrong and gives the usage on standard error,
// status 2.
TEST_F(Maketmp, HelpAndVersion)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"frompnm", "--help"}, {"-help"}}) {
        runresult r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("maketmp makes .tmp pictures for kovrant.\n"), 0u);
        EXPECT_NE(std::string::npos, r.out.find("maketmp frompnm [-fit | -stretch] [-200] [IN.pnm [OUT.tmp]]"));
    }
    for (std::string flag : {"--version", "-version"}) {
        runresult r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "maketmp (kovrant) " KOVRANT_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(listing(), "");
}

struct usagecase {
    std::vector<std::string> args;
    const char *why;
};

TEST_F(Maketmp, WrongCommandLines)
{
    const std::string usage = "usage: maketmp sample [-200] [OUT.tmp]\n"
                              "       maketmp frompnm [-fit | -stretch] [-200] [IN.pnm [OUT.tmp]]\n";
    const usagecase cases[] = {
        {{}, "no command given"},
        {{"other", "x", "y"}, "unknown command other"},
        {{"frompnm", "-x", "in.ppm"}, "unknown option -x"},
        {{"sample", "-fit", "out.tmp"}, "unknown option -fit"},
        {{"frompnm", "-fit", "-stretch", "in.ppm", "out.tmp"}, "-fit and -stretch cannot both be given"},
        {{"frompnm", "a", "b", "c"}, "too many file names"},
        {{"sample", "a", "b"}, "too many file names"},
    };
    for (const usagecase &c : cases) {
        runresult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_EQ(r.err, std::string("maketmp: ") + c.why + "\n" + usage);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(listing(), "");
}

}  // namespace
