// An X server of a test's own (Xvfb), which the test may stop or kill: it
// admits only clients that hold the fresh cookie of its private authority
// file, as xvfb-run makes it, so that no other user on the machine can look
// at or take away the test's windows.
#pragma once

#include "runprogram.h"

#include <poll.h>
#include <string>
#include <vector>

// An X authority file of one MIT-MAGIC-COOKIE-1 for any address and display.
inline std::string xauthority(const std::string &cookie)
{
    auto field = [](const std::string &v) { return std::string{char(v.size() >> 8), char(v.size() & 0xFF)} + v; };
    return std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
}

inline std::string freshcookie()
{
    std::string cookie(16, '\0');
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool filled = fd >= 0 && read(fd, cookie.data(), cookie.size()) == ssize_t(cookie.size());
    if (fd >= 0)
        close(fd);
    return filled ? cookie : std::string();
}

struct xserver {
    scratchdir dir;          // holds the authority file, mode 0700
    pid_t pid = -1;
    std::string display;     // ":N", empty when none could be started
    std::string authority;   // the authority file that admits a client

    // A server that reads its cookie from serverauth instead refuses
    // clients of authority (the tests of a refused connection).
    explicit xserver(const std::string &serverauth = "", const std::string &size = "1024x768x24")
    {
        authority = (dir / "xauthority").string();
        std::string cookie = freshcookie();
        if (cookie.empty() || !writefile(authority, xauthority(cookie)))
            return;
        std::string auth = serverauth.empty() ? authority : serverauth;
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            dup2(p[1], 3);
            for (int fd = 4; fd < 256; fd++)
                close(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-auth", auth.c_str(), "-screen", "0",
                   size.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(p[1]);
        std::string number;
        char c;
        pollfd w{p[0], POLLIN, 0};
        while (poll(&w, 1, 20000) > 0 && read(p[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(p[0]);
        if (!number.empty())
            display = ":" + number;
    }
    xserver(const xserver &) = delete;
    xserver &operator=(const xserver &) = delete;
    ~xserver()
    {
        if (pid > 0) {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // NAME=value settings that put a program on this server only.
    std::vector<std::string> environment() const
    {
        return {"DISPLAY=" + display, "XAUTHORITY=" + authority, "WAYLAND_DISPLAY="};
    }
};
