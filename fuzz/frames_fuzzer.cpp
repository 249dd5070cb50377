// Streams of frames under fuzzing: the bytes choose the screen, whether the
// stream is optimised, and frame after frame its place, table, transparent
// index, interlace, disposal, delay and pixels, and where the writer fails
// or whether the stream's memory is refused.  A complete stream must read
// back through giflib, composed by the GIF89a rules, as exactly the
// pictures the frames given show (for an optimised stream, once identical
// pictures in a row are taken as one); a failing writer's code must come
// back from that call and every later one, with the bytes before it those of
// the complete stream.
//
// Input: 6 screen bytes, then frames of 9 bytes each followed by their
// pixels (cycled from what is left when the input runs short).
//   0      width - 1 (0..63)      1   height - 1 (0..63)
//   2      bits 0-3 global bitsperpixel % 9 (0: none), bit 4 optimize,
//          bits 5-6 loops: -1, 0, 3, 65535, bit 7 refuse the memory
//   3      frames (1 + value % 12)  4-5 the writer call that fails (0: none)
//   frame  0 left  1 top  2 width - 1  3 height - 1 (each % the screen),
//          4 bits 0-3 local bitsperpixel % 9, bit 4 interlace, bits 5-6
//          disposal, bit 7 a local table of the global colours reordered
//          (with a global table), 5 transparent index (255: none), 6-7
//          delay, 8 seed of the colour table
// The colour tables hold few colours, so that entries repeat and a table
// of few entries serves.
#include "fuzzcheck.h"
#include "gifanimation.h"
#include "gifout.h"
#include "gifoutfakes.h"
#include "gifoutframes.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

bool refusememory;

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    return refusememory ? nullptr : __real_malloc(size);
}

namespace {

struct reader {
    const uint8_t *data;
    size_t size, at;
    uint8_t next() { return size ? data[at++ % size] : 0; }
};

bytes colortable(int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes t(3 * (size_t(1) << bits));
    for (auto &v : t)
        v = uint8_t(rng() % 4 * 85);   // few colours: equal entries and equal frames happen
    return t;
}

animation makeanimation(reader &in, long &failat, bool &refuse)
{
    animation a;
    a.width = int16_t(1 + in.next() % 64);
    a.height = int16_t(1 + in.next() % 64);
    uint8_t flags = in.next();
    int globalbits = flags % 16 % 9;
    a.optimize = flags >> 4 & 1;
    const int32_t loops[] = {-1, 0, 3, 65535};
    a.loops = loops[flags >> 5 & 3];
    refuse = flags >> 7;
    if (globalbits)
        a.global = colortable(globalbits, flags);
    int frames = 1 + in.next() % 12;
    failat = in.next();
    failat |= long(in.next()) << 8;
    for (int k = 0; k < frames; k++) {
        rawframe f;
        uint8_t left = in.next(), top = in.next(), w = in.next(), h = in.next(), bits = in.next();
        uint8_t transparent = in.next();
        f.delay = in.next();
        f.delay |= unsigned(in.next()) << 8;
        unsigned seed = in.next();
        if (a.optimize) {
            f.width = a.width;
            f.height = a.height;
        } else {
            f.left = left % a.width;
            f.top = top % a.height;
            f.width = 1 + w % (a.width - f.left);
            f.height = 1 + h % (a.height - f.top);
            f.disposal = bits >> 5 & 3;
        }
        int localbits = bits % 16 % 9;
        if (!localbits && !globalbits)
            localbits = 1 + seed % 8;
        const bool reordered = bits >> 7 && globalbits;
        if (reordered)
            localbits = globalbits;
        f.localtable = localbits != 0;
        f.colors = f.localtable ? colortable(localbits, seed) : a.global;
        std::vector<uint8_t> order(size_t(1) << localbits);
        if (reordered) {
            for (size_t i = 0; i < order.size(); i++)
                order[i] = uint8_t(i);
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            for (size_t i = 0; i < order.size(); i++)
                std::copy_n(&a.global[3 * i], 3, &f.colors[3 * size_t(order[i])]);
        }
        const int tablebits = f.localtable ? localbits : globalbits;
        f.interlaced = bits >> 4 & 1;
        f.transparent = transparent == 255 ? -1 : transparent % (1 << tablebits);
        f.pixels.resize(size_t(f.width) * size_t(f.height));
        for (auto &v : f.pixels) {
            v = uint8_t(in.next() % (1 << tablebits));
            if (reordered)
                v = order[v];
        }
        a.frames.push_back(std::move(f));
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader in{data, size, 0};
    long failat = 0;
    bool refuse = false;
    animation a = makeanimation(in, failat, refuse);

    int16_t r = 1;
    writerlog log;
    refusememory = refuse;
    bytes out = encodeanimation(a, &r, &log);
    if (refuse) {
        refusememory = false;
        check(r == gifnomemory && out.empty(), "no memory: result %d, %zu bytes", r, out.size());
        return 0;
    }
    check(r == 0, "result %d", r);
    check(!log.emptywrite, "a write of nothing");
    decodedanimation d = decodeanimation(out);
    check(d.ok, "giflib: %s", d.error.c_str());
    check(d.loops == a.loops, "loops %ld, not %d", d.loops, a.loops);
    if (a.optimize) {
        auto want = mergeframes(showngiven(a)), got = d.shown();
        check(got.size() == want.size(), "%zu frames shown, %zu after merging", got.size(), want.size());
        check(sameframes(mergeframes(got), want), "other pictures than the frames given");
    } else {
        check(sameframes(d.shown(), showngiven(a)), "other pictures than the frames given");
        check(d.frames.size() == a.frames.size(), "%zu frames, not %zu", d.frames.size(), a.frames.size());
    }

    if (failat && failat <= long(log.sizes.size())) {
        writerlog failing;
        failing.failat = failat;
        failing.failcode = -9;
        gifscreen screen = screenof(a);
        gifstream *stream = nullptr;
        check(gifbegin(&stream, &screen, logwriter, &failing) == 0, "gifbegin");
        int16_t first = 0;
        for (const rawframe &rf : a.frames) {
            gifframe f = frameof(rf);
            int16_t fr = gifaddframe(stream, &f);
            check(!first || fr == first, "a frame after the failure: %d, not %d", fr, first);
            first = first ? first : fr;
        }
        int16_t er = gifend(stream);
        check(er == -9 && (!first || first == -9), "failing writer: frames %d, end %d", first, er);
        check(!failing.calledafterfailure, "a write after the failure");
        check(std::equal(failing.out.begin(), failing.out.end(), out.begin()), "other bytes before the failure");
    }
    return 0;
}
