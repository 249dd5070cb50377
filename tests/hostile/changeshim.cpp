// Preloaded into the program by the hostile and preview tests (LD_PRELOAD):
// at the first rewind of a stream it changes that stream's file on disk, as
// someone rewriting the file between the two passes would.  What it does
// comes from KOVRANT_TEST_CHANGE:
//   byte:OFFSET:VALUE[,OFFSET:VALUE...]
//                       bytes overwritten
//   truncate:LENGTH     the file cut to LENGTH bytes
//   append:COUNT        COUNT bytes of 0x5A added at the end
//   unreadable          the stream's descriptor made a folder's, so that
//                       every later read fails (EISDIR)
//   closefails          (no rewind needed) closing a stream or descriptor written to a
//                       .gif or a temporary .kovrant file reports EIO, as a
//                       network file system may when the data cannot be
//                       stored; the stream is closed all the same
#include <dlfcn.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool changed;

void changefile(FILE *stream)
{
    if (changed)
        return;
    changed = true;
    const char *how = getenv("KOVRANT_TEST_CHANGE");
    if (!how)
        return;
    if (strcmp(how, "unreadable") == 0) {
        int folder = open("/", O_RDONLY | O_DIRECTORY);
        if (folder < 0 || dup2(folder, fileno(stream)) < 0)
            perror("shim dup2");
        close(folder);
        return;
    }
    char path[64], target[4096];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(stream));
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return;
    target[n] = '\0';
    int fd = open(target, O_WRONLY);
    if (fd < 0)
        return;
    long a = 0, b = 0;
    int used = 0;
    if (sscanf(how, "byte:%ld:%ld%n", &a, &b, &used) == 2) {
        // byte:OFFSET:VALUE,OFFSET:VALUE,...
        for (const char *at = how + used;; at += used) {
            unsigned char v = static_cast<unsigned char>(b);
            if (pwrite(fd, &v, 1, a) != 1)
                perror("shim pwrite");
            if (sscanf(at, ",%ld:%ld%n", &a, &b, &used) != 2)
                break;
        }
    } else if (sscanf(how, "truncate:%ld", &a) == 1) {
        if (ftruncate(fd, a) != 0)
            perror("shim ftruncate");
    } else if (sscanf(how, "append:%ld", &a) == 1) {
        std::string more(static_cast<size_t>(a), '\x5a');
        if (lseek(fd, 0, SEEK_END) < 0 || write(fd, more.data(), more.size()) != ssize_t(more.size()))
            perror("shim append");
    }
    close(fd);
}

// Whether closing fd should fail: it is written to a .gif or a temporary
// .kovrant file, and KOVRANT_TEST_CHANGE asks for it.
bool closeshouldfail(int fd)
{
    const char *how = getenv("KOVRANT_TEST_CHANGE");
    if (!how || strcmp(how, "closefails") != 0)
        return false;
    char path[64], target[4096];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    std::string name(target);
    return name.find("/.kovrant") != std::string::npos ||
           (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0);
}

}  // namespace

extern "C" int fseek(FILE *stream, long offset, int whence)
{
    static auto real = reinterpret_cast<int (*)(FILE *, long, int)>(dlsym(RTLD_NEXT, "fseek"));
    if (offset == 0 && whence == SEEK_SET)
        changefile(stream);
    return real(stream, offset, whence);
}

extern "C" int fseeko(FILE *stream, off_t offset, int whence)
{
    static auto real = reinterpret_cast<int (*)(FILE *, off_t, int)>(dlsym(RTLD_NEXT, "fseeko"));
    if (offset == 0 && whence == SEEK_SET)
        changefile(stream);
    return real(stream, offset, whence);
}

extern "C" void rewind(FILE *stream)
{
    static auto real = reinterpret_cast<void (*)(FILE *)>(dlsym(RTLD_NEXT, "rewind"));
    changefile(stream);
    real(stream);
}


// Only the program's own calls of fclose and close are seen here: the C
// library's calls inside itself do not come through the shim.
extern "C" int fclose(FILE *stream)
{
    static auto real = reinterpret_cast<int (*)(FILE *)>(dlsym(RTLD_NEXT, "fclose"));
    bool fail = closeshouldfail(fileno(stream));
    int r = real(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return r;
}

extern "C" int close(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    bool fail = closeshouldfail(fd);
    int r = real(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return r;
}
