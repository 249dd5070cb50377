// Preloaded into the program by the hostile tests (LD_PRELOAD): kills the X
// server at a chosen moment, as a server that crashes or a connection that
// drops would go away.  KOVRANT_TEST_KILLX says when:
//   PID:write:N   at the N-th write to an X server connection (made by the
//                 window's process)
//   PID:wait      when the program polls standard input for the closing wait
//   PID:title     at the first write to the X server made while LC_CTYPE is
//                 not "C" (the wait's title is set in C.UTF-8)
// Once the server is killed, the shim waits until the connection shows it
// closed, so that the window meets a dead connection at its next call.
// With KOVRANT_TEST_STOPX set the server is stopped (SIGSTOP) instead, as a
// hung server would stop answering; the test resumes it.  With
// KOVRANT_TEST_CRASHX=SIGNAL the server is left alone and the process that
// meets the moment gets that signal instead, as a fault inside the window
// system (a bad pointer, a heap that malloc finds damaged) would end it.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>

namespace {

int xfds[16];
int nxfds;
long writes;
bool killed;

bool isxconnection(int fd)
{
    for (int i = 0; i < nxfds; i++)
        if (xfds[i] == fd)
            return true;
    return false;
}

void killserver(int fd)
{
    if (killed)
        return;
    killed = true;
    if (const char *crash = getenv("KOVRANT_TEST_CRASHX")) {
        raise(atoi(crash));
        return;
    }
    const char *how = getenv("KOVRANT_TEST_KILLX");
    long pid = how ? atol(how) : 0;
    bool stop = getenv("KOVRANT_TEST_STOPX") != nullptr;
    if (pid <= 0 || kill(pid_t(pid), stop ? SIGSTOP : SIGKILL) != 0 || stop || fd < 0)
        return;
    for (int i = 0; i < 500; i++) {
        pollfd p{fd, POLLIN, 0};
        static auto realpoll = reinterpret_cast<int (*)(pollfd *, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
        if (realpoll(&p, 1, 10) > 0 && (p.revents & (POLLHUP | POLLERR)))
            return;
    }
}

bool killsat(const char *what)
{
    const char *how = getenv("KOVRANT_TEST_KILLX");
    const char *colon = how ? strchr(how, ':') : nullptr;
    return colon && strncmp(colon + 1, what, strlen(what)) == 0;
}

bool localechanged()
{
    const char *now = setlocale(LC_CTYPE, nullptr);
    return now && strcmp(now, "C") != 0;
}

void written(int fd)
{
    if (!isxconnection(fd))
        return;
    if (killsat("title") && localechanged())
        killserver(fd);
    if (!killsat("write:"))
        return;
    const char *how = strchr(getenv("KOVRANT_TEST_KILLX"), ':') + 7;
    if (++writes == atol(how))
        killserver(fd);
}

}  // namespace

extern "C" int connect(int fd, const sockaddr *addr, socklen_t len)
{
    static auto real = reinterpret_cast<int (*)(int, const sockaddr *, socklen_t)>(dlsym(RTLD_NEXT, "connect"));
    int r = real(fd, addr, len);
    if (r == 0 && addr->sa_family == AF_UNIX && nxfds < 16) {
        const sockaddr_un *un = reinterpret_cast<const sockaddr_un *>(addr);
        size_t pathlen = len - offsetof(sockaddr_un, sun_path);
        if (memmem(un->sun_path, pathlen, ".X11-unix/X", 11))
            xfds[nxfds++] = fd;
    }
    return r;
}

extern "C" ssize_t writev(int fd, const iovec *iov, int count)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const iovec *, int)>(dlsym(RTLD_NEXT, "writev"));
    written(fd);
    return real(fd, iov, count);
}

extern "C" ssize_t sendmsg(int fd, const msghdr *msg, int flags)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const msghdr *, int)>(dlsym(RTLD_NEXT, "sendmsg"));
    written(fd);
    return real(fd, msg, flags);
}

extern "C" int poll(pollfd *fds, nfds_t n, int timeout)
{
    static auto real = reinterpret_cast<int (*)(pollfd *, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    // The program's process has no connection of its own to wait on.
    if (n >= 1 && fds[0].fd == 0 && killsat("wait"))
        killserver(nxfds > 0 ? xfds[nxfds - 1] : -1);
    return real(fds, n, timeout);
}
