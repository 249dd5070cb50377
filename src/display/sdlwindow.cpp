// The window: the 320 x 200 picture, each pixel a sharp 3 x 3 block, drawn
// by the window's own process from what the program sends it (see
// windowlink.h).  SDL2 is loaded with dlopen only here, when a display is
// there, so a run without one never pays for loading the window system.
#include "windowlink.h"

#include <SDL.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

constexpr int pixelscale = 3;            // window pixels per picture pixel, each way
constexpr uint64_t presentinterval = 16; // ms between presents while the picture is drawn
constexpr int waitslice = 16;            // ms of each wait for commands between event pumps
constexpr char sdllibrary[] = "libSDL2-2.0.so.0";
constexpr char xlibrary[] = "libX11.so.6";   // the Xlib that SDL's X11 driver loads
constexpr char windowtitle[] = "kovrant";
// While the program waits for Enter at the terminal, the window, which is
// where the eye is, says how to end the wait.
constexpr char waittitle[] = "kovrant \u2014 press Enter in the terminal or close this window";
constexpr char waittitleascii[] = "kovrant - press Enter in the terminal or close this window";

// The SDL functions the window uses, looked up once.  The headers give the
// types; nothing links against the library.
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

// The window's state: its process holds nothing else.
static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *texture;

static uint8_t screen[screenheight][screenwidth];   // palette index of every pixel
static uint32_t screencolors[256];                  // ARGB8888 of every palette entry
static uint32_t screenrgb[screenheight][screenwidth];
static bool dirty;           // pixels or palette changed since the last present
static bool complete;        // the last row came: shown at once
static bool waiting;         // the program waits for its character
static bool closerequested;  // the user closed the window
static uint64_t lastpresent;
static int answerfd = -1;

// Xlib ends the process when its connection to the X server breaks, and
// prints and ends it when the server answers a request with an error
// (another client destroyed the window, say).  Either ends the window here
// too, at once and without a word: the program sees its answers end and
// carries on without the preview.  SDL carrying on after a protocol error
// would work with objects the server refused.
using xioerrorhandler = int (*)(void *display);
using xerrorhandler = int (*)(void *display, void *event);

static int xconnectionlost(void *)
{
    _exit(1);
}

static int xprotocolerror(void *, void *)
{
    _exit(1);
}

// The handlers are the process's, so they are installed again after SDL may
// have installed its own.
static void catchconnectionloss()
{
    static xioerrorhandler (*setxioerrorhandler)(xioerrorhandler);
    static xerrorhandler (*setxerrorhandler)(xerrorhandler);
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

static void answer(char what)
{
    while (write(answerfd, &what, 1) < 0 && errno == EINTR) {
    }
}

// Xlib prints a refusing server's reason ("Authorization required...") on
// standard error itself, before the program could say that there is no
// preview; while the window opens, standard error goes to /dev/null.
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
    void *handle = dlopen(sdllibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
#define SDLLOOKUP(name)                                                         \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(handle, "SDL_" #name)); \
    if (!sdl.name)                                                              \
        return false;
    SDLFUNCTIONS(SDLLOOKUP)
#undef SDLLOOKUP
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
// present per row would cost more than the whole pass.  The last row shows
// the picture complete at once.
static void refresh()
{
    pumpevents();
    if (dirty && (complete || sdl.GetTicks64() - lastpresent >= presentinterval))
        present();
}

static bool openwindow()
{
    const char *driver = displaydriver();
    if (!driver || !loadsdl())
        return false;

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
        return false;
    // A session that has both (XWayland) may still refuse one of them.
    bool started = startvideo(driver);
    if (!started && strcmp(driver, "x11") == 0 && waylandnamed())
        started = startvideo("wayland");
    if (!started)
        return false;
    if (strcmp(sdl.GetCurrentVideoDriver(), "x11") == 0)
        catchconnectionloss();

    window = sdl.CreateWindow(windowtitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              screenwidth * pixelscale, screenheight * pixelscale, 0);
    if (window)
        renderer = sdl.CreateRenderer(window, -1, 0);
    if (renderer)
        texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screenwidth, screenheight);
    if (!texture)
        return false;
    for (uint32_t &color : screencolors)
        color = 0xFF000000;
    dirty = true;
    refresh();
    return true;
}

// The window and SDL are closed in order, so that the answer comes only
// once the display has taken the window away.
[[noreturn]] static void closewindow()
{
    sdl.DestroyTexture(texture);
    sdl.DestroyRenderer(renderer);
    sdl.DestroyWindow(window);
    sdl.Quit();
    answer(answerclosed);
    _exit(0);
}

// A 6-bit intensity v shows as (v << 2) | (v >> 4), as a VGA DAC would.
static uint32_t eightbit(uint8_t v)
{
    v &= 63;
    return uint32_t(v << 2 | v >> 4);
}

// On X11, SDL has Xlib convert the title by the C library's locale, and in
// the "C" locale a title that is not ASCII is lost: the window manager would
// go on showing the old one.  C.UTF-8, for that one call, carries it whole;
// a system without that locale gets a hyphen.
static void showwaittitle()
{
    char saved[256];
    const char *current = setlocale(LC_CTYPE, nullptr);
    bool changed = false;
    if (current && strlen(current) < sizeof saved) {
        strcpy(saved, current);
        changed = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }
    sdl.SetWindowTitle(window, changed ? waittitle : waittitleascii);
    if (changed)
        setlocale(LC_CTYPE, saved);
}

// Carries out one whole command at data; gives its size, or 0 when only
// part of it is there yet.
static size_t command(const uint8_t *data, size_t size)
{
    switch (data[0]) {
    case sendpalette:
        if (size < palettesize)
            return 0;
        screencolors[data[1]] = 0xFF000000 | eightbit(data[2]) << 16 | eightbit(data[3]) << 8 | eightbit(data[4]);
        dirty = true;
        return palettesize;
    case sendrow: {
        if (size < rowsize)
            return 0;
        int y = data[1];
        if (y < screenheight) {
            memcpy(screen[y], data + 2, screenwidth);
            complete = complete || y == screenheight - 1;
            dirty = true;
        }
        return rowsize;
    }
    case sendclear:
        memset(screen, 0, sizeof screen);
        dirty = true;
        return 1;
    case sendwait:
        showwaittitle();
        if (dirty)
            present();
        waiting = true;
        answer(answerwaiting);
        return 1;
    case sendclose:
        closewindow();
    default:
        _exit(1);
    }
}

[[noreturn]] void runwindow(int commands, int answers)
{
    answerfd = answers;
    quietstderr();
    bool opened = openwindow();
    restorestderr();
    answer(opened ? answershown : answernodisplay);
    if (!opened)
        _exit(0);

    static uint8_t pending[1 << 16];
    size_t held = 0;
    bool toldclosed = false;
    for (;;) {
        pollfd in{commands, POLLIN, 0};
        if (poll(&in, 1, waitslice) > 0) {
            ssize_t n = read(commands, pending + held, sizeof pending - held);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                _exit(0);   // the program has ended
            held += n > 0 ? size_t(n) : 0;
            size_t done = 0;
            while (done < held) {
                size_t used = command(pending + done, held - done);
                if (used == 0)
                    break;
                done += used;
            }
            memmove(pending, pending + done, held - done);
            held -= done;
        }
        refresh();
        if (waiting && closerequested && !toldclosed) {
            answer(answerclosedbyuser);
            toldclosed = true;
        }
    }
}
