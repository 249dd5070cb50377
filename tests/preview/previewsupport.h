// Pictures whose every palette index and screen colour is known by design,
// and a way to run the program with standard input held open, for the tests
// of the preview.
#pragma once

#include "runprogram.h"
#include "tmprecords.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// onecolor: every pixel 0x5A3.  fewcolors: 200 colours k * 20 + 5, so colour
// k is palette index k.  manycolors: 256 common colours k * 16 and 44 rare
// ones k * 16 + 8 that appear once each in row 0; the rare ones are dropped
// and each maps to k * 16, its nearest, so every pixel shows index k.
enum class previewpicture { onecolor, fewcolors, manycolors };

constexpr int rarecolors = 44;

inline int palettesize(previewpicture p)
{
    return p == previewpicture::onecolor ? 1 : p == previewpicture::fewcolors ? 200 : 256;
}

// Neighbours in a pair always differ, and every index up to the palette
// size appears somewhere.
inline int expectedindex(previewpicture p, int x, int y)
{
    return p == previewpicture::onecolor ? 0 : (x * 7 + y * 13) % palettesize(p);
}

inline uint16_t palettecolor(previewpicture p, int index)
{
    switch (p) {
    case previewpicture::onecolor: return 0x5A3;
    case previewpicture::fewcolors: return uint16_t(index * 20 + 5);
    default: return uint16_t(index * 16);
    }
}

inline uint16_t pixelcolor(previewpicture p, int x, int y)
{
    uint16_t c = palettecolor(p, expectedindex(p, x, y));
    if (p == previewpicture::manycolors && y == 0 && x < rarecolors)
        c += 8;
    return c;
}

// Each row twice, as 400 records: the default reading uses every other one.
inline std::string previewtmp(previewpicture p)
{
    std::string data;
    for (int y = 0; y < 200; y++) {
        tmpline line;
        for (int x = 0; x < 320; x++)
            line[size_t(x)] = pixelcolor(p, x, y);
        data += tmprecord(uint16_t(2 * y), line);
        data += tmprecord(uint16_t(2 * y + 1), line);
    }
    return data;
}

// The display colour the preview hands to the display: nibble times 4 in
// bytes 0 (red), 1 (green) and 2 (blue).
inline uint32_t displaycolor(uint16_t c)
{
    return uint32_t(c & 0xF) * 4 << 16 | uint32_t(c >> 4 & 0xF) * 4 << 8 | uint32_t(c >> 8 & 0xF) * 4;
}

// What a 4-bit nibble looks like on the screen: the 6-bit value 4n widened
// to 8 bits as a VGA DAC does.
inline int screenlevel(int nibble)
{
    int v = nibble * 4;
    return v << 2 | v >> 4;
}

struct spawnoptions {
    std::string cwd;
    enum { pipein, nullin, closedin } in = pipein;
    std::string outpath = "/dev/null";  // standard output
    std::string errpath = "/dev/null";  // standard error; the same path shares one descriptor
    bool keepdisplay = true;
    std::vector<std::string> env;       // NAME=value to set, NAME alone to remove
};

struct spawned {
    pid_t pid = -1;
    int input = -1;   // write end of standard input with pipein
};

inline spawned spawnprogram(const std::string &path, const std::vector<std::string> &args,
                            const spawnoptions &opt)
{
    int in[2] = {-1, -1};
    if (opt.in == spawnoptions::pipein && pipe(in) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (opt.in == spawnoptions::pipein)
            dup2(in[0], 0);
        else if (opt.in == spawnoptions::nullin)
            dup2(open("/dev/null", O_RDONLY), 0);
        int out = open(opt.outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = opt.errpath == opt.outpath ? out
                                             : open(opt.errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 64; fd++)
            close(fd);
        if (opt.in == spawnoptions::closedin)
            close(0);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        if (!opt.keepdisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        for (const std::string &e : opt.env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (opt.in == spawnoptions::pipein)
        close(in[0]);
    signal(SIGPIPE, SIG_IGN);
    return {pid, in[1]};
}

struct ending {
    bool ended = false;   // false: still running after the grace time, and killed
    int status = -1;      // exit status, -1 when it was ended by a signal
    int signal = 0;
};

// Waits for the program to end by itself; a program that is still running
// after the grace time (it hangs in a wait, say) is killed.
inline ending waitprogram(spawned &s, int graceseconds = 30)
{
    ending e;
    int ws = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceseconds);
    while (waitpid(s.pid, &ws, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &ws, 0);
            if (s.input >= 0)
                close(s.input);
            s.input = -1;
            return e;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (s.input >= 0)
        close(s.input);
    s.input = -1;
    e.ended = true;
    if (WIFEXITED(ws))
        e.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws))
        e.signal = WTERMSIG(ws);
    return e;
}

inline bool sendinput(const spawned &s, const std::string &text)
{
    return write(s.input, text.data(), text.size()) == ssize_t(text.size());
}
