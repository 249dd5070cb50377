// Where an output goes and how it gets there.  A run either replaces the
// file with the complete new one or leaves every existing file as it was: it
// never writes into its own input, never leaves its temporary file behind,
// and never changes who owns a file or who may read it.
//
// The name is resolved one component at a time through folder descriptors,
// its links followed as the kernel follows them, except that a link in a
// sticky folder anyone may write is followed only when its owner is the
// folder's or ours (the kernel's protected_symlinks rule, whether or not the
// system turns it on).  What is decided after that is decided on one object:
// the folder found, and the file opened in it without following a link.
//
// The usual way is a temporary file in that folder, given the old file's
// owner, group, mode, ACL and extended attributes, and renamed over it when
// complete.  Where that would not be faithful, the file is written in place,
// as "wb" would: a file with more than one name (every name must see the new
// contents), attributes the new file cannot be given, a folder that takes no
// new file, a rename the system refuses, a name that no longer holds the file
// when the new one is ready.  A device or a pipe is written directly.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

constexpr int maxlinks = 40;   // as the kernel follows at most
constexpr int cleanupsignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file, for the signal handler: set and cleared only while the
// signals that remove it are blocked.
static int partialfolder = -1;
static char partialname[64];
static volatile sig_atomic_t partialexists;

// Runs with the signal blocked and its action reset: the temporary file goes,
// then the signal ends the program as it would have.
static void removepartial(int sig)
{
    int saved = errno;
    if (partialexists)
        unlinkat(partialfolder, partialname, 0);
    partialexists = 0;
    raise(sig);
    errno = saved;
}

static void blocksignals(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanupsignals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}

// A signal that was ignored when the program started stays ignored.
static void catchsignals()
{
    static bool caught;
    if (caught)
        return;
    caught = true;
    for (int sig : cleanupsignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = removepartial;
        sa.sa_flags = SA_RESETHAND;
        sigfillset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

bool writeall(int fd, const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Closes fd, keeping the first error: a close that fails may mean the data
// was not stored (a network file system, say).
static bool closewritten(int fd, bool written)
{
    int saved = errno;
    bool closed = close(fd) == 0;
    if (!written)
        errno = saved;
    return written && closed;
}

static bool sameobject(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The place a name leads to: a folder, and a name in it that is not a link
// (or not there yet); or, when the kernel's own links lead on from there, a
// link the kernel follows to the object it stands for.
struct place {
    int folder = -1;
    std::string name;
    bool kernellink = false;
};

static void closeplace(place &p)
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

// A link in a sticky folder that anyone may write is trusted only when its
// owner is the folder's owner or the one who follows it.
static bool maytrust(int folder, const struct stat &link)
{
    struct stat st;
    if (fstat(folder, &st) != 0)
        return false;
    bool open = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return !open || link.st_uid == geteuid() || link.st_uid == st.st_uid;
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

static int openfolder(const char *path)
{
    return open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The links of /proc (/dev/fd/3 is /proc/self/fd/3) stand for open files and
// folders, not for names: only the kernel can follow them.
static bool inproc(int folder)
{
    struct statfs fs;
    return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Walks name from the working folder (or the root), each component opened
// without following it, each link read from the object checked.  False with
// errno for a folder that is missing or cannot be searched, an untrusted
// link, a loop, or a name that can only be a folder.
static bool findplace(const char *name, place &p)
{
    std::deque<std::string> rest;
    pushcomponents(rest, name);
    p.folder = openfolder(name[0] == '/' ? "/" : ".");
    if (p.folder < 0)
        return false;
    if (rest.empty()) {
        errno = *name ? EISDIR : ENOENT;
        closeplace(p);
        return false;
    }
    int hops = 0;
    while (!rest.empty()) {
        std::string part = rest.front();
        rest.pop_front();
        bool last = rest.empty();
        if (part == "." && !last)
            continue;
        if (last && (part == "." || part == "..")) {
            errno = EISDIR;
            closeplace(p);
            return false;
        }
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
            closeplace(p);
            errno = error;
            return false;
        }
        if (S_ISLNK(st.st_mode) && inproc(p.folder)) {
            close(next);
            if (last) {
                p.name = part;
                p.kernellink = true;
                return true;
            }
            int folder = openat(p.folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            int error = errno;
            close(p.folder);
            p.folder = folder;
            errno = error;
            if (folder < 0)
                return false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target = maytrust(p.folder, st) ? readlinkof(next) : "";
            int error = hops++ == maxlinks ? ELOOP : target.empty() ? EACCES : 0;
            close(next);
            if (error) {
                closeplace(p);
                errno = error;
                return false;
            }
            if (target[0] == '/') {
                closeplace(p);
                if ((p.folder = openfolder("/")) < 0)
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
            closeplace(p);
            errno = ENOTDIR;
            return false;
        }
        close(p.folder);
        p.folder = next;
    }
    return false;  // not reached: the last component always returns
}

// A new file of a name no other has, in the folder of p: O_EXCL, so that
// nothing already there is opened or followed.
static int makepartial(const place &p, const char *prefix, mode_t mode)
{
    sigset_t saved;
    catchsignals();
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        uint8_t random[6];
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            for (size_t i = 0; i < sizeof random; i++)
                random[i] = uint8_t((getpid() >> i) ^ (attempt * 37 + i * 11));
        char suffix[7];
        for (size_t i = 0; i < sizeof random; i++)
            suffix[i] = letters[random[i] % (sizeof letters - 1)];
        suffix[6] = '\0';
        blocksignals(&saved);
        snprintf(partialname, sizeof partialname, "%s%s", prefix, suffix);
        fd = openat(p.folder, partialname, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        int error = errno;
        partialfolder = p.folder;
        partialexists = fd >= 0;
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        errno = error;
        if (fd < 0 && error != EEXIST)
            break;
    }
    return fd;
}

static void removepartialfile()
{
    sigset_t saved;
    int error = errno;
    blocksignals(&saved);
    if (partialexists)
        unlinkat(partialfolder, partialname, 0);
    partialexists = 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
}

// The temporary file takes its place, as one rename in the folder.
static bool renamepartial(const place &p)
{
    sigset_t saved;
    blocksignals(&saved);
    bool renamed = renameat(partialfolder, partialname, p.folder, p.name.c_str()) == 0;
    int error = errno;
    if (renamed)
        partialexists = 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return renamed;
}

static std::vector<std::string> attributenames(int fd, bool &ok)
{
    std::vector<std::string> names;
    std::vector<char> list;
    ok = false;
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            ok = errno == ENOTSUP;   // a file system without them
            return names;
        }
        if (size == 0)
            break;
        list.resize(size_t(size) + 1);
        size = flistxattr(fd, list.data(), list.size());
        if (size >= 0) {
            list.resize(size_t(size));
            break;
        }
        if (errno != ERANGE)
            return names;
    }
    for (size_t at = 0; at < list.size();) {
        std::string n(list.data() + at);
        at += n.size() + 1;
        if (!n.empty())
            names.push_back(n);
    }
    ok = true;
    return names;
}

// The old file's extended attributes, its ACL among them, on the new file,
// and none that the new file got from its folder (a default ACL) and the old
// one did not have.
static bool copyattributes(int from, int to)
{
    bool ok;
    std::vector<std::string> old = attributenames(from, ok);
    if (!ok)
        return false;
    std::vector<char> value;
    for (const std::string &n : old) {
        ssize_t size = fgetxattr(from, n.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size) + 1);
        size = fgetxattr(from, n.c_str(), value.data(), value.size());
        if (size < 0 || fsetxattr(to, n.c_str(), value.data(), size_t(size), 0) != 0)
            return false;
    }
    std::vector<std::string> got = attributenames(to, ok);
    if (!ok)
        return false;
    for (const std::string &n : got) {
        bool had = false;
        for (const std::string &o : old)
            had = had || o == n;
        if (!had && fremovexattr(to, n.c_str()) != 0)
            return false;
    }
    return true;
}

static int16_t writeinplace(int fd, const uint8_t *bytes, size_t size)
{
    bool written = ftruncate(fd, 0) == 0 && writeall(fd, bytes, size);
    return closewritten(fd, written) ? outputok : outputwritefailed;
}

// An existing regular file, opened as old at p: replaced by a new file when
// the new one can be all that a reader saw of the old one but its contents,
// written in place otherwise.  Owner and group come first (a change of owner
// clears set-id bits and capabilities), then the attributes, then the mode.
static int16_t replacefile(const place &p, int old, const struct stat &oldst, const uint8_t *bytes,
                           size_t size, const char *prefix)
{
    if (oldst.st_nlink > 1)
        return writeinplace(old, bytes, size);
    int fd = makepartial(p, prefix, 0600);
    if (fd < 0)
        return writeinplace(old, bytes, size);
    struct stat st;
    bool faithful = fstat(fd, &st) == 0 &&
                    ((st.st_uid == oldst.st_uid && st.st_gid == oldst.st_gid) ||
                     fchown(fd, oldst.st_uid, oldst.st_gid) == 0) &&
                    copyattributes(old, fd) && fchmod(fd, oldst.st_mode & 07777) == 0 && fstat(fd, &st) == 0 &&
                    st.st_uid == oldst.st_uid && st.st_gid == oldst.st_gid &&
                    (st.st_mode & 07777) == (oldst.st_mode & 07777);
    if (!faithful) {
        close(fd);
        removepartialfile();
        return writeinplace(old, bytes, size);
    }
    if (!closewritten(fd, writeall(fd, bytes, size))) {
        removepartialfile();
        close(old);
        return outputwritefailed;
    }
    // The name must still hold the file the decision was made on.
    struct stat now;
    if (fstatat(p.folder, p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameobject(now, oldst) ||
        !renamepartial(p)) {
        removepartialfile();
        return writeinplace(old, bytes, size);
    }
    close(old);
    return outputok;
}

// No file yet: one is made beside the name with the mode "wb" gives (0666,
// then the umask or the folder's default ACL), and renamed to it when
// complete.
static int16_t createfile(const place &p, const uint8_t *bytes, size_t size, const char *prefix)
{
    int fd = makepartial(p, prefix, 0666);
    if (fd < 0)
        return outputopenfailed;
    if (!closewritten(fd, writeall(fd, bytes, size))) {
        removepartialfile();
        return outputwritefailed;
    }
    if (!renamepartial(p)) {
        removepartialfile();
        return outputwritefailed;
    }
    return outputok;
}

int16_t putoutput(const char *name, const uint8_t *bytes, size_t size, const struct stat *input,
                  const char *prefix)
{
    place p;
    int fd = -1;
    // A name swapped for a link between the walk and the open is walked again.
    for (int attempt = 0; fd < 0; attempt++) {
        closeplace(p);
        if (!findplace(name, p))
            return outputopenfailed;
        int nofollow = p.kernellink ? 0 : O_NOFOLLOW;
        fd = openat(p.folder, p.name.c_str(), O_WRONLY | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO)   // a named pipe that no one reads yet: "wb" waits for a reader
            fd = openat(p.folder, p.name.c_str(), O_WRONLY | nofollow | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || (errno == ENOENT && !p.kernellink))
            break;
        if (errno != ELOOP || attempt == 3) {
            int error = errno;
            closeplace(p);
            errno = error;
            return outputopenfailed;
        }
    }
    int16_t result;
    if (fd < 0) {
        result = createfile(p, bytes, size, prefix);
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0 || (input && sameobject(st, *input))) {
            close(fd);
            closeplace(p);
            errno = EEXIST;
            return outputopenfailed;   // it would overwrite the file it is made from
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (S_ISREG(st.st_mode) && p.kernellink)
            result = writeinplace(fd, bytes, size);   // an open file has no name to rename over
        else if (S_ISREG(st.st_mode))
            result = replacefile(p, fd, st, bytes, size, prefix);
        else
            result = closewritten(fd, writeall(fd, bytes, size)) ? outputok : outputwritefailed;
    }
    int error = errno;
    closeplace(p);
    errno = error;
    return result;
}
