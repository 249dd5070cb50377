// The still-picture entry points and the quantizer from 8 threads at once,
// each thread with pictures of its own, and many streams of frames open at
// once: every result must be the one a serial run made.  Built twice: in the
// suite, and with ThreadSanitizer together with the library's source, so that
// state shared between calls is reported even when the bytes come out right.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <utility>

#include "animations.h"
#include "encodersupport.h"
#include "truecolor.h"

namespace {

constexpr int threads = 8;
constexpr int rounds = 12;

struct job {
    std::vector<int16_t> pixels;   // in the order the image data holds them
    std::vector<uint8_t> picture;  // rows top to bottom
    int16_t width, height, bits, interlace;
    bytes map;
};

job makejob(int thread, int round)
{
    unsigned seed = unsigned(thread * 1000 + round);
    const pattern kinds[] = {pattern::smooth, pattern::random, pattern::flat, pattern::fewvalues};
    job j;
    j.width = int16_t(40 + (seed * 37) % 300);
    j.height = int16_t(20 + (seed * 13) % 200);
    j.bits = int16_t(1 + (thread + round) % 8);
    j.interlace = int16_t(round % 2);
    auto image = makepicture(kinds[round % 4], j.width, j.height, j.bits, seed);
    j.picture.assign(image.begin(), image.end());
    if (j.interlace) {
        for (int row : interlacedrows(j.height))
            j.pixels.insert(j.pixels.end(), image.begin() + long(row) * j.width, image.begin() + long(row + 1) * j.width);
    } else {
        j.pixels = image;
    }
    j.map = makecolormap(j.bits, seed);
    return j;
}

// writegif's callbacks take no context: each thread gets functions of its
// own, over state of its own.
template <int T>
struct threadio {
    static inline const std::vector<int16_t> *pixels;
    static inline size_t at;
    static inline bytes out;
    static int16_t source() { return at < pixels->size() ? (*pixels)[at++] : -1; }
    static int16_t sink(int16_t byte)
    {
        out.push_back(uint8_t(byte));
        return 0;
    }
    static bytes run(const job &j)
    {
        pixels = &j.pixels;
        at = 0;
        out.clear();
        int16_t r = writegif(source, sink, j.width, j.height, 8, j.interlace, j.bits, 0, j.map.data());
        return r == 0 ? out : bytes();
    }
};

int appendwriter(void *context, const uint8_t *data, size_t count)
{
    auto *out = static_cast<bytes *>(context);
    out->insert(out->end(), data, data + count);
    return 0;
}

bytes runpicture(const job &j)
{
    gifpicture g{j.width, j.height, 8, j.interlace, j.bits, 0, j.map.data(), j.picture.data()};
    bytes out;
    return writegifpicture(&g, appendwriter, &out) == 0 ? out : bytes();
}

using runner = bytes (*)(const job &);

template <int... T>
constexpr std::array<runner, sizeof...(T)> makerunners(std::integer_sequence<int, T...>)
{
    return {&threadio<T>::run...};
}
const auto gifrunners = makerunners(std::make_integer_sequence<int, threads>{});

TEST(Threads, EightThreadsAtOnceWriteWhatOneThreadWrites)
{
    std::vector<std::vector<job>> jobs(threads);
    std::vector<std::vector<bytes>> serial(threads);
    for (int t = 0; t < threads; t++)
        for (int k = 0; k < rounds; k++) {
            jobs[t].push_back(makejob(t, k));
            serial[t].push_back(gifrunners[size_t(t)](jobs[t].back()));
            ASSERT_FALSE(serial[t].back().empty());
            ASSERT_EQ(runpicture(jobs[t].back()), serial[t].back()) << t << " " << k;
        }

    // Each thread alternates the entry points, so that both run side by
    // side, and counts the streams that differ from the serial run's.
    std::vector<std::vector<int>> wronggif(threads, std::vector<int>(rounds)),
        wrongpicture(threads, std::vector<int>(rounds));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            const auto &mine = jobs[size_t(t)];
            const auto &want = serial[size_t(t)];
            for (int pass = 0; pass < 3; pass++)
                for (size_t k = 0; k < rounds; k++) {
                    bool giffirst = (k + size_t(t) + size_t(pass)) % 2;
                    if (giffirst)
                        wronggif[size_t(t)][k] += gifrunners[size_t(t)](mine[k]) != want[k];
                    wrongpicture[size_t(t)][k] += runpicture(mine[k]) != want[k];
                    if (!giffirst)
                        wronggif[size_t(t)][k] += gifrunners[size_t(t)](mine[k]) != want[k];
                }
        });
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < threads; t++)
        for (int k = 0; k < rounds; k++) {
            EXPECT_EQ(wronggif[size_t(t)][size_t(k)], 0) << "writegif, thread " << t << " picture " << k;
            EXPECT_EQ(wrongpicture[size_t(t)][size_t(k)], 0) << "writegifpicture, thread " << t << " picture " << k;
        }
}

// Each thread keeps several streams open at once and feeds them a frame in
// turn, optimised and not, so that streams of every thread are half-written
// side by side.
TEST(Threads, ManyStreamsAtOnceWriteWhatOneStreamWrites)
{
    constexpr int perthread = 4;
    std::vector<animation> given;
    std::vector<bytes> serial;
    for (int k = 0; k < threads * perthread; k++) {
        animation a = k % 3 == 0 ? movingsprite(int16_t(60 + k), 40, 12, unsigned(k)) : randomsequence(unsigned(500 + k));
        a.optimize = int16_t(k % 2);
        int16_t r = 1;
        serial.push_back(encodeanimation(a, &r));
        ASSERT_EQ(r, 0) << k;
        given.push_back(std::move(a));
    }
    std::vector<int> wrong(given.size());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (int pass = 0; pass < 3; pass++) {
                writerlog logs[perthread];
                gifstream *streams[perthread] = {};
                size_t longest = 0;
                for (int j = 0; j < perthread; j++) {
                    const animation &a = given[size_t(t * perthread + j)];
                    gifscreen screen = screenof(a);
                    wrong[size_t(t * perthread + j)] += gifbegin(&streams[j], &screen, logwriter, &logs[j]) != 0;
                    longest = std::max(longest, a.frames.size());
                }
                for (size_t f = 0; f < longest; f++)
                    for (int j = 0; j < perthread; j++) {
                        const animation &a = given[size_t(t * perthread + j)];
                        if (f < a.frames.size() && streams[j]) {
                            gifframe frame = frameof(a.frames[f]);
                            wrong[size_t(t * perthread + j)] += gifaddframe(streams[j], &frame) != 0;
                        }
                    }
                for (int j = 0; j < perthread; j++) {
                    size_t k = size_t(t * perthread + j);
                    if (streams[j])
                        wrong[k] += gifend(streams[j]) != 0;
                    wrong[k] += logs[j].out != serial[k];
                }
            }
        });
    for (auto &th : pool)
        th.join();
    for (size_t k = 0; k < given.size(); k++)
        EXPECT_EQ(wrong[k], 0) << "stream " << k;
}

}  // namespace

namespace {

// gifquantize from 8 threads at once, each on pictures of its own, with and
// without dithering and transparency: every result must be the serial one.
TEST(Threads, EightThreadsQuantizeAsOneThreadDoes)
{
    const scene kinds[] = {scene::shapes, scene::noise, scene::gradient, scene::exactly257};
    std::vector<std::vector<truecolor>> pictures(threads);
    std::vector<std::vector<quantized>> serial(threads);
    for (int t = 0; t < threads; t++)
        for (int k = 0; k < 4; k++) {
            truecolor p = makescene(kinds[(t + k) % 4], int16_t(60 + 17 * t), int16_t(30 + 11 * k), unsigned(t * 10 + k));
            if ((t + k) % 3 == 0)
                p = withalpha(p, [](int x, int y) { return (x + y) % 9 == 0; });
            pictures[size_t(t)].push_back(p);
            serial[size_t(t)].push_back(quantize(p, 16 + 60 * k, k % 2));
            ASSERT_EQ(serial[size_t(t)].back().result, 0);
        }
    std::vector<std::vector<int>> wrong(threads, std::vector<int>(4));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (int pass = 0; pass < 3; pass++)
                for (size_t k = 0; k < 4; k++) {
                    quantized q = quantize(pictures[size_t(t)][k], 16 + 60 * int(k), int(k % 2));
                    const quantized &want = serial[size_t(t)][k];
                    wrong[size_t(t)][k] += q.result != want.result || q.numcolors != want.numcolors ||
                                           q.colormap != want.colormap || q.pixels != want.pixels;
                }
        });
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < threads; t++)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(wrong[size_t(t)][size_t(k)], 0) << "thread " << t << " picture " << k;
}

}  // namespace
