// The display calls of whole runs, as the recording backend writes them:
// mode, clear, the palette, every pixel in row order, and after the GIF is
// written the read, clear and the start-up mode again.
#include "guardstdio.h"
#include "kovrant.h"
#include "messages.h"
#include "previewsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string format(const char *fmt, long a, long b = 0)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Set mode 19, clear, one entry per assigned index, 64,000 colour and pixel
// pairs row by row.
std::vector<std::string> drawingcalls(previewpicture p, bool swapped)
{
    std::vector<std::string> calls{"mode 19", "clear 0"};
    for (int i = 0; i < palettesize(p); i++)
        calls.push_back(format("palette %ld 0x%08lx", i, long(displaycolor(palettecolor(p, i)))));
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            calls.push_back(format("color %ld", expectedindex(p, swapped ? x ^ 1 : x, y)));
            calls.push_back(format("pixel %ld %ld", x, y));
        }
    return calls;
}

void expectcalls(const std::vector<std::string> &expected, const std::vector<std::string> &got)
{
    size_t n = std::min(expected.size(), got.size());
    for (size_t i = 0; i < n; i++)
        if (expected[i] != got[i]) {
            ADD_FAILURE() << "display call " << i << ": expected \"" << expected[i] << "\", got \"" << got[i]
                          << "\"";
            return;
        }
    EXPECT_EQ(got.size(), expected.size()) << "calls after the last matching one: "
                                           << (got.size() > n ? got[n] : "(none)");
}

struct runcase {
    const char *name;
    previewpicture pic;
    std::vector<std::string> args;
    bool swapped;
    std::string input;
    int read;   // what the wait reads
};

const runcase runcases[] = {
    {"OneColor", previewpicture::onecolor, {"pic"}, false, "x\n", 'x'},
    {"FewColors", previewpicture::fewcolors, {"pic"}, false, "\n", '\n'},
    {"ManyColors", previewpicture::manycolors, {"pic"}, false, "x\n", 'x'},
    {"FewColorsSwapped", previewpicture::fewcolors, {"-R", "pic"}, true, "x\n", 'x'},
    {"ManyColorsSwapped", previewpicture::manycolors, {"pic", "-r"}, true, "x\n", 'x'},
    {"InputAtItsEnd", previewpicture::fewcolors, {"pic"}, false, "", EOF},
};

void PrintTo(const runcase &c, std::ostream *os)
{
    *os << c.name;
}

class DisplayCalls : public testing::TestWithParam<runcase> {};

TEST_P(DisplayCalls, WholeRun)
{
    const runcase &c = GetParam();
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(c.pic));
    runoptions opt;
    opt.cwd = dir.path;
    opt.input = c.input;
    opt.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "calls.log").string(),
               "KOVRANT_DISPLAY_GIF=" + (dir / "pic.gif").string()};
    runresult r = runprogram(KOVRANT_RECORDING, c.args, opt);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::string gif = readfile(dir / "pic.gif");
    ASSERT_GT(gif.size(), 800u);
    EXPECT_EQ(gif.back(), ';') << "the GIF ends with its trailer";

    // The read comes after the whole GIF was written and closed.
    std::vector<std::string> expected = drawingcalls(c.pic, c.swapped);
    expected.push_back(format("read %ld gif %ld", c.read, long(gif.size())));
    expected.push_back("clear 0");
    expected.push_back("mode -1");
    expectcalls(expected, lines(readfile(dir / "calls.log")));
}

INSTANTIATE_TEST_SUITE_P(Pictures, DisplayCalls, testing::ValuesIn(runcases),
                         [](const testing::TestParamInfo<runcase> &i) { return i.param.name; });

// The display colour layout: red in byte 0, green in byte 1, blue in byte 2.
TEST(DisplayColor, NibblesTimesFour)
{
    EXPECT_EQ(displaycolor(0x5A3), 0x000C2814u);
    EXPECT_EQ(displaycolor(0xFFF), 0x003C3C3Cu);
    EXPECT_EQ(displaycolor(0x000), 0u);
}

// An output that cannot be opened ends the run after both passes; the mode
// is restored on the way out, without the wait.
TEST(DisplayCallsOnError, OutputCannotBeOpened)
{
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(previewpicture::fewcolors));
    std::filesystem::create_directory(dir / "pic.gif");
    runoptions opt;
    opt.cwd = dir.path;
    opt.input = "x\n";
    opt.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "calls.log").string()};
    runresult r = runprogram(KOVRANT_RECORDING, {"pic"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening: pic.gif");

    std::vector<std::string> expected = drawingcalls(previewpicture::fewcolors, false);
    expected.push_back("mode -1");
    expectcalls(expected, lines(readfile(dir / "calls.log")));
}

// A read error in pass II, with the window shown: the display is given back
// on the way out, as on every error exit.
TEST(DisplayCallsOnError, ReadFailsInPassTwo)
{
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(previewpicture::fewcolors));
    runoptions opt;
    opt.cwd = dir.path;
    opt.input = "x\n";
    std::string asan = getenv("ASAN_OPTIONS") ? std::string(getenv("ASAN_OPTIONS")) + ":" : "";
    opt.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "calls.log").string(), "LD_PRELOAD=" CHANGESHIM_PATH,
               "KOVRANT_TEST_CHANGE=unreadable", "ASAN_OPTIONS=" + asan + "verify_asan_link_order=0"};
    runresult r = runprogram(KOVRANT_RECORDING, {"pic"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error reading: pic.tmp: Is a directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pic.gif"));

    std::vector<std::string> expected = drawingcalls(previewpicture::fewcolors, false);
    expected.resize(size_t(2 + palettesize(previewpicture::fewcolors)));
    expected.push_back("mode -1");
    expectcalls(expected, lines(readfile(dir / "calls.log")));
}

// A display whose connection breaks: the preview says so once and makes no
// display call after it next looks (at the start, at the end of each row,
// around the wait); the GIF and the rest of the run are those of a run
// without the loss, and the program does not wait.
TEST(DisplayCallsOnLoss, NoCallAfterTheLossIsSeen)
{
    const previewpicture p = previewpicture::fewcolors;
    const std::vector<std::string> drawing = drawingcalls(p, false);
    const long start = 2 + palettesize(p);           // mode, clear and the palette
    const long row = 2 * 320;
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(p));
    runoptions plain;
    plain.cwd = dir.path;
    plain.input = "x\n";
    plain.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "plain.log").string()};
    runresult ordinary = runprogram(KOVRANT_RECORDING, {"pic"}, plain);
    ASSERT_EQ(ordinary.status, 0) << ordinary.err;
    const std::string gif = readfile(dir / "pic.gif");
    struct {
        const char *what;
        long lostafter;   // calls made before the display counts as lost
        long calls;       // calls the program makes in all
    } cases[] = {
        {"lost as the mode is set", 1, 1},
        {"lost after the palette: the first row is still drawn", start, start + row},
        {"lost within a row: that row is finished", start + 5 * row + 7, start + 6 * row},
        {"lost at the end of a row", start + 100 * row, start + 100 * row},
        {"lost with the last pixel drawn", start + 200 * row, start + 200 * row},
        {"lost during the wait", start + 200 * row + 1, start + 200 * row + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        runoptions opt = plain;
        opt.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "calls.log").string(),
                   "KOVRANT_DISPLAY_GIF=" + (dir / "pic.gif").string(),
                   "KOVRANT_DISPLAY_LOSTAFTER=" + std::to_string(c.lostafter)};
        runresult r = runprogram(KOVRANT_RECORDING, {"pic"}, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, messages::previewlost);
        EXPECT_EQ(ordinary.out, r.out);
        EXPECT_TRUE(readfile(dir / "pic.gif") == gif) << "the GIF differs from an ordinary run's";
        std::vector<std::string> expected(drawing.begin(), drawing.begin() + std::min<long>(c.calls, long(drawing.size())));
        if (c.calls > long(drawing.size()))
            expected.push_back("read 120 gif " + std::to_string(gif.size()));
        expectcalls(expected, lines(readfile(dir / "calls.log")));
    }
}

// Closed standard descriptors get /dev/null, so that neither the input file
// nor the display connection can take their place.
TEST(GuardStdio, ClosedDescriptorsGetDevNull)
{
    pid_t pid = fork();
    if (pid == 0) {
        close(0);
        close(2);
        guardstdio();
        int failures = 0;
        for (int fd : {0, 2}) {
            char target[64] = {};
            if (readlink(format("/proc/self/fd/%ld", fd).c_str(), target, sizeof target - 1) < 0
                || std::string(target) != "/dev/null")
                failures |= 1;
        }
        if ((fcntl(0, F_GETFL) & O_ACCMODE) != O_RDONLY || (fcntl(2, F_GETFL) & O_ACCMODE) != O_WRONLY)
            failures |= 2;
        if (fcntl(1, F_GETFD) == -1 || open("/dev/null", O_RDONLY) <= 2)
            failures |= 4;
        _exit(failures);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "1: not /dev/null, 2: wrong access mode, 4: descriptor 1 touched or a low one left free";
}

TEST(GuardStdio, OpenDescriptorsStayAsTheyAre)
{
    pid_t pid = fork();
    if (pid == 0) {
        int pipefds[2];
        if (pipe(pipefds) != 0)
            _exit(9);
        dup2(pipefds[0], 0);
        guardstdio();
        char target[64] = {};
        if (readlink("/proc/self/fd/0", target, sizeof target - 1) < 0)
            _exit(8);
        _exit(std::string(target).rfind("pipe:", 0) == 0 ? 0 : 1);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
}

}  // namespace
