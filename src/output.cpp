// Where the GIF goes and how it gets there.  A run either replaces name.gif
// with the complete new GIF or leaves every existing file as it was: it never
// writes into its own input, never leaves its temporary file behind, and never
// changes who owns a file.
//
// The usual way is a temporary file beside the file that name.gif names (its
// links followed, so that a link stays a link), renamed over it when the GIF
// is complete.  Where that would not be faithful, the file is written in
// place, as "wb" would: a file with more than one name (every name must see
// the new GIF), a file whose owner or group the running user cannot give a
// new file, a folder the user cannot write.  A device or a pipe is written
// directly.  A write that fails in place leaves the file cut short; the run
// says so, as it says any failed write.
#include "kovrant.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static struct stat inputstat;
static bool inputknown;

// The temporary file, for the signal handler: set and cleared only while the
// signals that remove it are blocked.
static char *partialpath;
static volatile sig_atomic_t partialexists;
static std::string replaced;        // the file the temporary file is renamed to
static bool createdhere;            // written directly into a file this run created
static std::string directname;

constexpr int cleanupsignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int maxlinks = 40;        // as the kernel follows at most

// Runs with the signal blocked and its action reset: the temporary file goes,
// then the signal ends the program as it would have.
static void removepartial(int sig)
{
    int saved = errno;
    if (partialexists)
        unlink(partialpath);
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

void noteinput(int fd)
{
    inputknown = fstat(fd, &inputstat) == 0;
}

static std::string folderof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The name a chain of links ends at, the last one included, so that a link
// whose target does not exist yet leads to the file to create.  Folders on
// the way are left to the system.  False for a chain too long or a loop.
static bool followlinks(std::string &path)
{
    for (int hops = 0; hops <= maxlinks; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string link(4096, '\0');
        for (;;) {
            ssize_t n = readlink(path.c_str(), link.data(), link.size());
            if (n < 0)
                return true;
            if (size_t(n) < link.size()) {
                link.resize(size_t(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        path = link[0] == '/' ? link : folderof(path) + link;
    }
    errno = ELOOP;
    return false;
}

static FILE *writedirectly(const std::string &name, bool exists)
{
    FILE *f = fopen(name.c_str(), "wb");
    createdhere = f && !exists;
    if (createdhere)
        directname = name;
    return f;
}

// The temporary file beside `replaced`, with the mode (and, when it replaces
// one, the owner and group) of the file it replaces.  Gives -1 and errno when
// it cannot be made; -2 when the existing file's owner or group cannot be
// given to it.
static int makepartial(const struct stat *old)
{
    std::string name = folderof(replaced) + ".kovrantXXXXXX";
    sigset_t saved;
    catchsignals();
    blocksignals(&saved);
    free(partialpath);
    partialpath = strdup(name.c_str());
    int fd = partialpath ? mkostemp(partialpath, O_CLOEXEC) : -1;
    int error = errno;
    partialexists = fd >= 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    if (old) {
        struct stat st;
        if (fstat(fd, &st) != 0 ||
            ((st.st_uid != old->st_uid || st.st_gid != old->st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0)) {
            close(fd);
            discardoutput();
            return -2;
        }
        fchmod(fd, old->st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

FILE *openoutput(const std::string &outname)
{
    replaced.clear();
    createdhere = false;
    struct stat st;
    bool exists = stat(outname.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return nullptr;  // a loop of links, a folder that cannot be searched, ...
    if (exists && inputknown && st.st_dev == inputstat.st_dev && st.st_ino == inputstat.st_ino)
        return nullptr;  // the GIF would overwrite the picture it is made from
    if (exists && !S_ISREG(st.st_mode))
        return writedirectly(outname, true);
    replaced = outname;
    if (!followlinks(replaced))
        return nullptr;
    if (exists) {
        if (access(replaced.c_str(), W_OK) != 0)
            return nullptr;  // "wb" would refuse it too
        if (st.st_nlink > 1)
            return writedirectly(outname, true);
    }
    int fd = makepartial(exists ? &st : nullptr);
    if (fd == -1 && exists && (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG))
        return writedirectly(outname, true);  // the folder cannot take a new file, but the file can be written
    if (fd == -1 && !exists && errno == ENAMETOOLONG)
        return writedirectly(outname, false);
    if (fd == -2)
        return writedirectly(outname, true);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        discardoutput();
    }
    return f;
}

bool finishoutput(bool written)
{
    if (!partialexists) {
        if (!written && createdhere)
            unlink(directname.c_str());
        return written;
    }
    sigset_t saved;
    blocksignals(&saved);
    if (written)
        written = rename(partialpath, replaced.c_str()) == 0;
    if (written)
        partialexists = 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (!written)
        discardoutput();
    return written;
}

void discardoutput()
{
    sigset_t saved;
    blocksignals(&saved);
    if (partialexists)
        unlink(partialpath);
    partialexists = 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}
