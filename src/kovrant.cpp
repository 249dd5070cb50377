// kovrant: converts a 12-bit .tmp picture of 320-pixel lines into a GIF87a
// file, reducing it to 256 colours when it has more and showing it while it
// converts.  main() is the run, step by step.
#include "kovrant.h"
#include "output.h"

#include "gifout.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static uint16_t namegiven;
static std::string inname, outname;
static struct stat inputstat;   // the input, which the output must never be

// Every run that fails ends here: its message on standard error (some of the
// program's messages have no line end, and a name is shown whole, a NUL byte
// typed at the prompt included), the display back in its start-up mode, no
// temporary file left, and the status.  An aborted run (status 3) does not
// flush what standard output still buffers.
[[noreturn]] static void endrun(int status, const std::string &message)
{
    fwrite(message.data(), 1, message.size(), stderr);
    closepreview();
    if (status == 3)
        _exit(status);
    exit(status);
}

static void setnames(const std::string &base)
{
    inname = base + ".tmp";
    outname = base + ".gif";
}

// An option is decided by its second character alone.
static void readoptions(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            setnames(arg);
            namegiven = 1;
        } else if (arg[1] == '2') {
            numrecords = 200;
            everyother = 0;
        } else if (arg[1] == 'R' || arg[1] == 'r') {
            swappairs = 1;
        } else {
            endrun(1, std::string("Unknown flag: ") + arg);
        }
    }
}

// The line is taken whole, spaces included; only its line end is dropped.
static void promptname()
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
    setnames(std::string(line, static_cast<size_t>(len)));
    free(line);
}

[[noreturn]] static void failopen(const std::string &name)
{
    endrun(1, "Error opening: " + name);
}

[[noreturn]] static void failread(const char *reason)
{
    endrun(1, "Error reading: " + inname + ": " + reason + "\n");
}

// A directory opens for reading on Linux and would convert as an empty file,
// and a pipe cannot be rewound for pass II: neither is a picture we can read.
// The open does not wait for a writer to come to a named pipe.
static void openinput()
{
    if (inname.find('\0') != std::string::npos)
        failopen(inname);
    int fd = open(inname.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        failopen(inname);
    if (lseek(fd, 0, SEEK_CUR) < 0)
        failread(strerror(errno));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    inputstat = st;
    if (!(infile = fdopen(fd, "rb")))
        failopen(inname);
    bufferinput();
}

static void rewindinput()
{
    if (fseek(infile, 0, SEEK_SET) != 0)
        failread(strerror(errno));
    clearerr(infile);
}

// The check of pass II failed: the input changed while it was converted.
// The two lines are the program's own fixed diagnostic, word for word, which
// scripts may look for: they do not name this source's expressions or lines.
[[noreturn]] static void failcheck()
{
    endrun(3, "Assertion failed: temp < numcolors, file kovrant, line 365\n\nAbnormal program termination\n");
}

static void checkpass(int16_t result)
{
    if (result == passreadfailed)
        failread(strerror(errno ? errno : EIO));
    if (result == passcheckfailed)
        failcheck();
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
static void writeoutput()
{
    if (outname.find('\0') != std::string::npos)
        failopen(outname);
    std::vector<uint8_t> gif;
    int16_t result = outputwritefailed;
    errno = ENOMEM;   // the only way the encoder fails on the program's own picture
    if (encodegif(gif) == gifok)
        result = putoutput(outname.c_str(), gif.data(), gif.size(), &inputstat, ".kovrant");
    if (result == outputopenfailed)
        failopen(outname);
    if (result != outputok)
        endrun(1, "Error writing: " + outname + ": " + strerror(errno ? errno : EIO) + "\n");
}

int main(int argc, char **argv)
{
    guardstdio();
    // A GIF written into a pipe whose reader went away is a failed write, to
    // be reported and cleaned up like any other, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    // Past a file size limit, a write fails (EFBIG) and is reported.
    signal(SIGXFSZ, SIG_IGN);
    readoptions(argc, argv);
    if (!namegiven)
        promptname();
    openinput();
    startcensus();
    fputs("Pass I through the image\n", stdout);
    checkpass(passone());
    countdistinct();
    printf("The number of colors used is: %d\n", numcolors);
    if (numcolors > maxpalette)
        dropleastused(numcolors - maxpalette);
    rewindinput();
    // Printed before the preview starts, so that it shows in the start-up display.
    fputs("Pass II through the image\n", stdout);
    startpreview();
    // After startpreview: each palette entry goes to the display as it is
    // made, and whether there is a display is known only now.
    buildpalette();
    // After buildpalette: it copies the kept colours' indices.
    if (numcolors > maxpalette)
        mapdropped();
    checkpass(passtwo());
    // Only now, after both passes, is name.gif touched.
    writeoutput();
    if (previewon)
        endpreview();
    fputs("\tGIF and 'Graphic Interchange Format' are trademarks of\n", stdout);
    fputs("\t   CompuServe, Incorporated. An H&R Block Company.\n", stdout);
    checkstdout();
    return 0;
}
