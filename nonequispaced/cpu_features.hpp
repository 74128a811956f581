// Which instruction-set variant of the hot kernels this processor runs. The library is built for
// baseline x86-64; the kernels that gain from wider vectors are compiled a second time for AVX2
// with FMA and chosen here at run time, so that one binary serves every machine.
#pragma once

namespace gorx::nonequispaced {

/// True when this processor supports AVX2 and FMA (on x86-64 builds by GCC or Clang; else false).
inline bool runs_avx2_fma() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

} // namespace gorx::nonequispaced
