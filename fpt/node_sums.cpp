// Direct node sums of the stabilised blocks (fpt/node_sums.hpp), compiled for the baseline
// instruction set and, on x86-64, once more for AVX2 with FMA; the processor chooses at the
// first call, so one binary serves every machine.
#include "fpt/node_sums.hpp"

#include <gorx/util.hpp>

#include <cmath>
#include <numbers>

namespace {

// The sums are internal, so the ABI of passing vectors of four doubles without AVX concerns
// nobody.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace baseline {
#include "fpt/node_sums_body.hpp"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GORX_HAVE_AVX2_NODE_SUMS 1
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "fpt/node_sums_body.hpp"
} // namespace avx2
#pragma GCC pop_options

bool runs_avx2_fma() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

} // namespace

double* fpt_node_sum_table(std::int32_t Ts, std::int32_t n) {
    const bool lanes = n >= fpt_node_sum_lanes_from;
    const std::int64_t pair_part = std::int64_t{Ts} * n;
    double* table = gorx_alloc<double>(pair_part + (lanes ? pair_part / 2 : 0));
    for (std::int32_t i = 0; i < Ts / 2; ++i)
        for (std::int32_t k = 0; k < n; ++k) {
            // cos(pi k (2i + 1) / (2 Ts)) with the multiple of pi / (2 Ts) reduced modulo 4 Ts.
            const std::int64_t m = (std::int64_t{k} * (2 * i + 1)) % (4 * std::int64_t{Ts});
            const double value = std::cos(std::numbers::pi * static_cast<double>(m) / (2.0 * Ts));
            double* entry = table + 4 * (std::int64_t{i / 2} * n + k) + 2 * (i % 2);
            entry[0] = entry[1] = value;
            if (lanes) table[pair_part + 4 * (std::int64_t{i / 4} * n + k) + i % 4] = value;
        }
    return table;
}

void fpt_node_sum_accumulate(const double* table, std::int32_t Ts, std::int32_t n,
                             const gorx_complex* u, const gorx_complex* v, const double* a,
                             const double* b, bool a_even, double scale, gorx_complex* Q) {
    if (n >= fpt_node_sum_lanes_from) table += std::int64_t{Ts} * n; // the four-node layout
#ifdef GORX_HAVE_AVX2_NODE_SUMS
    if (runs_avx2_fma()) {
        if (a_even) return avx2::accumulate_any<true>(table, Ts, n, u, v, a, b, scale, Q);
        return avx2::accumulate_any<false>(table, Ts, n, u, v, a, b, scale, Q);
    }
#endif
    if (a_even) return baseline::accumulate_any<true>(table, Ts, n, u, v, a, b, scale, Q);
    baseline::accumulate_any<false>(table, Ts, n, u, v, a, b, scale, Q);
}

void fpt_node_sum_project(const double* table, std::int32_t Ts, std::int32_t n,
                          const gorx_complex* rho, const double* a, const double* b, bool a_even,
                          double scale, gorx_complex* u, gorx_complex* v, double* scratch) {
#ifdef GORX_HAVE_AVX2_NODE_SUMS
    if (runs_avx2_fma()) {
        if (a_even) return avx2::project_any<true>(table, Ts, n, rho, a, b, scale, u, v, scratch);
        return avx2::project_any<false>(table, Ts, n, rho, a, b, scale, u, v, scratch);
    }
#endif
    if (a_even) return baseline::project_any<true>(table, Ts, n, rho, a, b, scale, u, v, scratch);
    baseline::project_any<false>(table, Ts, n, rho, a, b, scale, u, v, scratch);
}
