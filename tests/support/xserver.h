// An X server of a test's own (Xvfb), which the test may kill or stop.  It
// lets in only the clients that hold its cookie: a fresh MIT-MAGIC-COOKIE-1
// in an authority file (mode 0600) of a folder of its own (mode 0700), given
// to the server with -auth, as xvfb-run does; without it any user of the
// machine could watch the test's windows, type into them or close them.  A
// client gets the cookie through environment(): DISPLAY and XAUTHORITY.
// Everything goes when the server does.
#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// An X authority file of one MIT-MAGIC-COOKIE-1 for any address and display
// (the display's number is known only once the server runs).
inline std::string xauthority(const std::string &cookie)
{
    auto field = [](const std::string &v) { return std::string{char(v.size() >> 8), char(v.size() & 0xFF)} + v; };
    return std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
}

// 16 random bytes, or nothing when the system gives none.
inline std::string freshcookie()
{
    std::string cookie(16, '\0');
    return getrandom(cookie.data(), cookie.size(), 0) == ssize_t(cookie.size()) ? cookie : std::string();
}

struct xserver {
    pid_t pid = -1;
    std::string display;     // ":N", empty when none could be started
    std::string authority;   // the authority file a client needs

    // Extra arguments go to Xvfb (a screen size, say).
    explicit xserver(const std::vector<std::string> &extra = {})
    {
        if (!makeauthority())
            return;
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
            std::vector<const char *> argv{"Xvfb", "-displayfd", "3", "-auth", authority.c_str(), "-nolisten",
                                           "tcp", "-screen", "0", "1024x768x24"};
            for (const std::string &a : extra)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(p[1]);
        std::string number;
        char c;
        pollfd w{p[0], POLLIN, 0};
        while (pid > 0 && poll(&w, 1, 20000) > 0 && read(p[0], &c, 1) == 1 && c != '\n')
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
        if (!authority.empty())
            unlink(authority.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }

    // What a client of this server, and of no other display, needs in its
    // environment.
    std::vector<std::string> environment() const
    {
        return {"DISPLAY=" + display, "XAUTHORITY=" + authority, "WAYLAND_DISPLAY="};
    }

private:
    std::string folder;

    // The authority file, in a folder of its own.
    bool makeauthority()
    {
        const char *tmp = getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kovrant-xserver.XXXXXX";
        if (!mkdtemp(name.data()))
            return false;
        folder = name;
        const std::string cookie = freshcookie();
        if (cookie.empty())
            return false;
        const std::string entry = xauthority(cookie);
        const std::string file = folder + "/auth";
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        authority = file;
        bool written = write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
        return close(fd) == 0 && written;
    }
};
