// The library's allocator: FFTW's aligned storage behind replaceable hooks. Exhaustion throws
// std::bad_alloc, so that a host (the program, Python) decides what it means.
#include <gorx/util.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fftw3.h>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void* (*gorx_malloc_hook)(std::size_t) = nullptr;
void (*gorx_free_hook)(void*) = nullptr;
void (*gorx_die_hook)(const char*) = nullptr;

namespace {

/// Asks the kernel to back the whole 2 MiB pages inside a large block with huge pages (where the
/// system leaves that to the program, as with transparent huge pages on "madvise"). The nodes'
/// arrays and the windows' values are read and written at random places by the node transforms
/// and their precomputation, and with 4 KiB pages nearly every such access of a large array
/// also misses the address translation caches. A hint only: its failure changes nothing.
void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    if (bytes < 2 * huge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace

void* gorx_malloc(std::size_t bytes) {
    if (gorx_malloc_hook) return gorx_malloc_hook(bytes);
    // A zero-byte request still yields a distinct, releasable, aligned block.
    void* p = fftw_malloc(std::max<std::size_t>(bytes, 1));
    if (!p) throw std::bad_alloc();
    advise_huge_pages(p, bytes);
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
