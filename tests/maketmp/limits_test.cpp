// What a run of maketmp may take, whatever its input claims: a header that
// promises a billion rows and then ends, and header lines far longer than
// any picture needs, are refused in a few megabytes, with a message of one
// short line.  The runs are made under a 64 MiB limit of memory (in the
// sanitizer build, where the address space cannot be limited, the
// sanitizer's own limit of resident memory), and what they took is checked
// as well.
#include "runprogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KOVRANT_SANITIZED
#define KOVRANT_SANITIZED 0
#endif

namespace {

constexpr long limitmib = 64;

struct boundedresult {
    int status = -1;
    std::string err;
    long peakkib = 0;  // the most resident memory the run had
};

// Runs maketmp with args and the memory limit; standard input is the file
// input or, when endless is not empty, the endless repetition of endless
// after head.  Standard output is thrown away.
boundedresult runbounded(const std::vector<std::string> &args, const std::string &input,
                         const std::string &head = "", const std::string &endless = "")
{
    int err[2], in[2] = {-1, -1};
    if (pipe(err) != 0 || (!endless.empty() && pipe(in) != 0))
        return {};
    pid_t feeder = -1;
    if (!endless.empty()) {
        feeder = fork();
        if (feeder == 0) {
            signal(SIGPIPE, SIG_DFL);  // ends when maketmp stops reading
            close(in[0]);
            close(err[0]);
            close(err[1]);
            std::string block = head;
            if (write(in[1], block.data(), block.size()) < 0)
                _exit(0);
            block.clear();
            while (block.size() < 65536)
                block += endless;
            while (write(in[1], block.data(), block.size()) > 0) {
            }
            _exit(0);
        }
    }
    pid_t pid = fork();
    if (pid == 0) {
        int fd = endless.empty() ? open(input.c_str(), O_RDONLY) : in[0];
        dup2(fd, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err[1], 2);
        if (!KOVRANT_SANITIZED) {
            rlimit limit = {rlim_t(limitmib) << 20, rlim_t(limitmib) << 20};
            setrlimit(RLIMIT_AS, &limit);
        } else {
            const char *asan = getenv("ASAN_OPTIONS");
            std::string options = (asan ? std::string(asan) + ":" : "") + "hard_rss_limit_mb=" + std::to_string(limitmib);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        std::vector<char *> argv{const_cast<char *>(MAKETMP)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(MAKETMP, argv.data());
        _exit(127);
    }
    close(err[1]);
    if (in[0] >= 0) {
        close(in[0]);
        close(in[1]);
    }
    boundedresult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        r.err.append(buf, size_t(n));
    close(err[0]);
    int ws = 0;
    rusage usage{};
    wait4(pid, &ws, 0, &usage);
    if (feeder > 0)
        waitpid(feeder, nullptr, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.peakkib = usage.ru_maxrss;
    return r;
}

class MaketmpLimits : public testing::Test {
protected:
    scratchdir dir;

    std::string put(const std::string &name, const std::string &data)
    {
        writefile(dir / name, data);
        return (dir / name).string();
    }

    // A file of head, count bytes of fill and tail, written a block at a
    // time: the test itself holds little memory when it starts a run, since
    // a run's peak counts what it took over from the test.
    std::string putlong(const std::string &name, const std::string &head, size_t count, char fill,
                        const std::string &tail)
    {
        std::ofstream f(dir / name, std::ios::binary);
        f << head;
        const std::string block(65536, fill);
        for (size_t left = count; left > 0; left -= std::min(left, block.size()))
            f.write(block.data(), std::streamsize(std::min(left, block.size())));
        f << tail;
        return (dir / name).string();
    }

    static void expectbounded(const boundedresult &r, const std::string &message)
    {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_LT(r.peakkib, limitmib << 10) << "KiB at the peak";
    }
};

// Headers of 320 x 999999999 pixels, and of 10^8, of each kind, that end
// before their raster: every scaling reads a row at a time, and the weights
// of the rows are found as they pass.
TEST_F(MaketmpLimits, HugeHeightThatEnds)
{
    const std::string headers[] = {
        "P5\n320 999999999\n255\n",
        "P6\n320 999999999\n65535\n" + std::string(320 * 6 * 3, '\x01'),  // three rows of it
        "P7\nWIDTH 320\nHEIGHT 999999999\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
        "P5\n320 100000000\n255\n",
        "P2\n2000 999999999\n255\n1 2 3\n",
        "P4\n1 999999999\n",
    };
    for (const std::string &header : headers)
        for (const char *how : {"-stretch", "-fit"}) {
            SCOPED_TRACE(header.substr(0, 24) + " " + how);
            std::string path = put("huge.pnm", header);
            expectbounded(runbounded({"frompnm", how, "-", "out.tmp"}, path),
                          "maketmp: standard input: ends before its last pixel\n");
        }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tmp"));
}

// A PAM header line longer than 255 bytes is refused at its 256th byte:
// one long keyword line of 64 MiB, and lines that never end, a keyword's
// or a comment's, on a pipe.  The message quotes the first 32 bytes.
TEST_F(MaketmpLimits, EndlessHeaderLines)
{
    std::string message =
        "maketmp: standard input: bad PAM header: a line is longer than 255 bytes: " + std::string(32, 'A') + "...\n";
    expectbounded(runbounded({"frompnm", "-", "out.tmp"}, putlong("long.pam", "P7\n", 64 << 20, 'A', "\nENDHDR\n")),
                  message);
    expectbounded(runbounded({"frompnm", "-", "out.tmp"}, "", "P7\n", "A"), message);
    expectbounded(runbounded({"frompnm", "-", "out.tmp"}, "", "P7\nWIDTH 320\n#", "comment "),
                  "maketmp: standard input: bad PAM header: a line is longer than 255 bytes: "
                  "#comment comment comment comment...\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tmp"));
}

// The other formats' headers and plain rasters never hold more than a
// number: a comment of 64 MiB and a sample of as many leading zeros are
// read through in constant memory.
TEST_F(MaketmpLimits, LongCommentsAndZerosOfTheOtherFormats)
{
    expectbounded(runbounded({"frompnm", "-", "out.tmp"}, putlong("comment.pgm", "P5\n#", 64 << 20, 'c', "\n320 200 255\n")),
                  "maketmp: standard input: ends before its last pixel\n");
    expectbounded(runbounded({"frompnm", "-", "out.tmp"}, putlong("zeros.pgm", "P2 320 200 255\n", 64 << 20, '0', "15 ")),
                  "maketmp: standard input: ends before its last pixel\n");
}

}  // namespace
