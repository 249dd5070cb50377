// Runs without a usable display: the two messages right after "Pass II
// through the image", no wait for input, and the same GIF as a run that
// showed the preview.  A display that is named but not there counts as none.
#include "messages.h"
#include "previewsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using messages::nodisplay, messages::notice;

// The GIF of a run that drew the preview, through the recording backend.
std::string previewgif(const scratchdir &dir)
{
    runoptions opt;
    opt.cwd = dir.path;
    opt.input = "\n";
    opt.env = {"KOVRANT_DISPLAY_LOG=" + (dir / "calls.log").string()};
    runresult r = runprogram(KOVRANT_RECORDING, {"ref"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    return readfile(dir / "ref.gif");
}

struct nodisplaycase {
    const char *name;
    const char *program;
    std::vector<std::string> env;
};

const nodisplaycase cases[] = {
    {"NoDisplayVariable", KOVRANT_PROGRAM, {"DISPLAY", "WAYLAND_DISPLAY"}},
    {"EmptyDisplayVariables", KOVRANT_PROGRAM, {"DISPLAY=", "WAYLAND_DISPLAY="}},
    {"X11ServerNotThere", KOVRANT_PROGRAM, {"DISPLAY=:5917", "WAYLAND_DISPLAY"}},
    {"WaylandServerNotThere", KOVRANT_PROGRAM,
     {"DISPLAY", "WAYLAND_DISPLAY=kovrant-no-such-socket", "XDG_RUNTIME_DIR=/nonexistent-kovrant"}},
    {"WaylandWithoutRuntimeFolder", KOVRANT_PROGRAM,
     {"DISPLAY", "WAYLAND_DISPLAY=kovrant-no-such-socket", "XDG_RUNTIME_DIR"}},
    {"BothServersNotThere", KOVRANT_PROGRAM,
     {"DISPLAY=:5917", "WAYLAND_DISPLAY=/nonexistent-kovrant/wayland-0"}},
    {"HeadlessBuild", KOVRANT_HEADLESS, {"DISPLAY", "WAYLAND_DISPLAY"}},
    {"HeadlessBuildWithDisplayVariable", KOVRANT_HEADLESS, {"DISPLAY=:5917"}},
};

void PrintTo(const nodisplaycase &c, std::ostream *os)
{
    *os << c.name;
}

class NoDisplay : public testing::TestWithParam<nodisplaycase> {};

TEST_P(NoDisplay, MessagesNoWaitSameGif)
{
    const nodisplaycase &c = GetParam();
    scratchdir dir;
    std::string tmp = previewtmp(previewpicture::manycolors);
    writefile(dir / "ref.tmp", tmp);
    writefile(dir / "pic.tmp", tmp);
    std::string reference = previewgif(dir);
    ASSERT_FALSE(reference.empty());
    // The 256 common colours and the rare ones, counted in pass I.
    const std::string passes = messages::passes(messages::evenrecords(), 256 + rarecolors);

    // Standard input stays open and silent: a run that waited would hang.
    spawnoptions opt;
    opt.cwd = dir.path;
    opt.env = c.env;
    opt.outpath = (dir / "out.txt").string();
    opt.errpath = (dir / "err.txt").string();
    spawned run = spawnprogram(c.program, {"pic"}, opt);
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the run waited for input";
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(nodisplay, readfile(dir / "err.txt"));
    EXPECT_EQ(passes + notice, readfile(dir / "out.txt"));
    EXPECT_TRUE(readfile(dir / "pic.gif") == reference) << "the GIF differs from the one of a run with the preview";

    // Both streams in one file: the messages come right after pass II starts.
    std::filesystem::remove(dir / "pic.gif");
    opt.outpath = opt.errpath = (dir / "both.txt").string();
    run = spawnprogram(c.program, {"pic"}, opt);
    e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the run waited for input";
    EXPECT_EQ(e.status, 0);
    std::string both = readfile(dir / "both.txt");
    EXPECT_TRUE(both == passes + nodisplay + notice) << both.substr(both.size() > 300 ? both.size() - 300 : 0);
    EXPECT_TRUE(readfile(dir / "pic.gif") == reference);
}

INSTANTIATE_TEST_SUITE_P(Runs, NoDisplay, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<nodisplaycase> &i) { return i.param.name; });

// Which shared objects a run loaded, from the dynamic loader's own trace.
std::string loadedfiles(const char *program, const std::vector<std::string> &env)
{
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(previewpicture::onecolor));
    spawnoptions opt;
    opt.cwd = dir.path;
    opt.in = spawnoptions::nullin;
    opt.env = env;
    opt.env.push_back("LD_DEBUG=files");
    opt.env.push_back("LD_DEBUG_OUTPUT=" + (dir / "ld").string());
    spawned run = spawnprogram(program, {"pic"}, opt);
    ending e = waitprogram(run);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 0);
    std::string trace;
    for (const auto &f : std::filesystem::directory_iterator(dir.path))
        if (f.path().filename().string().rfind("ld.", 0) == 0)
            trace += readfile(f.path());
    EXPECT_NE(std::string::npos, trace.find("file=")) << "no loader trace was written";
    return trace;
}

// The window system is loaded only when a display is named: a batch run
// without one costs what it would cost without SDL.
TEST(StartupCost, NoDisplayLoadsNoWindowSystem)
{
    std::string trace = loadedfiles(KOVRANT_PROGRAM, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(std::string::npos, trace.find("libSDL2")) << "SDL2 was loaded without a display";
    EXPECT_EQ(std::string::npos, trace.find("libX11"));
}

// The window's process, forked by the program, loads SDL: the loader's
// trace of it is closed with the program's other descriptors, so strace
// follows it.
TEST(StartupCost, NamedDisplayLoadsSdl)
{
#ifndef KOVRANT_WINDOW
    GTEST_SKIP() << "built without the SDL2 window";
#endif
    if (!findtool("strace"))
        GTEST_SKIP() << "needs strace";
    scratchdir dir;
    writefile(dir / "pic.tmp", previewtmp(previewpicture::onecolor));
    runoptions opt;
    opt.cwd = dir.path;
    // LeakSanitizer stops the world with ptrace, which strace holds already.
    std::string asan = getenv("ASAN_OPTIONS") ? std::string(getenv("ASAN_OPTIONS")) + ":" : "";
    opt.env = {"DISPLAY=:5917", "ASAN_OPTIONS=" + asan + "detect_leaks=0"};
    std::string trace = (dir / "trace").string();
    runresult r = runprogram("/usr/bin/env", {"-u", "WAYLAND_DISPLAY", "strace", "-f", "-qq", "-e", "trace=openat",
                                              "-o", trace, KOVRANT_PROGRAM, "pic"},
                             opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(std::string::npos, readfile(trace).find("libSDL2-2.0.so.0"));
}

}  // namespace
