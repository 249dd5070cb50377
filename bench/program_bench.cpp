// The whole program on a picture of all 4096 colours, as a batch job runs it
// (no display, standard input from /dev/null), against starting cp on the
// same input: the two processes alternate in one run, and the ratio of their
// times is reported.
#include "tmpbuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string makepicture(const std::string &dir)
{
    std::string path = dir + "/all.tmp";
    FILE *f = fopen(path.c_str(), "wb");
    for (int k = 0; k < 400; k++) {
        tmpline l;
        for (int x = 0; x < 320; x++)
            l[x] = uint16_t((k / 2 * 320 + x) * 7 % 4096);
        std::string rec = tmprecord(uint16_t(k), l);
        fwrite(rec.data(), 1, rec.size(), f);
    }
    fclose(f);
    return path;
}

double runonce(const std::vector<std::string> &args, const std::string &cwd)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    std::string old = getcwd(nullptr, 0);
    if (chdir(cwd.c_str()) != 0 || posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        return -1;
    int ws;
    waitpid(pid, &ws, 0);
    auto end = std::chrono::steady_clock::now();
    if (chdir(old.c_str()) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0 ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_ProgramAgainstCopy(benchmark::State &state)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    char tmpl[] = "/tmp/kovrant-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    makepicture(dir);
    double program = 0, copy = 0;
    for (auto _ : state) {
        double a = runonce({KOVRANT_PATH, "all"}, dir);
        double b = runonce({"cp", "all.tmp", "copy.tmp"}, dir);
        if (a < 0 || b < 0) {
            state.SkipWithError("a process failed");
            break;
        }
        program += a;
        copy += b;
    }
    state.counters["kovrant_ms"] = 1000 * program / double(state.iterations());
    state.counters["cp_ms"] = 1000 * copy / double(state.iterations());
    state.counters["ratio"] = program / copy;
    std::string cleanup = "rm -rf " + dir;
    if (system(cleanup.c_str()) != 0)
        state.SkipWithError("cleanup failed");
}

BENCHMARK(BM_ProgramAgainstCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
