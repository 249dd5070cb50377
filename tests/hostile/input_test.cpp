// The input made hostile: rewritten on disk between the two passes, a device
// that reads differently every time or fails its reads, a named pipe that
// cannot go back for the second pass, names that cannot be opened, names and
// paths at the system's limits.
#include "hostile.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

namespace {

using namespace hostile;

class Input : public hostiletest {};

// A shim preloaded into the program changes the input file on disk at the
// rewind between the passes; a link to /dev/urandom stands for a file that
// changes all the time.  Pass II finds what pass I did not count and fails
// the check, or, when the bytes it uses are the same, gives the same GIF.
TEST_F(Input, RewrittenBetweenThePasses)
{
    const std::string whole = picturefile(), half = picturefile(200);
    const std::string ref = referencegif(whole);
    auto flipped = [&](size_t offset) {
        return "byte:" + std::to_string(offset) + ":" + std::to_string(uint8_t(whole[offset]) ^ 0xFF);
    };
    struct {
        const char *what;
        const std::string *file;   // null: pic.tmp is a link to /dev/urandom
        std::string change;        // what the shim does at the rewind; empty: no shim
        int status;
        size_t sizeafter;
    } cases[] = {
        {"a pixel of a used record changes", &whole, flipped(482 * 10 + 2 + 5), 3, whole.size()},
        {"a record that is read but not used changes", &whole, flipped(482 * 11 + 200), 3, whole.size()},
        // +5 in the first 8 bytes of the planes and -3 in the next 8: a sum
        // of the words weighted 3, 5, ... would not see it.
        {"two changes that offset each other", &whole,
         "byte:" + std::to_string(482 * 10 + 2) + ":" + std::to_string(uint8_t(whole[482 * 10 + 2]) + 5) + "," +
             std::to_string(482 * 10 + 10) + ":" + std::to_string(uint8_t(whole[482 * 10 + 10]) - 3),
         3, whole.size()},
        {"the file is cut short", &whole, "truncate:" + std::to_string(482 * 100), 3, 482 * 100},
        {"a short file grows", &half, "append:" + std::to_string(482 * 5), 3, half.size() + 482 * 5},
        {"bytes are added past the records read", &whole, "append:1000", 0, whole.size() + 1000},
        {"a device that reads differently every time", nullptr, "", 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.tmp");
        if (c.file)
            put("pic.tmp", *c.file);
        else
            fs::create_symlink("/dev/urandom", dir / "pic.tmp");
        put("pic.gif", "precious");
        runoptions opt;
        if (!c.change.empty()) {
            opt.env = preload(changeshim);
            opt.env.push_back("KOVRANT_TEST_CHANGE=" + c.change);
        }
        runresult r = run({"pic"}, opt);
        if (c.file) {
            EXPECT_EQ(fs::file_size(dir / "pic.tmp"), c.sizeafter) << "the shim did not change the file";
        }
        EXPECT_EQ(r.status, c.status) << "signal " << r.signal;
        if (c.status == 0) {
            EXPECT_EQ(r.err, messages::nodisplay);
            EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
            continue;
        }
        EXPECT_EQ(r.err, messages::nodisplay + messages::checkfailed);
        // What pass I printed was flushed before the preview started; the
        // abnormal end adds nothing to standard output.
        EXPECT_TRUE(endswith(r.out, messages::passtwo)) << tail(r.out);
        EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
    }
    fs::remove(dir / "pic.tmp");
}

// Each ends the run with status 1 and its message before any GIF is made.
TEST_F(Input, CannotBeOpenedOrRead)
{
    using messages::prompt;
    put("pic.tmp", picturefile());
    mkfifo((dir / "fifo.tmp").c_str(), 0600);
    fs::create_symlink("/proc/self/mem", dir / "unreadable.tmp");
    std::string huge(100000, 'h');
    struct {
        const char *what;
        std::vector<std::string> args;
        std::string input, out, err;
    } cases[] = {
        {"a folder that does not exist", {"missing/pic"}, "", "", "Error opening: missing/pic.tmp"},
        {"a file taken for a folder", {"pic.tmp/pic"}, "", "", "Error opening: pic.tmp/pic.tmp"},
        {"a folder that does not exist, typed", {}, "missing/pic\n", prompt, "Error opening: missing/pic.tmp"},
        // Cut at the NUL, the name would open pic.tmp and convert the wrong file.
        {"a NUL typed in the name", {}, std::string("pic\0x\n", 6), prompt,
         "Error opening: " + std::string("pic\0x.tmp", 9)},
        {"a name of 100000 characters typed", {}, huge + "\n", prompt, "Error opening: " + huge + ".tmp"},
        {"a named pipe: the second pass cannot go back to its start", {"fifo"}, "", "",
         "Error reading: fifo.tmp: Illegal seek\n"},
        {"a file whose reads fail", {"unreadable"}, "", messages::passone,
         "Error reading: unreadable.tmp: Input/output error\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        runoptions opt;
        opt.input = c.input;
        runresult r = run(c.args, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err == c.err) << r.err.substr(0, 200);
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(gifsin(dir.path).empty());
}

// The kernel's protected_symlinks rule for what a run reads, as for what it
// writes, kept whether or not the system turns it on: in a sticky folder
// that anyone may write (/tmp), a link is followed only when its owner is
// the folder's or the one who follows it.  Root's run must not read root's
// private picture (or PNM image, for maketmp) through another user's link
// there and put it where that user can read it; such a link is a file that
// cannot be opened.
TEST_F(Input, OtherUsersLinksInASharedStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the links need root, to make links of another user";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    std::string pnm = "P6\n320 200\n255\n";
    for (int i = 0; i < 320 * 200; i++)
        pnm += {char(i % 320 * 255 / 319), char(i / 320), char(i % 7 * 30)};
    chmod(dir.path.c_str(), 0755);
    fs::path privatedir = dir / "private", shared = dir / "shared";
    fs::create_directory(privatedir);
    chmod(privatedir.c_str(), 0700);
    writefile(privatedir / "secret.tmp", tmp);
    writefile(privatedir / "secret.pnm", pnm);
    for (const char *f : {"secret.tmp", "secret.pnm"})
        chmod((privatedir / f).c_str(), 0600);
    struct {
        const char *what;
        uid_t folderowner, linkowner;
        const char *link;          // in the shared folder, to the private one's
        std::string target;
        std::vector<std::string> args;   // maketmp's when they begin with frompnm
        bool followed;
        std::string err;           // when not followed
    } cases[] = {
        {"another user's link to root's picture", 0, nobody, "x.tmp", "private/secret.tmp", {"x"}, false,
         "Error opening: x.tmp"},
        {"another user's link to root's folder, on the way to the picture", 0, nobody, "folder", "private",
         {"folder/secret"}, false, "Error opening: folder/secret.tmp"},
        {"another user's link to root's PNM image, for maketmp", 0, nobody, "x.pnm", "private/secret.pnm",
         {"frompnm", "x.pnm", "x.tmp"}, false, "maketmp: x.pnm: cannot open: Permission denied\n"},
        {"root's own link", 0, 0, "x.tmp", "private/secret.tmp", {"x"}, true, ""},
        {"the link of the folder's owner", nobody, nobody, "x.tmp", "private/secret.tmp", {"x"}, true, ""},
        {"root's own link to a PNM image, for maketmp", 0, 0, "x.pnm", "private/secret.pnm",
         {"frompnm", "x.pnm", "x.tmp"}, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderowner, nogroup), 0);
        chmod(shared.c_str(), 01777);
        fs::create_symlink(dir / c.target, shared / c.link);
        ASSERT_EQ(lchown((shared / c.link).c_str(), c.linkowner, nogroup), 0);
        bool maketmp = c.args[0] == "frompnm";
        runoptions opt;
        opt.cwd = shared;
        runresult r = runprogram(maketmp ? hostile::maketmp : program, c.args, opt);
        std::set<std::string> after = namesin(shared);
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            if (!maketmp) {
                EXPECT_TRUE(readfile(shared / "x.gif") == ref) << "not the GIF of the picture";
            }
            EXPECT_EQ(after.size(), 2u);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(after, std::set<std::string>{c.link}) << "a file was written from what the link leads to";
    }
    EXPECT_EQ(namesin(privatedir), (std::set<std::string>{"secret.pnm", "secret.tmp"}));
}

// A chain of nested folders, made, read and removed through descriptors,
// since its paths may be longer than the system takes in one call.
struct deepfolders {
    std::string component;
    std::vector<int> fds;   // fds[0] the base folder, fds[i] the i-th nested one

    deepfolders(const fs::path &base, std::string name, int levels) : component(std::move(name))
    {
        fds.push_back(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < levels && fds.back() >= 0; i++) {
            mkdirat(fds.back(), component.c_str(), 0755);
            fds.push_back(openat(fds.back(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }
    ~deepfolders()
    {
        for (size_t i = fds.size() - 1; i > 0; i--) {
            if (DIR *d = fdopendir(dup(fds[i]))) {
                std::vector<std::string> names;
                while (dirent *e = readdir(d))
                    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                        names.push_back(e->d_name);
                closedir(d);
                for (const std::string &n : names)
                    unlinkat(fds[i], n.c_str(), 0);
            }
            close(fds[i]);
            unlinkat(fds[i - 1], component.c_str(), AT_REMOVEDIR);
        }
        close(fds[0]);
    }
    bool made() const { return fds.back() >= 0; }
    std::string path(int levels) const
    {
        std::string p;
        for (int i = 0; i < levels; i++)
            p += component + "/";
        return p;
    }
    void put(int level, const std::string &name, const std::string &data) const
    {
        int fd = openat(fds[size_t(level)], name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
    std::string get(int level, const std::string &name) const
    {
        int fd = openat(fds[size_t(level)], name.c_str(), O_RDONLY);
        if (fd < 0)
            return "(missing)";
        std::string s;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            s.append(buf, size_t(n));
        close(fd);
        return s;
    }
};

// A file name takes up to 255 bytes and a path up to 4095 (4096 with its
// NUL); the name is used as given, uncut, so exactly up to those limits it
// works, one byte beyond it is a name that cannot be opened.
TEST_F(Input, NamesAtTheSystemsLimits)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);

    struct {
        std::string base;
        bool fits;
    } names[] = {
        {std::string(200, 'n'), true},
        {std::string(251, 'n'), true},    // + ".tmp" = 255 bytes
        {std::string(252, 'n'), false},
        {std::string(300, 'x'), false},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(std::to_string(n.base.size()) + " characters and .tmp");
        if (n.fits)
            put(n.base + ".tmp", tmp);
        runresult r = run({n.base});
        if (n.fits) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readfile(dir / (n.base + ".gif")) == ref);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Error opening: " + n.base + ".tmp");
        }
    }

    // 16 folders of 250 characters make 4016 bytes of path.
    deepfolders deep(dir.path, std::string(250, 'd'), 20);
    ASSERT_TRUE(deep.made());
    std::string fits(75, 'p'), over(76, 'p');
    deep.put(16, fits + ".tmp", tmp);
    deep.put(16, over + ".tmp", tmp);
    ASSERT_EQ((deep.path(16) + fits + ".tmp").size(), 4095u);
    runresult r = run({deep.path(16) + fits});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_TRUE(deep.get(16, fits + ".gif") == ref) << "a path of 4095 bytes must work";
    r = run({deep.path(16) + over});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err == "Error opening: " + deep.path(16) + over + ".tmp") << r.err.substr(0, 200);
    EXPECT_EQ(deep.get(16, over + ".gif"), "(missing)");

    deep.put(20, "pic.tmp", tmp);
    std::string farpath = deep.path(20) + "pic";
    r = run({farpath});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err == "Error opening: " + farpath + ".tmp") << r.err.substr(0, 200);

    // Run from inside a folder whose own path is over 5000 bytes long: a
    // short name there is an ordinary name.
    runoptions opt;
    opt.cwd = "/proc/self/fd/" + std::to_string(deep.fds[20]);
    r = runprogram(program, {"pic"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(deep.get(20, "pic.gif") == ref) << "a deep working folder must work";
}

}  // namespace
