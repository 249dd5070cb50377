// The preview must never take the GIF with it: a run with a window whose
// program (as Ctrl-Z and a late fg do) or whose X server is stopped for
// about five seconds at a random moment of its first 100 ms ends by itself,
// with status 0 and the GIF of a run without a display, whatever the
// window was doing at that moment.  The preview may be lost.  And a signal
// that ends the program while its display is stuck ends its window too.
//
// Each form makes KOVRANT_STOP_RUNS runs (24 by default), KOVRANT_STOP_PARALLEL
// of them at a time (8 by default), each worker on an X server of its own,
// and reports how many failed.  The long form, a few minutes:
//   KOVRANT_STOP_RUNS=300 KOVRANT_STOP_PARALLEL=24 ctest --test-dir build -L stops --output-on-failure
// KOVRANT_STOP_PROGRAM names another build's kovrant to run instead (an
// older one, to see what the loop finds there).
#include "messages.h"
#include "previewsupport.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

int setting(const char *name, int fallback)
{
    const char *value = getenv(name);
    int n = value ? atoi(value) : 0;
    return n > 0 ? n : fallback;
}

enum class form { program, group, server };

const char *formname(form f)
{
    return f == form::program ? "the program stopped" : f == form::group ? "its process group stopped"
                                                                          : "its X server stopped";
}

constexpr int runseconds = 30;   // a run still going after this has hung

// Starts the program in a process group of its own, with a line end on
// standard input for the closing wait; or, given input, with standard input
// held open and empty through *input.
pid_t startrun(const fs::path &dir, const std::vector<std::string> &environment, int *input = nullptr)
{
    std::vector<std::string> env = environment;
    for (char **e = environ; *e; e++) {
        std::string s = *e;
        if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("XAUTHORITY=", 0) != 0 && s.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(s);
    }
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    const char *other = getenv("KOVRANT_STOP_PROGRAM");
    std::string program = other && *other ? other : KOVRANT_PROGRAM, out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    char pic[] = "pic";
    char *argv[] = {program.data(), pic, nullptr};
    int in[2];
    if (pipe(in) != 0 || (!input && write(in[1], "\n", 1) != 1))
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2 || chdir(dir.c_str()) != 0)
            _exit(126);
        close_range(3, ~0u, 0);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    close(in[0]);
    if (input)
        *input = in[1];
    else
        close(in[1]);
    return pid;
}

struct worker {
    xserver x;
    scratchdir dir;
    std::mt19937 random{std::random_device{}()};
};

// One run; an empty string when it ended as it must, else what went wrong.
std::string stoprun(worker &w, form f, const std::string &reference)
{
    fs::remove(w.dir / "pic.gif");
    int moment = std::uniform_int_distribution<int>(0, 99)(w.random);
    int length = f == form::server ? std::uniform_int_distribution<int>(4950, 5050)(w.random) : 5500;
    std::ostringstream what;
    what << "stopped " << moment << " ms into the run for " << length << " ms: ";

    auto start = std::chrono::steady_clock::now();
    pid_t pid = startrun(w.dir.path, w.x.environment());
    if (pid < 0)
        return what.str() + "could not be started";
    std::this_thread::sleep_for(milliseconds(moment));
    // Not yet waited for, the program keeps its process id and group even
    // when it has ended by now.
    auto signal = [&](int sig) {
        if (f == form::program)
            kill(pid, sig);
        else if (f == form::group)
            killpg(pid, sig);
        else
            kill(w.x.pid, sig);
    };
    signal(SIGSTOP);
    std::this_thread::sleep_for(milliseconds(length));
    signal(SIGCONT);

    int ws = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &ws, WNOHANG)) == 0
           && std::chrono::steady_clock::now() - start < std::chrono::seconds(runseconds))
        std::this_thread::sleep_for(milliseconds(10));
    killpg(pid, SIGKILL);
    if (ended == 0) {
        waitpid(pid, &ws, 0);
        what << "hung (still running after " << runseconds << " s)";
    } else if (WIFSIGNALED(ws)) {
        what << "ended by signal " << WTERMSIG(ws) << " (" << strsignal(WTERMSIG(ws)) << ")";
    } else if (WEXITSTATUS(ws) != 0) {
        what << "status " << WEXITSTATUS(ws);
    } else if (readfile(w.dir / "pic.gif") != reference) {
        what << "a GIF that differs from the one of a run without a display";
    } else {
        for (const auto &entry : fs::directory_iterator(w.dir.path)) {
            std::string name = entry.path().filename().string();
            if (name != "pic.tmp" && name != "pic.gif" && name != "out.txt" && name != "err.txt")
                return what.str() + "left " + name + " behind";
        }
        return "";
    }
    std::string err = readfile(w.dir / "err.txt");
    return what.str() + "; standard error: " + err.substr(0, 300);
}

// N runs, the forms in turn, P at a time; says how many failed, and how.
void stopruns(const std::vector<form> &forms)
{
    const int runs = setting("KOVRANT_STOP_RUNS", 24);
    const int parallel = setting("KOVRANT_STOP_PARALLEL", 8);
    const std::string tmp = previewtmp(previewpicture::manycolors);

    scratchdir refdir;
    writefile(refdir / "pic.tmp", tmp);
    runoptions headless;
    headless.cwd = refdir.path;
    ASSERT_EQ(runprogram(KOVRANT_HEADLESS, {"pic"}, headless).status, 0);
    const std::string reference = readfile(refdir / "pic.gif");
    ASSERT_GT(reference.size(), 800u);

    std::vector<std::unique_ptr<worker>> workers;
    for (int i = 0; i < parallel; i++) {
        workers.push_back(std::make_unique<worker>());
        if (workers.back()->x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here";
        writefile(workers.back()->dir / "pic.tmp", tmp);
    }
    {
        // The window must be there at all, or nothing is tested.
        runoptions opt;
        opt.cwd = workers[0]->dir.path;
        opt.keepdisplay = true;
        opt.env = workers[0]->x.environment();
        const char *other = getenv("KOVRANT_STOP_PROGRAM");
        runresult r = runprogram(other && *other ? other : KOVRANT_PROGRAM, {"pic"}, opt);
        ASSERT_EQ(r.status, 0);
        if (r.err.find(messages::nodisplay) != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        ASSERT_EQ(r.err, "");
    }

    std::atomic<int> next{0};
    std::mutex lock;
    std::vector<int> failed(forms.size(), 0), made(forms.size(), 0);
    std::vector<std::string> failures;
    const int total = runs;
    std::vector<std::thread> threads;
    for (auto &w : workers)
        threads.emplace_back([&, wp = w.get()] {
            for (int i; (i = next++) < total;) {
                size_t k = size_t(i) % forms.size();
                std::string problem = stoprun(*wp, forms[k], reference);
                std::lock_guard<std::mutex> hold(lock);
                made[k]++;
                if (problem.empty())
                    continue;
                failed[k]++;
                failures.push_back(std::string(formname(forms[k])) + ", " + problem);
            }
        });
    for (std::thread &t : threads)
        t.join();
    int allfailed = 0;
    for (size_t k = 0; k < forms.size(); k++) {
        std::cout << formname(forms[k]) << ": " << failed[k] << " of " << made[k] << " runs failed\n";
        allfailed += failed[k];
    }
    EXPECT_EQ(allfailed, 0) << allfailed << " of " << total << " runs failed";
    for (size_t i = 0; i < failures.size() && i < 20; i++)
        ADD_FAILURE() << failures[i];
}

// Half the runs stop the program alone, half its whole process group, as
// Ctrl-Z at a terminal does.
TEST(StopAtARandomMoment, ProgramStoppedForFiveAndAHalfSeconds)
{
    stopruns({form::program, form::group});
}

TEST(StopAtARandomMoment, ServerStoppedForAboutFiveSeconds)
{
    stopruns({form::server});
}

// Ended or gone: a process that ended may wait as a zombie for whoever
// adopted it.
bool ended(unsigned long pid)
{
    std::string stat = readfile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0);
}

// A signal that ends the program ends its window's process too, even while
// the display is stuck (its X server stopped) and the window with it.
TEST(StopAtARandomMoment, SignalEndsTheWindowWithTheProgram)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        worker w;
        if (w.x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here";
        writefile(w.dir / "pic.tmp", previewtmp(previewpicture::manycolors));
        // Standard input stays open and empty: the program waits.
        int input = -1;
        pid_t pid = startrun(w.dir.path, w.x.environment(), &input);
        ASSERT_GT(pid, 0);
        std::vector<unsigned long> children;
        for (int i = 0; i < 500 && children.empty(); i++) {
            std::this_thread::sleep_for(milliseconds(10));
            std::istringstream list(
                readfile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
            for (unsigned long child; list >> child;)
                children.push_back(child);
        }
        kill(w.x.pid, SIGSTOP);
        std::this_thread::sleep_for(milliseconds(200));
        kill(pid, sig);
        int ws = 0;
        bool reaped = false;
        for (int i = 0; i < 1000 && !reaped; i++) {
            reaped = waitpid(pid, &ws, WNOHANG) == pid;
            if (!reaped)
                std::this_thread::sleep_for(milliseconds(10));
        }
        bool windowended = !children.empty();
        for (int i = 0; i < 500 && windowended && !ended(children[0]); i++)
            std::this_thread::sleep_for(milliseconds(10));
        windowended = windowended && ended(children[0]);
        kill(w.x.pid, SIGCONT);
        close(input);
        if (!reaped) {
            killpg(pid, SIGKILL);
            waitpid(pid, &ws, 0);
        }
        ASSERT_FALSE(children.empty()) << "the program started no window process";
        ASSERT_TRUE(reaped) << "the program went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << "status " << ws;
        EXPECT_TRUE(windowended) << "the window's process outlived the program";
        for (const auto &entry : fs::directory_iterator(w.dir.path))
            EXPECT_NE(entry.path().filename().string().rfind(".kovrant", 0), 0u) << "left " << entry.path();
    }
}

}  // namespace
