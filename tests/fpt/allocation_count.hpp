// Counting of the allocations the whole test program makes, FFTW's included.
#pragma once

#include <cstdint>

namespace gorx_test {

/// How this build counts (malloc interposition, or the sanitizer's allocator hooks where the
/// sanitizer owns malloc); null where it cannot count.
const char* allocation_counter();

/// Allocations (malloc, calloc, realloc and the aligned forms) since the program started.
std::int64_t allocation_count();

/// Allocations made while f runs.
template <class F> std::int64_t allocations_during(F&& f) {
    const std::int64_t before = allocation_count();
    f();
    return allocation_count() - before;
}

} // namespace gorx_test

namespace fpt_test = gorx_test;
