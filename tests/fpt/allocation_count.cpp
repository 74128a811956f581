// Allocation counting. A sanitizer with its own allocator offers hooks on it; elsewhere the test
// program defines the C allocation functions itself, counts and hands the call on to glibc's,
// which serves FFTW, the C++ runtime and gorx_malloc alike (free stays glibc's own).
#include "tests/fpt/allocation_count.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define GORX_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Some compilers announce a sanitizer through __has_feature, others through these macros; if both
// apply, the repeated definition is identical and therefore legal.
#define GORX_TEST_SANITIZER_ALLOCATOR 1
#endif

namespace {

// Constant-initialised, so allocations made by other files' static constructors before main are
// already counted correctly.
std::atomic<std::int64_t> count{0};

// Runs inside the allocation functions, so it must not allocate itself or it would recurse.
// Relaxed order suffices because the total orders no other memory.
void counted() {
    count.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(GORX_TEST_SANITIZER_ALLOCATOR)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void on_malloc(const volatile void*, std::size_t) {
    counted();
}
void on_free(const volatile void*) {}

// Set during dynamic initialisation: earlier allocations go uncounted, and a result of 0 from the
// installer leaves this false, which makes allocation_counter() return null.
const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

} // namespace

const char* fpt_test::allocation_counter() {
    return hooked ? "sanitizer allocator hooks" : nullptr;
}

#elif defined(__GLIBC__)

extern "C" {
// glibc's own entry points; calling malloc from the malloc below would recurse endlessly.
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* p, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);

void* malloc(std::size_t bytes) noexcept {
    counted();
    return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) noexcept {
    counted();
    return __libc_calloc(count, bytes);
}
// Counts one per call, even when the block is resized in place.
void* realloc(void* p, std::size_t bytes) noexcept {
    counted();
    return __libc_realloc(p, bytes);
}
void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
    counted();
    return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
    counted();
    return __libc_memalign(alignment, bytes);
}
// Counted before the checks, so a rejected or failed call counts too.
int posix_memalign(void** p, std::size_t alignment, std::size_t bytes) noexcept {
    counted();
    // On a 64-bit target 4 is too small, and 24 fails because 24 & 23 = 16; 32 passes.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* q = __libc_memalign(alignment, bytes);
    // On failure *p keeps its old value.
    if (q == nullptr) return ENOMEM;
    *p = q;
    return 0;
}
}

const char* fpt_test::allocation_counter() {
    return "malloc interposition";
}

#else

// Here nothing increments the count, so a difference of zero proves nothing; callers can test for
// null first.
const char* fpt_test::allocation_counter() {
    return nullptr;
}

#endif

std::int64_t fpt_test::allocation_count() {
    return count.load(std::memory_order_relaxed);
}
