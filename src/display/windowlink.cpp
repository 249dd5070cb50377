// The display operations of a desktop build, on the program's side: they
// feed the window's process (sdlwindow.cpp) through a pipe and never wait
// on it for more than the display's time to answer.  A window that stops
// answering, ends or meets an error is a display that went away: its
// process is killed, and the conversion goes on without it.
#include "display.h"
#include "windowlink.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Well above what any step of the window takes on a display that answers,
// the opening of the window included.  Counted in the program's own running
// time: a program stopped (Ctrl-Z) and resumed later has not waited.
constexpr int answermilliseconds = 5000;
constexpr int answerslice = 100;
// Room in the pipe for the whole picture and its palette, so that drawing
// never waits even for a window that has stopped reading.
constexpr int pipebytes = 1 << 17;

static pid_t windowpid = -1;
static int commands = -1;    // write end: what the program sends
static int answers = -1;     // read end: what the window answers
static bool lost;            // the display went away: no window again
static bool closedbyuser;    // the user closed the window in the wait

static uint8_t drawcolor;
static uint8_t row[screenwidth];
static uint8_t outgoing[4096];
static size_t outgoingsize;

// The window's process goes, whatever it is doing: killed, it cannot hold
// anything of the program's.
static void endwindow()
{
    if (windowpid <= 0)
        return;
    close(commands);
    close(answers);
    commands = answers = -1;
    kill(windowpid, SIGKILL);
    while (waitpid(windowpid, nullptr, 0) < 0 && errno == EINTR) {
    }
    windowpid = -1;
}

static void losedisplay()
{
    lost = true;
    outgoingsize = 0;
    endwindow();
}

static int64_t milliseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for fd to be ready for events, at most the display's time to
// answer.  A slice that timed out counts as its length, however long it
// took: a stop of the program does not count against the display.
static bool ready(int fd, short events)
{
    int budget = answermilliseconds;
    while (budget > 0) {
        pollfd p{fd, events, 0};
        int slice = budget < answerslice ? budget : answerslice;
        int64_t start = milliseconds();
        int n = poll(&p, 1, slice);
        if (n > 0)
            return true;
        if (n == 0)
            budget -= slice;
        else if (errno == EINTR)
            budget -= int(std::min<int64_t>(milliseconds() - start, slice));
        else
            return false;
    }
    return false;
}

// The next answer of the window; EOF when none came in time or the window
// ended.  The user's closing of the window may come before it.
static int nextanswer()
{
    for (;;) {
        if (!ready(answers, POLLIN))
            return EOF;
        char c;
        ssize_t n = read(answers, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return EOF;
        if (c != answerclosedbyuser)
            return static_cast<unsigned char>(c);
        closedbyuser = true;
    }
}

// What is ready now: the user's closing of the window, or the window's end.
static void lookatanswers()
{
    while (windowpid > 0) {
        pollfd p{answers, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        char c;
        ssize_t n = read(answers, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1 && c == answerclosedbyuser)
            closedbyuser = true;
        else
            losedisplay();
    }
}

// The program ignores SIGPIPE, so a write to a window that ended fails with
// EPIPE instead of ending the program.
static bool flush()
{
    size_t sent = 0;
    while (windowpid > 0 && sent < outgoingsize) {
        ssize_t n = write(commands, outgoing + sent, outgoingsize - sent);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno == EAGAIN) {
            if (!ready(commands, POLLOUT))
                losedisplay();
        } else if (!(n < 0 && errno == EINTR))
            losedisplay();
    }
    outgoingsize = 0;
    return windowpid > 0;
}

static void queue(const uint8_t *data, size_t size)
{
    if (windowpid <= 0)
        return;
    if (outgoingsize + size > sizeof outgoing && !flush())
        return;
    memcpy(outgoing + outgoingsize, data, size);
    outgoingsize += size;
}

static void closedescriptors(unsigned first, unsigned last)
{
    if (first > last || close_range(first, last, 0) == 0)
        return;
    for (unsigned fd = first; fd <= last && fd < 1024; fd++)
        close(int(fd));
}

// What the window's process keeps of the program's: the pipes, standard
// error, and the signals' default actions (those the program ignores stay
// ignored).  Its standard input and output are /dev/null, and every other
// descriptor (the input file among them) is closed, so that nothing in it
// can read the program's input or write into its output.
static void becomewindow(int in, int out, pid_t program)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != program)
        _exit(0);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction sa;
        if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL)
            signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null < 0)
        _exit(1);
    dup2(null, 0);
    dup2(null, 1);
    if (null > 2)
        close(null);
    int low = in < out ? in : out, high = in < out ? out : in;
    closedescriptors(3, unsigned(low) - 1);
    closedescriptors(unsigned(low) + 1, unsigned(high) - 1);
    closedescriptors(unsigned(high) + 1, ~0u);
}

static int16_t openwindow()
{
    if (!displaydriver())
        return 0;
    int tochild[2], fromchild[2];
    if (pipe2(tochild, O_CLOEXEC) != 0)
        return 0;
    if (pipe2(fromchild, O_CLOEXEC) != 0) {
        close(tochild[0]);
        close(tochild[1]);
        return 0;
    }
    fcntl(tochild[1], F_SETPIPE_SZ, pipebytes);
    pid_t program = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(tochild[1]);
        close(fromchild[0]);
        becomewindow(tochild[0], fromchild[1], program);
        runwindow(tochild[0], fromchild[1]);
    }
    close(tochild[0]);
    close(fromchild[1]);
    if (pid < 0) {
        close(tochild[1]);
        close(fromchild[0]);
        return 0;
    }
    windowpid = pid;
    commands = tochild[1];
    answers = fromchild[0];
    fcntl(commands, F_SETFL, O_NONBLOCK);
    int first = nextanswer();
    if (first == answershown)
        return 1;
    if (first == answernodisplay)
        endwindow();
    else
        losedisplay();
    return 0;
}

int16_t setmode(int16_t mode)
{
    if (mode == graphicsmode) {
        if (windowpid > 0)
            return 1;
        return lost ? 0 : openwindow();
    }
    if (mode == startupmode) {
        if (windowpid > 0) {
            const uint8_t close[] = {sendclose};
            queue(close, sizeof close);
            if (!flush() || nextanswer() != answerclosed)
                losedisplay();
            endwindow();
        }
        return 1;
    }
    return 0;
}

int16_t displaylost()
{
    lookatanswers();
    return lost;
}

void clearscreen(int16_t area)
{
    if (area != wholescreen)
        return;
    const uint8_t clear[] = {sendclear};
    queue(clear, sizeof clear);
    flush();
}

void setpaletteentry(int16_t index, uint32_t color)
{
    if (index < 0 || index > 255)
        return;
    const uint8_t entry[palettesize] = {sendpalette, uint8_t(index), uint8_t(color & 63), uint8_t(color >> 8 & 63),
                                        uint8_t(color >> 16 & 63)};
    queue(entry, sizeof entry);
}

void setdrawcolor(int16_t index)
{
    drawcolor = static_cast<uint8_t>(index);
}

// A row goes to the window when its last pixel is set.
void setpixel(int16_t x, int16_t y)
{
    if (windowpid <= 0 || x < 0 || x >= screenwidth || y < 0 || y >= screenheight)
        return;
    row[x] = drawcolor;
    if (x < screenwidth - 1)
        return;
    uint8_t message[rowsize] = {sendrow, uint8_t(y)};
    memcpy(message + 2, row, screenwidth);
    queue(message, sizeof message);
    flush();
}

// What stdio has already read from descriptor 0, which poll cannot see.
static bool inputbuffered()
{
    if (feof(stdin))
        return true;
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return false;
#endif
}

// The window shows the wait; then the character, the user's closing of the
// window (a line end), or the window's end (EOF), whichever comes first.
int displaywaitchar()
{
    if (windowpid <= 0)
        return lost ? EOF : getchar();
    const uint8_t wait[] = {sendwait};
    queue(wait, sizeof wait);
    if (!flush() || nextanswer() != answerwaiting) {
        losedisplay();
        return EOF;
    }
    for (;;) {
        if (closedbyuser)
            return '\n';
        if (inputbuffered())
            return getchar();
        // Readable, at its end, hung up or closed: getchar answers at once.
        pollfd both[2] = {{0, POLLIN, 0}, {answers, POLLIN, 0}};
        if (poll(both, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return getchar();
        }
        if (both[1].revents) {
            lookatanswers();
            if (lost)
                return EOF;
        } else if (both[0].revents) {
            return getchar();
        }
    }
}
