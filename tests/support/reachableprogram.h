// A built program as a user without privileges can run it.  Tests that run
// the program as another user (nobody) need every folder of its path to let
// that user through; a build under root's home (/root is 0700) does not.
// Then the program gets another name (or, where that cannot be, a copy) in
// a folder of root's own under /tmp that anyone may enter but no one else
// may write, for the life of the test process, and that name is used.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reachable {

// Whether every folder above PATH lets others through and others may run it.
inline bool forothers(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
        return false;
    for (std::string::size_type at = path.rfind('/'); at != std::string::npos && at > 0;
         at = path.rfind('/', at - 1)) {
        if (stat(path.substr(0, at).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// The copy's folder and name, removed when the process that made them ends.
struct copyplace {
    pid_t owner = -1;
    std::string folder, file;
    ~copyplace()
    {
        if (owner == getpid()) {
            unlink(file.c_str());
            rmdir(folder.c_str());
        }
    }
};

inline bool copyfile(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    int out = fstat(in, &st) == 0 ? open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755) : -1;
    bool done = out >= 0;
    for (off_t left = st.st_size; done && left > 0;) {
        ssize_t n = sendfile(out, in, nullptr, size_t(left));
        done = n > 0;
        left -= n;
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        done = false;
    return done;
}

// PATH itself when others can run it there or this process is not root;
// else a name of it that others can reach (PATH when none can be made, and
// the tests that need one skip as before).
inline std::string program(const std::string &path)
{
    if (geteuid() != 0 || forothers(path))
        return path;
    static copyplace place;
    if (place.owner == getpid())
        return place.file;
    char folder[] = "/tmp/kovrant-program-XXXXXX";
    if (!mkdtemp(folder))
        return path;
    chmod(folder, 0755);
    std::string file = std::string(folder) + "/" + path.substr(path.rfind('/') + 1);
    struct stat st;
    bool runnable = stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXOTH);
    if ((!runnable || link(path.c_str(), file.c_str()) != 0) && !copyfile(path, file)) {
        unlink(file.c_str());
        rmdir(folder);
        return path;
    }
    place.owner = getpid();
    place.folder = folder;
    place.file = file;
    return file;
}

}  // namespace reachable
