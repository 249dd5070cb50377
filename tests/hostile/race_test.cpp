// Another user racing the program while it converts: root runs the program
// in a folder that user may write, and the user swaps names there as fast
// as the system lets them (renameat2 with RENAME_EXCHANGE), so that every
// look the program takes at a name may find another object.  Whatever the
// moment, root's own files must keep their owner, mode and contents (or get
// the complete GIF with the same owner and mode), nothing may appear in
// root's folder that root did not make, a run must read its picture from the
// folder it writes the GIF into, and no temporary file may be left.
#include "hostile.h"

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace {

using namespace hostile;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
// Enough runs to see a window the swapper finds once in 2,000 runs: 3,000,
// some 20 s of each race.  A sanitizer build, whose runs take ten times as
// long, checks the same paths for memory faults in 300.  KOVRANT_RACE_RUNS
// sets another number, for a longer hunt.
int runs()
{
#ifdef KOVRANT_SANITIZED
    const int usual = 300;
#else
    const int usual = 3000;
#endif
    const char *n = getenv("KOVRANT_RACE_RUNS");
    return n && atoi(n) > 0 ? atoi(n) : usual;
}

// Exchanges the two names, as the unprivileged user, until killed.  A run
// that renames its file over one of them replaces what was there; the
// swapper then plants it anew, as an attacker would: the link to linkto,
// and a file of its own that anyone may write.
pid_t startswapper(const fs::path &a, const fs::path &b, const fs::path &linkto = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)
            _exit(1);
        const std::string planted = b.string() + ".new";
        for (unsigned n = 0;; n++) {
            syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */);
            struct stat sa, sb;
            if (linkto.empty() || n % 16 != 0 || lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0)
                continue;
            if (!S_ISLNK(sa.st_mode) && !S_ISLNK(sb.st_mode) && symlink(linkto.c_str(), planted.c_str()) == 0)
                rename(planted.c_str(), (sa.st_uid == nobody ? b : a).c_str());
            else if ((S_ISLNK(sa.st_mode) ? sb : sa).st_uid != nobody) {
                int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                if (fd >= 0 && fchmod(fd, 0666) == 0)
                    rename(planted.c_str(), (S_ISLNK(sa.st_mode) ? b : a).c_str());
                close(fd);
            }
        }
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// What is wrong in root's folder: every file there must be one of the names
// given, owned by root with its mode, holding what it held or the GIF.
std::string rootfolderwrong(const fs::path &folder, const std::map<std::string, mode_t> &modes,
                            const std::map<std::string, std::string> &before, const std::string &gif)
{
    std::string wrong;
    for (const std::string &name : namesin(folder)) {
        struct stat st;
        if (lstat((folder / name).c_str(), &st) != 0)
            continue;
        auto mode = modes.find(name);
        if (mode == modes.end()) {
            wrong += "a file that root did not make: " + name + " (owner " + std::to_string(st.st_uid) + ")\n";
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_gid != 0 || (st.st_mode & 07777) != mode->second)
            wrong += name + ": owner " + std::to_string(st.st_uid) + ", mode " + std::to_string(st.st_mode & 07777) +
                     "\n";
        std::string now = readfile(folder / name);
        auto old = before.find(name);
        if (now != gif && (old == before.end() || now != old->second))
            wrong += name + ": neither what it held nor the complete GIF\n";
    }
    return wrong;
}

std::string temporaryfiles(const fs::path &folder)
{
    std::string found;
    for (const std::string &name : namesin(folder))
        if (name.rfind(".kovrant", 0) == 0)
            found += name + " ";
    return found;
}

// Root's run in "theirs", a folder of the unprivileged user's, beside
// "mine", a folder only root may enter.
class Race : public hostiletest {
protected:
    std::string tmp, gif;
    fs::path theirs = dir / "theirs", mine = dir / "mine";
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the race needs root, to run as root in another user's folder";
        tmp = picturefile();
        gif = referencegif(tmp);
        chmod(dir.path.c_str(), 0755);
        umask(022);
        fs::create_directory(theirs);
        fs::create_directory(mine);
        chmod(mine.c_str(), 0700);
    }
    // Runs the program in theirs while the swapper runs, checking after each
    // run what rootwrong finds; tidy puts root's folder back for the next.
    void race(pid_t swapper, const std::vector<std::string> &args, const std::function<std::string()> &rootwrong,
              const std::function<void()> &tidy)
    {
        int won = 0, total = runs();
        std::string first;
        for (int run = 0; run < total; run++) {
            runoptions opt;
            opt.cwd = theirs;
            runresult r = runprogram(program, args, opt);
            std::string wrong = rootwrong();
            if (r.status != 0 && r.status != 1)
                wrong += "status " + std::to_string(r.status) + "\n";
            if (!wrong.empty() && won++ == 0)
                first = "run " + std::to_string(run) + ": " + wrong;
            tidy();
        }
        stop(swapper);
        EXPECT_EQ(won, 0) << "the swapper won " << won << " of " << total << " runs; the first: " << first;
    }
};

// name.gif swapped between the user's own file (0666) and a link to a file
// of root's in a folder only root may enter.
TEST_F(Race, NameSwappedWithALinkToRootsFile)
{
    writefile(mine / "secret", "root's own");
    chmod((mine / "secret").c_str(), 0640);
    writefile(theirs / "pic.tmp", tmp);
    writefile(theirs / "pic.gif", "the user's");
    chmod((theirs / "pic.gif").c_str(), 0666);
    fs::create_symlink(mine / "secret", theirs / "swap");
    for (const char *name : {"pic.gif", "swap"})
        ASSERT_EQ(lchown((theirs / name).c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nogroup), 0);
    race(
        startswapper(theirs / "pic.gif", theirs / "swap", mine / "secret"), {"pic"},
        [&] { return rootfolderwrong(mine, {{"secret", 0640}}, {{"secret", "root's own"}}, gif); },
        [&] {
            // Root's file as it was, for the next run.
            writefile(mine / "secret", "root's own");
            EXPECT_EQ(chown((mine / "secret").c_str(), 0, 0), 0);
            chmod((mine / "secret").c_str(), 0640);
            for (const std::string &name : namesin(mine))
                if (name != "secret")
                    fs::remove(mine / name);
        });
    EXPECT_EQ(temporaryfiles(theirs) + temporaryfiles(mine), "");
}

// A folder on the way to name.gif swapped between the user's own folder and
// a link to a folder only root may enter, each holding a picture of its
// own.  Whatever the moment, a run reads the picture of the folder it writes
// into: root's picture never comes out as a GIF in the user's folder, and
// root's folder never gets a GIF of the user's picture.  A GIF that root
// writes into its own folder is root's, with the mode a new file gets.
TEST_F(Race, FolderSwappedWithALinkToRootsFolder)
{
    const std::string secret = tmpfilewith(400, [](int k, int x) { return (x * 7 + k) % 4096; });
    const std::string secretgif = referencegif(secret);
    ASSERT_NE(secretgif, gif);
    fs::create_directory(theirs / "sub");
    writefile(mine / "pic.tmp", secret);
    writefile(theirs / "sub" / "pic.tmp", tmp);
    chmod((mine / "pic.tmp").c_str(), 0600);
    fs::create_symlink(mine, theirs / "swap");
    for (const fs::path &p : {theirs / "sub", theirs / "sub" / "pic.tmp", theirs / "swap", theirs})
        ASSERT_EQ(lchown(p.c_str(), nobody, nogroup), 0);
    // The user's folder through a descriptor, whatever name it has now.
    int userfd = open((theirs / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(userfd, 0);
    const fs::path user = "/proc/self/fd/" + std::to_string(userfd);
    race(
        startswapper(theirs / "sub", theirs / "swap"), {"sub/pic"},
        [&] {
            std::string wrong =
                rootfolderwrong(mine, {{"pic.tmp", 0600}, {"pic.gif", 0644}}, {{"pic.tmp", secret}}, secretgif);
            if (fs::exists(user / "pic.gif") && readfile(user / "pic.gif") == secretgif)
                wrong += "the GIF of root's picture in the user's folder\n";
            return wrong;
        },
        [&] {
            for (const std::string &name : namesin(mine))
                if (name != "pic.tmp")
                    fs::remove(mine / name);
            fs::remove(user / "pic.gif");
        });
    EXPECT_EQ(temporaryfiles(theirs) + temporaryfiles(user), "");
    close(userfd);
}

}  // namespace
