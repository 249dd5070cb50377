// Whole runs of the built program under conditions made hostile, by the
// system or by someone else while it runs: standard streams closed, at their
// end or unreadable; an input rewritten between the passes, a device that
// fails its reads, names and paths at the system's limits; a full device, a
// file size limit, refused permissions, every file-system situation of the
// output, signals, output pipes whose reader goes away; a display that goes
// away.  What a user does on a normal machine (names, flags, mistyped or
// missing files, the pictures themselves) is ordinary use, tested in
// conversion/run_test.cpp.
//
// Each hostile run must end with a clear message and the right status, and
// nothing may be lost: a run that succeeds writes the same GIF as an
// ordinary run, a run that fails leaves no partial GIF and an existing one
// as it was.
#pragma once

#include "gifdecode.h"
#include "messages.h"
#include "reachableprogram.h"
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hostile {

namespace fs = std::filesystem;

inline const std::string program = reachable::program(KOVRANT_PATH);   // others run it too
inline const std::string maketmp = MAKETMP_PATH;
inline const std::string changeshim = CHANGESHIM_PATH;
inline const std::string displayshim = DISPLAYSHIM_PATH;

// 400 records, each with a line number of its own; the used ones hold 480
// colours, so that the run reduces them.
inline std::string picturefile(int records = 400)
{
    return tmpfilewith(records, [](int k, int x) { return (k / 2 % 16) << 8 | (x / 32) << 4 | (x + k) % 3; });
}

// Standard output of a run of picturefile() with the defaults up to the
// notice, after what came before the passes (the prompt, say).
inline std::string picturepasses(const std::string &before = "")
{
    return messages::passes(messages::evenrecords(), 480, before);
}

// The GIF of a run under ordinary conditions, which every hostile run that
// succeeds must give byte for byte.
inline std::string referencegif(const std::string &tmp)
{
    scratchdir d;
    writefile(d / "ref.tmp", tmp);
    runoptions opt;
    opt.cwd = d.path;
    runresult r = runprogram(program, {"ref"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string gif = readfile(d / "ref.gif");
    decodedgif g = decodegif(gif);
    EXPECT_TRUE(g.ok) << g.error;
    return gif;
}

// Every GIF under a folder, at any depth.
inline std::vector<fs::path> gifsin(const fs::path &dir)
{
    std::vector<fs::path> found;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".gif")
            found.push_back(e.path());
    return found;
}

// The names in a folder, to see that nothing was left behind (a partial GIF,
// a temporary file) and nothing went missing.
inline std::set<std::string> namesin(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

// The settings that preload a shim into the program.  A sanitizer runtime
// would insist on being loaded before the shim.
inline std::vector<std::string> preload(const std::string &shim)
{
    const char *asan = getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + shim,
            "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

// Some conditions change the test process itself (its mounts, its user, its
// limits), so they are made in a child; the child returns what it found
// wrong, "" when all was right, or "skip: why" when the condition cannot be
// made here.
inline std::string inchild(const std::function<std::string()> &body)
{
    int p[2];
    if (pipe(p) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string report = body();
        size_t done = 0;
        while (done < report.size()) {
            ssize_t n = write(p[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(p[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        report.append(buf, size_t(n));
    close(p[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws))
        report += "the child did not end normally";
    return report;
}

// What a run did, compared with what it should have done, as text for a
// child's report.
inline std::string differences(const runresult &r, int status, const std::string &err, const std::string &what)
{
    std::string s;
    if (r.status != status)
        s += what + ": status " + std::to_string(r.status) + " (signal " + std::to_string(r.signal) +
             "), expected " + std::to_string(status) + "\n";
    if (r.err != err)
        s += what + ": standard error \"" + r.err + "\", expected \"" + err + "\"\n";
    return s;
}

// The last characters of a long text, for a failure message.
inline std::string tail(const std::string &s, size_t n = 200)
{
    return s.substr(s.size() > n ? s.size() - n : 0);
}

inline bool endswith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A test that runs the program in a scratch folder of its own.
class hostiletest : public scratchruntest {
protected:
    hostiletest() : scratchruntest(program) {}
};

}  // namespace hostile
