// Whole runs of the built program: the exact standard output, standard error
// and exit status, the GIF it leaves (decoded by giflib), and what it leaves
// alone when a run fails.
#include "gifdecode.h"
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string program = KOVRANT_PATH;
const std::string sample = SAMPLE_PATH;

const std::string nodisplay =
    "Unsupported video mode...\nGIF file will be created but not displayed...\n";
const std::string notice = "\tGIF and 'Graphic Interchange Format' are trademarks of\n"
                           "\t   CompuServe, Incorporated. An H&R Block Company.\n";

// What a run that reaches its end prints on standard output.
std::string runlog(const std::vector<int> &linenumbers, int colors, const std::string &before = "")
{
    std::string s = before + "Pass I through the image\n";
    for (int n : linenumbers)
        s += "Line #" + std::to_string(n) + "...\n";
    s += "The number of colors used is: " + std::to_string(colors) + "\n";
    s += "Pass II through the image\n";
    return s + notice;
}

std::vector<int> evennumbers()
{
    std::vector<int> v;
    for (int i = 0; i < 400; i += 2)
        v.push_back(i);
    return v;
}

// A picture of at most 256 colours, one 12-bit colour per pixel, row by row.
using picture = std::vector<uint16_t>;

// The GIF of a picture of at most 256 colours holds each colour exactly, its
// index being the colour's rank among those present.
void expectgifshows(const fs::path &gif, const picture &want)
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

picture rowsfrom(const std::vector<int> &records, bool swapped)
{
    picture p;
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
    std::set<uint16_t> colors;
    for (int k = 0; k < 400; k += 2)
        for (int i = 0; i < 160; i++) {
            auto at = [&](int plane) { return uint8_t(bytes[size_t(482 * k + 2 + 160 * plane + i)]); };
            colors.insert(uint16_t((at(0) >> 4) << 8 | (at(1) >> 4) << 4 | at(2) >> 4));
            colors.insert(uint16_t((at(0) & 15) << 8 | (at(1) & 15) << 4 | (at(2) & 15)));
        }
    ASSERT_GT(colors.size(), 256u) << "the sample must need the reduction";

    runresult r = run({"sample"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, runlog(evennumbers(), int(colors.size())));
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
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            int k = 2 * y, i = x / 2, sh = x % 2 ? 0 : 4;
            auto at = [&](int plane) { return (uint8_t(bytes[size_t(482 * k + 2 + 160 * plane + i)]) >> sh) & 15; };
            uint16_t c = uint16_t(at(0) << 8 | at(1) << 4 | at(2));
            if (palette.count(c)) {
                int idx = d.pixels[size_t(320 * y + x)];
                ASSERT_EQ(d.colors[3 * idx] / 17, c >> 8);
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
        picture want = rowsfrom(c.rows, c.swapped);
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
    expectgifshows(dir / "e.gif", picture(64000, 0));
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
    picture want;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            want.push_back(y > 0 && x < 20 ? 0xF12 : 0x012);
    expectgifshows(dir / "t.gif", want);
}

TEST_F(Run, MessagesAndStatusesOfEveryFailure)
{
    put("pic.tmp", patternfile(400));
    fs::create_directory(dir / "folder.tmp");
    mkfifo((dir / "fifo.tmp").c_str(), 0600);
    fs::create_symlink("/proc/self/mem", dir / "unreadable.tmp");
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
        {{"fifo"}, "", "", "Error reading: fifo.tmp: Illegal seek\n", 1},
        {{"unreadable"}, "", "Pass I through the image\n",
         "Error reading: unreadable.tmp: Input/output error\n", 1},
        {{}, "missing\n", "Enter the name of the file to convert: ", "Error opening: missing.tmp", 1},
        {{"-2"}, "\n", "Enter the name of the file to convert: ", "Error opening: .tmp", 1},
        {{}, "", "Enter the name of the file to convert: ", "No file name given: end of input\n", 1},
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
    for (const auto &e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().extension(), ".gif") << "no run above may write " << e.path();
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
    picture want = rowsfrom(lines, false);
    EXPECT_EQ(r.out, runlog(lines, int(std::set<uint16_t>(want.begin(), want.end()).size()),
                            "Enter the name of the file to convert: "));
    EXPECT_TRUE(fs::exists(dir / "my pic.gif"));
}

TEST_F(Run, UnreadableStandardInputAtThePromptIsAReadError)
{
    runoptions opt;
    opt.stdinpath = dir.path;  // a folder: reading it fails
    runresult r = run({}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Enter the name of the file to convert: ");
    EXPECT_EQ(r.err, "Error reading: standard input: Is a directory\n");
}

TEST_F(Run, LongAndUnusualNamesWorkUncut)
{
    std::string names[] = {std::string(200, 'n'), "caf\xc3\xa9 \xff name", "with.dots.tmp"};
    for (const std::string &base : names) {
        put(base + ".tmp", patternfile(10));
        runresult r = run({base});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / (base + ".gif"))) << base;
    }
    std::string toolong(300, 'x');  // longer than a file name may be
    runresult r = run({toolong});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening: " + toolong + ".tmp");
}

TEST_F(Run, OutputThatCannotBeOpenedComesAfterBothPasses)
{
    put("pic.tmp", patternfile(400));
    fs::create_directory(dir / "pic.gif");
    runresult r = run({"pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, nodisplay + "Error opening: pic.gif");
    std::string log = runlog(evennumbers(), 0);
    std::string passes = log.substr(0, log.find("The number"));
    EXPECT_EQ(r.out.substr(0, passes.size()), passes);
    EXPECT_EQ(r.out.find("CompuServe"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "pic.gif"));
}

TEST_F(Run, FailedRunLeavesAnExistingGifAlone)
{
    put("pic.gif", "precious");
    for (std::vector<std::string> args : {std::vector<std::string>{"-z", "pic"}, {"pic"}}) {
        runresult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
    }
}

TEST_F(Run, InputThatChangesBetweenPassesFailsTheCheck)
{
    // A device that reads differently every time stands for a file that is
    // rewritten while the program runs.
    fs::create_symlink("/dev/urandom", dir / "moving.tmp");
    put("moving.gif", "precious");
    runresult r = run({"moving"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, nodisplay + "Assertion failed: temp < numcolors, file kovrant, line 365\n"
                                 "\nAbnormal program termination\n");
    // What pass I printed was flushed before the preview started; the abnormal
    // end adds nothing to standard output.
    std::string passtwo = "Pass II through the image\n";
    ASSERT_GE(r.out.size(), passtwo.size());
    EXPECT_EQ(r.out.substr(r.out.size() - passtwo.size()), passtwo);
    EXPECT_EQ(readfile(dir / "moving.gif"), "precious");
}

TEST_F(Run, FullDeviceIsAnErrorAndKeepsTheLink)
{
    put("pic.tmp", patternfile(400));
    fs::create_symlink("/dev/full", dir / "pic.gif");
    runresult r = run({"pic"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, nodisplay + "Error writing: pic.gif");
    EXPECT_EQ(r.out.find("CompuServe"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(dir / "pic.gif"));
}

TEST_F(Run, WriteFailingPartWayLeavesNoFileAndLosesNothing)
{
    // A file size limit makes the writes fail after the first kilobyte.
    put("pic.tmp", patternfile(400));
    put("old.tmp", patternfile(400));
    put("old.gif", "the GIF of an earlier run");
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        runresult fresh = run({"pic"}), again = run({"old"});
        bool ok = fresh.status == 1 && fresh.err == nodisplay + "Error writing: pic.gif" &&
                  again.status == 1 && again.err == nodisplay + "Error writing: old.gif";
        _exit(ok ? 0 : 1);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "expected status 1 and the message for both";
    EXPECT_FALSE(fs::exists(dir / "pic.gif"));
    EXPECT_EQ(readfile(dir / "old.gif"), "the GIF of an earlier run");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path))
        left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"old.gif", "old.tmp", "pic.tmp"})) << "no temporary file stays";
}

TEST_F(Run, ReplacedGifKeepsItsModeAndItsLink)
{
    put("pic.tmp", patternfile(400));
    put("real.gif", "old");
    fs::permissions(dir / "real.gif", fs::perms(0640));
    fs::create_symlink("real.gif", dir / "pic.gif");
    runresult r = run({"pic"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "pic.gif"));
    EXPECT_EQ(readfile(dir / "real.gif").substr(0, 6), "GIF87a");
    EXPECT_EQ(fs::status(dir / "real.gif").permissions() & fs::perms::all, fs::perms(0640));

    // A new file gets the mode that creating it would give.
    mode_t mask = umask(022);
    put("pic2.tmp", patternfile(10));
    runresult fresh = run({"pic2"});
    umask(mask);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fs::status(dir / "pic2.gif").permissions() & fs::perms::all, fs::perms(0644));
}

}  // namespace
