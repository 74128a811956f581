// The vectorised window evaluation, compiled for the baseline instruction set and, on x86-64,
// for AVX2 with FMA, chosen at the first call.
#include "nonequispaced/window_values.hpp"

#include "nonequispaced/geometry.hpp"
#include "nonequispaced/weights.hpp"
#include "nonequispaced/window.hpp"

#include <cstdint>

namespace gorx::nonequispaced {

namespace {

// Internal functions only: the ABI of vectors of four doubles without AVX concerns nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "nonequispaced/window_values_body.hpp"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__)
#define GORX_HAVE_AVX2_WINDOW 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "nonequispaced/window_values_body.hpp"
} // namespace avx2
#pragma GCC pop_options
#endif

/// Widths up to this go through the vector lanes: z = b r < 2 pi m stays far below the overflow
/// of e^z (709) and the lanes fit on the stack.
constexpr std::int64_t largest_vector_cutoff = 64;

bool runs_avx2() {
#ifdef GORX_HAVE_AVX2_WINDOW
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

} // namespace

void kaiser_bessel_weights_fast(const gorx_plan* p, std::int64_t t, double x, double* w) {
    const std::int64_t m = p->m, width = window_width(m);
    if (m > largest_vector_cutoff) return kaiser_bessel_weights(p, t, x, w);
    constexpr std::int64_t lanes = 4 * ((2 * largest_vector_cutoff + 2 + 3) / 4);
    double values[lanes], y[lanes], q[lanes];
    const double n = static_cast<double>(p->n[t]);
    const double first = static_cast<double>(window_cell(x, p->n[t]) - m);
    const double md = static_cast<double>(m);
#ifdef GORX_HAVE_AVX2_WINDOW
    if (runs_avx2())
        avx2::window_lanes(x, n, first, md, p->b[t], width, values, y, q);
    else
#endif
        baseline::window_lanes(x, n, first, md, p->b[t], width, values, y, q);
    for (std::int64_t l = 0; l < width; ++l) w[l] = q[l] > 0.0 ? values[l] : window_phi(p, t, y[l]);
}

} // namespace gorx::nonequispaced
