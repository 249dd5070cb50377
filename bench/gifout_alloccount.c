/* The benchmark's own malloc family: each call goes on to glibc's, and while
 * counting is on, every block handed out is noted with the size asked for,
 * so that free knows what it gives back.  The benchmark is single-threaded
 * while it counts. */
#include "gifout_alloccount.h"

#include <string.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);

enum { maxheld = 65536 };

static int counting;
static allocstats stats;
static void *heldat[maxheld];
static size_t heldsize[maxheld];
static size_t heldcount;

static void noteblock(void *p, size_t size)
{
    if (!p)
        return;
    stats.calls++;
    stats.total += size;
    stats.held += size;
    if (stats.held > stats.peak)
        stats.peak = stats.held;
    if (heldcount < maxheld) {
        heldat[heldcount] = p;
        heldsize[heldcount++] = size;
    } else {
        stats.lost = 1;
    }
}

/* A block from before allocstart is not followed: giving it back changes
 * nothing counted. */
static void forgetblock(void *p)
{
    for (size_t i = heldcount; i-- > 0;)
        if (heldat[i] == p) {
            stats.held -= heldsize[i];
            heldcount--;
            heldat[i] = heldat[heldcount];
            heldsize[i] = heldsize[heldcount];
            return;
        }
}

void allocstart(void)
{
    memset(&stats, 0, sizeof stats);
    heldcount = 0;
    counting = 1;
}

allocstats allocstop(void)
{
    counting = 0;
    return stats;
}

void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    if (counting)
        noteblock(p, size);
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    if (counting)
        noteblock(p, count * size);
    return p;
}

void *realloc(void *old, size_t size)
{
    void *p = __libc_realloc(old, size);
    if (counting && (p || size == 0)) {
        if (old)
            forgetblock(old);
        noteblock(p, size);
    }
    return p;
}

void free(void *p)
{
    if (counting && p)
        forgetblock(p);
    __libc_free(p);
}
