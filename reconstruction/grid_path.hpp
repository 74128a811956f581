// The spherical transform of the C++ layer for moderate bandwidths: the Legendre grid stage
// (<gorx/legendre_grid.hpp>) and a 2-d node transform on a grid whose size and window the
// accuracy request chooses (reconstruction/oversampling.hpp). It is a matrix-vector plan of its
// own, so that the solver runs on it as on a spherical plan: the same (2N+2)^2 coefficient
// layout, orthonormal harmonics, and an adjoint that clears everything outside the triangle.
#pragma once

#include <gorx/legendre_grid.hpp>
#include <gorx/nonequispaced.hpp>
#include <gorx/types.hpp>

#include <cstdint>

namespace gorx::reconstruction {

struct grid_path : matvec_plan {
    /// Bandwidth N, M nodes at x (2M coordinates as the spherical plans store them, borrowed:
    /// the node transform reads them in place, so they must outlive the path unchanged),
    /// node grid of `grid` points per dimension (even, >= 2N+2 and >= 2m+2), window cut-off m.
    /// f_hat and f start as the given arrays ((2N+2)^2 and M values); direct_node_step sums
    /// the node stage directly (O(M N^2)), for checks; measured_fft lets FFTW measure the
    /// FFT plans of both stages (see transform_options::measure_fft).
    grid_path(int N, std::int64_t M, double* x, int grid, int cutoff, int threads,
              bool direct_node_step, gorx_complex* coefficients, gorx_complex* values,
              bool measured_fft = false);
    ~grid_path();
    grid_path(const grid_path&) = delete;
    grid_path& operator=(const grid_path&) = delete;

    /// f = the forward transform of a packed, a(k, n) at k^2 + k + n ((N+1)^2 values), without
    /// the plans' layout in between; adjoint_packed writes the adjoint of f there.
    void forward_packed(const gorx_complex* a);
    void adjoint_packed(gorx_complex* a);

    sphere::legendre_grid stage;
    gorx_plan node{}; ///< owns its array of Fourier coefficients, not its nodes
    bool direct_node_step = false;
};

} // namespace gorx::reconstruction
