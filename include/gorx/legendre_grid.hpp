// The polynomial stage of the spherical transform on an equiangular colatitude grid, for
// moderate bandwidths: three-term recurrences of the associated Legendre functions at the grid
// points, then cosine and sine transforms along the colatitude of the doubled sphere. It turns
// the coefficients a(k, n) into the two-dimensional Fourier coefficients c(l, n) of
//
//   sum_{k=|n|}^{N} a(k, n) lambda_k^{|n|}(theta) = g_n(theta) = sum_{l=-N}^{N} c(l, n) e^{-i l
//   theta}, lambda_k^m(theta) = sqrt((2k+1)/(4 pi)) sqrt((k-m)!/(k+m)!) P_k^m(cos theta)
//
// (no Condon-Shortley phase), which the two-dimensional node transform evaluates at the nodes
// together with e^{i n phi}. Since lambda_k^m(theta) = sin^m(theta) poly(cos theta), g_n
// continued to theta in [0, 2 pi) satisfies g_n(2 pi - theta) = (-1)^n g_n(theta) and is a
// trigonometric polynomial of degree N: its samples at the L = 2T points
// theta_j = pi (j + 1/2) / T, T >= N + 1, give its coefficients exactly,
//
//   n even:  c(+-l, n) = (2/L) sum_{j<T} g_n(theta_j) cos(l theta_j)        (a DCT-II),
//   n odd:   c(+-l, n) = +-(2i/L) sum_{j<T} g_n(theta_j) sin(l theta_j)     (a DST-II).
//
// The T samples pair up about the equator, lambda_k^m(pi - theta) = (-1)^{k+m} lambda_k^m(theta),
// so the recurrence runs over the northern points only and yields the even and odd parts in k.
// The adjoint applies the transposed steps in reverse (DCT-III / DST-III, then the transposed
// sums a(k, n) = sum_j lambda_k^{|n|}(theta_j) g_n(theta_j)); it is the exact transpose, so
// <forward a, c> = <a, adjoint c> to rounding. Cost O(N^2 T), every order independent.
//
// Both arrays use the layout of the spherical plans: (2N+2) x (2N+2) row-major, order n in row
// N+1-n; a(k, n) in column N+1+k, c(l, n) in column N+1+l. The forward transform reads only the
// triangle |n| <= k <= N of a and writes every entry of c (zero in row 0 and column 0); the
// adjoint reads c at |l|, |n| <= N and writes every entry of a (zero outside the triangle).
#pragma once

#include <gorx/types.hpp>

#include <cstdint>
#include <memory>

namespace gorx::sphere {

class legendre_grid {
  public:
    /// Bandwidth N >= 0; the orders run on up to `threads` threads (>= 1), each order's row on
    /// one thread, so that the results do not depend on the count. Its FFTW plans are made and
    /// destroyed under the library's planner lock (gorx::fftw_planner_lock). One object serves
    /// one transform at a time (its buffers are its scratch). `measured`: FFTW measures the
    /// plans of the FFTs along the meridian (else they are its estimates, the same in every
    /// process).
    explicit legendre_grid(int bandwidth, int threads = 1, bool measured = false);
    ~legendre_grid();
    legendre_grid(legendre_grid&&) noexcept;
    legendre_grid& operator=(legendre_grid&&) noexcept;
    legendre_grid(const legendre_grid&) = delete;
    legendre_grid& operator=(const legendre_grid&) = delete;

    int bandwidth() const noexcept;
    /// T, the colatitudes in (0, pi): the smallest FFTW-friendly length (a product of 2, 3, 5
    /// and 7) >= N + 1.
    int points() const noexcept;
    /// The smallest product of 2, 3, 5 and 7 that is >= n (n >= 1).
    static std::int64_t friendly_length(std::int64_t n);

    /// c = the Fourier coefficients of the coefficients a (both (2N+2)^2 values, distinct).
    void forward(const gorx_complex* a, gorx_complex* c);
    /// a = the transposed stage applied to c (both (2N+2)^2 values, distinct).
    void adjoint(const gorx_complex* c, gorx_complex* a);
    /// The same with a packed: a(k, n) at k^2 + k + n, (N+1)^2 values (c as above). The adjoint
    /// writes every one of them.
    void forward_packed(const gorx_complex* a, gorx_complex* c);
    void adjoint_packed(const gorx_complex* c, gorx_complex* a);

  private:
    template <bool packed> void run_forward(const gorx_complex* a, gorx_complex* c);
    template <bool packed> void run_adjoint(const gorx_complex* c, gorx_complex* a);
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace gorx::sphere
