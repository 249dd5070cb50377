// Whole runs of the program as a batch job makes them (no display, standard
// input from /dev/null) against other processes, side by side: the two
// processes of a pair alternate in one run, each pair on the same input, and
// the medians of their times and of the pair ratios are reported.
//   - an empty C++ program built with the same compiler and flags: what
//     starting any process costs here;
//   - the program on a picture of one colour: the conversion without the
//     colour reduction and with the least work for the compressor;
//   - pamtogif (netpbm) on the same 320 x 200 picture as a PPM, the tool a
//     user would otherwise reach for (it takes at most 256 colours, so it is
//     given the picture as the program's GIF shows it);
//   - the program replacing a GIF it wrote before, against writing a new one.
// Every run but the last kind writes a GIF that is not there yet, as in a
// batch of new pictures: the output of the run before is removed first,
// outside the time measured.
#include "gifdecode.h"
#include "runprogram.h"
#include "tmprecords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int pairs = 300;

// 400 records, the used ones each 320 colours of a row: every one of the
// 4096 colours is in the picture, or the one colour 0x5A3.
std::string benchtmp(bool manycolours)
{
    return tmpfilewith(400, [&](int k, int x) { return manycolours ? (k / 2 * 320 + x) * 7 % 4096 : 0x5A3; });
}

// The picture a GIF shows, as a binary PPM.
std::string ppmfromgif(const std::string &gif)
{
    decodedgif d = decodegif(gif);
    if (!d.ok)
        return "";
    std::string ppm = "P6\n" + std::to_string(d.width) + " " + std::to_string(d.height) + "\n255\n";
    for (uint8_t index : d.pixels)
        ppm.append(reinterpret_cast<const char *>(&d.colors[3 * index]), 3);
    return ppm;
}

struct command {
    std::vector<std::string> args;
    std::string output;      // standard output goes here, else /dev/null
    std::string removefirst; // removed before each run, outside the time
};

// The wall time of one whole process, in milliseconds; -1 when it could not
// be started or did not end with status 0.
double runonce(const command &c)
{
    if (!c.removefirst.empty())
        unlink(c.removefirst.c_str());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (c.output.empty())
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 1, c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : c.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0)
        return -1;
    int ws;
    waitpid(pid, &ws, 0);
    auto end = std::chrono::steady_clock::now();
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0 ? std::chrono::duration<double, std::milli>(end - start).count()
                                                 : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A folder with the pictures, for the whole run of the benchmark program.
struct workfolder {
    std::string path;
    bool ok = false;
    workfolder()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        char tmpl[] = "/tmp/kovrant-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        path = tmpl;
        if (chdir(path.c_str()) != 0 || !writefile("all.tmp", benchtmp(true)) || !writefile("one.tmp", benchtmp(false)))
            return;
        if (runonce({{KOVRANT_PATH, "all"}, "", ""}) < 0)
            return;
        std::string ppm = ppmfromgif(readfile("all.gif"));
        ok = !ppm.empty() && writefile("all.ppm", ppm);
    }
    ~workfolder()
    {
        std::error_code error;
        if (!path.empty() && std::filesystem::remove_all(path, error) == static_cast<std::uintmax_t>(-1))
            fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
    }
};

workfolder &folder()
{
    static workfolder w;
    return w;
}

void runpairs(benchmark::State &state, const command &ours, const command &other, const std::string &othername)
{
    if (!folder().ok) {
        state.SkipWithError("the pictures could not be made");
        return;
    }
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        double x = runonce(ours), y = runonce(other);
        if (x < 0 || y < 0) {
            state.SkipWithError(((x < 0 ? std::string("kovrant") : othername) + " failed").c_str());
            return;
        }
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    state.counters["kovrant_ms"] = median(a);
    state.counters[othername + "_ms"] = median(b);
    state.counters["ratio"] = median(ratio);
}

const command manycolours = {{KOVRANT_PATH, "all"}, "", "all.gif"};

void BM_AgainstEmptyProgram(benchmark::State &state)
{
    runpairs(state, manycolours, {{EMPTY_PATH}, "", ""}, "empty");
}

void BM_AgainstOneColour(benchmark::State &state)
{
    runpairs(state, manycolours, {{KOVRANT_PATH, "one"}, "", "one.gif"}, "onecolour");
}

void BM_AgainstPamtogif(benchmark::State &state)
{
    if (!findtool("pamtogif")) {
        state.SkipWithError("pamtogif is not installed (sudo apt-get install netpbm)");
        return;
    }
    runpairs(state, manycolours, {{"pamtogif", "all.ppm"}, "pam.gif", ""}, "pamtogif");
}

// Both write all.gif; the first finds the one of the run before.
void BM_ReplacingAgainstNewGif(benchmark::State &state)
{
    runpairs(state, {{KOVRANT_PATH, "all"}, "", ""}, manycolours, "newgif");
}

BENCHMARK(BM_AgainstEmptyProgram)->Unit(benchmark::kMillisecond)->Iterations(pairs);
BENCHMARK(BM_AgainstOneColour)->Unit(benchmark::kMillisecond)->Iterations(pairs);
BENCHMARK(BM_AgainstPamtogif)->Unit(benchmark::kMillisecond)->Iterations(pairs);
BENCHMARK(BM_ReplacingAgainstNewGif)->Unit(benchmark::kMillisecond)->Iterations(pairs);

}  // namespace

BENCHMARK_MAIN();
