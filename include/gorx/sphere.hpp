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
#include <memory>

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

class tables;
struct plan_scratch;
} // namespace gorx::sphere

/// A spherical plan; its first six fields are the matrix-vector plan header.
struct vexil_sphere_plan : matvec_plan {
    std::int32_t N = 0;      ///< bandwidth
    double* x = nullptr;     ///< 2*M node coordinates (phi/(2 pi), theta/(2 pi))
    std::uint32_t flags = 0; ///< plan flags
    gorx_plan node_plan;     ///< 2-d node transform of the fast path (absent with VEXIL_NO_FAST)
    gorx_complex* work_coeffs = nullptr; ///< array the forward transforms work in
    std::int32_t threads = 1;            ///< threads of the fast transforms (vexil_set_threads)
    /// The tables the transforms read (vexil_use_tables); null: the module's default instance,
    /// the one of vexil_precompute.
    const gorx::sphere::tables* tables = nullptr;
    /// With tables of its own: the buffers of the polynomial stage, one handle of their set per
    /// thread (null otherwise).
    gorx::sphere::plan_scratch* scratch = nullptr;
};

namespace gorx::sphere {

/// What every spherical transform of bandwidth <= n_max reads: the three-term recurrence tables
/// of the normalised associated Legendre functions for n_max, the smallest power of two >= the
/// requested bandwidth (rows m = 0 ... n_max of n_max + 2 slots, row m at m (n_max + 2); absent
/// with VEXIL_NO_TABLES), and for n_max > 4 without VEXIL_NO_FAST the fast path's
/// polynomial-transform set, one transform per order, stabilised with the threshold.
///
/// Immutable once built: plans with buffers of their own (vexil_use_tables) read one tables
/// object from any number of threads at once. The set's own buffers (slot 0) and its slots
/// (fpt_reserve_slots) serve the plans of the default instance, which are used one at a time.
class tables {
  public:
    /// The tables of vexil_precompute(bandwidth, threshold, flags, fpt_flags), the polynomial
    /// transforms of the orders precomputed on `threads` threads (the same set for every count).
    tables(std::int32_t bandwidth, double threshold, std::uint32_t flags, std::uint32_t fpt_flags,
           std::int32_t threads = 1);
    ~tables();
    tables(const tables&) = delete;
    tables& operator=(const tables&) = delete;

    /// The precomputation flags as given (VEXIL_NO_TABLES, VEXIL_NO_FAST; other bits are kept
    /// and have no effect).
    std::uint32_t flags() const noexcept { return flags_; }
    std::int32_t n_max() const noexcept { return n_max_; }
    std::int32_t t_max() const noexcept { return t_max_; }
    /// The stabilisation threshold the set was precomputed with (of no effect without a set).
    double threshold() const noexcept { return threshold_; }
    /// The whole tables, (n_max + 1)(n_max + 2) values each; null with VEXIL_NO_TABLES.
    const double* alpha() const noexcept { return alpha_.get(); }
    const double* beta() const noexcept { return beta_.get(); }
    const double* gamma() const noexcept { return gamma_.get(); }
    /// The polynomial-transform set of the fast path; null without one (VEXIL_NO_FAST, n_max <= 4,
    /// or FFTW unable to plan its cosine transforms). Calls on it need buffers of the caller's
    /// own (fpt_make_handle) unless the caller owns the tables.
    fpt_transform_set* poly_set() const noexcept { return poly_set_.get(); }
    /// The fast path is configured: no VEXIL_NO_FAST and n_max > 4.
    bool has_fast_path() const noexcept;

    /// How many tables objects this process has built so far (all kinds, the default instance
    /// included): tests and benchmarks compare it before and after to see that tables are
    /// shared, not rebuilt.
    static std::uint64_t built_count() noexcept;

  private:
    struct free_array {
        void operator()(double* p) const noexcept;
    };
    struct finalize_set {
        void operator()(fpt_transform_set* set) const noexcept;
    };

    std::uint32_t flags_ = 0;
    std::int32_t n_max_ = 0;
    std::int32_t t_max_ = 0;
    double threshold_ = 0.0;
    std::unique_ptr<double, free_array> alpha_, beta_, gamma_;
    std::unique_ptr<fpt_transform_set, finalize_set> poly_set_; // borrows alpha_ ... gamma_
};

/// The tables of (bandwidth, threshold, flags, fpt_flags) shared while alive: the live object
/// built for the same n_max, flags, fpt flags and (when it has a polynomial set) threshold, or a
/// new one, precomputed on `threads` threads. Thread-safe; concurrent calls for the same content
/// build it once.
std::shared_ptr<const tables> shared_tables(std::int32_t bandwidth, double threshold,
                                            std::uint32_t flags, std::uint32_t fpt_flags,
                                            std::int32_t threads = 1);

/// The module's default instance: the tables vexil_precompute built, null when none is in force
/// (never precomputed, or released by vexil_forget). The plans without tables of their own read
/// it.
const tables* default_tables() noexcept;

} // namespace gorx::sphere

// The module's default instance. Thread safety: vexil_precompute, vexil_forget and the
// transforms of plans without tables of their own must not overlap.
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
/// buffers that thread owns, so that every row comes out as with one thread), the node stage as
/// gorx_set_threads says. A plan on the default instance runs on the smaller of its count and the
/// slots of the default set (vexil_precompute_threads); a plan with tables of its own gets a
/// handle per thread. 1, the initial count, is the single-threaded path; the direct transforms
/// are always single-threaded.
void vexil_set_threads(vexil_sphere_plan* plan, std::int32_t threads);
/// Makes the plan's transforms read `tables` instead of the default instance, with buffers of the
/// plan's own for the polynomial stage (one handle of the tables' set per thread of the plan;
/// fpt_make_handle): vexil_precompute and vexil_forget no longer concern the plan, and plans on
/// the same tables may transform at the same time. The tables must outlive the plan's use of
/// them; null returns the plan to the default instance. Call after init, before the transforms.
///
/// Thread safety: a plan is used by one thread at a time; distinct plans with tables of their
/// own may be made, transformed and finalized on distinct threads at once (every FFTW plan is
/// made and destroyed under fftw_planner_lock). Plans on the default instance share its set's
/// buffers: their fast transforms must not run at the same time, nor overlap vexil_precompute
/// and vexil_forget.
void vexil_use_tables(vexil_sphere_plan* plan, const gorx::sphere::tables* tables);

// Transforms. vexil_trafo and vexil_adjoint use the direct sums for N <= 4 and the fast pipeline
// above; they do nothing when the plan's tables (its own, or the default instance) are absent,
// were built with VEXIL_NO_FAST, or have n_max < N. The direct transforms do nothing without
// whole tables (absent, VEXIL_NO_TABLES, or n_max < N).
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
