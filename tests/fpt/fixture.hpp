// Fixtures of the polynomial-transform tests: the associated Legendre recurrences of the
// spherical module, random coefficients and error measures.
#pragma once

#include <gorx/fpt.hpp>
#include <gorx/sphere.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace gorx_test {

struct set_deleter {
    void operator()(fpt_transform_set* set) const { fpt_finalize(set); }
};
using set_ptr = std::unique_ptr<fpt_transform_set, set_deleter>;

/// Recurrence rows of N + 2 entries each.
struct rows {
    std::vector<double> alpha, beta, gamma;
};

/// The spherical module's rows of order m for bandwidth N.
inline rows legendre_rows(int N, int m) {
    rows r{std::vector<double>(N + 2), std::vector<double>(N + 2), std::vector<double>(N + 2)};
    alpha_al_row(r.alpha.data(), N, m);
    beta_al_row(r.beta.data(), N, m);
    gamma_al_row(r.gamma.data(), N, m);
    return r;
}

/// A set of degree bound N = 2^t with one transform per order m = 0 ... N, transform m holding
/// the rows of order m with first degree k_start(m); only the listed orders are precomputed
/// (all of them by default). The rows live as long as the fixture, so FPT_BORROW_RECURRENCE may
/// be among the flags.
class legendre_set {
  public:
    template <class FirstDegree>
    legendre_set(int t, std::uint32_t flags, double threshold, FirstDegree k_start,
                 std::vector<int> orders = {})
        : N_(1 << t), set_(fpt_init(N_ + 1, t, flags)) {
        if (orders.empty())
            for (int m = 0; m <= N_; ++m) orders.push_back(m);
        for (int m = 0; m <= N_; ++m) rows_.push_back(legendre_rows(N_, m));
        for (int m : orders) {
            rows& r = rows_[m];
            fpt_precompute(set_.get(), m, r.alpha.data(), r.beta.data(), r.gamma.data(), k_start(m),
                           threshold);
        }
    }
    legendre_set(int t, std::uint32_t flags, double threshold)
        : legendre_set(t, flags, threshold, [](int m) { return m; }) {}

    fpt_transform_set* get() const { return set_.get(); }
    int N() const { return N_; }
    const rows& row(int m) const { return rows_[m]; }

  private:
    int N_;
    set_ptr set_;
    std::vector<rows> rows_;
};

inline std::vector<gorx_complex> random_vector(std::size_t count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<gorx_complex> v(count);
    for (auto& z : v) z = {u(rng), u(rng)};
    return v;
}

inline double max_abs(const std::vector<gorx_complex>& a) {
    double m = 0.0;
    for (const auto& z : a) m = std::max(m, std::abs(z));
    return m;
}

/// max_i |a_i - b_i| / max_i |b_i|.
inline double relative_error(const std::vector<gorx_complex>& a,
                             const std::vector<gorx_complex>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d / max_abs(b);
}

/// Fast against direct for transform m and last degree k_end: the relative errors of the
/// forward and of the transposed form, for random inputs.
struct fast_direct_errors {
    double forward, transposed;
};

inline fast_direct_errors compare_fast_direct(fpt_transform_set* set, int m, int k_start, int k_end,
                                              std::uint32_t flags, unsigned seed) {
    const auto x = random_vector(k_end - k_start + 1, seed);
    const auto y = random_vector(k_end + 1, seed + 1);
    std::vector<gorx_complex> fast(k_end + 1), direct(k_end + 1);
    fpt_trafo(set, m, x.data(), fast.data(), k_end, flags);
    fpt_trafo_direct(set, m, x.data(), direct.data(), k_end, flags);
    const double forward = relative_error(fast, direct);
    std::vector<gorx_complex> yc = y, fast_t(x.size()), direct_t(x.size());
    fpt_transposed(set, m, fast_t.data(), y.data(), k_end, flags);
    fpt_transposed_direct(set, m, direct_t.data(), yc.data(), k_end, flags);
    return {forward, relative_error(fast_t, direct_t)};
}

} // namespace gorx_test

namespace fpt_test = gorx_test;
