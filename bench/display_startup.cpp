// What the window costs a run.  NoDisplay: the program with the SDL2 window
// built in, run without a display, against the same run of a build without
// SDL2 (kovrant_headless); a no-display run should cost what it costs without
// SDL.  Window (only when DISPLAY is set): a run that opens the window and
// ends at once (standard input /dev/null) against the same run without a
// display.  LinkedAtLoad: for comparison, what a no-display run would cost
// with SDL2 linked at load time instead of loaded on demand.  Both processes alternate in one run and the ratio of their whole
// process times is reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string workdir;

std::vector<char *> environmentwithoutdisplay()
{
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Seconds from spawning the program to its end; -1 when it failed.
double runonce(const char *program, char **env)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string base = workdir + "/sample";
    char *argv[] = {const_cast<char *>(program), base.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int ws = 0;
    bool spawned = posix_spawn(&pid, program, &fa, nullptr, argv, env) == 0 && waitpid(pid, &ws, 0) == pid;
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!spawned || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

// Runs a and b alternately, a first in even iterations and b first in odd
// ones, and reports a's time as the iteration time.
void alternate(benchmark::State &state, const char *a, char **aenv, const char *b, char **benv,
               const char *aname, const char *bname)
{
    double atotal = 0, btotal = 0;
    int64_t n = 0;
    for (auto _ : state) {
        double ta, tb;
        if (n % 2 == 0) {
            ta = runonce(a, aenv);
            tb = runonce(b, benv);
        } else {
            tb = runonce(b, benv);
            ta = runonce(a, aenv);
        }
        if (ta < 0 || tb < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(ta);
        atotal += ta;
        btotal += tb;
        n++;
    }
    state.counters[std::string(aname) + "_ms"] = atotal / double(n) * 1e3;
    state.counters[std::string(bname) + "_ms"] = btotal / double(n) * 1e3;
    state.counters["ratio"] = atotal / btotal;
}

void BM_NoDisplay(benchmark::State &state)
{
    std::vector<char *> env = environmentwithoutdisplay();
    alternate(state, KOVRANT_PROGRAM, env.data(), KOVRANT_HEADLESS, env.data(), "sdlbuild", "headless");
}
BENCHMARK(BM_NoDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef KOVRANT_SDLLINKED
void BM_LinkedAtLoad(benchmark::State &state)
{
    std::vector<char *> env = environmentwithoutdisplay();
    alternate(state, KOVRANT_SDLLINKED, env.data(), KOVRANT_HEADLESS, env.data(), "sdllinked", "headless");
}
BENCHMARK(BM_LinkedAtLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

void BM_Window(benchmark::State &state)
{
    std::vector<char *> env = environmentwithoutdisplay();
    alternate(state, KOVRANT_PROGRAM, environ, KOVRANT_PROGRAM, env.data(), "window", "nodisplay");
}

}  // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/kovrant-bench-XXXXXX";
    workdir = mkdtemp(tmpl);
    std::filesystem::copy_file(KOVRANT_SAMPLE, workdir + "/sample.tmp");
    const char *display = getenv("DISPLAY");
    if (display && *display)
        benchmark::RegisterBenchmark("BM_Window", BM_Window)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(workdir);
    return 0;
}
