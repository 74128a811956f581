// The two-dimensional tensor-window kernels, compiled for the baseline instruction set and, on
// x86-64, once more for AVX2 with FMA; the first call picks the version the processor runs, so one
// binary serves every machine. (Configure with GORX_NATIVE=ON to build everything for the build
// machine instead.)
#include "nonequispaced/tensor_kernel_2d.hpp"

#include "nonequispaced/tile_order.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace gorx::nonequispaced {

namespace {

// The kernels are internal, so the ABI of passing vectors of four doubles without AVX (two SSE
// registers) concerns nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "nonequispaced/tensor_kernel_2d_body.hpp"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__)
#define GORX_HAVE_AVX2_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "nonequispaced/tensor_kernel_2d_body.hpp"
} // namespace avx2
#pragma GCC pop_options
#endif

bool runs_avx2() {
#ifdef GORX_HAVE_AVX2_KERNELS
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

template <bool forward> void run_kernel(gorx_plan* p) {
    const baseline::kernel_args args{p->tile_visits,
                                     p->tile_counts,
                                     tile_count(p),
                                     (p->n[1] + tile_columns - 1) / tile_columns,
                                     p->M_total,
                                     p->psi,
                                     reinterpret_cast<double*>(p->grid),
                                     reinterpret_cast<double*>(p->f),
                                     p->n[0],
                                     p->n[1]};
    const int m = static_cast<int>(p->m);
#ifdef GORX_HAVE_AVX2_KERNELS
    if (runs_avx2()) {
        avx2::kernel_args same;
        std::memcpy(&same, &args, sizeof same);
        return avx2::run<forward>(m, same);
    }
#endif
    baseline::run<forward>(m, args);
}

} // namespace

bool tensor_kernel_2d_serves(const gorx_plan* p) {
    return p->tile_visits && keeps_tile_order(p);
}

void tensor_gather_2d(gorx_plan* p) {
    run_kernel<true>(p);
}

void tensor_scatter_2d(gorx_plan* p) {
    run_kernel<false>(p);
}

} // namespace gorx::nonequispaced
