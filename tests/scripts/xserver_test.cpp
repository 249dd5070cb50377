// The X server that the tests start for themselves (tests/support/xserver.h)
// lets in only a client with its cookie: not one without an authority, nor
// another user given the authority file's name, which is its owner's alone
// in a folder of its own; both are gone with the server.
#include "xserver.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>

namespace {

// Runs xdpyinfo on DISPLAY with these settings, as the user UID when it is
// not -1; its exit status.
int xdpyinfo(const std::string &display, const std::string &authority, uid_t uid = uid_t(-1))
{
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (uid != uid_t(-1) && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        setenv("XAUTHORITY", authority.c_str(), 1);
        execlp("xdpyinfo", "xdpyinfo", "-display", display.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(XServer, OnlyAClientWithItsCookieConnects)
{
    std::string authority, folder;
    {
        xserver x;
        if (x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here (package xvfb)";
        if (xdpyinfo(x.display, x.authority) == 127)
            GTEST_SKIP() << "no xdpyinfo (package x11-utils)";
        authority = x.authority;
        folder = authority.substr(0, authority.rfind('/'));
        struct stat file{}, dir{};
        ASSERT_EQ(lstat(authority.c_str(), &file), 0);
        ASSERT_EQ(lstat(folder.c_str(), &dir), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(file.st_uid, geteuid());
        EXPECT_TRUE(S_ISDIR(dir.st_mode));
        EXPECT_EQ(dir.st_mode & 07777, 0700u);

        EXPECT_EQ(xdpyinfo(x.display, x.authority), 0) << "a client with the cookie is refused";
        EXPECT_NE(xdpyinfo(x.display, "/dev/null"), 0) << "a client without an authority connects";
        if (geteuid() == 0) {
            // nobody, given the name of a file it may not read.
            EXPECT_NE(xdpyinfo(x.display, x.authority, 65534), 0) << "another user connects";
        }
        std::vector<std::string> env = x.environment();
        EXPECT_EQ(env, (std::vector<std::string>{"DISPLAY=" + x.display, "XAUTHORITY=" + x.authority, "WAYLAND_DISPLAY="}));
    }
    struct stat gone{};
    EXPECT_NE(lstat(authority.c_str(), &gone), 0) << "the authority file outlives its server";
    EXPECT_NE(lstat(folder.c_str(), &gone), 0) << "the authority's folder outlives its server";
}

}  // namespace
