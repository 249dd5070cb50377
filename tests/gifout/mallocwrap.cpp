// The test program is linked with --wrap=malloc, calloc and free: the
// library's calls come here, and a test can make the allocation fail.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mallocwatch {
std::atomic<bool> refuse{false};
std::atomic<long> allocs{0}, frees{0}, calls{0}, refuseat{0};
std::atomic<size_t> asked{0};
}  // namespace mallocwatch

namespace {
// The sum of the sizes asked for, however large they are.
void addasked(size_t size)
{
    size_t sum = mallocwatch::asked;
    mallocwatch::asked = sum > SIZE_MAX - size ? SIZE_MAX : sum + size;
}
}  // namespace

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void __real_free(void *p);

extern "C" void *__wrap_malloc(size_t size)
{
    long call = ++mallocwatch::calls;
    addasked(size);
    if (mallocwatch::refuse || call == mallocwatch::refuseat)
        return nullptr;
    mallocwatch::allocs++;
    return __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    long call = ++mallocwatch::calls;
    addasked(size && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    if (mallocwatch::refuse || call == mallocwatch::refuseat)
        return nullptr;
    mallocwatch::allocs++;
    return __real_calloc(count, size);
}

extern "C" void __wrap_free(void *p)
{
    if (p)
        mallocwatch::frees++;
    __real_free(p);
}
