#pragma once
// A broken invariant in a fuzz target: name it, then stop the way a crash
// does, so libFuzzer keeps the input as an artifact.

#include <cstdio>

#define REQUIRE(condition)                                                                    \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            __builtin_trap();                                                                 \
        }                                                                                     \
    } while (false)
