// Spherical Fourier transform at nonequispaced nodes.
//
//   forward:  f(phi, theta) = sum_{k=0}^{N} sum_{n=-k}^{k} f_hat(k, n) P~_k^{|n|}(cos theta)
//                                                                      * e^{+i n phi}
//   adjoint:  f_hat(k, n)   = sum_j f_j P~_k^{|n|}(cos theta_j) e^{-i n phi_j}
//
// P~_k^m = sqrt((k-m)!/(k+m)!) P_k^m without the Condon-Shortley sign; with VEXIL_ORTHONORMAL
// every coefficient carries the extra factor sqrt((2k+1)/(4 pi)) (orthonormal harmonics).
// Nodes are stored as x[2j] = phi/(2 pi) in [-1/2, 1/2), x[2j+1] = theta/(2 pi) in [0, 1/2].
// f_hat holds (2N+2)^2 values; degree k, order n sits at (2N+2)(N+1-n) + (N+1+k).
#pragma once

#include <gorx/fpt.hpp>
#include <gorx/nonequispaced.hpp>
#include <gorx/types.hpp>

#include <cstdint>

// Plan and precomputation flags.
constexpr std::uint32_t VEXIL_ORTHONORMAL = 0x00001;
constexpr std::uint32_t VEXIL_DIRECT_NODE_STEP = 0x00002;
constexpr std::uint32_t VEXIL_DIRECT_POLY_STEP = 0x00004;
constexpr std::uint32_t VEXIL_OWN_X = 0x00008;
constexpr std::uint32_t VEXIL_OWN_F_HAT = 0x00020;
constexpr std::uint32_t VEXIL_OWN_F = 0x00040;
constexpr std::uint32_t VEXIL_KEEP_F_HAT = 0x00080;
constexpr std::uint32_t VEXIL_NO_TABLES = 0x02000;
constexpr std::uint32_t VEXIL_NO_FAST = 0x04000;
constexpr std::uint32_t VEXIL_CLEAR_UNUSED = 0x10000;

/// The node-transform flags of vexil_init_advanced and vexil_init: the window tabulated per node
/// and dimension, the nodes ordered for the gather and scatter, FFT plans made at init.
constexpr std::uint32_t VEXIL_DEFAULT_NODE_FLAGS =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS | IMPLY_ORDER_NODES;

namespace gorx::sphere {
/// Largest bandwidth that vexil_trafo and vexil_adjoint hand to the direct sums; above it they
/// run the fast pipeline.
inline constexpr std::int32_t direct_bandwidth_limit = 4;
} // namespace gorx::sphere

/// A spherical plan; its first six fields are the matrix-vector plan header.
struct vexil_sphere_plan : matvec_plan {
    std::int32_t N = 0;      ///< bandwidth
    double* x = nullptr;     ///< 2*M node coordinates (phi/(2 pi), theta/(2 pi))
    std::uint32_t flags = 0; ///< plan flags
    gorx_plan node_plan;     ///< 2-d node transform of the fast path (absent with VEXIL_NO_FAST)
    gorx_complex* work_coeffs = nullptr; ///< array the forward transforms work in
    std::int32_t threads = 1;            ///< threads of the fast transforms (vexil_set_threads)
};

/// Module state shared by every spherical plan.
struct vexil_wisdom {
    bool ready = false;      ///< a precomputation is in force
    std::uint32_t flags = 0; ///< precomputation flags
    std::int32_t n_max = 0;  ///< precomputed bandwidth (a power of two)
    std::int32_t t_max = 0;  ///< log2 n_max
    double* alpha = nullptr; ///< recurrence tables, row m at m*(n_max+2)
    double* beta = nullptr;
    double* gamma = nullptr;
    fpt_transform_set* poly_set = nullptr; ///< one polynomial transform per order (fast path)
};

extern vexil_wisdom wisdom;

// Module state.
void vexil_precompute(std::int32_t N, double threshold, std::uint32_t flags,
                      std::uint32_t fpt_flags);
/// vexil_precompute with the polynomial transforms of the orders precomputed on `threads`
/// threads (the same set as with one) and room for fast transforms of up to `threads` threads
/// (fpt_reserve_slots); threads <= 1 is vexil_precompute.
void vexil_precompute_threads(std::int32_t N, double threshold, std::uint32_t flags,
                              std::uint32_t fpt_flags, std::int32_t threads);
void vexil_forget();

// Plan life cycle.
void vexil_init_guru(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M, std::uint32_t flags,
                     std::uint32_t node_flags, std::int32_t cutoff);
/// vexil_init_guru for a plan of `threads` threads (vexil_set_threads): its node plan is made
/// for that count at once (gorx_init_guru_threads), so that its FFT is planned only once.
void vexil_init_guru_threads(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M,
                             std::uint32_t flags, std::uint32_t node_flags, std::int32_t cutoff,
                             std::int32_t threads);
void vexil_init_advanced(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M,
                         std::uint32_t flags);
void vexil_init(vexil_sphere_plan* plan, std::int32_t N, std::int32_t M);
void vexil_precompute_x(vexil_sphere_plan* plan);
void vexil_finalize(vexil_sphere_plan* plan);
/// The threads (>= 1; smaller counts give 1) of the plan's fast transforms: the polynomial stage
/// and the Fourier conversion run order by order on them (each order's row on one thread, with
/// the slot of the module's set that thread owns, so that every row comes out as with one
/// thread), the node stage as gorx_set_threads says. The count used is the smaller of the plan's
/// and the slots of the module's set (vexil_precompute_threads). 1, the initial count, is the
/// single-threaded path; the direct transforms are always single-threaded.
///
/// Thread safety: the module state is shared, unsynchronised and read by every transform:
/// precomputation, forget and transforms must not overlap, and the fast transforms of two plans
/// must not run at the same time either (they share the polynomial set's slots). Threads are
/// used inside one transform; a plan is used by one thread at a time.
void vexil_set_threads(vexil_sphere_plan* plan, std::int32_t threads);

// Transforms. vexil_trafo and vexil_adjoint use the direct sums for N <= 4 and the fast pipeline
// above; they do nothing when the module is not prepared, was prepared with VEXIL_NO_FAST, or
// N > n_max. The direct transforms do nothing without the tables (not prepared, VEXIL_NO_TABLES,
// or N > n_max).
void vexil_trafo(vexil_sphere_plan* plan);
void vexil_adjoint(vexil_sphere_plan* plan);
void vexil_trafo_direct(vexil_sphere_plan* plan);
void vexil_adjoint_direct(vexil_sphere_plan* plan);

// Three-term recurrence rows of the normalised associated Legendre functions of order m:
// N+2 slots, slot s holding the step that produces degree s.
void alpha_al_row(double* alpha, int N, int m);
void beta_al_row(double* beta, int N, int m);
void gamma_al_row(double* gamma, int N, int m);
void alpha_al_all(double* alpha, int N);
void beta_al_all(double* beta, int N);
void gamma_al_all(double* gamma, int N);
void eval_al(const double* t, double* y, int count, int k, const double* alpha, const double* beta,
             const double* gamma);
int eval_al_thresh(const double* t, double* y, int count, int k, const double* alpha,
                   const double* beta, const double* gamma, double threshold);

/// Gamma(z + eps) / Gamma(z + 1) by a Lanczos approximation.
double gorx_lambda(double z, double eps);
