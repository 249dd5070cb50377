// The standard streams made hostile: closed before the program starts, at
// their end at the prompt, a standard input that cannot be read, a standard
// output that cannot be written.
#include "hostile.h"

#ifndef KOVRANT_SANITIZED
#define KOVRANT_SANITIZED 0
#endif

namespace {

using namespace hostile;

// Runs the program through the shell, which closes some of its standard
// descriptors first ("<&-", ">&-", "2>&-").
runresult runclosing(const std::string &closing, const std::vector<std::string> &args, runoptions opt)
{
    std::vector<std::string> shargs{"-c", "exec \"$0\" \"$@\" " + closing, program};
    shargs.insert(shargs.end(), args.begin(), args.end());
    return runprogram("/bin/sh", shargs, opt);
}

class Streams : public hostiletest {};

TEST_F(Streams, ClosedEndedOrUnreadableWithoutADisplay)
{
    using messages::nodisplay, messages::notice, messages::prompt;
    const std::string tmp = picturefile();
    const std::string ref = referencegif(tmp);
    struct {
        const char *what;
        std::string closing;   // descriptors the shell closes
        bool closedstdin;
        bool folderstdin;      // standard input is a folder: reading it fails
        std::string input;
        std::vector<std::string> args;
        int status;
        std::string out, err;
        bool writesgif;
    } cases[] = {
        {"descriptor 0 closed, name given", "", true, false, "", {"pic"}, 0, picturepasses() + notice, nodisplay,
         true},
        {"descriptor 0 closed at the prompt", "", true, false, "", {}, 1, prompt,
         "No file name given: end of input\n", false},
        {"input ends after a name without a line end", "", false, false, "pic", {}, 0,
         picturepasses(prompt) + notice, nodisplay, true},
        {"standard input a folder at the prompt", "", false, true, "", {}, 1, prompt,
         "Error reading: standard input: Is a directory\n", false},
        {"descriptor 1 closed", ">&-", false, false, "", {"pic"}, 0, "", nodisplay, true},
        {"descriptor 2 closed", "2>&-", false, false, "", {"pic"}, 0, picturepasses() + notice, "", true},
        {"descriptor 2 closed and the input missing", "2>&-", false, false, "", {"nothere"}, 1, "", "", false},
        {"descriptors 0 and 1 closed, numbers the files would take", "<&- >&-", false, false, "", {"pic"}, 0, "",
         nodisplay, true},
        {"all three closed", "<&- >&- 2>&-", false, false, "", {"pic"}, 0, "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "pic.gif");
        put("pic.tmp", tmp);
        runoptions opt;
        opt.cwd = dir.path;
        opt.closedstdin = c.closedstdin;
        if (c.folderstdin)
            opt.stdinpath = dir.path;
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

// A name longer than the memory the program may have: getline fails with
// ENOMEM, which is a read error, not the end of input.
TEST_F(Streams, NameTooLongForMemoryAtThePrompt)
{
    if (KOVRANT_SANITIZED)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
    put("pic.tmp", picturefile());
    runoptions opt;
    opt.cwd = dir.path;
    opt.input = std::string(96 << 20, 'n');   // no line end: getline takes it all
    runresult r = runprogram("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\"", program}, opt);
    EXPECT_EQ(r.status, 1) << "signal " << r.signal;
    EXPECT_EQ(r.err, "Error reading: standard input: Cannot allocate memory\n");
    EXPECT_EQ(r.out, messages::prompt);
    EXPECT_TRUE(gifsin(dir.path).empty());
}

// Progress that cannot be shown is an error, said at the end, once the GIF
// is safely in place.
TEST_F(Streams, StandardOutputThatCannotBeWritten)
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
        EXPECT_EQ(r.err, messages::nodisplay + "Error writing: standard output: " + c.reason + "\n");
        EXPECT_TRUE(readfile(dir / "pic.gif") == ref) << "the GIF must be written all the same";
    }
    close(full);
    close(p[1]);
}

}  // namespace
