/* Counts the heap the code between allocstart and allocstop asks for.  The
 * benchmark defines malloc, calloc, realloc and free itself and passes them on
 * to the C library's own, so the count sees the static gifout as well as the
 * shared giflib and cgif. */
#ifndef GIFOUT_ALLOCCOUNT_H
#define GIFOUT_ALLOCCOUNT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct allocstats {
    size_t calls;      /* malloc, calloc and realloc calls that returned memory */
    size_t total;      /* bytes they asked for */
    size_t peak;       /* most bytes held at once, of those asked for since allocstart */
    size_t held;       /* bytes still held at allocstop: memory the code kept */
    int lost;          /* 1 when too many blocks were held at once to follow them all */
} allocstats;

void allocstart(void);
allocstats allocstop(void);

#ifdef __cplusplus
}
#endif

#endif /* GIFOUT_ALLOCCOUNT_H */
