// Where an output goes and how it gets there.  A run either replaces the
// file with the complete new one or leaves every existing file as it was: it
// never writes into its own input, never leaves its temporary file behind,
// and never changes who owns a file or who may read it.
//
// The name is walked one component at a time through folder descriptors
// (paths.cpp), with the kernel's sticky-folder rules kept whether or not the
// system turns them on.  What is decided after that is decided on one
// object: the folder found, and the file opened in it without following a
// link.
//
// The usual way is a temporary file in that folder, given the old file's
// owner, group, mode, ACL and extended attributes, and renamed over it when
// complete.  Where that would not be faithful, the file is written in place,
// as "wb" would: a file with more than one name (every name must see the new
// contents), attributes the new file cannot be given, a folder that takes no
// new file, a rename the system refuses, a name that no longer holds the file
// when the new one is ready.  A device or a pipe is written directly.
#include "output.h"
#include "paths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// The temporary file, for the signal handler: set and cleared only while the
// signals that remove it are blocked.  Its device and inode tell that the
// name still holds the file made.
static int partialfolder = -1;
static char partialname[64];
static dev_t partialdev;
static ino_t partialino;
static volatile sig_atomic_t partialexists;

// Removes the temporary file when the name holds the one made (the folder
// may be another user's, who may have put a file of theirs at the name).
// Async-signal-safe; runs with the signals below blocked.
static void unlinkpartial()
{
    struct stat st;
    if (partialexists && fstatat(partialfolder, partialname, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == partialdev && st.st_ino == partialino)
        unlinkat(partialfolder, partialname, 0);
    partialexists = 0;
}

// The signals whose default action ends the program, but SIGKILL, which
// cannot be caught: those a user or another program sends (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, the real-time signals...), the limits (SIGXCPU,
// SIGXFSZ), the timers (SIGALRM, SIGVTALRM, SIGPROF), and the faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT), which another
// process can send as well.  A fault of the program's own is cleaned up
// too: the handler trusts nothing but a name and the identity of the file
// it names, removes nothing else, and the signal then ends the program as
// it would have, its core dump showing the faulting instruction.
static void cleanupset(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS})
        sigaddset(set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(set, sig);
}

// Runs with every signal blocked and its own action reset: the temporary
// file goes, then the signal ends the program as it would have.
static void removepartial(int sig)
{
    int saved = errno;
    unlinkpartial();
    raise(sig);
    errno = saved;
}

// The signals are blocked in the calling thread: a thread of the program's
// that has no business with them keeps them blocked all its life.
static void blocksignals(sigset_t *old)
{
    sigset_t set;
    cleanupset(&set);
    sigprocmask(SIG_BLOCK, &set, old);
}

// Only a signal left at its default action is caught: one that was ignored
// when the program started stays ignored, as do SIGPIPE and SIGXFSZ, which
// the programs ignore so that a failed write is an error they report; one
// with a handler of its own (a sanitizer's) keeps it.
static void catchsignals()
{
    static bool caught;
    if (caught)
        return;
    caught = true;
    sigset_t set;
    cleanupset(&set);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction old;
        if (sigismember(&set, sig) != 1 || sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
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
        struct stat st;
        partialfolder = p.folder;
        partialexists = fd >= 0 && fstat(fd, &st) == 0;
        if (partialexists) {
            partialdev = st.st_dev;
            partialino = st.st_ino;
        } else if (fd >= 0) {
            unlinkat(p.folder, partialname, 0);   // just made, and nothing can tell it apart later
            close(fd);
            fd = -1;
            error = EIO;
        }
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
    unlinkpartial();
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

int16_t putoutputat(int start, const char *name, const uint8_t *bytes, size_t size, const struct stat *input,
                    const char *prefix)
{
    place p;
    int fd = -1;
    // A name swapped for a link between the walk and the open is walked again.
    for (int attempt = 0; fd < 0; attempt++) {
        closeplace(p);
        if (!findplace(start, name, p))
            return outputopenfailed;
        int nofollow = p.kernellink ? 0 : O_NOFOLLOW;
        fd = openat(p.folder, p.name.c_str(), O_WRONLY | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO) {
            // A named pipe that no one reads yet: "wb" waits for a reader,
            // but not for one at a pipe it would refuse anyway.
            struct stat st;
            if (fstatat(p.folder, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !maywriteexisting(p.folder, st))
                errno = EACCES;
            else
                fd = openat(p.folder, p.name.c_str(), O_WRONLY | nofollow | O_NOCTTY | O_CLOEXEC);
        }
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
        int refused = fstat(fd, &st) != 0              ? errno
                      : input && sameobject(st, *input) ? EEXIST   // it would overwrite the file it is made from
                      : !maywriteexisting(p.folder, st) ? EACCES
                                                        : 0;
        if (refused) {
            close(fd);
            closeplace(p);
            errno = refused;
            return outputopenfailed;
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

int16_t putoutput(const char *name, const uint8_t *bytes, size_t size, const struct stat *input, const char *prefix)
{
    return putoutputat(AT_FDCWD, name, bytes, size, input, prefix);
}
