// kovrant: converts a 12-bit .tmp picture of 320-pixel lines into a GIF87a
// file, reducing it to 256 colours when it has more and showing it while it
// converts.  main() is the run, step by step, with its data in the calls.
#include "gifencode.h"
#include "guardstdio.h"
#include "kovrant.h"
#include "output.h"
#include "passes.h"
#include "paths.h"
#include "preview.h"
#include "records.h"
#include "reduce.h"

#include "gifout.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The files of a run: name.tmp and name.gif, and the folder they are both
// in, found once, so that the picture is read from the folder the GIF goes
// to whatever is renamed on the way there.
struct names {
    std::string in, out;
    bool given = false;
    int folder = -1;
};

// Every run that fails ends here: its message on standard error (some of the
// program's messages have no line end, and a name is shown whole, a NUL byte
// typed at the prompt included), the display back in its start-up mode when
// the preview had it, and the status.  An aborted run (status 3) does not
// flush what standard output still buffers.
[[noreturn]] static void endrun(int status, const std::string &message, preview *view = nullptr)
{
    fwrite(message.data(), 1, message.size(), stderr);
    if (view)
        closepreview(*view);
    if (status == 3)
        _exit(status);
    exit(status);
}

static void setnames(names &files, const std::string &base)
{
    files.in = base + ".tmp";
    files.out = base + ".gif";
}

// An option is decided by its second character alone.
static void readoptions(int argc, char **argv, options &opt, names &files)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            setnames(files, arg);
            files.given = true;
        } else if (arg[1] == '2') {
            opt.allrecords = true;
        } else if (arg[1] == 'R' || arg[1] == 'r') {
            opt.swappairs = true;
        } else {
            endrun(1, std::string("Unknown flag: ") + arg);
        }
    }
}

// The line is taken whole, spaces included; only its line end is dropped.
static void promptname(names &files)
{
    fputs("Enter the name of the file to convert: ", stdout);
    fflush(stdout);
    char *line = nullptr;
    size_t size = 0;
    errno = 0;
    ssize_t len = getline(&line, &size, stdin);
    if (len < 0) {
        int error = errno;
        free(line);
        // Only the end of input is not an error: a line too long for memory
        // (ENOMEM) fails without marking the stream.
        if (ferror(stdin) || !feof(stdin))
            endrun(1, std::string("Error reading: standard input: ") + strerror(error ? error : EIO) + "\n");
        endrun(1, "No file name given: end of input\n");
    }
    if (len > 0 && line[len - 1] == '\n')
        len--;
    setnames(files, std::string(line, static_cast<size_t>(len)));
    free(line);
}

[[noreturn]] static void failopen(const std::string &name, preview *view = nullptr)
{
    endrun(1, "Error opening: " + name, view);
}

[[noreturn]] static void failread(const names &files, const char *reason, preview *view = nullptr)
{
    endrun(1, "Error reading: " + files.in + ": " + reason + "\n", view);
}

// The last component of a name: the part after its last slash.
static const char *lastcomponent(const std::string &name)
{
    size_t slash = name.rfind('/');
    return name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// A directory opens for reading on Linux and would convert as an empty file,
// and a pipe cannot be rewound for pass II: neither is a picture we can read.
// The name is walked as the output's is, with the same rules for links; the
// open does not wait for a writer to come to a named pipe.  Gives what the
// input is, which the output must never be.
static struct stat openinput(names &files, tmpinput &input)
{
    place folder;
    if (files.in.find('\0') != std::string::npos || !findfolder(AT_FDCWD, files.in.c_str(), folder))
        failopen(files.in);
    files.folder = folder.folder;
    int fd = openforreading(files.folder, folder.name.c_str(), O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        failopen(files.in);
    if (lseek(fd, 0, SEEK_CUR) < 0)
        failread(files, strerror(errno));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!(input.file = fdopen(fd, "rb")))
        failopen(files.in);
    bufferinput(input);
    return st;
}

static void rewindinput(const names &files, tmpinput &input)
{
    if (fseek(input.file, 0, SEEK_SET) != 0)
        failread(files, strerror(errno));
    clearerr(input.file);
}

// The check of pass II failed: the input changed while it was converted.
// The two lines are the program's own fixed diagnostic, word for word, which
// scripts may look for: they do not name this source's expressions or lines.
static void checkpass(const names &files, int16_t result, preview *view = nullptr)
{
    if (result == passreadfailed)
        failread(files, strerror(errno ? errno : EIO), view);
    if (result == passcheckfailed)
        endrun(3, "Assertion failed: temp < numcolors, file kovrant, line 365\n\nAbnormal program termination\n", view);
}

// Progress that could not be shown (a full device, a closed pipe) is said
// once, at the end, when the GIF is safely in place.
static void checkstdout()
{
    int error = fflush(stdout) != 0 ? errno : 0;
    if (!ferror(stdout))
        return;
    endrun(1, std::string("Error writing: standard output: ") + strerror(error ? error : EIO) + "\n");
}

// The GIF is made whole in memory, then put in place of name.gif at once.
static void writeoutput(const names &files, const picture &pic, const colormap &map, const struct stat &input,
                        preview &view)
{
    if (files.out.find('\0') != std::string::npos)
        failopen(files.out, &view);
    std::vector<uint8_t> gif;
    int16_t result = outputwritefailed;
    errno = ENOMEM;   // the only way the encoder fails on the program's own picture
    if (encodegif(pic, map, gif) == gifok)
        result = putoutputat(files.folder, lastcomponent(files.out), gif.data(), gif.size(), &input, ".kovrant");
    if (result == outputopenfailed)
        failopen(files.out, &view);
    if (result != outputok)
        endrun(1, "Error writing: " + files.out + ": " + strerror(errno ? errno : EIO) + "\n", &view);
}

int main(int argc, char **argv)
{
    guardstdio();
    // A GIF written into a pipe whose reader went away is a failed write, to
    // be reported and cleaned up like any other, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    // Past a file size limit, a write fails (EFBIG) and is reported.
    signal(SIGXFSZ, SIG_IGN);

    options opt;
    names files;
    readoptions(argc, argv, opt, files);
    if (!files.given)
        promptname(files);
    tmpinput input;
    struct stat inputstat = openinput(files, input);

    census counts{};
    fputs("Pass I through the image\n", stdout);
    checkpass(files, passone(input, opt, counts));
    colormap map;
    reducecolors(counts, map);
    printf("The number of colors used is: %d\n", map.numcolors);

    rewindinput(files, input);
    // Printed before the preview starts, so that it shows in the start-up display.
    fputs("Pass II through the image\n", stdout);
    preview view;
    startpreview(view);
    previewpalette(view, map);
    picture pic;
    checkpass(files, passtwo(input, opt, map, pic, view), &view);

    // Only now, after both passes, is name.gif touched.
    writeoutput(files, pic, map, inputstat, view);
    if (view.on)
        endpreview(view);
    fputs("\tGIF and 'Graphic Interchange Format' are trademarks of\n", stdout);
    fputs("\t   CompuServe, Incorporated. An H&R Block Company.\n", stdout);
    checkstdout();
    return 0;
}
