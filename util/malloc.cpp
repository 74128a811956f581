// The library's allocator: FFTW's aligned storage behind replaceable hooks.
#include <gorx/util.hpp>

#include <algorithm>
#include <cstdlib>
#include <fftw3.h>

void* (*gorx_malloc_hook)(std::size_t) = nullptr;
void (*gorx_free_hook)(void*) = nullptr;
void (*gorx_die_hook)(const char*) = nullptr;

void* gorx_malloc(std::size_t bytes) {
    if (gorx_malloc_hook) return gorx_malloc_hook(bytes);
    // A zero-byte request still yields a distinct, releasable, aligned block.
    void* p = fftw_malloc(std::max<std::size_t>(bytes, 1));
    if (!p) gorx_die("gorx_malloc: out of memory\n");
    return p;
}

void gorx_free(void* p) {
    if (!p) return;
    if (gorx_free_hook)
        gorx_free_hook(p);
    else
        fftw_free(p);
}

void gorx_die(const char* message) {
    if (gorx_die_hook) gorx_die_hook(message);
    std::exit(EXIT_FAILURE);
}
