// The output made hostile: replacing name.gif in every situation a folder
// can be in, refused permissions, a full device, signals and a file size
// limit while the GIF is written, a named pipe in the GIF's place.
#include "hostile.h"

#include <csignal>
#include <dirent.h>
#include <grp.h>
#include <map>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

namespace {

using namespace hostile;
using messages::nodisplay, messages::notice;

class Output : public hostiletest {};

// A small tmpfs of the given options at mnt, in a mount namespace of the
// calling child so that nothing outside it sees the mount: "" when it is
// there, "skip: why" when it cannot be made here.
std::string privatetmpfs(const fs::path &mnt, const std::string &options)
{
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("skip: cannot mount a tmpfs here: ") + strerror(errno);
    return "";
}

// A full device: /dev/full behind a link in the GIF's place, and a real
// small tmpfs that is full, mounted in a mount namespace of a child so that
// nothing outside the test sees it.  The run fails after both passes, with
// no notice, and leaves nothing on the device.
TEST_F(Output, FullDevice)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        std::string options;   // of the tmpfs; empty: none, pic.gif is a link to /dev/full
        bool fill;
        std::string err;
    } cases[] = {
        {"a link to /dev/full: an error, and the link stays", "", false,
         nodisplay + messages::writefailed("pic.gif", "No space left on device")},
        {"no space left for the data", "size=256k", true,
         nodisplay + messages::writefailed("pic.gif", "No space left on device")},
        {"no inode left for the file", "size=1m,nr_inodes=2", false, nodisplay + "Error opening: pic.gif"},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path mnt = dir / "device";
        fs::remove_all(mnt);
        fs::create_directory(mnt);
        std::string report = inchild([&]() -> std::string {
            if (c.options.empty())
                fs::create_symlink("/dev/full", mnt / "pic.gif");
            else if (std::string skip = privatetmpfs(mnt, c.options); !skip.empty())
                return skip;
            writefile(mnt / "pic.tmp", tmp);
            if (fs::file_size(mnt / "pic.tmp") != tmp.size())
                return "the input did not fit on the device";
            std::set<std::string> expected{"pic.tmp"};
            if (c.fill) {
                int fd = open((mnt / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
                std::string block(4096, 'f');
                while (write(fd, block.data(), block.size()) > 0) {
                }
                while (write(fd, block.data(), 1) > 0) {
                }
                close(fd);
                expected.insert("filler");
            }
            runoptions opt;
            opt.cwd = mnt;
            runresult r = runprogram(program, {"pic"}, opt);
            std::string wrong = differences(r, 1, c.err, c.what);
            if (r.out != picturepasses())
                wrong += "standard output: " + tail(r.out) + "\n";
            if (c.options.empty()) {
                expected.insert("pic.gif");
                std::error_code ec;
                if (fs::read_symlink(mnt / "pic.gif", ec) != "/dev/full")
                    wrong += "the link to /dev/full did not stay\n";
            } else if (fs::exists(mnt / "pic.gif")) {
                wrong += "a partial pic.gif was left on the device\n";
            }
            if (namesin(mnt) != expected)
                wrong += "a temporary file was left, or a file went missing\n";
            if (readfile(mnt / "pic.tmp") != tmp)
                wrong += "the input changed\n";
            return wrong;
        });
        if (report.rfind("skip:", 0) == 0)
            skipped = report;
        else
            EXPECT_EQ(report, "");
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// As a user without privileges: an unreadable input, a folder that cannot be
// written, an existing GIF that cannot be written.
TEST_F(Output, PermissionsRefused)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        mode_t tmpmode, folder;
        bool oldgif;
        std::string out, err;
    } cases[] = {
        {"the input cannot be read", 0000, 0777, false, "", "Error opening: pic.tmp"},
        {"the folder cannot be written", 0644, 0555, false, picturepasses(), nodisplay + "Error opening: pic.gif"},
        {"the existing GIF cannot be written", 0644, 0777, true, picturepasses(),
         nodisplay + "Error opening: pic.gif"},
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
TEST_F(Output, ReplacingInEveryFileSystemSituation)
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
        mode_t mask = 022;                             // the umask of the run
    };
    auto mkfile = [&](const fs::path &p, uid_t uid, gid_t gid, mode_t mode) {
        writefile(p, old);
        ASSERT_EQ(chown(p.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    };
    const std::vector<row> rows = {
        {"no file yet: a new one, with the mode creating it gives", [](const fs::path &) {}, false, 0, nodisplay,
         {{"pic.gif", fa::thegif, "", -1, 0, 0, 0644, 1}}},
        {"no file yet under the umask 027: the mode creating it gives", [](const fs::path &) {}, false, 0,
         nodisplay, {{"pic.gif", fa::thegif, "", -1, 0, 0, 0640, 1}}, 027},
        {"no file yet under the umask 0: the mode creating it gives", [](const fs::path &) {}, false, 0,
         nodisplay, {{"pic.gif", fa::thegif, "", -1, 0, 0, 0666, 1}}, 0},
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
        // The kernel's protected_symlinks rule, kept whether or not the
        // system turns it on: in a sticky folder anyone may write, a link is
        // followed only when its owner is the folder's or the follower's.
        {"another user's link in a sticky folder anyone may write: not followed",
         [&](const fs::path &d) {
             mkfile(d / "root.gif", 0, 0, 0640);
             fs::create_symlink("root.gif", d / "pic.gif");
             ASSERT_EQ(lchown((d / "pic.gif").c_str(), nobody, nogroup), 0);
             chmod(d.c_str(), 01777);
         },
         false, 1, opening,
         {{"pic.gif", fa::linkto, "root.gif"}, {"root.gif", fa::asbefore, "", 1, 0, 0, 0640, 1}}},
        {"root's own link in a sticky folder anyone may write: followed",
         [&](const fs::path &d) {
             mkfile(d / "root.gif", 0, 0, 0640);
             fs::create_symlink("root.gif", d / "pic.gif");
             chmod(d.c_str(), 01777);
         },
         false, 0, nodisplay, {{"pic.gif", fa::linkto, "root.gif"}, {"root.gif", fa::thegif, "", 0, 0, 0, 0640, 1}}},
        // The kernel's protected_regular rule at its strictest, kept whether
        // or not the system turns it on: in a sticky folder others may write,
        // an existing file that is neither the writer's nor the folder
        // owner's is not written.
        {"another user's GIF in a sticky folder anyone may write: refused, kept",
         [&](const fs::path &d) {
             mkfile(d / "pic.gif", nobody, nogroup, 0666);
             chmod(d.c_str(), 01777);
         },
         false, 1, opening, {{"pic.gif", fa::asbefore, "", 1, nobody, nogroup, 0666, 1}}},
        {"another user's GIF in a sticky folder its group may write: refused, kept",
         [&](const fs::path &d) {
             mkfile(d / "pic.gif", nobody, nogroup, 0666);
             chmod(d.c_str(), 01775);
         },
         false, 1, opening, {{"pic.gif", fa::asbefore, "", 1, nobody, nogroup, 0666, 1}}},
        {"the GIF of a sticky folder's owner, anyone may write there: replaced, owner kept",
         [&](const fs::path &d) {
             mkfile(d / "pic.gif", nobody, nogroup, 0644);
             ASSERT_EQ(chown(d.c_str(), nobody, nogroup), 0);
             chmod(d.c_str(), 01777);
         },
         false, 0, nodisplay, {{"pic.gif", fa::thegif, "", -1, nobody, nogroup, 0644, 1}}},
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
            umask(c.mask);
            runoptions opt;
            opt.cwd = d;
            runresult r = runprogram(program, {"pic"}, opt);
            if (r.status == 126 || r.status == 127)
                return "skip: an unprivileged user cannot run the program from where it was built";
            std::string wrong = differences(r, c.status, c.err, c.what);
            if (r.out != picturepasses() + (c.status == 0 ? notice : ""))
                wrong += "standard output: " + tail(r.out) + "\n";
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
        EXPECT_EQ(namesin(d), expected) << "a file was left behind or went missing";
    }
    umask(mask);
}

// An extended attribute of a file, or "(none)".
std::string attribute(const fs::path &p, const char *name)
{
    char value[4096];
    ssize_t n = lgetxattr(p.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, size_t(n));
}

std::string setfaclpath()
{
    for (const char *path : {"/usr/bin/setfacl", "/bin/setfacl"})
        if (access(path, X_OK) == 0)
            return path;
    return "";
}

// Who may read a file is more than its mode: its access list and its other
// extended attributes stay with a replaced GIF, and a new GIF gets exactly
// what "wb" would give it in a folder with a default access list.
TEST_F(Output, AccessListsAndAttributes)
{
    const std::string setfacl = setfaclpath();
    if (setfacl.empty())
        GTEST_SKIP() << "setfacl is not installed (Debian package acl)";
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    const char *acl = "system.posix_acl_access";
    struct {
        const char *what;
        std::string defaultacl;   // of the folder, or none
        std::string fileacl;      // of an earlier pic.gif, or none
        bool earlier;
    } cases[] = {
        {"an earlier GIF with an access list and a note", "", "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", true},
        {"no GIF yet, a folder with a default access list", "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::---", "", false},
        {"an earlier GIF without a list, in a folder with a default one", "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::---",
         "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directory(d);
        writefile(d / "pic.tmp", tmp);
        if (!c.defaultacl.empty()) {
            ASSERT_EQ(runprogram(setfacl, {"-d", "-m", c.defaultacl, d.string()}).status, 0);
        }
        struct stat before = {};
        if (c.earlier) {
            writefile(d / "pic.gif", "precious");
            chmod((d / "pic.gif").c_str(), 0640);
            if (!c.fileacl.empty()) {
                ASSERT_EQ(runprogram(setfacl, {"-m", c.fileacl, (d / "pic.gif").string()}).status, 0);
            }
            if (lsetxattr((d / "pic.gif").c_str(), "user.note", "kept", 4, 0) != 0)
                GTEST_SKIP() << "no user attributes on this file system: " << strerror(errno);
            stat((d / "pic.gif").c_str(), &before);
        }
        // What "wb" gives a new file here: the reference for a new GIF.
        close(open((d / "wb").c_str(), O_WRONLY | O_CREAT, 0666));
        struct stat wb;
        stat((d / "wb").c_str(), &wb);
        std::string beforeacl = c.earlier ? attribute(d / "pic.gif", acl) : attribute(d / "wb", acl);
        runoptions opt;
        opt.cwd = d;
        runresult r = runprogram(program, {"pic"}, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readfile(d / "pic.gif") == ref);
        struct stat after;
        ASSERT_EQ(stat((d / "pic.gif").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, (c.earlier ? before : wb).st_mode & 07777);
        EXPECT_EQ(attribute(d / "pic.gif", acl), beforeacl) << "the access list changed";
        if (c.earlier) {
            EXPECT_EQ(attribute(d / "pic.gif", "user.note"), "kept");
        }
        EXPECT_EQ(namesin(d), (std::set<std::string>{"pic.gif", "pic.tmp", "wb"}));
    }
}

// Where a new file cannot be made or cannot take the old one's name, an
// earlier GIF that can be written is written in place, as "wb" would: no
// inode left for a temporary file, and a GIF that is a mount point (bound
// onto from elsewhere), which a rename cannot replace.  Each in a mount
// namespace of a child, so that nothing outside the test sees it.
TEST_F(Output, NoRoomForANewFile)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *what;
        std::string options;   // of the tmpfs
        bool bound;            // pic.gif a mount point, bound onto from "other.gif"
    } cases[] = {
        {"no inode left for a temporary file", "size=1m,nr_inodes=3", false},
        {"a GIF bound onto from another file", "size=1m", true},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path mnt = dir / "device";
        fs::remove_all(mnt);
        fs::create_directory(mnt);
        std::string report = inchild([&]() -> std::string {
            if (std::string skip = privatetmpfs(mnt, c.options); !skip.empty())
                return skip;
            writefile(mnt / "pic.tmp", tmp);
            writefile(mnt / "pic.gif", "precious");
            std::set<std::string> expected{"pic.tmp", "pic.gif"};
            if (c.bound) {
                writefile(dir / "other.gif", "precious");
                if (mount((dir / "other.gif").c_str(), (mnt / "pic.gif").c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return std::string("skip: cannot bind a file here: ") + strerror(errno);
            }
            struct stat before;
            stat((mnt / "pic.gif").c_str(), &before);
            runoptions opt;
            opt.cwd = mnt;
            runresult r = runprogram(program, {"pic"}, opt);
            std::string wrong = differences(r, 0, nodisplay, c.what);
            struct stat after;
            if (stat((mnt / "pic.gif").c_str(), &after) != 0 || after.st_ino != before.st_ino)
                wrong += "pic.gif is not the file it was\n";
            if (readfile(mnt / "pic.gif") != ref)
                wrong += "pic.gif does not hold the GIF\n";
            if (c.bound)
                umount((mnt / "pic.gif").c_str());
            if (namesin(mnt) != expected)
                wrong += "a temporary file was left, or a file went missing\n";
            if (c.bound && readfile(mnt / "pic.gif") != "precious")
                wrong += "the file under the mount point was written\n";
            return wrong;
        });
        if (report.rfind("skip:", 0) == 0)
            skipped = report;
        else
            EXPECT_EQ(report, "");
        if (c.bound && report.rfind("skip:", 0) != 0) {
            EXPECT_TRUE(readfile(dir / "other.gif") == ref) << "the bound file must hold the GIF";
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Removes a folder and all it holds however deep, through descriptors, so
// that no path grows past the system's limit.
void removetree(int parent, const char *name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        DIR *d = fdopendir(fd);
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        for (const std::string &n : names)
            if (unlinkat(dirfd(d), n.c_str(), 0) != 0)
                removetree(dirfd(d), n.c_str());
        closedir(d);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// Links the kernel follows although the path they lead to, written out
// whole, is longer than a path may be: pic.gif leads 16 folders deep, where
// x.gif leads one folder further, to t.gif.  The run follows them as the
// kernel does; a failed write leaves both links and creates nothing.
TEST_F(Output, LinksToAPathLongerThanAPathMayBe)
{
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    const std::string level(250, 'f');
    struct {
        const char *what;
        bool earlier;     // t.gif is there already
        rlim_t limit;     // a file size limit for the run, or none
    } cases[] = {
        {"an earlier GIF at the end: replaced, its mode kept", true, RLIM_INFINITY},
        {"no GIF at the end yet: made", false, RLIM_INFINITY},
        {"no GIF at the end, and the write fails: nothing made, the links stay", false, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("pic.tmp", tmp);
        int top = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        int at = dup(top);
        std::string chain;
        for (int k = 0; k < 17; k++) {
            mkdirat(at, level.c_str(), 0755);
            int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
            close(at);
            at = next;
            if (k < 16)
                chain += level + "/";
            if (k == 15) {
                ASSERT_EQ(symlinkat((level + "/t.gif").c_str(), at, "x.gif"), 0);
            }
        }
        ASSERT_GE(at, 0);
        ASSERT_EQ(symlinkat((chain + "x.gif").c_str(), top, "pic.gif"), 0);
        if (c.earlier) {
            int fd = openat(at, "t.gif", O_WRONLY | O_CREAT, 0600);
            ASSERT_EQ(write(fd, "precious", 8), 8);
            close(fd);
        }
        std::string report = inchild([&]() -> std::string {
            rlimit lim{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            umask(022);
            runoptions opt;
            opt.cwd = dir.path;
            runresult r = runprogram(program, {"pic"}, opt);
            return c.limit == RLIM_INFINITY
                       ? differences(r, 0, nodisplay, c.what)
                       : differences(r, 1, nodisplay + messages::writefailed("pic.gif", "File too large"), c.what);
        });
        EXPECT_EQ(report, "");
        struct stat st;
        EXPECT_EQ(fstatat(top, "pic.gif", &st, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "pic.gif must stay a link";
        std::vector<std::string> names;
        DIR *d = fdopendir(dup(at));
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
                names.push_back(e->d_name);
        closedir(d);
        if (c.limit == RLIM_INFINITY) {
            EXPECT_EQ(names, std::vector<std::string>{"t.gif"});
            std::string got(200000, '\0');
            int fd = openat(at, "t.gif", O_RDONLY);
            ssize_t n = read(fd, got.data(), got.size());
            close(fd);
            got.resize(n > 0 ? size_t(n) : 0);
            EXPECT_TRUE(got == ref) << "t.gif does not hold the GIF";
            EXPECT_EQ(fstatat(at, "t.gif", &st, 0), 0);
            EXPECT_EQ(st.st_mode & 07777, c.earlier ? 0600u : 0644u);
        } else {
            EXPECT_TRUE(names.empty()) << "a partial or temporary file was left: " << names.front();
        }
        close(at);
        unlinkat(top, "pic.gif", 0);
        removetree(top, level.c_str());
        close(top);
    }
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
// run leaves its temporary file nowhere, and an earlier GIF as it was:
// every signal that ends a program by default (SIGKILL aside) removes the
// temporary file first and then ends the run as it would have.  A fault
// sent by another process is such a signal too (in a sanitizer build the
// sanitizer takes the faults for its own reports).
TEST_F(Output, SignalsAndLimitsWhileTheGifIsWritten)
{
    const std::string tmp = picturefile();
    struct {
        const char *call;     // where strace sends it: the temporary file just made, or the GIF complete
        std::string name;     // strace's name of the signal
        int signal;
    } cases[] = {
        {"fchmod", "TERM", SIGTERM}, {"fchmod", "INT", SIGINT},       {"fchmod", "HUP", SIGHUP},
        {"fchmod", "QUIT", SIGQUIT}, {"fchmod", "USR1", SIGUSR1},     {"fchmod", "USR2", SIGUSR2},
        {"fchmod", "XCPU", SIGXCPU}, {"fchmod", "VTALRM", SIGVTALRM}, {"fchmod", "PROF", SIGPROF},
        {"fchmod", "IO", SIGIO},     {"fchmod", "PWR", SIGPWR},       {"fchmod", "ALRM", SIGALRM},
        {"fchmod", "STKFLT", SIGSTKFLT}, {"fchmod", "SYS", SIGSYS},   {"fchmod", "TRAP", SIGTRAP},
        {"fchmod", "ABRT", SIGABRT}, {"fchmod", "ILL", SIGILL},
        {"fchmod", std::to_string(SIGRTMIN), SIGRTMIN}, {"fchmod", std::to_string(SIGRTMAX), SIGRTMAX},
#ifndef KOVRANT_SANITIZED
        {"fchmod", "SEGV", SIGSEGV}, {"fchmod", "BUS", SIGBUS},       {"fchmod", "FPE", SIGFPE},
#endif
        {"renameat", "TERM", SIGTERM}, {"renameat", "INT", SIGINT},   {"renameat", "HUP", SIGHUP},
        {"renameat", "QUIT", SIGQUIT}, {"renameat", "USR1", SIGUSR1},
    };
    const std::string strace = stracepath();
    bool traced = !strace.empty();
    for (const auto &c : cases) {
        if (!traced)
            break;
        std::string call = c.call;
        SCOPED_TRACE("SIG" + c.name + (call == "fchmod" ? " when the temporary file was just made"
                                                         : " with the GIF complete, before the rename"));
        for (const auto &e : fs::directory_iterator(dir.path))
            fs::remove(e.path());
        put("pic.tmp", tmp);
        put("pic.gif", "precious");
        std::string inject = call + ":signal=" + c.name + (call == "renameat" ? ":error=EIO" : "");
        // No core dump: it would be a file left in the folder.
        std::string report = inchild([&]() -> std::string {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            runoptions opt;
            opt.cwd = dir.path;
            runresult r = runprogram(strace, {"-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + inject,
                                              program, "pic"},
                                     opt);
            // strace ends as its program did: killed by the same signal.
            return r.signal == c.signal ? ""
                                        : "status " + std::to_string(r.status) + ", signal " +
                                              std::to_string(r.signal) + ": " + r.err;
        });
        EXPECT_EQ(report, "");
        EXPECT_TRUE(readfile(dir / "pic.gif") == "precious") << "the earlier GIF was replaced";
        EXPECT_EQ(namesin(dir.path), (std::set<std::string>{"pic.gif", "pic.tmp"})) << "the temporary file was left";
    }

    // Past the limit a write fails; the program must not die of SIGXFSZ,
    // whether it comes with the signal ignored or not.  The limit cuts the
    // GIF within its first kilobyte, or some blocks on.
    struct {
        const char *what;
        rlim_t limit;
        sighandler_t sigxfsz;
        bool earlier;
    } limits[] = {
        {"8 KiB, no earlier GIF", 8192, SIG_DFL, false},
        {"8 KiB, an earlier GIF", 8192, SIG_DFL, true},
        {"1 KiB with SIGXFSZ ignored, no earlier GIF", 1024, SIG_IGN, false},
        {"1 KiB with SIGXFSZ ignored, an earlier GIF", 1024, SIG_IGN, true},
    };
    for (const auto &c : limits) {
        SCOPED_TRACE(std::string("a file size limit of ") + c.what);
        fs::remove(dir / "pic.gif");
        if (c.earlier)
            put("pic.gif", "precious");
        std::string report = inchild([&]() -> std::string {
            signal(SIGXFSZ, c.sigxfsz);
            rlimit lim{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            runoptions opt;
            opt.cwd = dir.path;
            runresult r = runprogram(program, {"pic"}, opt);
            return differences(r, 1, nodisplay + messages::writefailed("pic.gif", "File too large"), "size limit");
        });
        EXPECT_EQ(report, "");
        std::set<std::string> expected{"pic.tmp"};
        if (c.earlier) {
            expected.insert("pic.gif");
            EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
        }
        EXPECT_EQ(namesin(dir.path), expected) << "a partial GIF or the temporary file was left";
    }
    if (!traced)
        GTEST_SKIP() << "strace is not installed: the signal cases did not run";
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

// A close that reports an error (a network file system that could not store
// the data) is a GIF that may not be complete: said as a failed write, the
// temporary file removed and an earlier GIF kept; written in place, the file
// stays as the close left it, and the failure is said all the same.
TEST_F(Output, CloseThatFails)
{
    const std::string tmp = picturefile();
    struct {
        const char *what;
        bool earlier;      // an earlier pic.gif
        bool secondname;   // which also has a second name, so it is written in place
    } cases[] = {
        {"a new GIF", false, false},
        {"an earlier GIF, replaced through a temporary file", true, false},
        {"an earlier GIF with a second name, written in place", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &e : fs::directory_iterator(dir.path))
            fs::remove(e.path());
        put("pic.tmp", tmp);
        std::set<std::string> expected{"pic.tmp"};
        if (c.earlier) {
            put("pic.gif", "precious");
            expected.insert("pic.gif");
        }
        if (c.secondname) {
            fs::create_hard_link(dir / "pic.gif", dir / "other.gif");
            expected.insert("other.gif");
        }
        runoptions opt;
        opt.env = preload(changeshim);
        opt.env.push_back("KOVRANT_TEST_CHANGE=closefails");
        runresult r = run({"pic"}, opt);
        EXPECT_EQ(r.status, 1) << "signal " << r.signal;
        EXPECT_EQ(r.err, nodisplay + messages::writefailed("pic.gif", "Input/output error"));
        EXPECT_EQ(namesin(dir.path), expected) << "a temporary file or a partial GIF was left";
        if (c.earlier && !c.secondname) {
            EXPECT_EQ(readfile(dir / "pic.gif"), "precious");
        }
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

TEST_F(Output, IsANamedPipe)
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
        EXPECT_EQ(r.err, nodisplay + messages::writefailed("pic.gif", "Broken pipe"));
    }
    struct stat st;
    EXPECT_TRUE(lstat((dir / "pic.gif").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays";
}

// Another user's named pipe in a sticky folder others may write is not
// written, as the kernel's protected_fifos rule has it at its strictest
// (kept whether or not the system turns it on): that user would read the
// GIF.  The run says so at once, without waiting for a reader; the pipe of
// the folder's owner is written as any pipe.
TEST_F(Output, OtherUsersNamedPipeInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the pipes need root, to make pipes of another user";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    chmod(dir.path.c_str(), 0755);
    struct {
        const char *what;
        mode_t foldermode;
        uid_t folderowner;
        bool written;
    } cases[] = {
        {"in a sticky folder anyone may write", 01777, 0, false},
        {"in a sticky folder its group may write", 01775, 0, false},
        {"in a sticky folder of the pipe's owner", 01777, nobody, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directory(d);
        writefile(d / "pic.tmp", tmp);
        ASSERT_EQ(mkfifo((d / "pic.gif").c_str(), 0622), 0);
        ASSERT_EQ(chown((d / "pic.gif").c_str(), nobody, nogroup), 0);
        ASSERT_EQ(chown(d.c_str(), c.folderowner, nogroup), 0);
        chmod(d.c_str(), c.foldermode);
        // A reader that would take what is written, stopped by a writer of
        // ours when the run wrote nothing.
        fiforeader reader(d / "pic.gif", SIZE_MAX);
        runoptions opt;
        opt.cwd = d;
        runresult r = runprogram(program, {"pic"}, opt);
        if (!c.written) {
            close(open((d / "pic.gif").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        std::string got = reader.finish();
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(got == ref) << "the pipe must carry the whole GIF";
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, nodisplay + "Error opening: pic.gif");
            EXPECT_EQ(got.size(), 0u) << "the other user read the GIF";
        }
        struct stat st;
        EXPECT_TRUE(lstat((d / "pic.gif").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays";
        EXPECT_EQ(namesin(d), (std::set<std::string>{"pic.gif", "pic.tmp"}));
    }
}

// maketmp puts its picture in place through the same code as the program's
// GIF, so the same rules hold for it: links followed and kept, other names
// and the owner of an earlier file kept, nothing left behind by a signal or
// a file size limit.
TEST_F(Output, MaketmpPutsItsPictureInPlaceTheSameWay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the owner cases need root, to make files of other users";
    const std::string strace = stracepath();
    std::string sample;
    {
        scratchdir d;
        ASSERT_EQ(runprogram(maketmp, {"sample", (d / "ref.tmp").string()}).status, 0);
        sample = readfile(d / "ref.tmp");
    }
    struct {
        const char *what;
        std::function<void(const fs::path &)> setup;
        std::string inject;   // strace's, or none
        rlim_t limit;
        int status;           // 0, 1, or the signal's number + 128
        std::string file;     // the file that must hold the picture, or keep "precious"
        bool written;
        uid_t uid;
        nlink_t links;
    } cases[] = {
        {"another user's file: its owner kept",
         [](const fs::path &d) {
             writefile(d / "out.tmp", "precious");
             ASSERT_EQ(chown((d / "out.tmp").c_str(), 65534, 65534), 0);
         },
         "", RLIM_INFINITY, 0, "out.tmp", true, 65534, 1},
        {"a file with a second name: both see the picture",
         [](const fs::path &d) {
             writefile(d / "other.tmp", "precious");
             fs::create_hard_link(d / "other.tmp", d / "out.tmp");
         },
         "", RLIM_INFINITY, 0, "other.tmp", true, 0, 2},
        {"a dangling link: the link stays, its target is made",
         [](const fs::path &d) { fs::create_symlink("target.tmp", d / "out.tmp"); }, "", RLIM_INFINITY, 0,
         "target.tmp", true, 0, 1},
        {"a file size limit: an error, the earlier file kept", [](const fs::path &d) { writefile(d / "out.tmp", "precious"); },
         "", 8192, 1, "out.tmp", false, 0, 1},
        {"SIGTERM at the temporary file: the earlier file kept",
         [](const fs::path &d) { writefile(d / "out.tmp", "precious"); }, "fchmod:signal=TERM", RLIM_INFINITY,
         128 + SIGTERM, "out.tmp", false, 0, 1},
        {"SIGHUP before the rename: the earlier file kept",
         [](const fs::path &d) { writefile(d / "out.tmp", "precious"); }, "renameat:signal=HUP:error=EIO",
         RLIM_INFINITY, 128 + SIGHUP, "out.tmp", false, 0, 1},
        {"SIGALRM at the temporary file: the earlier file kept",
         [](const fs::path &d) { writefile(d / "out.tmp", "precious"); }, "fchmod:signal=ALRM", RLIM_INFINITY,
         128 + SIGALRM, "out.tmp", false, 0, 1},
        {"SIGUSR1 before the rename: the earlier file kept",
         [](const fs::path &d) { writefile(d / "out.tmp", "precious"); }, "renameat:signal=USR1:error=EIO",
         RLIM_INFINITY, 128 + SIGUSR1, "out.tmp", false, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.inject.empty() && strace.empty())
            continue;
        fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directory(d);
        c.setup(d);
        std::set<std::string> before = namesin(d);
        std::string report = inchild([&]() -> std::string {
            rlimit lim{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            std::vector<std::string> args{"sample", (d / "out.tmp").string()};
            runresult r;
            if (c.inject.empty()) {
                r = runprogram(maketmp, args);
            } else {
                std::string call = c.inject.substr(0, c.inject.find(':'));
                args.insert(args.begin(), {"-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + c.inject, maketmp});
                r = runprogram(strace, args);
            }
            int got = r.signal ? 128 + r.signal : r.status;
            return got == c.status ? "" : "status " + std::to_string(got) + ": " + r.err;
        });
        EXPECT_EQ(report, "");
        if (c.written) {
            EXPECT_TRUE(readfile(d / c.file) == sample) << "the picture is not in " << c.file;
        } else {
            EXPECT_EQ(readfile(d / c.file), "precious");
        }
        struct stat st;
        if (stat((d / c.file).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_uid, c.uid);
            EXPECT_EQ(st.st_nlink, c.links);
        } else {
            ADD_FAILURE() << c.file << " is not there";
        }
        std::set<std::string> after = namesin(d);
        before.insert(c.file);
        EXPECT_EQ(after, before) << "a temporary file was left, or a link went missing";
        if (fs::exists(d / "out.tmp") || fs::is_symlink(d / "out.tmp")) {
            EXPECT_EQ(fs::is_symlink(d / "out.tmp"), c.file == "target.tmp");
        }
    }
}

}  // namespace
