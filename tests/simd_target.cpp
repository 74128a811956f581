// Linked into every test program: runs its vector kernels on the instruction set named by the
// environment variable GORX_TEST_SIMD_TARGET (a name of gorx::simd_target(): "EMU128", "SSE4",
// "AVX2", "AVX3"; unset, the best the processor has), so that one machine tests the kernels of
// every set it runs. A set that the processor lacks, or that the library is not built for, ends
// the program with status 77, which ctest counts as skipped.
#include <gorx/util.hpp>

#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool choose_simd_target() {
    const char* wanted = std::getenv("GORX_TEST_SIMD_TARGET");
    if (!wanted || !*wanted) return false;
    for (std::int64_t bits = hwy::SupportedTargets(); bits != 0; bits &= bits - 1) {
        hwy::SetSupportedTargetsForTest(bits & -bits);
        if (std::strcmp(gorx::simd_target(), wanted) == 0) {
            std::fprintf(stderr, "vector kernels on %s\n", wanted);
            return true;
        }
    }
    std::fprintf(stderr, "vector kernels on %s: not run by this processor or this build\n", wanted);
    std::exit(77);
}

const bool simd_target_chosen = choose_simd_target();

} // namespace
