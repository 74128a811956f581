// Gradual underflow: flush-to-zero and denormals-are-zero cleared.
#include "driver/fpu.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <cstdint>

namespace gorx::driver {

bool use_gradual_underflow() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
    constexpr unsigned flush_to_zero = 0x8000;      // MXCSR bit 15
    constexpr unsigned denormals_are_zero = 0x0040; // MXCSR bit 6
    _mm_setcsr(_mm_getcsr() & ~(flush_to_zero | denormals_are_zero));
    return true;
#elif defined(__aarch64__)
    // FPCR.FZ (bit 24) flushes denormal inputs and results of double arithmetic alike.
    std::uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    fpcr &= ~(std::uint64_t{1} << 24);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
    return true;
#else
    return false;
#endif
}

} // namespace gorx::driver
