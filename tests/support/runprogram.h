// Runs a built program as a user would: arguments, a working folder, text on
// standard input, and its standard output, standard error and exit status
// captured exactly.  Shared by the end-to-end tests.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct runresult {
    std::string out, err;
    int status = -1;      // exit status, or -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
};

struct runoptions {
    std::string cwd;                    // empty: the test's own
    std::string input;                  // written to standard input, then closed
    bool closedstdin = false;           // start with descriptor 0 closed instead
    std::string stdinpath;              // or take standard input from this path
    int stdoutfd = -1;                  // standard output to this descriptor, not captured
    bool keepdisplay = false;           // keep DISPLAY and WAYLAND_DISPLAY
    std::vector<std::string> env;       // extra NAME=value settings
};

inline runresult runprogram(const std::string &path, const std::vector<std::string> &args,
                            const runoptions &opt = {})
{
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (opt.closedstdin)
            close(0);
        else if (!opt.stdinpath.empty())
            dup2(open(opt.stdinpath.c_str(), O_RDONLY), 0);
        else
            dup2(in[0], 0);
        dup2(opt.stdoutfd >= 0 ? opt.stdoutfd : out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        if (!opt.keepdisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        for (const std::string &e : opt.env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        signal(SIGPIPE, SIG_DFL);  // the parent ignores it; an ignored signal survives exec
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    runresult r;
    size_t written = 0;
    if (opt.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // Feed the input and drain both outputs together, so that neither side
    // can block the other on a full pipe.
    int openfds = 2;
    while (openfds > 0 || in[1] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, 60000) <= 0)
            break;
        for (int k = 0; k < 2; k++) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? r.out : r.err).append(buf, size_t(n));
            } else {
                close(fds[k].fd);
                (k == 0 ? out[0] : err[0]) = -1;
                openfds--;
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], opt.input.data() + written, opt.input.size() - written);
            if (n > 0)
                written += size_t(n);
            if (n <= 0 || written == opt.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws))
        r.signal = WTERMSIG(ws);
    return r;
}

// A command line of the shell, for the pipelines and redirections of the
// command-line peers; run as any other program.
inline runresult runshell(const std::string &command, const runoptions &opt = {})
{
    return runprogram("/bin/sh", {"-c", command}, opt);
}

// Whether a program of that name is on PATH.
inline bool findtool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos)
            colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = colon + 1;
    }
    return false;
}

inline std::string readfile(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// True when the whole of data is in the file.
inline bool writefile(const std::filesystem::path &p, const std::string &data)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    f.close();
    return !f.fail();
}

// A fresh empty folder for one test, removed when it goes out of scope.
struct scratchdir {
    std::filesystem::path path;
    scratchdir()
    {
        char tmpl[] = "/tmp/kovrant-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratchdir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string &name) const { return path / name; }
};
