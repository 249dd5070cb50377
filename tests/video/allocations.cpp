// The video tests are linked with --wrap=malloc, calloc and free: the
// library's calls come here, and the sizes of the blocks live are added
// up, so that a test sees the most memory the library held at once.
#include <cstddef>
#include <malloc.h>

namespace videomemory {
size_t live = 0, peak = 0;
}  // namespace videomemory

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *p);

namespace {
void *track(void *p)
{
    if (p) {
        videomemory::live += malloc_usable_size(p);
        if (videomemory::live > videomemory::peak)
            videomemory::peak = videomemory::live;
    }
    return p;
}
}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
    return track(__real_malloc(size));
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    return track(__real_calloc(count, size));
}

extern "C" void __wrap_free(void *p)
{
    if (p) {
        size_t size = malloc_usable_size(p);
        videomemory::live = videomemory::live > size ? videomemory::live - size : 0;
    }
    __real_free(p);
}
