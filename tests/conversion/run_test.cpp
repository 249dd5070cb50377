// Whole runs of the built program in ordinary use, what a user does on a
// normal machine: pictures of every kind, the readings the flags choose,
// names given or typed, flags mistyped, files missing or of the wrong kind.
// Each run is checked for its exact standard output, standard error and exit
// status, the GIF it leaves (decoded by giflib), and what it leaves alone
// when it fails.  Conditions made hostile by the system or by someone else
// (closed streams, full devices, limits, refused permissions, an input
// changed while it is read, signals, replacing the GIF in every file-system
// situation) are tested in hostile/.
#include "gifdecode.h"
#include "messages.h"
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string program = KOVRANT_PATH;
const std::string sample = SAMPLE_PATH;

using messages::nodisplay, messages::notice, messages::prompt;

// What a run that reaches its end prints on standard output.
std::string runlog(const std::vector<int> &linenumbers, int colors, const std::string &before = "")
{
    return messages::passes(linenumbers, colors, before) + notice;
}

// The colours of a GIF of at most 256 colours, one 12-bit colour per pixel,
// row by row.
using pixelcolors = std::vector<uint16_t>;

// The GIF of a picture of at most 256 colours holds each colour exactly, its
// index being the colour's rank among those present.
void expectgifshows(const fs::path &gif, const pixelcolors &want)
{
    decodedgif d = decodegif(readfile(gif));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 200);
    ASSERT_EQ(d.colors.size(), 768u);
    std::set<uint16_t> present(want.begin(), want.end());
    ASSERT_LE(present.size(), 256u);
    std::map<uint16_t, int> rank;
    for (uint16_t c : present)
        rank[c] = int(rank.size());
    for (auto [c, i] : rank) {
        EXPECT_EQ(d.colors[3 * i], (c >> 8) * 17);
        EXPECT_EQ(d.colors[3 * i + 1], (c >> 4 & 0xF) * 17);
        EXPECT_EQ(d.colors[3 * i + 2], (c & 0xF) * 17);
    }
    for (size_t i = 3 * present.size(); i < 768; i++)
        ASSERT_EQ(d.colors[i], 0) << "unused entries are black";
    for (size_t p = 0; p < want.size(); p++)
        ASSERT_EQ(d.pixels[p], rank[want[p]]) << "pixel " << p % 320 << "," << p / 320;
}

// Record k of a test file: its own red, a marker pixel at its own place, and
// neighbours that differ, so that every misplaced row or pixel shows; a file
// read either way has fewer than 256 colours.
tmpline patternline(int k)
{
    tmpline l;
    for (int x = 0; x < 320; x++)
        l[x] = uint16_t((k % 8) << 8 | (x / 64) << 4 | (x % 2) << 3 | (k >= 200));
    l[(k * 7) % 320] = 0xFFF;
    return l;
}

std::string patternfile(int records)
{
    std::string s;
    for (int k = 0; k < records; k++)
        s += tmprecord(uint16_t(k), patternline(k));
    return s;
}

pixelcolors rowsfrom(const std::vector<int> &records, bool swapped)
{
    pixelcolors p;
    for (int k : records) {
        tmpline l = patternline(k);
        if (swapped)
            for (int x = 0; x < 320; x += 2)
                std::swap(l[x], l[x + 1]);
        p.insert(p.end(), l.begin(), l.end());
    }
    return p;
}

class Run : public scratchruntest {
protected:
    Run() : scratchruntest(program) {}
};

TEST_F(Run, BundledSampleConvertsWithItsColoursCounted)
{
    std::string bytes = readfile(sample);
    ASSERT_EQ(bytes.size(), 400u * 482);
    put("sample.tmp", bytes);
    // Count the colours of the used records independently of the program.
    const tmppicture read = readtmp(bytes);
    const std::set<uint16_t> colors(read.colors.begin(), read.colors.end());
    ASSERT_GT(colors.size(), 256u) << "the sample must need the reduction";

    runresult r = run({"sample"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, runlog(messages::evenrecords(), int(colors.size())));
    EXPECT_EQ(r.err, nodisplay);

    decodedgif d = decodegif(readfile(dir / "sample.gif"));
    ASSERT_TRUE(d.ok) << d.error;
    // Every palette entry is a colour of the picture, and a pixel whose colour
    // was kept shows it exactly.
    std::set<uint16_t> palette;
    for (int i = 0; i < 256; i++) {
        uint16_t c = uint16_t((d.colors[3 * i] / 17) << 8 | (d.colors[3 * i + 1] / 17) << 4 | d.colors[3 * i + 2] / 17);
        EXPECT_TRUE(colors.count(c)) << "palette entry " << i;
        palette.insert(c);
    }
    EXPECT_EQ(palette.size(), 256u);
    for (size_t p = 0; p < 64000; p++) {
        uint16_t c = read.colors[p];
        if (palette.count(c)) {
            int idx = d.pixels[p];
            ASSERT_EQ(d.colors[3 * idx] / 17, c >> 8) << "pixel " << p % 320 << "," << p / 320;
            ASSERT_EQ(d.colors[3 * idx + 1] / 17, c >> 4 & 15);
            ASSERT_EQ(d.colors[3 * idx + 2] / 17, c & 15);
        }
    }
}

TEST_F(Run, RecordPlacementForEachReading)
{
    std::vector<int> even, first200, shortdefault, lines200;
    for (int k = 0; k < 400; k += 2)
        even.push_back(k);
    for (int k = 0; k < 200; k++)
        first200.push_back(k);
    // Only 200 records with the defaults: rows 100 on repeat the last record read.
    for (int k = 0; k < 200; k += 2)
        shortdefault.push_back(k);
    for (int k = 0; k < 100; k++)
        shortdefault.push_back(199);

    struct {
        const char *what;
        int records;
        std::vector<std::string> options;
        std::vector<int> rows;
        bool swapped;
    } cases[] = {
        {"defaults use the even records", 400, {}, even, false},
        {"-2 uses the first 200", 400, {"-2"}, first200, false},
        {"-2 after the name still counts", 400, {"@", "-2"}, first200, false},
        {"-R swaps pixel pairs", 400, {"-R"}, even, true},
        {"-r as well, with -2", 400, {"-r", "-2"}, first200, true},
        {"a short file repeats its last record", 200, {}, shortdefault, false},
        {"bytes past the records read are ignored", 401, {"-2"}, first200, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("p.tmp", patternfile(c.records));
        std::vector<std::string> args;
        bool named = false;
        for (const std::string &o : c.options) {
            args.push_back(o == "@" ? "p" : o);
            named |= o == "@";
        }
        if (!named)
            args.push_back("p");
        pixelcolors want = rowsfrom(c.rows, c.swapped);
        runresult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runlog(c.rows, int(std::set<uint16_t>(want.begin(), want.end()).size())));
        expectgifshows(dir / "p.gif", want);
    }
}

TEST_F(Run, EmptyFileIsOneBlackColour)
{
    put("e.tmp", "");
    runresult r = run({"e"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, runlog(std::vector<int>(200, 0), 1));
    expectgifshows(dir / "e.gif", pixelcolors(64000, 0));
}

TEST_F(Run, PartRecordAtTheEndOverlaysThePreviousRecord)
{
    // One whole record, then 2 + 10 bytes of a second: its line number and the
    // first 20 red values replace those of the first record from then on.
    std::string file = tmprecord(7, flatline(0x012)) + tmprecord(0xFFFF, flatline(0xF00)).substr(0, 12);
    put("t.tmp", file);
    runresult r = run({"t", "-2"});
    EXPECT_EQ(r.status, 0);
    std::vector<int> lines(200, -1);
    lines[0] = 7;
    EXPECT_EQ(r.out, runlog(lines, 2));
    pixelcolors want;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            want.push_back(y > 0 && x < 20 ? 0xF12 : 0x012);
    expectgifshows(dir / "t.gif", want);
}

// Every failure of ordinary use ends the run before a GIF is opened: no GIF
// is made, and one that is there already stays as it was.
TEST_F(Run, MessagesAndStatusesOfEveryFailure)
{
    put("pic.tmp", patternfile(400));
    fs::create_directory(dir / "folder.tmp");
    const std::set<std::string> earliergifs{"pic.gif", "pic.tmp.gif"};
    for (const std::string &name : earliergifs)
        put(name, "precious");
    struct {
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    } cases[] = {
        {{"-x"}, "", "", "Unknown flag: -x", 1},
        {{"-"}, "", "", "Unknown flag: -", 1},
        {{"pic", "-q", "-2"}, "", "", "Unknown flag: -q", 1},
        {{"-Rest", "-2nd", "missing"}, "", "", "Error opening: missing.tmp", 1},
        {{"missing"}, "", "", "Error opening: missing.tmp", 1},
        {{"pic.tmp"}, "", "", "Error opening: pic.tmp.tmp", 1},
        {{"pic", "missing"}, "", "", "Error opening: missing.tmp", 1},
        {{"folder"}, "", "", "Error opening: folder.tmp", 1},
        {{}, "missing\n", prompt, "Error opening: missing.tmp", 1},
        {{"-2"}, "\n", prompt, "Error opening: .tmp", 1},
        {{}, "", prompt, "No file name given: end of input\n", 1},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE("args: " + shown + " input: " + c.input);
        runoptions opt;
        opt.input = c.input;
        runresult r = run(c.args, opt);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
    std::set<std::string> gifs;
    for (const auto &e : fs::directory_iterator(dir.path))
        if (e.path().extension() == ".gif") {
            gifs.insert(e.path().filename());
            EXPECT_EQ(readfile(e.path()), "precious") << e.path().filename() << " was written";
        }
    EXPECT_EQ(gifs, earliergifs) << "a run above made a GIF, or removed one";
}

TEST_F(Run, NameFromThePromptIsTakenWhole)
{
    put("my pic.tmp", patternfile(400));
    runoptions opt;
    opt.input = "my pic\nmore input";
    runresult r = run({"-2"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> lines;
    for (int k = 0; k < 200; k++)
        lines.push_back(k);
    pixelcolors want = rowsfrom(lines, false);
    EXPECT_EQ(r.out, runlog(lines, int(std::set<uint16_t>(want.begin(), want.end()).size()), prompt));
    EXPECT_TRUE(fs::exists(dir / "my pic.gif"));
}

// Names are used as given, uncut and unchanged: spaces, bytes beyond
// ASCII, a byte that is not UTF-8, dots and an extension of their own.
TEST_F(Run, UnusualNamesAreUsedAsGiven)
{
    std::string names[] = {"caf\xc3\xa9 \xff name", "with.dots.tmp"};
    for (const std::string &base : names) {
        SCOPED_TRACE(base);
        put(base + ".tmp", patternfile(10));
        runresult r = run({base});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / (base + ".gif"))) << base;
    }
}

TEST_F(Run, OutputThatCannotBeOpenedComesAfterBothPasses)
{
    put("pic.tmp", patternfile(400));
    fs::create_directory(dir / "pic.gif");
    runresult r = run({"pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, nodisplay + "Error opening: pic.gif");
    std::string log = runlog(messages::evenrecords(), 0);
    std::string passes = log.substr(0, log.find("The number"));
    EXPECT_EQ(r.out.substr(0, passes.size()), passes);
    EXPECT_EQ(r.out.find(notice), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "pic.gif"));
}

}  // namespace
