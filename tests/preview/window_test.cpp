// The preview in a real window on an X server (Xvfb in CI): what the screen
// shows while the program waits, the ways the wait ends, and another client
// taking the window away.  Skipped when no DISPLAY is set.
#include "messages.h"
#include "previewsupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace {

// A program of the window system, run on the test's display.
runoptions ondisplay()
{
    runoptions opt;
    opt.keepdisplay = true;
    return opt;
}

constexpr int scale = 3;
constexpr int windowwidth = 320 * scale;
constexpr int windowheight = 200 * scale;

std::string hex(unsigned long w)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", w);
    return buf;
}

// The first screen pixel whose colour is not that of its framebuf index, or
// an empty string when every one is right.
std::string mismatch(const std::string &rgb)
{
    if (rgb.size() != size_t(windowwidth) * windowheight * 3)
        return "screenshot of " + std::to_string(rgb.size()) + " bytes";
    for (int sy = 0; sy < windowheight; sy++)
        for (int sx = 0; sx < windowwidth; sx++) {
            uint16_t c = palettecolor(previewpicture::manycolors, expectedindex(previewpicture::manycolors, sx / scale, sy / scale));
            const unsigned char *p = reinterpret_cast<const unsigned char *>(rgb.data()) + (sy * windowwidth + sx) * 3;
            int want[3] = {screenlevel(c >> 8 & 0xF), screenlevel(c >> 4 & 0xF), screenlevel(c & 0xF)};
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2])
                return "screen pixel (" + std::to_string(sx) + ", " + std::to_string(sy) + ") is "
                       + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2])
                       + ", want " + std::to_string(want[0]) + "," + std::to_string(want[1]) + ","
                       + std::to_string(want[2]);
        }
    return "";
}

class PreviewWindow : public testing::Test {
protected:
    void SetUp() override
    {
        const char *display = getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no DISPLAY is set: the window tests need an X server, such as Xvfb";
        // Other programs' windows may go away while the tree is searched.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        // With the whole suite running side by side, the server may refuse a
        // connection for a moment: it is asked again for a few seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(x = XOpenDisplay(nullptr)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(nullptr, x) << "cannot connect to the X server at " << display;
        writefile(dir / "pic.tmp", previewtmp(previewpicture::manycolors));
    }
    void TearDown() override
    {
        if (run.pid > 0 && run.input >= 0)
            waitprogram(run, 1);
        if (x)
            XCloseDisplay(x);
    }

    spawned start(const std::vector<std::string> &args, decltype(spawnoptions::in) in = spawnoptions::pipein)
    {
        spawnoptions opt;
        opt.cwd = dir.path;
        opt.in = in;
        opt.outpath = (dir / "out.txt").string();
        opt.errpath = (dir / "err.txt").string();
        run = spawnprogram(KOVRANT_PROGRAM, args, opt);
        return run;
    }

    // The processes the program started: its window has a process of its own.
    static std::vector<unsigned long> childrenof(pid_t pid)
    {
        std::vector<unsigned long> pids;
        std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        std::istringstream list(readfile(path));
        for (unsigned long child; list >> child;)
            pids.push_back(child);
        return pids;
    }

    // The top-level window whose _NET_WM_PID is one of pids.
    Window findwindow(Window w, const std::vector<unsigned long> &pids)
    {
        Atom pidatom = XInternAtom(x, "_NET_WM_PID", True);
        if (pidatom != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(x, w, pidatom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                    == Success
                && data) {
                bool mine = count == 1
                            && std::find(pids.begin(), pids.end(), *reinterpret_cast<unsigned long *>(data))
                                   != pids.end();
                XFree(data);
                if (mine)
                    return w;
            }
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(x, w, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; i++)
                found = findwindow(children[i], pids);
            if (children)
                XFree(children);
        }
        return found;
    }

    Window waitforwindow()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<unsigned long> pids = childrenof(run.pid);
            if (Window w = pids.empty() ? 0 : findwindow(DefaultRootWindow(x), pids))
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    void closewindow(Window w)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, w, False, NoEventMask, &ev);
        XFlush(x);
    }

    // What the program writes into pic.gif, a named pipe that holds it after
    // pass II until it is read: up to size bytes, or what came in 15 seconds.
    std::string readgifpipe(size_t size)
    {
        std::string written;
        int gif = open((dir / "pic.gif").c_str(), O_RDONLY | O_NONBLOCK);
        if (gif < 0)
            return written;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (written.size() < size && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            ssize_t n = read(gif, buf, sizeof buf);
            if (n > 0)
                written.append(buf, size_t(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(gif);
        return written;
    }

    // The picture is complete once the wait has begun; until then a shot may
    // show it half drawn, so look again for a while.  Returns the first
    // mismatch of the last shot, or an empty string.
    std::string showspicture(Window w)
    {
        std::string shot = (dir / "shot.rgb").string(), problem;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        do {
            runresult r = runprogram("/usr/bin/import", {"-silent", "-window", hex(w), "-depth", "8", "rgb:" + shot},
                                     ondisplay());
            problem = r.status == 0 ? mismatch(readfile(shot)) : "import failed";
            if (problem.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return problem;
    }

    // Lays a white window over w for a moment, as another program's would.
    void coverandexpose(Window w)
    {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = WhitePixel(x, DefaultScreen(x));
        Window cover = XCreateWindow(x, DefaultRootWindow(x), rx, ry, windowwidth, windowheight, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(x, cover);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XDestroyWindow(x, cover);
        XSync(x, False);
    }

    // The window's title as the window manager reads it (UTF-8), or empty.
    std::string windowtitle(Window w)
    {
        Atom name = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        std::string title;
        if (XGetWindowProperty(x, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success
            && data) {
            if (type == utf8 && format == 8)
                title.assign(reinterpret_cast<char *>(data), count);
            XFree(data);
        }
        return title;
    }

    // Looks again for a while until the title is no longer `from`.
    std::string titleafter(Window w, const std::string &from)
    {
        std::string title;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        do {
            title = windowtitle(w);
            if (title != from)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return title;
    }

    std::string gifofheadlessrun()
    {
        runoptions opt;
        opt.cwd = dir.path;
        std::filesystem::copy_file(dir / "pic.tmp", dir / "ref.tmp");
        runresult r = runprogram(KOVRANT_HEADLESS, {"ref"}, opt);
        EXPECT_EQ(r.status, 0);
        return readfile(dir / "ref.gif");
    }

    scratchdir dir;
    Display *x = nullptr;
    spawned run;
};

TEST(ScreenLevel, SixBitDacWidening)
{
    EXPECT_EQ(screenlevel(0), 0);
    EXPECT_EQ(screenlevel(1), 16);
    EXPECT_EQ(screenlevel(5), 81);
    EXPECT_EQ(screenlevel(15), 243);
}

// While the program waits, every screen pixel shows the colour of its
// framebuf index, three by three; the character ends the run and the window.
TEST_F(PreviewWindow, ShowsThePictureUntilTheCharacter)
{
    std::string reference = gifofheadlessrun();
    start({"pic"});
    Window w = waitforwindow();
    ASSERT_NE(0u, w) << "no window of the program appeared";

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
    EXPECT_EQ(windowwidth, a.width);
    EXPECT_EQ(windowheight, a.height);

    EXPECT_EQ(showspicture(w), "");

    ASSERT_TRUE(sendinput(run, "\n"));
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the character did not end the wait";
    EXPECT_EQ(e.status, 0);
    // The server takes the window away once it has read the program's last
    // requests, which may be a moment after the program has ended.
    bool gone = false;
    for (int tries = 0; tries < 50 && !gone; tries++) {
        gone = runprogram("/usr/bin/xwininfo", {"-id", hex(w)}, ondisplay()).status != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "the window is still there 5 seconds after the program ended";
    EXPECT_EQ(readfile(dir / "err.txt"), "");
    EXPECT_TRUE(readfile(dir / "pic.gif") == reference) << "the GIF differs from a run without the preview";
}

// While it converts the window is titled "kovrant"; once the GIF is written
// and the wait begins, the title says how to end the wait.  The GIF goes into
// a named pipe, which holds the program before the wait for as long as the
// test does not read it.  Standard output and standard error are those of a
// run without the preview, less its two lines.
TEST_F(PreviewWindow, TitleSaysHowToEndTheWait)
{
    runoptions headless;
    headless.cwd = dir.path;
    std::filesystem::copy_file(dir / "pic.tmp", dir / "ref.tmp");
    runresult reference = runprogram(KOVRANT_HEADLESS, {"ref"}, headless);
    ASSERT_EQ(reference.status, 0);
    std::string referencegif = readfile(dir / "ref.gif");
    ASSERT_EQ(mkfifo((dir / "pic.gif").c_str(), 0644), 0);

    start({"pic"});
    Window w = waitforwindow();
    ASSERT_NE(0u, w) << "no window of the program appeared";
    EXPECT_EQ(titleafter(w, ""), "kovrant") << "the title while converting";

    EXPECT_TRUE(readgifpipe(referencegif.size()) == referencegif) << "the GIF differs from a run without the preview";

    EXPECT_EQ(titleafter(w, "kovrant"), "kovrant \u2014 press Enter in the terminal or close this window")
        << "the title during the wait";
    ASSERT_TRUE(sendinput(run, "\n"));
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the character did not end the wait";
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(readfile(dir / "out.txt"), reference.out);
    EXPECT_EQ(reference.err, messages::nodisplay);
    EXPECT_EQ(readfile(dir / "err.txt"), "");
}

// Uncovered, the window draws the picture again.
TEST_F(PreviewWindow, ExposedWindowIsDrawnAgain)
{
    start({"pic"});
    Window w = waitforwindow();
    ASSERT_NE(0u, w) << "no window of the program appeared";
    ASSERT_EQ(showspicture(w), "");
    coverandexpose(w);
    EXPECT_EQ(showspicture(w), "");
    ASSERT_TRUE(sendinput(run, "\n"));
    EXPECT_TRUE(waitprogram(run).ended);
}

TEST_F(PreviewWindow, ClosingTheWindowCountsAsTheCharacter)
{
    std::string reference = gifofheadlessrun();
    start({"pic"});
    Window w = waitforwindow();
    ASSERT_NE(0u, w) << "no window of the program appeared";
    closewindow(w);
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "closing the window did not end the wait";
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(readfile(dir / "pic.gif") == reference);
}

// The name read at the prompt brings the character along in stdio's buffer,
// where polling the descriptor cannot see it.
TEST_F(PreviewWindow, CharacterAlreadyBufferedEndsTheWaitAtOnce)
{
    start({});
    ASSERT_TRUE(sendinput(run, "pic\nx"));
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the buffered character did not end the wait";
    EXPECT_EQ(e.status, 0);
}

TEST_F(PreviewWindow, EndOfInputEndsTheWaitAtOnce)
{
    start({"pic"}, spawnoptions::nullin);
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "the end of input did not end the wait";
    EXPECT_EQ(e.status, 0);
}

TEST_F(PreviewWindow, ClosedStandardInputEndsTheWait)
{
    start({"pic"}, spawnoptions::closedin);
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended) << "a closed standard input left the program waiting";
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(gifofheadlessrun(), readfile(dir / "pic.gif"));
}

// SDL must not turn Ctrl-C into a quit event of its own.
TEST_F(PreviewWindow, InterruptStopsTheProgram)
{
    start({"pic"});
    ASSERT_NE(0u, waitforwindow()) << "no window of the program appeared";
    kill(run.pid, SIGINT);
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(SIGINT, e.signal) << "exit status " << e.status;
}

// Any X client may destroy any window, or have the server close the
// connection of the client that made it (as xkill does).  Whenever another
// client does that to ours (as soon as it appears, while the GIF is written,
// during the wait), the preview is lost and the run goes on as without a
// display: the GIF, the notice, status 0, and no wait.  The GIF goes into a
// named pipe, which holds the program after pass II until the test reads it.
TEST_F(PreviewWindow, WindowDestroyedByAnotherClientEndsOnlyThePreview)
{
    runoptions headless;
    headless.cwd = dir.path;
    std::filesystem::copy_file(dir / "pic.tmp", dir / "ref.tmp");
    runresult reference = runprogram(KOVRANT_HEADLESS, {"ref"}, headless);
    ASSERT_EQ(reference.status, 0);
    const std::string referencegif = readfile(dir / "ref.gif");
    enum moment { appearing, writinggif, waiting };
    struct {
        const char *what;
        moment when;
        bool killclient;   // XKillClient rather than XDestroyWindow
    } cases[] = {
        {"destroyed as soon as it appears", appearing, false},
        {"destroyed while the GIF is written", writinggif, false},
        {"destroyed during the wait", waiting, false},
        {"its client killed while the GIF is written", writinggif, true},
        {"its client killed during the wait", waiting, true},
    };
    auto destroy = [this](Window w, bool killclient) {
        if (killclient)
            XKillClient(x, w);
        else
            XDestroyWindow(x, w);
        XSync(x, False);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "pic.gif");
        ASSERT_EQ(mkfifo((dir / "pic.gif").c_str(), 0644), 0);
        start({"pic"});
        Window w = waitforwindow();
        ASSERT_NE(0u, w) << "no window of the program appeared";
        if (c.when == writinggif) {
            ASSERT_EQ(showspicture(w), "");
        }
        if (c.when != waiting)
            destroy(w, c.killclient);
        EXPECT_TRUE(readgifpipe(referencegif.size()) == referencegif) << "the GIF differs from a run without the preview";
        if (c.when == waiting) {
            EXPECT_NE("kovrant", titleafter(w, "kovrant")) << "the wait did not begin";
            destroy(w, c.killclient);
        }
        // Standard input stays open with nothing in it: only the loss ends the wait.
        ending e = waitprogram(run, 20);
        ASSERT_TRUE(e.ended) << "the program went on waiting";
        EXPECT_EQ(e.status, 0) << "signal " << e.signal;
        EXPECT_EQ(readfile(dir / "out.txt"), reference.out);
        EXPECT_EQ(readfile(dir / "err.txt"), messages::previewlost);
    }
}

// An output that cannot be opened ends the run with the window open: the
// message, status 1 and no wait.
TEST_F(PreviewWindow, ErrorExitWithTheWindowOpen)
{
    std::filesystem::create_directory(dir / "pic.gif");
    start({"pic"});
    ending e = waitprogram(run);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(readfile(dir / "err.txt"), "Error opening: pic.gif");
}

}  // namespace
