// Whole runs of the built program under hostile conditions, made real rather
// than imitated: standard streams closed or at their end, an input rewritten
// on disk between the passes, names and paths at the system's limits, a full
// device, refused permissions, an output pipe whose reader goes away.  Each
// must end with a clear message and the right status, and nothing may be
// lost: a run that succeeds writes the same GIF as under ordinary conditions,
// a run that fails leaves no partial GIF and an existing one as it was.
#include "gifdecode.h"
#include "scratchrun.h"
#include "tmprecords.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <set>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string program = KOVRANT_PATH;
const std::string changeshim = CHANGESHIM_PATH;
const std::string displayshim = DISPLAYSHIM_PATH;

const std::string prompt = "Enter the name of the file to convert: ";
const std::string nodisplay =
    "Unsupported video mode...\nGIF file will be created but not displayed...\n";
const std::string notice = "\tGIF and 'Graphic Interchange Format' are trademarks of\n"
                           "\t   CompuServe, Incorporated. An H&R Block Company.\n";
const std::string checkfailed =
    "Assertion failed: temp < numcolors, file kovrant, line 365\n\nAbnormal program termination\n";

// 400 records, each with a line number of its own; the used ones hold 480
// colours, so that the run reduces them.
std::string picturefile(int records = 400)
{
    std::string s;
    for (int k = 0; k < records; k++) {
        tmpline l;
        for (int x = 0; x < 320; x++)
            l[size_t(x)] = uint16_t((k / 2 % 16) << 8 | (x / 32) << 4 | (x + k) % 3);
        s += tmprecord(uint16_t(k), l);
    }
    return s;
}

// Random bytes: about 4000 colours, and a GIF of some 87 KB, more than a pipe holds.
std::string noisefile()
{
    std::mt19937 g(7);
    std::string s(400 * 482, '\0');
    for (char &c : s)
        c = char(g());
    return s;
}

// Standard output of a whole run of picturefile() with the defaults.
std::string passes(const std::string &before = "")
{
    std::string s = before + "Pass I through the image\n";
    for (int k = 0; k < 400; k += 2)
        s += "Line #" + std::to_string(k) + "...\n";
    return s + "The number of colors used is: 480\nPass II through the image\n";
}

// The GIF of a run under ordinary conditions, which every hostile run that
// succeeds must give byte for byte.
std::string referencegif(const std::string &tmp)
{
    scratchdir d;
    writefile(d / "ref.tmp", tmp);
    runoptions opt;
    opt.cwd = d.path;
    runresult r = runprogram(program, {"ref"}, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string gif = readfile(d / "ref.gif");
    decodedgif g = decodegif(gif);
    EXPECT_TRUE(g.ok) << g.error;
    return gif;
}

std::vector<fs::path> gifsin(const fs::path &dir)
{
    std::vector<fs::path> found;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".gif")
            found.push_back(e.path());
    return found;
}

// Runs the program through the shell, which closes some of its standard
// descriptors first ("<&-", ">&-", "2>&-").
runresult runclosing(const std::string &closing, const std::vector<std::string> &args, runoptions opt)
{
    std::vector<std::string> shargs{"-c", "exec \"$0\" \"$@\" " + closing, program};
    shargs.insert(shargs.end(), args.begin(), args.end());
    return runprogram("/bin/sh", shargs, opt);
}

// Some conditions change the test process itself (its mounts, its user), so
// they are made in a child; the child returns what it found wrong, "" when
// all was right, or "skip: why" when the condition cannot be made here.
std::string inchild(const std::function<std::string()> &body)
{
    int p[2];
    if (pipe(p) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string report = body();
        size_t done = 0;
        while (done < report.size()) {
            ssize_t n = write(p[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(p[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        report.append(buf, size_t(n));
    close(p[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws))
        report += "the child did not end normally";
    return report;
}

// What a run did, compared with what it should have done, as text for a child's report.
std::string differences(const runresult &r, int status, const std::string &err, const std::string &what)
{
    std::string s;
    if (r.status != status)
        s += what + ": status " + std::to_string(r.status) + " (signal " + std::to_string(r.signal) +
             "), expected " + std::to_string(status) + "\n";
    if (r.err != err)
        s += what + ": standard error \"" + r.err + "\", expected \"" + err + "\"\n";
    return s;
}

class Hostile : public scratchruntest {
protected:
    Hostile() : scratchruntest(program) {}
};

TEST_F(Hostile, StandardStreamsClosedOrEndedWithoutADisplay)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *what;
        std::string closing;   // descriptors the shell closes
        bool closedstdin;
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        bool writesgif;
    } cases[] = {
        {"descriptor 0 closed, name given", "", true, "", {"pic"}, 0, passes() + notice, nodisplay, true},
        {"descriptor 0 closed at the prompt", "", true, "", {}, 1, prompt,
         "No file name given: end of input\n", false},
        {"input ends after a name without a line end", "", false, "pic", {}, 0, passes(prompt) + notice,
         nodisplay, true},
        {"descriptor 1 closed", ">&-", false, "", {"pic"}, 0, "", nodisplay, true},
        {"descriptor 2 closed", "2>&-", false, "", {"pic"}, 0, passes() + notice, "", true},
        {"descriptor 2 closed and the input missing", "2>&-", false, "", {"nothere"}, 1, "", "", false},
        {"descriptors 0 and 1 closed, numbers the files would take", "<&- >&-", false, "", {"pic"}, 0, "",
         nodisplay, true},
        {"all three closed", "<&- >&- 2>&-", false, "", {"pic"}, 0, "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.cwd = dir.path;
        opt.closedstdin = c.closedstdin;
        opt.input = c.input;
        runresult r = c.closing.empty() ? run(c.args, opt) : runclosing(c.closing, c.args, opt);
        EXPECT_EQ(r.status, c.status) << "signal " << r.signal;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readfile(dir / "pic.tmp"), tmp) << "the input is never written";
        if (c.writesgif)
            EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
        else
            EXPECT_TRUE(gifsin(dir.path).empty());
    }
}

// With a preview the program waits for one character before it ends; at the
// end of the input, or with no standard input at all, it must not wait.
TEST_F(Hostile, ClosingWaitWithADisplayEndsAtTheEndOfInput)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *what;
        bool closedstdin;
        std::string input;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"descriptor 0 closed", true, "", {"pic"}, passes() + notice},
        {"input already at its end", false, "", {"pic"}, passes() + notice},
        {"the input ends after the name typed at the prompt", false, "pic\n", {}, passes(prompt) + notice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.closedstdin = c.closedstdin;
        opt.input = c.input;
        runresult r = run(c.args, opt);
        if (r.err.find("Unsupported video mode") != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_EQ(r.status, 0) << "signal " << r.signal;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// A shim preloaded into the program changes the input file on disk at the
// rewind between the passes.
TEST_F(Hostile, InputRewrittenBetweenThePasses)
{
    const std::string whole = picturefile(), half = picturefile(200);
    const std::string ref = referencegif(whole);
    auto flipped = [&](size_t offset) {
        return "byte:" + std::to_string(offset) + ":" + std::to_string(uint8_t(whole[offset]) ^ 0xFF);
    };
    struct {
        const char *what;
        const std::string &file;
        std::string change;
        int status;
        size_t sizeafter;
    } cases[] = {
        {"a pixel of a used record changes", whole, flipped(482 * 10 + 2 + 5), 3, whole.size()},
        {"a record that is read but not used changes", whole, flipped(482 * 11 + 200), 3, whole.size()},
        {"the file is cut short", whole, "truncate:" + std::to_string(482 * 100), 3, 482 * 100},
        {"a short file grows", half, "append:" + std::to_string(482 * 5), 3, half.size() + 482 * 5},
        {"bytes are added past the records read", whole, "append:1000", 0, whole.size() + 1000},
    };
    std::string asan = getenv("ASAN_OPTIONS") ? std::string(getenv("ASAN_OPTIONS")) + ":" : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("pic.tmp", c.file);
        put("pic.gif", "precious");
        runoptions opt;
        // A sanitizer runtime would insist on being loaded before the shim.
        opt.env = {"LD_PRELOAD=" + changeshim, "KOVRANT_TEST_CHANGE=" + c.change,
                   "ASAN_OPTIONS=" + asan + "verify_asan_link_order=0"};
        runresult r = run({"pic"}, opt);
        EXPECT_EQ(fs::file_size(dir / "pic.tmp"), c.sizeafter) << "the shim did not change the file";
        EXPECT_EQ(r.status, c.status) << "signal " << r.signal;
        if (c.status == 0) {
            EXPECT_EQ(r.err, nodisplay);
            EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
            continue;
        }
        EXPECT_EQ(r.err, nodisplay + checkfailed);
        std::string passtwo = "Pass II through the image\n";
        EXPECT_TRUE(r.out.size() >= passtwo.size() && r.out.substr(r.out.size() - passtwo.size()) == passtwo)
            << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
        EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
    }
}

TEST_F(Hostile, NamesThatCannotBeOpened)
{
    put("pic.tmp", picturefile());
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
// NUL); the name is used as given, so exactly up to those limits it works,
// one byte beyond it is a name that cannot be opened.
TEST_F(Hostile, NamesAtTheSystemsLimits)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);

    std::string base251(251, 'n');   // + ".tmp" = 255 bytes
    put(base251 + ".tmp", tmp);
    runresult r = run({base251});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readfile(dir / (base251 + ".gif")) == ref);
    std::string base252(252, 'n');
    r = run({base252});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening: " + base252 + ".tmp");

    // 16 folders of 250 characters make 4016 bytes of path.
    deepfolders deep(dir.path, std::string(250, 'd'), 20);
    ASSERT_TRUE(deep.made());
    std::string fits(75, 'p'), over(76, 'p');
    deep.put(16, fits + ".tmp", tmp);
    deep.put(16, over + ".tmp", tmp);
    ASSERT_EQ((deep.path(16) + fits + ".tmp").size(), 4095u);
    r = run({deep.path(16) + fits});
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

// A real device that is full: a small tmpfs, mounted in a mount namespace of
// a child so that nothing outside the test sees it.
TEST_F(Hostile, FullDevice)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        std::string options;
        bool fill;
        std::string err;
    } cases[] = {
        {"no space left for the data", "size=256k", true, nodisplay + "Error writing: pic.gif"},
        {"no inode left for the file", "size=1m,nr_inodes=2", false, nodisplay + "Error opening: pic.gif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path mnt = dir / "device";
        fs::create_directory(mnt);
        std::string report = inchild([&]() -> std::string {
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mnt.c_str(), "tmpfs", 0, c.options.c_str()) != 0)
                return std::string("skip: cannot mount a tmpfs here: ") + strerror(errno);
            writefile(mnt / "pic.tmp", tmp);
            if (fs::file_size(mnt / "pic.tmp") != tmp.size())
                return "the input did not fit on the device";
            if (c.fill) {
                int fd = open((mnt / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
                std::string block(4096, 'f');
                while (write(fd, block.data(), block.size()) > 0) {
                }
                while (write(fd, block.data(), 1) > 0) {
                }
                close(fd);
            }
            runoptions opt;
            opt.cwd = mnt;
            runresult r = runprogram(program, {"pic"}, opt);
            std::string wrong = differences(r, 1, c.err, c.what);
            if (r.out != passes())
                wrong += "standard output: " + r.out.substr(0, 200) + "\n";
            if (fs::exists(mnt / "pic.gif"))
                wrong += "a partial pic.gif was left on the device\n";
            if (readfile(mnt / "pic.tmp") != tmp)
                wrong += "the input changed\n";
            return wrong;
        });
        if (report.rfind("skip:", 0) == 0)
            GTEST_SKIP() << report;
        EXPECT_EQ(report, "");
    }
}

// As a user without privileges: an unreadable input, a folder that cannot be
// written, an existing GIF that cannot be written.
TEST_F(Hostile, PermissionsRefused)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        mode_t tmpmode, folder;
        bool oldgif;
        std::string out, err;
    } cases[] = {
        {"the input cannot be read", 0000, 0777, false, "", "Error opening: pic.tmp"},
        {"the folder cannot be written", 0644, 0555, false, passes(), nodisplay + "Error opening: pic.gif"},
        {"the existing GIF cannot be written", 0644, 0777, true, passes(), nodisplay + "Error opening: pic.gif"},
    };
    chmod(dir.path.c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = dir / "case";
        fs::remove_all(folder);
        fs::create_directory(folder);
        writefile(folder / "pic.tmp", tmp);
        chmod((folder / "pic.tmp").c_str(), c.tmpmode);
        if (c.oldgif) {
            writefile(folder / "pic.gif", "precious");
            chmod((folder / "pic.gif").c_str(), 0444);
        }
        chmod(folder.c_str(), c.folder);
        std::string report = inchild([&]() -> std::string {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                return std::string("skip: cannot become an unprivileged user: ") + strerror(errno);
            runoptions opt;
            opt.cwd = folder;
            runresult r = runprogram(program, {"pic"}, opt);
            if (r.status == 126 || r.status == 127)
                return "skip: an unprivileged user cannot run the program from where it was built";
            std::string wrong = differences(r, 1, c.err, c.what);
            if (r.out != c.out)
                wrong += "standard output: " + r.out.substr(0, 200) + "\n";
            return wrong;
        });
        chmod(folder.c_str(), 0755);
        if (report.rfind("skip:", 0) == 0)
            GTEST_SKIP() << report;
        EXPECT_EQ(report, "");
        if (c.oldgif)
            EXPECT_EQ(readfile(folder / "pic.gif"), "precious");
        else
            EXPECT_FALSE(fs::exists(folder / "pic.gif"));
    }
}

// What a file of the table below must be after the run.
struct fileafter {
    std::string name;
    enum { thegif, asbefore, linkto, absent } what;
    std::string linktarget = "";    // for linkto
    int inode = -1;                 // 1: the same file as before, 0: a new one, -1: either
    uid_t uid = uid_t(-1);          // owner and group, when they matter
    gid_t gid = gid_t(-1);
    mode_t mode = 0;                // permission bits, when they matter
    nlink_t links = 0;              // number of names, when it matters
};

// Replacing name.gif in every situation a folder can be in: a run either
// replaces it with the complete GIF or leaves every file as it was, never
// writes into its input, never leaves its temporary file, never changes who
// owns a file.  Each row is set up in a fresh folder, run by root or by an
// unprivileged user, and every file of the folder is checked afterwards.
TEST_F(Hostile, ReplacingTheOutputInEveryFileSystemSituation)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the table needs root, to make files of other users and to run as one";
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    const std::string old = "precious";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    const std::string opening = nodisplay + "Error opening: pic.gif";
    using fa = fileafter;
    struct row {
        const char *what;
        std::function<void(const fs::path &)> setup;   // pic.tmp is there already
        bool asnobody;
        int status;
        std::string err;
        std::vector<fileafter> after;
    };
    auto mkfile = [&](const fs::path &p, uid_t uid, gid_t gid, mode_t mode) {
        writefile(p, old);
        ASSERT_EQ(chown(p.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    };
    const std::vector<row> rows = {
        {"no file yet: a new one, with the mode creating it gives", [](const fs::path &) {}, false, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", -1, 0, 0, 0644, 1}}},
        {"an earlier GIF: replaced whole, its mode kept",
         [&](const fs::path &d) { mkfile(d / "pic.gif", 0, 0, 0640); }, false, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", 0, 0, 0, 0640, 1}}},
        {"a link to an earlier GIF: the link stays, its target is replaced",
         [&](const fs::path &d) {
             mkfile(d / "real.gif", 0, 0, 0600);
             fs::create_symlink("real.gif", d / "pic.gif");
         },
         false, 0, nodisplay, {{"pic.gif", fa::linkto, "real.gif"}, {"real.gif", fa::thegif, "", 0, 0, 0, 0600}}},
        {"a link to the input: refused, nothing written",
         [](const fs::path &d) { fs::create_symlink("pic.tmp", d / "pic.gif"); }, false, 1, opening,
         {{"pic.gif", fa::linkto, "pic.tmp"}}},
        {"a link to the input through its full path: refused",
         [](const fs::path &d) { fs::create_symlink(d / "pic.tmp", d / "pic.gif"); }, false, 1, opening,
         {{"pic.gif", fa::linkto, ""}}},
        {"another name of the input: refused",
         [](const fs::path &d) { fs::create_hard_link(d / "pic.tmp", d / "pic.gif"); }, false, 1, opening,
         {{"pic.gif", fa::asbefore, "", 1, uid_t(-1), gid_t(-1), 0, 2}}},
        {"a file with a second name: written in place, both names see the GIF",
         [&](const fs::path &d) {
             mkfile(d / "other.gif", 0, 0, 0644);
             fs::create_hard_link(d / "other.gif", d / "pic.gif");
         },
         false, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", 1, 0, 0, 0644, 2}, {"other.gif", fa::thegif, "", 1, 0, 0, 0644, 2}}},
        {"a dangling link: its target is created",
         [](const fs::path &d) { fs::create_symlink("target.gif", d / "pic.gif"); }, false, 0, nodisplay,
         {{"pic.gif", fa::linkto, "target.gif"}, {"target.gif", fa::thegif, "", -1, 0, 0, 0644, 1}}},
        {"a link to a folder that does not exist: cannot be opened",
         [](const fs::path &d) { fs::create_symlink("nowhere/target.gif", d / "pic.gif"); }, false, 1, opening,
         {{"pic.gif", fa::linkto, "nowhere/target.gif"}}},
        {"a link to itself: cannot be opened",
         [](const fs::path &d) { fs::create_symlink("pic.gif", d / "pic.gif"); }, false, 1, opening,
         {{"pic.gif", fa::linkto, "pic.gif"}}},
        {"two links to each other: cannot be opened",
         [](const fs::path &d) {
             fs::create_symlink("b.gif", d / "pic.gif");
             fs::create_symlink("pic.gif", d / "b.gif");
         },
         false, 1, opening, {{"pic.gif", fa::linkto, "b.gif"}, {"b.gif", fa::linkto, "pic.gif"}}},
        {"root replacing another user's GIF: its owner, group and set-group-id mode kept",
         [&](const fs::path &d) { mkfile(d / "pic.gif", nobody, nogroup, 02664); }, false, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", -1, nobody, nogroup, 02664, 1}}},
        {"a user writing a GIF of root's that the group may write: in place, owner kept",
         [&](const fs::path &d) { mkfile(d / "pic.gif", 0, nogroup, 0664); }, true, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", 1, 0, nogroup, 0664, 1}}},
        {"a folder the user cannot write, holding a GIF the user can: in place",
         [&](const fs::path &d) {
             mkfile(d / "pic.gif", nobody, nogroup, 0644);
             chmod(d.c_str(), 0555);
         },
         true, 0, nodisplay, {{"pic.gif", fa::thegif, "", 1, nobody, nogroup, 0644, 1}}},
        {"a sticky folder holding another user's GIF the user may write: in place",
         [&](const fs::path &d) {
             mkfile(d / "pic.gif", 0, nogroup, 0666);
             chmod(d.c_str(), 01777);
         },
         true, 0, nodisplay, {{"pic.gif", fa::thegif, "", 1, 0, nogroup, 0666, 1}}},
        {"a folder the user cannot write and no GIF: cannot be opened",
         [](const fs::path &d) { chmod(d.c_str(), 0555); }, true, 1, opening, {{"pic.gif", fa::absent}}},
        {"a GIF the user cannot write: cannot be opened, kept",
         [&](const fs::path &d) { mkfile(d / "pic.gif", 0, 0, 0644); }, true, 1, opening,
         {{"pic.gif", fa::asbefore, "", 1, 0, 0, 0644, 1}}},
    };
    chmod(dir.path.c_str(), 0755);
    mode_t mask = umask(022);
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directory(d);
        writefile(d / "pic.tmp", tmp);
        chmod((d / "pic.tmp").c_str(), 0644);
        c.setup(d);
        std::map<std::string, ino_t> before;
        for (const fileafter &f : c.after) {
            struct stat st;
            if (lstat((d / f.name).c_str(), &st) == 0)
                before[f.name] = st.st_ino;
        }
        struct stat tmpbefore;
        stat((d / "pic.tmp").c_str(), &tmpbefore);
        std::string report = inchild([&]() -> std::string {
            if (c.asnobody && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
                return std::string("skip: cannot become an unprivileged user: ") + strerror(errno);
            runoptions opt;
            opt.cwd = d;
            runresult r = runprogram(program, {"pic"}, opt);
            if (r.status == 126 || r.status == 127)
                return "skip: an unprivileged user cannot run the program from where it was built";
            std::string wrong = differences(r, c.status, c.err, c.what);
            if (r.out != passes() + (c.status == 0 ? notice : ""))
                wrong += "standard output: " + r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0) + "\n";
            return wrong;
        });
        chmod(d.c_str(), 0755);
        if (report.rfind("skip:", 0) == 0)
            GTEST_SKIP() << report;
        EXPECT_EQ(report, "");
        std::set<std::string> expected{"pic.tmp"};
        for (const fileafter &f : c.after) {
            SCOPED_TRACE(f.name);
            fs::path p = d / f.name;
            struct stat st;
            bool there = lstat(p.c_str(), &st) == 0;
            if (f.what == fa::absent) {
                EXPECT_FALSE(there);
                continue;
            }
            expected.insert(f.name);
            ASSERT_TRUE(there);
            if (f.what == fa::linkto) {
                ASSERT_TRUE(S_ISLNK(st.st_mode));
                if (!f.linktarget.empty()) {
                    EXPECT_EQ(fs::read_symlink(p), f.linktarget);
                }
                continue;
            }
            ASSERT_TRUE(S_ISREG(st.st_mode));
            // A file that is the input itself under another name holds the picture.
            if (f.what == fa::thegif) {
                EXPECT_TRUE(readfile(p) == ref) << "not the GIF of an ordinary run";
            } else {
                EXPECT_EQ(readfile(p), st.st_ino == tmpbefore.st_ino ? tmp : old);
            }
            if (f.inode >= 0 && before.count(f.name)) {
                EXPECT_EQ(st.st_ino == before[f.name], f.inode == 1) << "inode " << st.st_ino;
            }
            if (f.uid != uid_t(-1)) {
                EXPECT_EQ(st.st_uid, f.uid);
            }
            if (f.gid != gid_t(-1)) {
                EXPECT_EQ(st.st_gid, f.gid);
            }
            if (f.mode) {
                EXPECT_EQ(st.st_mode & 07777, f.mode);
            }
            if (f.links) {
                EXPECT_EQ(st.st_nlink, f.links);
            }
        }
        EXPECT_EQ(readfile(d / "pic.tmp"), tmp) << "the input is never written";
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(d))
            left.insert(e.path().filename());
        EXPECT_EQ(left, expected) << "a file was left behind or went missing";
    }
    umask(mask);
}

// Runs the program under strace, which sends it a signal when it makes a
// chosen system call ("-e inject=..."): a signal at a known moment of the
// write, not after a guessed delay.
std::string stracepath()
{
    for (const char *dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (access((std::string(dir) + "strace").c_str(), X_OK) == 0)
            return std::string(dir) + "strace";
    return "";
}

// Ended by a signal while the GIF is written, or by a file size limit, the
// run leaves its temporary file nowhere, and an earlier GIF as it was.
TEST_F(Hostile, SignalsAndLimitsWhileTheGifIsWritten)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        std::string inject;    // strace's: the call, the signal, and whether the call is made
        int signal;
    } cases[] = {
        {"SIGTERM when the temporary file was just made", "fchmod:signal=TERM", SIGTERM},
        {"SIGINT when the temporary file was just made", "fchmod:signal=INT", SIGINT},
        {"SIGHUP when the temporary file was just made", "fchmod:signal=HUP", SIGHUP},
        {"SIGTERM with the GIF complete, before the rename", "rename:signal=TERM:error=EIO", SIGTERM},
        {"SIGINT with the GIF complete, before the rename", "rename:signal=INT:error=EIO", SIGINT},
        {"SIGHUP with the GIF complete, before the rename", "rename:signal=HUP:error=EIO", SIGHUP},
    };
    const std::string strace = stracepath();
    bool traced = !strace.empty();
    for (const auto &c : cases) {
        if (!traced)
            break;
        SCOPED_TRACE(c.what);
        put("pic.tmp", tmp);
        put("pic.gif", "precious");
        std::string call = c.inject.substr(0, c.inject.find(':'));
        runresult r = runprogram(strace, {"-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + c.inject,
                                            program, "pic"},
                                 [&] {
                                     runoptions o;
                                     o.cwd = dir.path;
                                     return o;
                                 }());
        // strace ends as its program did: killed by the same signal.
        EXPECT_EQ(r.signal, c.signal) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(dir.path))
            left.insert(e.path().filename());
        EXPECT_EQ(left, (std::set<std::string>{"pic.gif", "pic.tmp"})) << "the temporary file was left";
    }

    // Past the limit a write fails; the program must not die of SIGXFSZ.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "a file size limit, an earlier GIF" : "a file size limit, no earlier GIF");
        fs::remove(dir / "pic.gif");
        if (earlier)
            put("pic.gif", "precious");
        std::string report = inchild([&]() -> std::string {
            signal(SIGXFSZ, SIG_DFL);
            rlimit lim{8192, 8192};
            setrlimit(RLIMIT_FSIZE, &lim);
            runoptions opt;
            opt.cwd = dir.path;
            runresult r = runprogram(program, {"pic"}, opt);
            return differences(r, 1, nodisplay + "Error writing: pic.gif", "size limit");
        });
        EXPECT_EQ(report, "");
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(dir.path))
            left.insert(e.path().filename());
        std::set<std::string> expected{"pic.tmp"};
        if (earlier) {
            expected.insert("pic.gif");
            EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
        }
        EXPECT_EQ(left, expected) << "a partial GIF or the temporary file was left";
    }
    if (!traced)
        GTEST_SKIP() << "strace is not installed: the signal cases did not run";
}

// Progress that cannot be shown is an error, said at the end, once the GIF
// is safely in place.
TEST_F(Hostile, StandardOutputThatCannotBeWritten)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);   // a pipe whose reader has gone
    struct {
        const char *what;
        int fd;
        std::string reason;
    } cases[] = {
        {"a full device", full, "No space left on device"},
        {"a pipe with no reader", p[1], "Broken pipe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fd < 0)
            continue;
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.stdoutfd = c.fd;
        runresult r = run({"pic"}, opt);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, nodisplay + "Error writing: standard output: " + c.reason + "\n");
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF must be written all the same";
    }
    close(full);
    close(p[1]);
}

// An X server of the test's own, which the test may kill.
struct xserver {
    pid_t pid = -1;
    std::string display;   // ":N", empty when none could be started
    xserver()
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            dup2(p[1], 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(p[1]);
        std::string number;
        char c;
        pollfd w{p[0], POLLIN, 0};
        while (poll(&w, 1, 20000) > 0 && read(p[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(p[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~xserver()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The preview is only a view of the conversion: a display that goes away at
// any moment, while the window opens, while the picture is drawn or while
// the program waits at the end, ends the preview alone.  The GIF is written,
// the run ends as a run without a display would, and one line says so.
TEST_F(Hostile, DisplayThatGoesAwayEndsOnlyThePreview)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    const std::string lost = "Preview lost: the connection to the display was broken\n";
    // The moments, as the n-th write to the X server; a run makes some 130.
    const char *moments[] = {"write:2", "write:5", "write:15", "write:40", "write:80", "wait"};
    std::string asan = getenv("ASAN_OPTIONS") ? std::string(getenv("ASAN_OPTIONS")) + ":" : "";
    for (const char *moment : moments) {
        SCOPED_TRACE(moment);
        xserver x;
        if (x.display.empty())
            GTEST_SKIP() << "Xvfb cannot be started here";
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.keepdisplay = true;
        opt.env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "LD_PRELOAD=" + displayshim,
                   "KOVRANT_TEST_KILLX=" + std::to_string(x.pid) + ":" + moment,
                   "ASAN_OPTIONS=" + asan + "verify_asan_link_order=0"};
        // For the wait, standard input stays open with nothing to read:
        // without the loss, the program would wait on.
        fs::path fifo = dir / "input";
        int writer = -1;
        if (strcmp(moment, "wait") == 0) {
            mkfifo(fifo.c_str(), 0600);
            writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            opt.stdinpath = fifo;
        }
        runresult r = run({"pic"}, opt);
        if (writer >= 0)
            close(writer);
        fs::remove(fifo);
        if (r.err.find("Unsupported video mode") != std::string::npos)
            GTEST_SKIP() << "the program shows no window on this display";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, lost);
        EXPECT_EQ(r.out, passes() + notice);
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF differs from an ordinary run's";
    }
}

// Reads a named pipe from before the program opens it until its end, or
// until it has at least `limit` bytes, and then closes it.
struct fiforeader {
    int fd;
    std::string got;
    std::thread thread;
    fiforeader(const fs::path &fifo, size_t limit) : fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        thread = std::thread([this, limit] {
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 60000) <= 0)
                    break;
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, size_t(n));
                if (n == 0 || (n < 0 && errno != EAGAIN) || got.size() >= limit)
                    break;
            }
            close(fd);
        });
    }
    std::string finish()
    {
        thread.join();
        return got;
    }
};

TEST_F(Hostile, OutputIsANamedPipe)
{
    const std::string tmp = noisefile();
    const std::string ref = referencegif(tmp);
    ASSERT_GT(ref.size(), 65536u) << "the GIF must be more than a pipe holds";
    put("pic.tmp", tmp);
    ASSERT_EQ(mkfifo((dir / "pic.gif").c_str(), 0600), 0);
    {
        SCOPED_TRACE("a reader that takes it all");
        fiforeader reader(dir / "pic.gif", SIZE_MAX);
        runresult r = run({"pic"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(reader.finish() == ref) << "the pipe must carry the whole GIF";
    }
    {
        // Writes into a pipe with no reader fail (EPIPE); that is a GIF that
        // could not be written, and must be said so.
        SCOPED_TRACE("a reader that goes away after 100 bytes");
        fiforeader reader(dir / "pic.gif", 100);
        runresult r = run({"pic"});
        reader.finish();
        EXPECT_EQ(r.signal, 0) << "the program was killed by a signal";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, nodisplay + "Error writing: pic.gif");
    }
    struct stat st;
    EXPECT_TRUE(lstat((dir / "pic.gif").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays";
}

}  // namespace
