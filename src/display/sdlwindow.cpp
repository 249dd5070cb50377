// The backend of a desktop: the 320 x 200 picture in a window, each pixel a
// sharp 3 x 3 block.  SDL2 is loaded with dlopen only when a display is
// there, so a run without one never pays for loading the window system.
#include "display.h"

#include <SDL.h>

#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

constexpr int screenwidth = 320;
constexpr int screenheight = 200;
constexpr int pixelscale = 3;            // window pixels per picture pixel, each way
constexpr uint64_t presentinterval = 16; // ms between presents while pass II draws
constexpr int waitslice = 16;            // ms of each wait for input between event pumps
constexpr char sdllibrary[] = "libSDL2-2.0.so.0";
constexpr char xlibrary[] = "libX11.so.6";   // the Xlib that SDL's X11 driver loads
constexpr char windowtitle[] = "kovrant";
// While the program waits for Enter at the terminal, the window, which is
// where the eye is, says how to end the wait.
constexpr char waittitle[] = "kovrant \u2014 press Enter in the terminal or close this window";
constexpr char waittitleascii[] = "kovrant - press Enter in the terminal or close this window";

// The SDL functions this backend uses, looked up once when the mode is first
// set.  The headers give the types; nothing links against the library.
#define SDLFUNCTIONS(use)                                                     \
    use(SetHint) use(SetHintWithPriority) use(Init) use(InitSubSystem)        \
    use(QuitSubSystem) use(Quit) use(GetCurrentVideoDriver) use(CreateWindow) \
    use(DestroyWindow) use(CreateRenderer) use(DestroyRenderer)               \
    use(CreateTexture) use(DestroyTexture) use(UpdateTexture)                 \
    use(RenderClear) use(RenderCopy) use(RenderPresent) use(PollEvent)        \
    use(GetTicks64) use(SetWindowTitle)

#define SDLPOINTER(name) decltype(&SDL_##name) name;
static struct {
    SDLFUNCTIONS(SDLPOINTER)
} sdl;

static void *sdlhandle;
static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *texture;

static uint8_t screen[screenheight][screenwidth];   // palette index of every pixel
static uint32_t screencolors[256];                  // ARGB8888 of every palette entry
static uint32_t screenrgb[screenheight][screenwidth];
static uint8_t drawcolor;
static bool dirty;           // pixels or palette changed since the last present
static bool closerequested;  // the user closed the window
static uint64_t lastpresent;

// Xlib ends the process when its connection to the X server breaks (the
// server goes away, the network drops) and when the server answers a request
// with an error (another client destroyed the window, say).  The preview is
// only a view of the conversion, so the backend takes control back instead:
// its handlers jump out of the SDL call that met the error to the step of
// the backend that made it, and from then on nothing calls SDL or Xlib
// again.  A protocol error too: SDL carried on after one would work with
// objects that the server refused, and may crash.  The window and its
// objects are forgotten, never destroyed, since that too would talk to the
// display.
static volatile sig_atomic_t connectionlost;
static sigjmp_buf lostjump;
static volatile sig_atomic_t jumpready;   // lostjump belongs to a step that is running

// A display that stops answering (a stopped server, a stalled network)
// would hold the conversion for ever: a step that gets no answer within
// this time counts as a broken connection.  Well above what any step takes
// on a display that answers, the opening of the window included.
constexpr int answerseconds = 5;

using xioerrorhandler = int (*)(void *display);
using xerrorhandler = int (*)(void *display, void *event);
static xioerrorhandler (*setxioerrorhandler)(xioerrorhandler);
static xerrorhandler (*setxerrorhandler)(xerrorhandler);

static void jumpout()
{
    connectionlost = 1;
    if (jumpready) {
        jumpready = 0;
        siglongjmp(lostjump, 1);
    }
}

static int xconnectionlost(void *)
{
    jumpout();
    return 0;
}

static int xprotocolerror(void *, void *)
{
    jumpout();
    return 0;
}

// Only what is async-signal-safe: two flags and the jump.  The step it
// leaves holds no destructor and no changed state of the program's; the
// locks it may leave held are SDL's and Xlib's, which are never taken again.
static void displayhung(int)
{
    if (jumpready)
        jumpout();
}

static void catchhang()
{
    static bool installed;
    if (installed)
        return;
    struct sigaction sa = {};
    sa.sa_handler = displayhung;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGALRM, &sa, nullptr) != 0)
        return;
    // A mask inherited with SIGALRM blocked would leave the watchdog mute.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    installed = true;
}

static void setwatchdog(int seconds)
{
    itimerval t = {};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_REAL, &t, nullptr);
}

static void forgetwindow()
{
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

// Each call of the backend that talks to the display runs as one step.  The
// mask is saved with the jump point, so that a jump from the watchdog does
// not leave SIGALRM blocked.
static bool guarded(void (*step)())
{
    if (connectionlost)
        return false;
    catchhang();
    if (sigsetjmp(lostjump, 1) != 0) {
        setwatchdog(0);
        forgetwindow();
        return false;
    }
    jumpready = 1;
    setwatchdog(answerseconds);
    step();
    setwatchdog(0);
    jumpready = 0;
    if (connectionlost) {
        forgetwindow();
        return false;
    }
    return true;
}

// The handlers are the process's, so they are installed again after SDL may
// have installed its own.
static void catchconnectionloss()
{
    if (!setxioerrorhandler || !setxerrorhandler) {
        void *xlib = dlopen(xlibrary, RTLD_NOW | RTLD_LOCAL);
        if (!xlib)
            return;
        setxioerrorhandler = reinterpret_cast<decltype(setxioerrorhandler)>(dlsym(xlib, "XSetIOErrorHandler"));
        setxerrorhandler = reinterpret_cast<decltype(setxerrorhandler)>(dlsym(xlib, "XSetErrorHandler"));
        if (!setxioerrorhandler || !setxerrorhandler)
            return;
    }
    setxioerrorhandler(xconnectionlost);
    setxerrorhandler(xprotocolerror);
}

// Xlib prints a refusing server's reason ("Authorization required...") on
// standard error itself, before the program could say that there is no
// preview; while the window opens, standard error goes to /dev/null.
// Restored by the caller of the step, so that a jump cannot skip it.
static int savedstderr = -1;

static void quietstderr()
{
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    savedstderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (savedstderr >= 0 && dup2(null, 2) != 2) {
        close(savedstderr);
        savedstderr = -1;
    }
    close(null);
}

static void restorestderr()
{
    if (savedstderr < 0)
        return;
    dup2(savedstderr, 2);
    close(savedstderr);
    savedstderr = -1;
}

static bool loadsdl()
{
    if (sdlhandle)
        return true;
    void *handle = dlopen(sdllibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
#define SDLLOOKUP(name)                                                         \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(handle, "SDL_" #name)); \
    if (!sdl.name) {                                                            \
        dlclose(handle);                                                        \
        return false;                                                           \
    }
    SDLFUNCTIONS(SDLLOOKUP)
#undef SDLLOOKUP
    sdlhandle = handle;
    return true;
}

// SDL quietly falls back to an offscreen driver when no display answers, so
// only the driver that was asked for counts as success.
static bool startvideo(const char *driver)
{
    sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char *current = sdl.GetCurrentVideoDriver();
    if (current && strcmp(current, driver) == 0)
        return true;
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

static bool variableset(const char *name)
{
    const char *value = getenv(name);
    return value && *value;
}

// libwayland complains on standard error when it has no runtime folder to
// find a relative socket name in: that is no Wayland session either.
static bool waylandnamed()
{
    const char *name = getenv("WAYLAND_DISPLAY");
    return name && *name && (*name == '/' || variableset("XDG_RUNTIME_DIR"));
}

static void present()
{
    for (int y = 0; y < screenheight; y++)
        for (int x = 0; x < screenwidth; x++)
            screenrgb[y][x] = screencolors[screen[y][x]];
    sdl.UpdateTexture(texture, nullptr, screenrgb, sizeof screenrgb[0]);
    sdl.RenderClear(renderer);
    sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    sdl.RenderPresent(renderer);
    lastpresent = sdl.GetTicks64();
    dirty = false;
}

static void pumpevents()
{
    SDL_Event event;
    bool exposed = false;
    while (sdl.PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            closerequested = true;
        else if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                closerequested = true;
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED
                     || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                exposed = true;
        }
    }
    if (exposed)
        present();
}

// Presents at most every presentinterval while the picture is drawn: a
// present per row would cost more than the whole pass.
static void refresh()
{
    pumpevents();
    if (dirty && sdl.GetTicks64() - lastpresent >= presentinterval)
        present();
}

static void closewindow()
{
    if (texture)
        sdl.DestroyTexture(texture);
    if (renderer)
        sdl.DestroyRenderer(renderer);
    if (window)
        sdl.DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    sdl.Quit();
}

static int16_t opened;

static void openwindow()
{
    opened = 0;
    const char *driver = nullptr;
    if (variableset("DISPLAY"))
        driver = "x11";
    else if (waylandnamed())
        driver = "wayland";
    if (!driver || !loadsdl())
        return;

    // Ctrl-C must go on ending the program at once.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A few presents of a small picture need no GPU, and leaving out OpenGL
    // saves a third of the window's start-up.
    sdl.SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (strcmp(driver, "x11") == 0)
        catchconnectionloss();
    if (sdl.Init(0) != 0)
        return;
    // A session that has both (XWayland) may still refuse one of them.
    bool started = startvideo(driver);
    if (!started && strcmp(driver, "x11") == 0 && waylandnamed())
        started = startvideo("wayland");
    if (!started) {
        sdl.Quit();
        return;
    }
    if (strcmp(sdl.GetCurrentVideoDriver(), "x11") == 0)
        catchconnectionloss();

    window = sdl.CreateWindow(windowtitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              screenwidth * pixelscale, screenheight * pixelscale, 0);
    if (window)
        renderer = sdl.CreateRenderer(window, -1, 0);
    if (renderer)
        texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screenwidth, screenheight);
    if (!texture) {
        closewindow();
        return;
    }
    for (uint32_t &color : screencolors)
        color = 0xFF000000;
    memset(screen, 0, sizeof screen);
    closerequested = false;
    lastpresent = 0;
    dirty = true;
    refresh();
    opened = 1;
}

int16_t setmode(int16_t mode)
{
    if (mode == graphicsmode) {
        if (window)
            return 1;
        quietstderr();
        bool answered = guarded(openwindow);
        restorestderr();
        return answered ? opened : 0;
    }
    if (mode == startupmode) {
        if (window)
            guarded(closewindow);
        return 1;
    }
    return 0;
}

int16_t displaylost()
{
    return connectionlost;
}

void clearscreen(int16_t area)
{
    if (!window || area != wholescreen)
        return;
    memset(screen, 0, sizeof screen);
    dirty = true;
    guarded(refresh);
}

// A 6-bit intensity v shows as (v << 2) | (v >> 4), as a VGA DAC would.
static uint32_t eightbit(uint32_t v)
{
    v &= 63;
    return v << 2 | v >> 4;
}

void setpaletteentry(int16_t index, uint32_t color)
{
    if (index < 0 || index > 255)
        return;
    screencolors[index] = 0xFF000000 | eightbit(color) << 16 | eightbit(color >> 8) << 8
                          | eightbit(color >> 16);
    dirty = true;
}

void setdrawcolor(int16_t index)
{
    drawcolor = static_cast<uint8_t>(index);
}

void setpixel(int16_t x, int16_t y)
{
    if (!window || x < 0 || x >= screenwidth || y < 0 || y >= screenheight)
        return;
    screen[y][x] = drawcolor;
    dirty = true;
    // The end of a row is where the picture is looked at again; the last
    // pixel of the screen shows the picture complete.
    if (x == screenwidth - 1)
        guarded(y == screenheight - 1 ? present : refresh);
}

// On X11, SDL has Xlib convert the title by the C library's locale, and in
// the "C" locale of this program a title that is not ASCII is lost: the
// window manager would go on showing the old one.  C.UTF-8, for that one
// call, carries it whole; a system without that locale gets a hyphen.  The
// locale is changed and given back around the step, never inside it, so
// that a jump out of SDL cannot leave it changed.
static char savedlocale[256];
static const char *title;

static void settitle()
{
    sdl.SetWindowTitle(window, title);
}

static bool showwaittitle()
{
    if (!window)
        return true;
    const char *current = setlocale(LC_CTYPE, nullptr);
    bool changed = false;
    if (current && strlen(current) < sizeof savedlocale) {
        strcpy(savedlocale, current);
        changed = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }
    title = changed ? waittitle : waittitleascii;
    bool answered = guarded(settitle);
    if (changed)
        setlocale(LC_CTYPE, savedlocale);
    return answered;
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

static void presentifdirty()
{
    if (dirty)
        present();
}

// A broken connection ends the wait at once, with nothing read.
int displaywaitchar()
{
    if (!window)
        return connectionlost ? EOF : getchar();
    if (!showwaittitle() || !guarded(presentifdirty))
        return EOF;
    for (;;) {
        if (!guarded(pumpevents))
            return EOF;
        if (closerequested)
            return '\n';
        if (inputbuffered())
            return getchar();
        // Readable, at its end, hung up or closed: getchar answers at once.
        pollfd input = {0, POLLIN, 0};
        if (poll(&input, 1, waitslice) > 0)
            return getchar();
    }
}
