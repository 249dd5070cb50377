// The display made hostile: the closing wait of a run with a window when
// standard input is closed or at its end; an X server that goes away or
// stops answering while the window opens, while the picture is drawn or
// during the wait; a fault inside the window system; a server that refuses
// the connection.
// The closing wait needs a display in DISPLAY, the display that goes away an
// Xvfb of its own to kill; each is skipped without.
#include "hostile.h"
#include "xserver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <poll.h>
#include <sys/stat.h>

namespace {

using namespace hostile;
using messages::notice, messages::prompt;

class Display : public hostiletest {};

// With a preview the program waits for one character before it ends; at the
// end of the input, or with no standard input at all, it must not wait.
TEST_F(Display, ClosingWaitEndsAtTheEndOfInput)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *what;
        bool closedstdin;
        std::string input;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"descriptor 0 closed", true, "", {"pic"}, picturepasses() + notice},
        {"input already at its end", false, "", {"pic"}, picturepasses() + notice},
        {"the input ends after the name typed at the prompt", false, "pic\n", {}, picturepasses(prompt) + notice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.closedstdin = c.closedstdin;
        opt.input = c.input;
        runresult r = run(c.args, opt);
        if (r.err.find(messages::nodisplay) != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_EQ(r.status, 0) << "signal " << r.signal;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// The preview is only a view of the conversion: a display that goes away at
// any moment, while the window opens, while the picture is drawn or while
// the program waits at the end, ends the preview alone.  The GIF is written,
// the run ends as a run without a display would, and one line says so.
TEST_F(Display, GoingAwayEndsOnlyThePreview)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    // The moments, as the n-th write to the X server; a run makes some 130.
    // "title": while the wait's title is set, with the locale changed for it.
    const char *moments[] = {"write:2", "write:5", "write:15", "write:40", "write:80", "wait", "title"};
    for (const char *moment : moments) {
        SCOPED_TRACE(moment);
        xserver x;
        if (x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here";
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.env = preload(displayshim);
        for (const std::string &e : x.environment())
            opt.env.push_back(e);
        opt.env.push_back("KOVRANT_TEST_KILLX=" + std::to_string(x.pid) + ":" + moment);
        // For the wait, standard input stays open with nothing to read:
        // without the loss, the program would wait on.
        fs::path fifo = dir / "input";
        int writer = -1;
        if (strcmp(moment, "wait") == 0) {
            mkfifo(fifo.c_str(), 0600);
            writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            opt.stdinpath = fifo;
        }
        runresult r = run({"pic"}, opt);
        if (writer >= 0)
            close(writer);
        fs::remove(fifo);
        if (r.err.find(messages::nodisplay) != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, messages::previewlost);
        EXPECT_EQ(r.out, picturepasses() + notice);
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// A fault inside the window system (a bad pointer, a heap that malloc finds
// damaged) at any moment of the window's life ends only the preview: the
// conversion never runs the window system's code.
TEST_F(Display, CrashInTheWindowSystemEndsOnlyThePreview)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *moment;
        int signal;
    } cases[] = {
        {"write:2", SIGSEGV}, {"write:15", SIGABRT}, {"write:40", SIGSEGV}, {"write:80", SIGABRT}, {"title", SIGSEGV},
    };
    xserver x;
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb cannot be started here";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.moment) + " " + strsignal(c.signal));
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.input = "\n";
        opt.env = preload(displayshim);
        for (const std::string &e : x.environment())
            opt.env.push_back(e);
        opt.env.insert(opt.env.end(), {"KOVRANT_TEST_KILLX=" + std::to_string(x.pid) + ":" + c.moment,
                                       "KOVRANT_TEST_CRASHX=" + std::to_string(c.signal)});
        runresult r = run({"pic"}, opt);
        if (r.err.find(messages::nodisplay) != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, messages::previewlost);
        EXPECT_EQ(r.out, picturepasses() + notice);
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// Resumes a stopped server after a while, so that a program that waits for
// it ends at last; says whether it had to.
struct resumer {
    pid_t pid;
    std::atomic<bool> done{false}, resumed{false};
    std::thread thread;
    resumer(pid_t server, int seconds) : pid(server)
    {
        thread = std::thread([this, seconds] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!done) {
                resumed = true;
                kill(pid, SIGCONT);
            }
        });
    }
    ~resumer()
    {
        done = true;
        thread.join();
    }
};

// A display that stops answering (its server stopped) must not hold the
// conversion: after a few seconds without an answer the preview is lost as
// if the display had gone away, and the run ends while the server is still
// stopped.  At the wait, the character is already there: the wait itself
// takes no notice of the display, what hangs is the closing of the window.
TEST_F(Display, StoppedServerEndsOnlyThePreview)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    // Opening the connection, creating the window, drawing, the wait.
    const char *moments[] = {"write:2", "write:15", "write:40", "write:80", "wait"};
    for (const char *moment : moments) {
        SCOPED_TRACE(moment);
        xserver x;
        if (x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here";
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.input = "\n";
        opt.env = preload(displayshim);
        for (const std::string &e : x.environment())
            opt.env.push_back(e);
        opt.env.insert(opt.env.end(), {"KOVRANT_TEST_STOPX=1",
                                       "KOVRANT_TEST_KILLX=" + std::to_string(x.pid) + ":" + moment});
        runresult r;
        bool resumed;
        {
            resumer later(x.pid, 30);
            r = run({"pic"}, opt);
            resumed = later.resumed;
        }
        if (r.err.find(messages::nodisplay) != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_FALSE(resumed) << "the run waited for the stopped server";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, messages::previewlost);
        EXPECT_EQ(r.out, picturepasses() + notice);
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// A server that refuses the connection: the program says the two lines of a
// run without a display and nothing else (Xlib would print the server's
// reason itself), and the GIF is written.
TEST_F(Display, RefusedConnectionSaysOnlyTheTwoLines)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    xserver x;
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb cannot be started here";
    struct {
        const char *what;
        std::string authority;   // the client's, or none
    } cases[] = {
        {"no authority file", ""},
        {"the wrong cookie", xauthority(freshcookie())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        fs::remove(dir / "client.auth");
        if (!c.authority.empty())
            put("client.auth", c.authority);
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "XAUTHORITY=" + (dir / "client.auth").string()};
        runresult r = run({"pic"}, opt);
        EXPECT_EQ(r.status, 0) << "signal " << r.signal;
        EXPECT_EQ(r.err, messages::nodisplay);
        EXPECT_EQ(r.out, picturepasses() + notice);
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

}  // namespace
