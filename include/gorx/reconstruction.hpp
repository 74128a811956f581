// Reconstruction of a function on the unit sphere from scattered samples, as a safe C++ layer
// over the plan-style routines: a spherical-harmonic expansion type, a spherical transform that
// owns its plan, Voronoi-area quadrature weights, and the conjugate-gradient fit with its
// stopping rules and Tikhonov regularisation.
//
//   f(theta, phi) = sum_{k=0}^{N} sum_{n=-k}^{k} a(k, n) Y_k^n(theta, phi),
//   Y_k^n(theta, phi) = sqrt((2k+1)/(4 pi)) sqrt((k-|n|)!/(k+|n|)!) P_k^|n|(cos theta) e^{i n phi}
//
// with the associated Legendre functions P_k^m(t) = (1-t^2)^{m/2} d^m/dt^m P_k(t) WITHOUT the
// Condon-Shortley phase (-1)^m: every Y_k^n is orthonormal on the sphere and
// Y_k^{-n} = conj(Y_k^n). scipy.special.sph_harm includes the phase, so for the same f
//   a(k, n) = (-1)^n a_scipy(k, n) for n > 0,   a(k, n) = a_scipy(k, n) for n <= 0.
//
// Angles are radians: theta is the colatitude in [0, pi] (0 at the north pole), phi any finite
// longitude. Every failure of this layer throws gorx::error, whose message says what was wrong
// and where; nothing here calls exit or returns without its result. Exhausted memory throws
// std::bad_alloc (from the library's allocator), which this layer lets through.
//
// Thread safety: distinct objects may be used from different threads at the same time; fits,
// evaluations, weights and the products of distinct transforms then run concurrently, each with
// the results it has when the calls run one after the other, bit for bit. One object (a
// sphere_transform, an iteration) is used by one thread at a time. Any number of transforms of
// any bandwidths may be alive at once; those of the same content (bandwidth rounded up to a
// power of two, path, threshold) share their precomputed tables, read-only, while one of them
// lives, and each has buffers of its own. A transform itself runs on the threads of its options
// (transform_options::threads); a loop that finds the library's team of threads busy with
// another thread's loop runs on its calling thread, with the same results. (Allocator hooks,
// gorx_malloc_hook and gorx_free_hook, are then called from several threads at once.)
//
//   gorx::fit_options options;
//   options.bandwidth = 32;                 // (N+1)^2 = 1089 coefficients; the rest defaults
//   gorx::fit_result r = gorx::fit(nodes, values, options);    // nodes: {theta, phi} each
//   if (!r.converged) std::puts(r.message.c_str());
//   std::vector<std::complex<double>> f = gorx::evaluate(r.coefficients, other_nodes);
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace gorx {

/// A point of the unit sphere in radians: colatitude theta in [0, pi], longitude phi (finite).
struct node {
    double theta = 0.0;
    double phi = 0.0;
};

/// The failure of a call of this layer: bad arguments (sizes, ranges, non-finite numbers) or an
/// impossible request.
class error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Largest bandwidth: the fast path's oversampled grid of (4N)^2 complex values must be
/// countable in bytes by a signed 64-bit integer.
inline constexpr int max_bandwidth = 189812531;
/// Largest node count: a plan counts its 2M node coordinates in 32-bit integers.
inline constexpr std::int64_t max_node_count = 1073741823;
/// Largest window cut-off m: the node transform counts its window of 2m+2 points in 32-bit
/// integers.
inline constexpr int max_cutoff = 1073741822;
/// Largest window cut-off m of the fast node transform: its window values grow like e^{m b}
/// (b up to 1.5 pi), and products of two of them stay in double range only for 2 m b below
/// about 700; 64 keeps 2 m b <= 603. Accuracy stops improving near m = 16 anyway.
inline constexpr int max_fast_cutoff = 64;

/// The plans' node coordinates: theta / (2 pi), and phi / (2 pi) brought into [-1/2, 1/2)
/// (phi/(2 pi), less 1 when that is >= 1/2, exactly so for phi in [-pi, 3 pi); beyond that range
/// the value modulo 1).
double scaled_colatitude(double theta);
double scaled_longitude(double phi);

/// The (N+1)^2 coefficients a(k, n), 0 <= k <= N, |n| <= k, of an expansion of bandwidth N in
/// the orthonormal harmonics above, packed by degree: a(k, n) at index k^2 + k + n.
class coefficients {
  public:
    /// Bandwidth 0 with a(0, 0) = 0.
    coefficients() : coefficients(0) {}
    /// All (N+1)^2 coefficients zero; throws for N < 0 or N > max_bandwidth.
    explicit coefficients(int bandwidth);

    int bandwidth() const noexcept { return bandwidth_; }
    std::size_t size() const noexcept { return values_.size(); }
    /// The packed index k^2 + k + n.
    static constexpr std::size_t index(int k, int n) noexcept {
        return static_cast<std::size_t>(k) * static_cast<std::size_t>(k) +
               static_cast<std::size_t>(k + n);
    }

    /// a(k, n); throws unless 0 <= k <= N and |n| <= k.
    std::complex<double>& operator()(int k, int n);
    const std::complex<double>& operator()(int k, int n) const;

    /// All coefficients, packed: (N+1)^2 values.
    std::span<std::complex<double>> data() noexcept { return values_; }
    std::span<const std::complex<double>> data() const noexcept { return values_; }

    /// Position of a(k, n) in the plans' layout: a (2N+2) x (2N+2) row-major array, order n in
    /// row N+1-n, degree k in column N+1+k.
    static constexpr std::size_t plan_index(int N, int k, int n) noexcept {
        return static_cast<std::size_t>(2 * static_cast<std::int64_t>(N) + 2) *
                   static_cast<std::size_t>(N + 1 - n) +
               static_cast<std::size_t>(N + 1 + k);
    }
    /// Writes the (2N+2)^2 values of the plans' layout, zero outside the triangle |n| <= k <= N;
    /// throws when f_hat has another size.
    void to_plan_layout(std::span<std::complex<double>> f_hat) const;
    /// Takes the triangle of a (2N+2)^2 array of the plans' layout (the rest is ignored); throws
    /// when f_hat has another size or N is out of range.
    static coefficients from_plan_layout(int bandwidth,
                                         std::span<const std::complex<double>> f_hat);

    friend bool operator==(const coefficients&, const coefficients&) = default;

  private:
    int bandwidth_ = 0;
    std::vector<std::complex<double>> values_;
};

/// The largest bandwidth whose transforms always take the direct sums: the fast path serves
/// N > largest_direct_bandwidth.
inline constexpr int largest_direct_bandwidth = 4;

/// Names a file of FFTW wisdom for the FFT plans of the fast transforms, so that the planning
/// that measures is paid once per machine: its wisdom is read now and every plan measured later
/// is saved to it (written beside it and renamed into place). Returns 1 when the file was read,
/// 0 when it does not exist or is empty, and -1 with errno set when it cannot be used (not a
/// regular file, larger than 16 MiB, not FFTW wisdom, unreadable; it is then left as it is).
/// Null or "" stops the saving and returns -1 with errno set if a save failed, else 0.
int fft_wisdom_file(const char* path);

/// How a transform is computed.
enum class transform_method {
    automatic, ///< direct for N <= 4 or epsilon < 1e-13, else grid up to N = grid_bandwidth_limit
               ///< (where it is the faster), fast above
    direct,    ///< the O(M N^2) Clenshaw sums per node
    fast,      ///< fast polynomial transforms per order and a 2-d nonequispaced FFT (N > 4) on the
               ///< plan-style routines' grid of 4N points per dimension
    grid,      ///< Legendre recurrences on an equiangular colatitude grid, FFTs along the
               ///< colatitude (O(N^3), <gorx/legendre_grid.hpp>) and a 2-d nonequispaced FFT on a
               ///< grid chosen by epsilon and cost (N > 4)
};

/// Largest bandwidth for which transform_method::automatic takes the grid path: up to here its
/// O(N^3) polynomial stage and smaller node grid beat the fast polynomial transforms on the
/// grid of 4N points (measured on one thread at N = 64 ... 512 with 1e5 and 1e6 nodes and at
/// N = 1024 with 1e5). Its tables hold (N+1)(N+1)/2 start values, 5 MB at N = 1024.
inline constexpr int grid_bandwidth_limit = 1024;

/// Accuracy and algorithm of a sphere_transform.
///
/// The grid path's error is that of its node transform's window (the grid and the cut-off m
/// chosen together by gorx::nonequispaced::choose_node_grid: oversampling 1.22 ... 2, the cheapest
/// for M and N by a measured cost model that reaches epsilon) plus the rounding of its polynomial
/// stage, which grows with N (the recurrences in cos theta near the poles). Measured relative
/// 2-norm errors against the direct sums (random coefficients and 3000 random nodes, forward and
/// adjoint alike, worst of N = 16, 64, 128, 256):
///
///   epsilon   1e-3     1e-6     1e-8     1e-10    1e-12    1e-13
///   error     3.3e-4   2.1e-7   1.0e-9   1.3e-11  2.3e-13  3.9e-14
///
/// The polynomial stage alone (direct_node_step): 2e-15 (N = 16), 8e-15 (64), 2e-14 (128),
/// 3e-14 (256); the grid path's forward and adjoint are adjoint to 1e-13 relative.
///
/// The fast path's error is that of the window of its nonequispaced FFT (cut-off m, oversampling
/// 4N/(2N+2), about 2: two digits per unit of m) plus a floor of its polynomial stage that grows
/// with N and falls with the stabilisation threshold t. Measured relative 2-norm errors against
/// the direct sums (random coefficients and nodes, forward and adjoint alike; window share: worst
/// of N = 16 ... 128):
///
///   epsilon       1e-2,1e-3  1e-4,1e-5  1e-6,1e-7  1e-8,1e-9  1e-10,1e-11  1e-12,1e-13  <1e-13
///   cut-off m             2          3          4          5            6            7  direct
///   window error     2.7e-4     3.7e-6     4.7e-8    5.4e-10      5.8e-12        8e-14   1e-15
///
/// Polynomial floor with t = 1000 (chosen for epsilon >= 1e-10): 1e-14 (N = 16), 3e-13 (32),
/// 1e-12 (64), 4e-12 (128); with t = 10 (chosen below 1e-10): 1e-14 (32), 5e-14 (128), 2e-13
/// (256). Epsilons below 1e-13 take the direct sums, O(M N^2). The default 1e-10 gives m = 6,
/// t = 1000: errors of 5e-12 ... 1e-11 up to N = 128. N <= 4 always takes the direct sums.
struct transform_options {
    /// Requested relative accuracy of the forward and adjoint transforms; > 0.
    double epsilon = 1e-10;
    transform_method method = transform_method::automatic;
    /// Overrides of what epsilon chooses: the window cut-off m (2m+2 <= 4N on the fast path, at
    /// most the grid length on the grid path) and the polynomial transforms' stabilisation
    /// threshold (fast path; any number; smaller is more stable and slower).
    std::optional<int> cutoff;
    std::optional<double> threshold;
    /// Grid path: the node transform's grid length per dimension instead of the chosen one (even,
    /// >= 2N+2, a product of 2, 3, 5 and 7, which FFTW plans fast).
    std::optional<int> grid_size;
    /// Grid path: let FFTW measure the FFT plans on one thread. The products then run a little
    /// faster, but making the transform takes far longer (FFTW times candidate plans for every
    /// pass): worth it for hundreds of products, or when a wisdom file (gorx::fft_wisdom_file)
    /// keeps the measured plans. By default the plans are FFTW's estimates, made at once and the
    /// same in every process, so that one thread gives the same bits in every run.
    bool measure_fft = false;
    /// The fast pipeline with one stage in its direct form: the node stage as a direct
    /// nonequispaced sum (O(M N^2)), the polynomial stage as direct Clenshaw sums (O(N^3)).
    /// For checking the fast stages against their definitions. The grid path takes the first
    /// (its polynomial stage is exact already).
    bool direct_node_step = false;
    bool direct_poly_step = false;
    /// Threads of the fast transforms: the polynomial stage order by order, the node stage
    /// (gather by tiles, scatter by stripes, the 2-d FFT as row and column passes, see
    /// gorx_set_threads) and the precomputation of the polynomial transforms and the window.
    /// 0 (the default) takes every hardware thread, 1 is the single-threaded path; >= 0.
    /// Results are the same bit for bit from run to run and for every count >= 2; they differ
    /// from one thread's by rounding, which the adjoint's polynomial stage amplifies as it does
    /// a change in the last bit of the values (measured 3e-14 relative at N = 64 with threshold
    /// 10, 1e-12 with 1000). The direct sums are single-threaded.
    int threads = 0;
};

class iteration;

/// The spherical Fourier transform of bandwidth N at M fixed nodes:
///   forward:  f_j = sum_{k,n} a(k, n) Y_k^n(theta_j, phi_j)            (coefficients -> values)
///   adjoint:  a(k, n) = sum_j f_j conj(Y_k^n(theta_j, phi_j))           (values -> coefficients)
/// Owns its plan and a copy of the nodes; move-only. Construction validates the nodes, finds
/// the tables of its content or builds them (see Thread safety above) and prepares the window
/// data; the transforms do not allocate.
class sphere_transform {
  public:
    /// Throws for N outside [0, max_bandwidth], more than max_node_count nodes, theta outside
    /// [0, pi], a non-finite coordinate, or options out of range.
    sphere_transform(int bandwidth, std::span<const node> nodes, transform_options options = {});
    ~sphere_transform();
    sphere_transform(sphere_transform&&) noexcept;
    sphere_transform& operator=(sphere_transform&&) noexcept;
    sphere_transform(const sphere_transform&) = delete;
    sphere_transform& operator=(const sphere_transform&) = delete;

    int bandwidth() const noexcept;
    std::size_t node_count() const noexcept;
    /// What the options resolved to: direct, fast or grid (never automatic); fast() is true for
    /// the fast and the grid path; the window cut-off, the fast path's threshold, and the grid
    /// path's node grid length per dimension (0 on the other paths).
    transform_method method() const noexcept;
    bool fast() const noexcept;
    int cutoff() const noexcept;
    double threshold() const noexcept;
    int grid_size() const noexcept;

    /// values[j] = f(node j); throws when a.bandwidth() != N or values.size() != M.
    void forward(const coefficients& a, std::span<std::complex<double>> values);
    /// a = the adjoint of the values; throws when values.size() != M or a.bandwidth() != N.
    void adjoint(std::span<const std::complex<double>> values, coefficients& a);

  private:
    friend class iteration;
    struct impl;
    std::unique_ptr<impl> impl_;
};

/// Quadrature weights of sample nodes, and why they are not plain Voronoi areas when they are
/// not.
struct weights_result {
    std::vector<double> weights; ///< one per node, summing to 4 pi
    std::string warning;         ///< empty, or one sentence (no "warning: ", no newline)
};

/// The areas of the nodes' spherical Voronoi regions, which sum to 4 pi. Coincident nodes (the
/// same point to the rounding of their unit vectors) share their point's area equally; when the
/// first three distinct nodes lie on one great circle the triangulation starts from three others;
/// three distinct points get their lune-shaped regions; where no triangulation exists (fewer than
/// three distinct points, all nodes on one great circle) every weight is 4 pi / M. Each of these
/// cases is named in `warning`. No nodes give no weights. Throws for invalid nodes. On one thread
/// the regions come from the Delaunay triangulation. On `threads` > 1 threads (0: every hardware
/// thread) large sets have each region clipped on its own from its nearest nodes, with the same
/// weights, bit for bit, for every count above one and those of one thread to rounding (about
/// 1e-12 relative; next to nodes d apart about 100 eps / d, some 5e-8 for d = 2e-7 rad, as the
/// bisector of two close nodes turns by eps / d with the last bit of either); sets whose regions
/// cannot be certified that way are triangulated as on one thread (the areas summed on the
/// threads). Throws for threads < 0.
weights_result voronoi_weights(std::span<const node> nodes, int threads = 0);

/// voronoi_weights(nodes, threads) on a thread of its own, so that its serial part, the
/// triangulation, runs while the caller does other work, such as making sphere_transforms on the
/// team of threads. The constructor returns once the threaded loops before the triangulation are
/// done (the clipped regions of a large set on several threads among them: then nothing is left
/// for the thread); the area loop after the triangulation waits for get(), so that the task
/// never takes the team from the caller's loops (a loop that finds the team busy runs on one
/// thread). The nodes are checked and copied at construction (which throws as voronoi_weights
/// does); the weights are those of voronoi_weights with the same thread count, bit for bit.
/// Destruction without get() waits for the thread.
class voronoi_weights_task {
  public:
    voronoi_weights_task(std::span<const node> nodes, int threads = 0);
    ~voronoi_weights_task();
    voronoi_weights_task(const voronoi_weights_task&) = delete;
    voronoi_weights_task& operator=(const voronoi_weights_task&) = delete;

    /// Waits for the triangulation, lets the area loop run on the team and returns the weights
    /// (rethrowing what the thread threw). Call once, from the thread that made the task.
    weights_result get();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

/// The quadrature weights of a fit.
enum class weighting {
    automatic, ///< Voronoi areas when M >= (N+1)^2 (least squares), none when interpolating;
               ///< 1/sigma_j^2 alone when fit_options::sigma is given
    voronoi,   ///< Voronoi areas
    none,      ///< every sample counts alike
    user,      ///< fit_options::user_weights
};

/// How the coefficients are regularised: the fit minimises
///   ||y - A a||_W^2 + lambda ||D a||^2,   D = diag(d_k) per degree k,
/// with lambda = 0 for `none`, the given fit_options::lambda for `fixed`, and for `gcv` and
/// `discrepancy` the lambda chosen by that rule.
enum class regularization {
    none,        ///< least squares (M >= (N+1)^2) or the minimum-norm interpolant
    fixed,       ///< fit_options::lambda (finite, >= 0)
    gcv,         ///< generalised cross-validation: lambda minimising
                 ///<   G(lambda) = M ||y - A a_lambda||_W^2 / (M - t(lambda))^2,
                 ///< t the trace of the influence matrix (the effective number of parameters)
    discrepancy, ///< the largest lambda with ||y - A a_lambda||_W^2 = sum_j w_j sigma_j^2
                 ///< (Morozov's discrepancy principle; needs fit_options::sigma)
};

/// Why a fit stopped.
enum class stop_reason {
    converged,   ///< the tolerance was met
    max_steps,   ///< max_steps were taken first
    stagnated,   ///< `patience` steps in a row did not improve on the best (rounding or the
                 ///< transforms' accuracy keeps the tolerance out of reach)
    interrupted, ///< on_step returned false
    breakdown,   ///< a step turned a norm non-finite or a denominator vanished; the fit keeps
                 ///< the last good iterate
};

/// "converged", "max_steps", "stagnated", "interrupted" or "breakdown".
const char* to_string(stop_reason reason) noexcept;

struct fit_options {
    /// N: the fit has (N+1)^2 coefficients.
    int bandwidth = 0;
    weighting weights = weighting::automatic;
    /// With weighting::user: one finite weight >= 0 per sample, not all zero. Only their ratios
    /// matter: a uniform scale (1e-320 ... 1e308) gives the same fit.
    std::vector<double> user_weights;
    /// The samples' noise, standard deviations: empty (unknown), one value for every sample, or
    /// one per sample; finite and > 0. The weights become w_j = b_j / sigma_j^2, where b_j is 1
    /// for weighting::automatic and weighting::none and the Voronoi area or user weight
    /// otherwise: for independent Gaussian noise 1/sigma^2 is the maximum-likelihood weighting,
    /// under which the weighted residual has the known size the discrepancy principle and GCV
    /// rely on, while areas would favour sparse samples over precise ones.
    std::vector<double> sigma;

    /// Damping of degree k by (k+1)^-s, a preconditioner: in least squares it changes the
    /// iteration's path (mostly slowing it), not its limit; interpolating, it chooses the
    /// interpolant, the one of least sum_{k,n} (k+1)^s |a(k, n)|^2. Empty: no damping (s = 0)
    /// for least squares and regularised fits, s = 2 for interpolation. Ignored when
    /// damping_factors is given.
    std::optional<double> damping_exponent;
    /// Optional damping factor per degree k = 0 ... N (N+1 finite values > 0).
    std::vector<double> damping_factors;

    /// Tikhonov regularisation (see gorx::regularization).
    gorx::regularization regularization = gorx::regularization::none;
    /// lambda of regularization::fixed (finite, >= 0); ignored by the other rules. A fixed
    /// lambda is approached by continuation: loose solves at 1000, 100 and 10 lambda start it.
    double lambda = 0.0;
    /// Sobolev exponent s of the penalty d_k = (1 + k(k+1))^s (finite); ignored when
    /// penalty_factors is given.
    double penalty = 1.0;
    /// Optional penalty factor d_k per degree k = 0 ... N (N+1 finite values > 0).
    std::vector<double> penalty_factors;

    /// Stop when the relative residual is at or below this (finite, >= 0):
    ///   least squares and regularised:  ||A^H W r - lambda D^2 a|| / ||A^H W y||
    ///   (the normal equations, which tend to zero even when ||r|| stalls at the noise),
    ///   interpolation:                  ||r||_W / ||y||_W.
    /// Empty: 10 transform.epsilon. The fit's transforms take transform.epsilon when it is set
    /// to another value than its default 1e-10; at the default, the transforms' accuracy
    /// follows the tolerance, epsilon = max(tolerance / 10, 1e-13), and without a tolerance
    /// they run at epsilon 1e-11 with the tolerance 1e-10.
    std::optional<double> tolerance;
    /// At most this many conjugate-gradient steps (>= 0). Empty: 10 N + 100.
    std::optional<int> max_steps;
    /// Stop ("stagnated") when this many steps in a row (>= 1) have not lowered the residual
    /// of the stopping rule below the best seen. The interpolating iteration, CGNE, minimises
    /// the error, not the residual, whose norm rises and falls on the way for long stretches:
    /// left at this default, an interpolating fit waits for max_steps instead.
    int patience = 20;
    /// Random probes of the trace estimate (Hutchinson) behind gcv and effective_parameters
    /// (>= 1).
    int probes = 4;
    /// Seed of the probes: a fit is deterministic for a given seed and thread count.
    std::uint64_t seed = 1;
    /// Also estimate the effective number of parameters for regularization::fixed and
    /// discrepancy (gcv always does): a few fits' worth of extra transforms.
    bool effective_parameters = false;
    transform_options transform;
    /// Called after every step taken, the converging one included, with the number of steps
    /// so far (a lambda search's included) and the relative residual of the stopping rule, as
    /// `relative_residuals` has it (in a lambda search: of the solve at the lambda just tried);
    /// returning false stops the fit there ("interrupted", unless that step converged), keeping
    /// its iterate (for progress reports and for interrupting a long fit). Empty: never called.
    std::function<bool(int steps, double residual)> on_step;
};

struct fit_result {
    /// The iterate returned: the last for least squares and regularised fits (the one the
    /// normal-equation residual certifies; ||r||_W falls at every step, to rounding), the one of
    /// the lowest residual norm when interpolating.
    gorx::coefficients coefficients;
    /// The (weighted) residual norm ||y - A a||_W before every step taken and after the last:
    /// steps + 1 values (the final iteration's, after a lambda search).
    std::vector<double> residuals;
    /// The relative residual of the stopping rule (see fit_options::tolerance) of the same
    /// iterates: steps + 1 values.
    std::vector<double> relative_residuals;
    /// Steps taken by the final iteration (a step that turns a norm non-finite is undone and
    /// not counted), and in all: the lambda search's bidiagonalisation and probes included.
    int steps = 0;
    int total_steps = 0;
    /// Which iterate `coefficients` is: 0 the start, s the one after step s.
    int best_step = 0;
    /// stop == stop_reason::converged.
    bool converged = false;
    gorx::stop_reason stop = gorx::stop_reason::max_steps;
    /// One sentence on the stop when it is not a plain convergence (empty otherwise), e.g. a
    /// tolerance below what the transforms' accuracy allows.
    std::string message;
    /// What the fit ran with: tolerance, the transforms' epsilon, least squares or not.
    double tolerance = 0.0;
    double epsilon = 0.0;
    bool least_squares = false;
    /// The lambda used (0 without regularisation).
    double lambda = 0.0;
    /// The trace of the influence matrix A (A^H W A + lambda D^2)^-1 A^H W: (N+1)^2 for an
    /// unregularised least-squares fit, M for interpolation, estimated by random probes with
    /// regularisation (gcv, or fit_options::effective_parameters); empty when not estimated.
    std::optional<double> effective_parameters;
    /// The lambda search of gcv / discrepancy: the lambdas tried, increasing, and G(lambda)
    /// (gcv) or ||y - A a_lambda||_W^2 (discrepancy) at each.
    std::vector<double> lambda_path;
    std::vector<double> criterion_path;
    /// The weights used (empty for an unweighted fit), as given (not rescaled), and the Voronoi
    /// block's warning.
    std::vector<double> weights;
    std::string warning;
};

/// The degree power of an expansion: P_k = sum_{|n| <= k} |a(k, n)|^2, k = 0 ... N.
std::vector<double> degree_power(const coefficients& a);

/// The penalty factors d_k = (1 + k(k+1))^s, k = 0 ... N.
std::vector<double> sobolev_penalty(int bandwidth, double exponent);

/// Fits a(k, n), k <= N, to samples y_j at the nodes by conjugate gradients on the normal
/// equations, from zero, with the fast transforms as the operator:
///   least squares (M >= (N+1)^2) or regularised: (A^H W A + lambda D^2) a = A^H W y (CGLS),
///   interpolation (M < (N+1)^2, lambda = 0): the damped minimum-norm interpolant (CGNE).
/// The iteration stops at the tolerance ("converged"), at max_steps, when `patience` steps in a
/// row have not improved on the best residual ("stagnated"), when on_step says so
/// ("interrupted") or when a step turns a norm non-finite ("breakdown"). Data of any finite
/// size is scaled by a power of two (exactly), and so are the weights, so that no norm
/// overflows or underflows. No samples, or all zero, give zero coefficients. Throws for invalid
/// nodes, non-finite values, size mismatches, options out of range, weights that are all zero,
/// "discrepancy" without sigma, and coefficients too large for a double.
fit_result fit(std::span<const node> nodes, std::span<const std::complex<double>> values,
               const fit_options& options);
/// The same for a real field; the coefficients satisfy a(k, -n) = conj(a(k, n)) exactly.
fit_result fit(std::span<const node> nodes, std::span<const double> values,
               const fit_options& options);

/// The expansion at the nodes: f(node j). Builds a transform for the call; to evaluate at the
/// same nodes again, keep a sphere_transform.
std::vector<std::complex<double>> evaluate(const coefficients& a, std::span<const node> nodes,
                                           const transform_options& options = {});
/// The real part of the expansion at the nodes (the field itself when a(k, -n) = conj(a(k, n))).
std::vector<double> evaluate_real(const coefficients& a, std::span<const node> nodes,
                                  const transform_options& options = {});

/// Damping factors per degree k = 0 ... N: (k+1)^-s, with s = 2.5 and s = 2 computed as the
/// program has always computed them (1/((k+1)^2 sqrt(k+1)) and 1/(k+1)^2).
std::vector<double> damping_by_degree(int bandwidth, double exponent);

/// The damped conjugate-gradient iteration of a fit, step by step, for callers that report or
/// decide on every step (fit() runs it with its stopping rules). It works on the transform of
/// the sample nodes, which must outlive it.
class iteration {
  public:
    /// weights: empty (unweighted) or one per sample; damping: one factor per degree 0 ... N.
    /// least_squares selects CGNR (else CGNE). The estimate starts at zero; the data are scaled
    /// by `scale` (a power of two) before the iteration, and everything reported is unscaled.
    iteration(sphere_transform& transform, std::span<const std::complex<double>> values,
              std::span<const double> weights, std::span<const double> damping, bool least_squares,
              double scale = 1.0);
    ~iteration();
    iteration(const iteration&) = delete;
    iteration& operator=(const iteration&) = delete;

    /// ||y - A a||_W of the current estimate.
    double residual_norm() const noexcept;
    /// One step; a step whose denominators vanish (converged, or no samples) changes nothing.
    void step();
    /// Back to the estimate before the last step and its residual norm. The iteration ends
    /// there: later steps do nothing.
    void undo();
    /// The current estimate.
    gorx::coefficients estimate() const;
    /// The estimate for the scaled data: estimate() times the scale, without a round trip.
    gorx::coefficients scaled_estimate() const;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

/// The scale factor of the data of a fit: 2^-e for the largest magnitude 2^e * [1, 2) when that
/// magnitude is finite, non-zero and outside [2^-300, 2^300], e clamped to [-1023, 1022] so that
/// the factor is a normal number; 1 otherwise. Scaling by a power of two is exact.
double sample_scale(std::span<const std::complex<double>> values);

} // namespace gorx
