// A failed invariant in a fuzz target: says which, with the values that
// broke it, and aborts so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define check(cond, ...)                                         \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "\ncheck failed: %s: ", #cond);      \
            fprintf(stderr, __VA_ARGS__);                        \
            fputc('\n', stderr);                                 \
            abort();                                             \
        }                                                        \
    } while (0)
