// The video tests are linked with --wrap=malloc, calloc and free: the
// library's calls come here, and the sizes asked for of the blocks live
// are added up, so that a test sees the most memory the library held at
// once.  Each block's size is kept in a table of its own by its address
// (malloc_usable_size would count the allocator's rounding, which changes
// as it moves large blocks between the heap and mappings of their own).
#include <cstddef>
#include <cstdint>

namespace videomemory {
size_t live = 0, peak = 0;
}  // namespace videomemory

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *p);

namespace {

constexpr size_t slots = 1 << 16;   // far more than the blocks live at once
struct block {
    void *at;
    size_t size;
};
block table[slots];

size_t slotof(void *p)
{
    return (uintptr_t(p) >> 4) * 0x9E3779B97F4A7C15ull >> 48;
}

void *track(void *p, size_t size)
{
    if (!p)
        return p;
    size_t s = slotof(p);
    while (table[s].at)
        s = (s + 1) & (slots - 1);
    table[s] = block{p, size};
    videomemory::live += size;
    if (videomemory::live > videomemory::peak)
        videomemory::peak = videomemory::live;
    return p;
}

// Forgets p, keeping every other block findable from its first slot.
void untrack(void *p)
{
    size_t s = slotof(p);
    while (table[s].at && table[s].at != p)
        s = (s + 1) & (slots - 1);
    if (!table[s].at)
        return;   // not one of ours
    videomemory::live -= table[s].size;
    table[s].at = nullptr;
    for (size_t next = (s + 1) & (slots - 1); table[next].at; next = (next + 1) & (slots - 1)) {
        block b = table[next];
        table[next].at = nullptr;
        size_t t = slotof(b.at);
        while (table[t].at)
            t = (t + 1) & (slots - 1);
        table[t] = b;
    }
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
    return track(__real_malloc(size), size);
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    return track(__real_calloc(count, size), count * size);
}

extern "C" void __wrap_free(void *p)
{
    if (p)
        untrack(p);
    __real_free(p);
}
