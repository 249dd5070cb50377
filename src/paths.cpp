// One walk of a name for every file the programs open by name: the GIF and
// the .tmp picture they write, the picture and the PNM image they read.
// Every decision is taken on an object opened without following it, in the
// folder found by the step before; links are read from the object checked.
#include "paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

constexpr int maxlinks = 40;   // as the kernel follows at most

void closeplace(place &p)
{
    if (p.folder >= 0)
        close(p.folder);
    p.folder = -1;
}

// The components of a path, a trailing slash kept as a last ".", which no
// file can be.
static void pushcomponents(std::deque<std::string> &rest, const std::string &path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!path.empty() && path.back() == '/')
        parts.push_back(".");
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// A sticky folder that others may write, as the kernel's protection rules
// see it: anyone, or also its group when groupcounts.
static bool stickyshared(const struct stat &folder, bool groupcounts)
{
    mode_t others = groupcounts ? S_IWOTH | S_IWGRP : S_IWOTH;
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & others);
}

// A link in a sticky folder that anyone may write is trusted only when its
// owner is the folder's owner or the one who follows it.
static bool maytrust(int folder, const struct stat &link)
{
    struct stat st;
    if (fstat(folder, &st) != 0)
        return false;
    return !stickyshared(st, false) || link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

bool maywriteexisting(int folder, const struct stat &file)
{
    if (!S_ISFIFO(file.st_mode) && !S_ISREG(file.st_mode))
        return true;
    struct stat st;
    if (fstat(folder, &st) != 0)
        return false;
    return !stickyshared(st, true) || file.st_uid == geteuid() || file.st_uid == st.st_uid;
}

static std::string readlinkof(int linkfd)
{
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlinkat(linkfd, "", target.data(), target.size());
        if (n < 0)
            return "";
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

static int openfolder(int at, const char *path)
{
    return openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The links of /proc (/dev/fd/3 is /proc/self/fd/3) stand for open files and
// folders, not for names: only the kernel can follow them.
static bool inproc(int folder)
{
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

static bool fail(place &p, int error)
{
    closeplace(p);
    errno = error;
    return false;
}

// The walk itself.  With folderonly every component is a folder to go into
// and p.folder is where they lead; otherwise the last one is the place's
// name.
static bool walk(int start, const char *name, place &p, bool folderonly)
{
    std::deque<std::string> rest;
    pushcomponents(rest, name);
    p.folder = name[0] == '/' ? openfolder(AT_FDCWD, "/") : openfolder(start, ".");
    if (p.folder < 0)
        return false;
    if (rest.empty() && !folderonly)
        return fail(p, *name ? EISDIR : ENOENT);
    int hops = 0;
    while (!rest.empty()) {
        std::string part = rest.front();
        rest.pop_front();
        bool last = rest.empty() && !folderonly;
        if (part == "." && !last)
            continue;
        if (last && (part == "." || part == ".."))
            return fail(p, EISDIR);
        int next = openat(p.folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (next < 0 || fstat(next, &st) != 0) {
            int error = errno;
            if (next >= 0)
                close(next);
            if (last && error == ENOENT) {
                p.name = part;
                return true;
            }
            return fail(p, error);
        }
        if (S_ISLNK(st.st_mode) && inproc(p.folder)) {
            close(next);
            if (last) {
                p.name = part;
                p.kernellink = true;
                return true;
            }
            int folder = openfolder(p.folder, part.c_str());
            int error = errno;
            close(p.folder);
            p.folder = folder;
            if (folder < 0)
                return fail(p, error);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target = maytrust(p.folder, st) ? readlinkof(next) : "";
            int error = hops++ == maxlinks ? ELOOP : target.empty() ? EACCES : 0;
            close(next);
            if (error)
                return fail(p, error);
            if (target[0] == '/') {
                closeplace(p);
                if ((p.folder = openfolder(AT_FDCWD, "/")) < 0)
                    return false;
            }
            pushcomponents(rest, target);
            continue;
        }
        if (last) {
            close(next);
            p.name = part;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(next);
            return fail(p, ENOTDIR);
        }
        close(p.folder);
        p.folder = next;
    }
    return folderonly;   // otherwise not reached: the last component returns
}

bool findplace(int start, const char *name, place &p)
{
    return walk(start, name, p, false);
}

bool findfolder(int start, const char *name, place &p)
{
    if (strlen(name) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    const char *slash = strrchr(name, '/');
    if (!slash) {
        p.folder = openfolder(start, ".");
        p.name = name;
        return p.folder >= 0;
    }
    std::string folder(name, size_t(slash - name) + 1);
    if (!walk(start, folder.c_str(), p, true))
        return false;
    p.name = slash + 1;
    return true;
}

int openforreading(int start, const char *name, int flags)
{
    if (strlen(name) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0;; attempt++) {
        place p;
        if (!findplace(start, name, p))
            return -1;
        int nofollow = p.kernellink ? 0 : O_NOFOLLOW;
        int fd = openat(p.folder, p.name.c_str(), O_RDONLY | nofollow | O_NOCTTY | O_CLOEXEC | flags);
        int error = errno;
        closeplace(p);
        if (fd >= 0 || error != ELOOP || p.kernellink || attempt == 3) {
            errno = error;
            return fd;
        }
    }
}
