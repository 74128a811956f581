// The operator of a fit's iterations: the forward transform A on the sample nodes, its weighted
// adjoint A^H W, and the sums over samples, each of which goes through one reduction hook, so
// that samples spread over several processes need nothing but that hook.
#pragma once

#include <gorx/fit_parts.hpp>
#include <gorx/reconstruction.hpp>

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace gorx::reconstruction {

using complex = std::complex<double>;

/// The sums over all parts of the samples (see <gorx/fit_parts.hpp>).
using sample_reduction = gorx::fit_parts::sample_reduction;

/// A and A^H W on one transform. The weights are scaled (a power of two) or empty (all 1). The
/// passes over the samples (weighting, residual update, norms) run on `threads` threads in
/// fixed blocks of samples, and a norm adds the blocks' sums in a fixed tree: the results are
/// the same bits for every thread count, and depend on the thread count of nothing but the
/// transforms.
class normal_operator {
  public:
    normal_operator(sphere_transform& transform, std::span<const double> weights,
                    const sample_reduction& reduction, int threads = 1);

    int bandwidth() const noexcept { return N_; }
    std::size_t sample_count() const noexcept { return M_; }
    std::size_t coefficient_count() const noexcept { return n_; }
    bool weighted() const noexcept { return !weights_.empty(); }
    /// The threads of the passes over samples, and of the iterations' element-wise work.
    int threads() const noexcept { return threads_; }
    std::span<const double> weights() const noexcept { return weights_; }

    /// q = A a at this part's samples (no sum over samples is involved).
    void forward(const coefficients& a, std::span<complex> q);
    /// out = A^H W r summed over all parts; with norm2, also ||r||_W^2 in the same reduction.
    void adjoint(std::span<const complex> r, coefficients& out, double* norm2 = nullptr);
    /// The residual update of a step and the adjoint after it: r -= alpha q, out = A^H W r
    /// summed over all parts, and r2 = ||r||_W^2 in the same reduction. The update, the
    /// weighting and the norm share one pass over the samples; the sums run in the order of
    /// `adjoint` and `norm2`, so the results are those of the three separate calls.
    void update_adjoint(std::span<complex> r, double alpha, std::span<const complex> q,
                        coefficients& out, double& r2);
    /// ||r||_W^2 summed over all parts; the second form sums two such norms in one reduction.
    double norm2(std::span<const complex> r);
    void norm2(std::span<const complex> r, std::span<const complex> s, double& r2, double& s2);

  private:
    double local_norm2(std::span<const complex> r);
    /// sum_j term(j) over the samples: each block's sum4 on the threads, the blocks' sums
    /// added pairwise.
    template <class Term> double blocked_sum(Term term);

    sphere_transform& transform_;
    std::vector<double> weights_;
    const sample_reduction& reduction_;
    int N_ = 0;
    std::size_t M_ = 0, n_ = 0;
    int threads_ = 1;
    std::vector<complex> weighted_;  // W r, the adjoint's input
    std::vector<double> block_sums_; // one per block of samples
};

/// Coefficient-space kernels over the packed (N+1)^2 values.
double dot_real(const coefficients& x, const coefficients& y); ///< Re <x, y>
double norm2(const coefficients& x);                           ///< ||x||^2
/// Sum of squares of one sample vector in the order every norm of a fit uses.
double sum_norm(std::span<const complex> r, std::span<const double> w);

} // namespace gorx::reconstruction
