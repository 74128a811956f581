// The Kaiser-Bessel window values of one node in one dimension, w[l] = phi_t(y_l) for the grid
// points u-m+l, l = 0 ... 2m+1: the bulk of the window precomputation, by polynomials.
//
// With frac = x n - u in [0, 1) the distances are y_l = frac + m - l, so w[l] = P_l(frac) for the
// restriction P_l of phi_t to [m-l, m-l+1]. phi_t(y) = F(m^2 - y^2) with F(q) = sinh(b sqrt q) /
// (pi sqrt q) (= sin(b sqrt -q) / (pi sqrt -q) for q < 0) entire, so phi_t is an entire function
// of y, and its Chebyshev coefficients on an interval of length 1 fall faster than geometrically.
// Measured against the formula, degree 20 is within rounding of the largest value on the
// interval except at the two ends of the window beyond |y| = m (up to 1e-13 of their small
// values at m = 8); degree 24 is within rounding everywhere. One polynomial per window point
// l = 0 ... m, interpolated at 25 Chebyshev points when the precomputation starts (in long
// double, and turned into powers of s = 2 frac - 1, whose coefficients fall as fast); the points
// 2m+1-l mirror them, phi being even: w[2m+1-l] = P_l(1 - frac), the same polynomial at -s. So
// each node costs, per axis, m+1 sums E(s^2) and O(s^2) of the even and the odd powers (Horner,
// four window points and both axes at a time, one register per sum), and w[l] = E + s O,
// w[2m+1-l] = E - s O, instead of 2m+2 square roots, hyperbolic sines and divisions. Each value
// is within a few units in the last place of the largest value of phi on its interval (the sum
// that the transforms form is no more accurate than that), rather than of itself.
#pragma once

#include <gorx/nonequispaced.hpp>

#include <cstdint>

namespace gorx::nonequispaced {

struct window_kernels;

class window_polynomials {
  public:
    /// Degree of the polynomials.
    static constexpr int degree = 24;
    /// The cut-offs served; others evaluate the formula.
    static constexpr std::int64_t smallest_cutoff = 1, largest_cutoff = 12;

    explicit window_polynomials(const gorx_plan* p);
    window_polynomials(const window_polynomials&) = delete;
    window_polynomials& operator=(const window_polynomials&) = delete;
    ~window_polynomials();

    /// w[0 ... 2m+1] for coordinate x in dimension t.
    void values(std::int64_t t, double x, double* w) const;
    /// The same for a node of a two-dimensional plan: w0 for x[0] in dimension 0, w1 for x[1].
    void values_2d(const double* x, double* w0, double* w1) const;

    /// The same for the nodes visits[0 ... count) of a two-dimensional plan with coordinates x,
    /// in that order: block i of out (2 (2m+2) doubles) holds w0 and w1 of node visits[i].index.
    /// The coordinates of visits[count ... available) may be prefetched.
    void values_2d_in_order(const double* x, const gorx_tile_visit* visits, std::int64_t count,
                            std::int64_t available, double* out) const;

  private:
    /// s = 2 frac - 1 of coordinate x in dimension t.
    double position(std::int64_t t, double x) const;

    const gorx_plan* plan_;
    std::int64_t lanes_ = 0;                  ///< 2m+2 rounded up to a multiple of 4
    double* coefficients_ = nullptr;          ///< [t][k][l]: d (degree+1) lanes doubles
    const window_kernels* kernels_ = nullptr; ///< the evaluation of the processor's vectors
};

} // namespace gorx::nonequispaced
