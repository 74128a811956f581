// Nonequispaced fast Fourier transform on the d-dimensional torus [-1/2, 1/2)^d.
//
//   forward:  f_j   = sum_k f_hat_k exp(-2 pi i k . x_j),   k_t = -N[t]/2 ... N[t]/2 - 1
//   adjoint:  f_hat_k = sum_j f_j exp(+2 pi i k . x_j)
//
// f_hat is row-major over (k_0, ..., k_{d-1}), last dimension fastest, frequency k_t at position
// k_t + N[t]/2. The fast form deconvolves by the Kaiser-Bessel window's Fourier coefficients into
// an oversampled grid of n[t] points per dimension, runs one FFT and gathers (scatters) with a
// window of 2m+2 grid points per dimension around each node.
#pragma once

#include <gorx/types.hpp>

#include <cstdint>
#include <fftw3.h>

// Flags word of a node-transform plan. Of the window modes the transforms use the first set in
// the order PRE_PRODUCT_PSI, PRE_TENSOR_PSI, PRE_FG_SEEDS, LIVE_FG_PSI, PRE_LIN_PSI (else the
// window is evaluated per node). The window is the Kaiser-Bessel pair
//   phi(y) = sinh(b sqrt(m^2 - y^2)) / (pi sqrt(m^2 - y^2)),
//   phi_hat(k) = I0(m sqrt(b^2 - (2 pi k/n)^2)),
// with y in grid units and b = (2 - 1/sigma) pi, except in the two fast-Gaussian modes: their
// recurrence w[l] = w[0] e^l exp(-l^2/c) is exact only for the Gaussian phi(y) = exp(-y^2/c), so
// they use that window, c = 2(m+1)/b (the classical 2 sigma m' / ((2 sigma - 1) pi) for the
// window's reach m' = m+1), with phi_hat(k) = sqrt(pi c) exp(-c (pi k/n)^2). Its error is of the
// order 4 exp(-(m+1) pi (1 - 1/(2 sigma - 1))), far above the Kaiser-Bessel window's.
constexpr std::uint32_t PRE_DECONV = 0x0001;
constexpr std::uint32_t LIVE_FG_PSI = 0x0002;
constexpr std::uint32_t PRE_LIN_PSI = 0x0004;
constexpr std::uint32_t PRE_FG_SEEDS = 0x0008;
constexpr std::uint32_t PRE_TENSOR_PSI = 0x0010;
constexpr std::uint32_t PRE_PRODUCT_PSI = 0x0020;
constexpr std::uint32_t OWN_X = 0x0040;
constexpr std::uint32_t OWN_F_HAT = 0x0080;
constexpr std::uint32_t OWN_F = 0x0100;
constexpr std::uint32_t SEPARATE_FFT_OUTPUT = 0x0200;
constexpr std::uint32_t MAKE_FFT_PLANS = 0x0400;
constexpr std::uint32_t ORDER_NODES = 0x0800;
constexpr std::uint32_t IMPLY_ORDER_NODES = 0x1000;
/// A plan of one thread makes the row and column passes of its 2-d FFT from FFTW's estimated
/// plans, as a plan of several threads does: nothing is measured when the plan is made, and the
/// plans (so the bits of the results) are the same in every process. Without it one thread
/// measures them: the products run a little faster, and making the plan takes far longer.
constexpr std::uint32_t ESTIMATED_FFT_PASSES = 0x2000;
/// d = 2: the coefficients have the symmetry of a function on the sphere continued over the
/// doubled colatitude (second axis): f_hat(k_0, -k_1) = (-1)^{k_0} f_hat(k_0, k_1), and, for an
/// even N_1, f_hat(k_0, -N_1/2) = 0 (its partner lies outside the box). A row of even k_0 is then
/// even along the second axis, one of odd k_0 odd, and where the FFT passes run the rows first
/// (see gorx_set_threads) they transform two such rows by one FFT. The forward may then read
/// only the entries k_1 >= 0 (the others as the symmetry makes them), and the adjoint returns
/// the part of its result with that symmetry, (f_hat(k_0, k_1) + (-1)^{k_0} f_hat(k_0, -k_1)) / 2
/// (zero at k_1 = -N_1/2); elsewhere the whole. Both are exact for coefficients with the
/// symmetry and for a caller that reads only that part of the adjoint (as the spherical
/// transforms do, summing the entries of k_1 and -k_1).
constexpr std::uint32_t COLATITUDE_SYMMETRY = 0x4000;

/// A node of the two-dimensional tensor-window transforms' visiting order: its index and the grid
/// row and column of its window's first point.
struct gorx_tile_visit {
    std::int32_t index;
    std::int32_t row;
    std::int32_t column;
};

/// The 2-d FFT of a plan as passes of 1-d FFTs (plans, blocks, per-thread scratch).
struct gorx_fft_passes;

/// One (grid-cell key, node index) pair of the node ordering.
struct gorx_node_key {
    std::int64_t key;
    std::int64_t index;
};

/// A node-transform plan. Its first six fields are the matrix-vector plan header.
struct gorx_plan : matvec_plan {
    std::int64_t d = 0;              ///< dimension
    std::int64_t* N = nullptr;       ///< bandwidth per dimension (even)
    double* sigma = nullptr;         ///< oversampling factor n[t]/N[t]
    std::int64_t* n = nullptr;       ///< FFT length per dimension
    std::int64_t grid_total = 0;     ///< product of n[t]
    std::int64_t m = 0;              ///< window cut-off: 2m+2 grid points per dimension
    double* b = nullptr;             ///< window shape parameter per dimension
    std::int64_t K = 0;              ///< intervals of the PRE_LIN_PSI table
    std::uint32_t flags = 0;         ///< flags word above
    std::uint32_t planner_flags = 0; ///< FFTW planner flags of both FFT plans
    double* x = nullptr; ///< d*M_total node coordinates, coordinate t of node j at j*d+t
    fftw_plan fft_forward = nullptr;  ///< sign -1, fft_in -> fft_out
    fftw_plan fft_backward = nullptr; ///< sign +1, fft_out -> fft_in
    double** deconv = nullptr;        ///< PRE_DECONV: N[t] factors 1/phi_hat per dimension
    double* psi = nullptr; ///< precomputed window data (layout by mode; tile order, see below)
    std::int64_t* psi_grid_index = nullptr; ///< PRE_PRODUCT_PSI: grid index per entry
    std::int64_t* psi_count = nullptr;      ///< PRE_PRODUCT_PSI: entries per node
    gorx_complex* grid = nullptr;           ///< working view of the grid values (fft_out)
    gorx_complex* grid_hat = nullptr;       ///< working view of the grid coefficients (fft_in)
    gorx_complex* fft_in = nullptr;
    gorx_complex* fft_out = nullptr;     ///< own buffer with SEPARATE_FFT_OUTPUT, else fft_in
    gorx_node_key* node_order = nullptr; ///< ORDER_NODES: pairs sorted by grid cell
    // Scratch owned by the plan, so that neither precomputation nor transforms allocate.
    gorx_node_key* node_order_scratch = nullptr; ///< ORDER_NODES: M_total pairs for the sort
    double* window_scratch = nullptr;    ///< 2*(d+2)*(2m+2): window values, exp tables, row work
    std::int64_t* window_runs = nullptr; ///< 2*d: one node's window start and run length per axis
    // d = 2 with PRE_TENSOR_PSI: the precomputation sorts the nodes into tiles of the grid, and
    // the transforms visit them in that order, whatever ORDER_NODES says.
    gorx_tile_visit* tile_visits = nullptr; ///< M_total nodes in tile order
    std::int64_t* tile_counts = nullptr; ///< counters of the tile sort, one per tile and one more
    int threads = 1; ///< threads of the transforms and precomputations (gorx_set_threads)
    gorx_fft_passes* fft_passes = nullptr; ///< d = 2: the FFT as column and row passes
};

// Initialisation and release.
void gorx_init_guru(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m,
                    std::uint32_t flags, std::uint32_t planner_flags);
/// gorx_init_guru for a plan of `threads` threads (gorx_set_threads), its FFT plans made once,
/// for that count.
void gorx_init_guru_threads(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m,
                            std::uint32_t flags, std::uint32_t planner_flags, int threads);
/// As gorx_init_guru with a PRE_LIN_PSI table of K intervals: K <= 0 takes gorx_m2K(m), any other
/// K is rounded up to a multiple of m+2 (the table must divide a grid unit evenly).
void gorx_init_lin(gorx_plan* plan, int d, const int* N, int M_total, const int* n, int m, int K,
                   std::uint32_t flags, std::uint32_t planner_flags);
void gorx_init(gorx_plan* plan, int d, const int* N, int M_total);
void gorx_init_1d(gorx_plan* plan, int N0, int M_total);
void gorx_init_2d(gorx_plan* plan, int N0, int N1, int M_total);
void gorx_init_3d(gorx_plan* plan, int N0, int N1, int N2, int M_total);
/// Null when the plan is consistent, else a message naming the first problem; after the
/// conditions on the data and the sizes it reports a window that does not fit the grid.
const char* gorx_check(const gorx_plan* plan);
void gorx_finalize(gorx_plan* plan);

/// The number of threads (>= 1; smaller counts give 1) of the plan's transforms and window
/// precomputation; 1, the initial count, is the single-threaded path. With more, a 2-d plan runs
/// on its threads (gorx/threads.hpp): the clearing of the grid, the deconvolution (by rows), the
/// FFT as a pass of column FFTs and one of row FFTs, pruned to the coefficient box and, once the
/// window values are precomputed, to the grid lines the nodes' windows reach (blocks of lines,
/// each by the same plan made by FFTW's estimate; nonequispaced/threaded_fft.hpp; one thread
/// runs the same passes with measured plans from 128^2 points on), the tensor-window
/// gather (by tiles; each node's value its own), the scatter (by stripes of grid rows, first the
/// even stripes, then the odd ones: no grid point is added to by two threads at once, and its
/// additions come in a fixed order) and PRE_TENSOR_PSI's precomputation. So the results are the
/// same bit for bit from run to run and for every count >= 2, and differ from the single-threaded
/// ones (whose FFT plans are others, and whose scatter adds in another order) by rounding: 1e-16
/// relative, measured. Other dimensions run FFTW's threaded plans (measured ones, chosen by timing,
/// may differ from process to process) and their node loops on one thread. The plans are made anew;
/// the buffers are scratch anyway.
///
/// Thread safety: one plan serves one transform at a time (the grid buffers are its scratch);
/// distinct plans may run their transforms at the same time, but their loops then share the one
/// team (a loop that finds it busy runs on its own thread). Planning (init, finalize,
/// gorx_set_threads) goes through FFTW's planner and must not overlap with other planning.
void gorx_set_threads(gorx_plan* plan, int threads);

/// Names a file of FFTW wisdom for the FFT plans of the node transforms: its wisdom is imported
/// now, and every plan measured later is added to it, so that measuring is paid once per machine.
/// With a file every grid size is measured, without one only grids of 512^2 points and more (once
/// per process). Returns 1 when the file was read, 0 when it does not exist, is empty or holds
/// wisdom FFTW cannot use here (signed by another FFTW build or solver set; FFTW's threaded
/// solvers are registered first, so that every gorx process signs alike), and the file is then
/// made or replaced at the first save; -1 with errno set when it cannot be used: not a regular file
/// (ENODEV, EISDIR), longer than 16 MiB (EFBIG), not FFTW wisdom (EINVAL), or unreadable; such a
/// file is left as it is and nothing is saved. A save writes a new file beside it and renames it
/// into place. Null or "" stops the saving and returns -1 with errno set if a save failed, else 0.
int gorx_fft_wisdom_file(const char* path);

// Window function and its Fourier coefficients.
double gorx_bessel_i0(double x);
std::int64_t gorx_m2K(std::int64_t m);

// Window precomputation for the current nodes.
void gorx_precompute_one_psi(gorx_plan* plan);
void gorx_precompute_lin_psi(gorx_plan* plan);
void gorx_precompute_fg_psi(gorx_plan* plan);
void gorx_precompute_psi(gorx_plan* plan);
void gorx_precompute_full_psi(gorx_plan* plan);
/// Sorts the M pairs of A by the bits 0 ... r of their keys (keys below 2^(r+1)), stably; S is
/// scratch of M pairs. lsdf: one counting pass per 9-bit digit from the lowest. msdf: the highest
/// digit first, then every bucket on its own (insertion sort up to 256 pairs, else the next
/// digit). r < 0 leaves A as it is.
void gorx_sort_node_indices_radix_lsdf(std::int64_t M, gorx_node_key* A, gorx_node_key* S,
                                       std::int64_t r);
void gorx_sort_node_indices_radix_msdf(std::int64_t M, gorx_node_key* A, gorx_node_key* S,
                                       std::int64_t r);
/// table[l] = exp(-l^2/b) for l = 0 ... 2m+1 (the fast-Gaussian factors); the 3d name is the
/// same operation, used by the three-dimensional transforms.
void gorx_2d_init_fg_exp_l(double* table, std::int64_t m, double b);
void gorx_3d_init_fg_exp_l(double* table, std::int64_t m, double b);

// Fast transforms. They leave their output untouched for a plan whose grid cannot hold its
// coefficients (some n[t] < N[t] or n[t] < 1), with m < 0, or without FFT plans or data arrays.
// A window wider than its grid (n[t] < 2m+2) wraps around the periodic grid as often as it must.
// gorx_trafo / gorx_adjoint choose the member by d: 1, 2, 3, or the general form for d > 3.
void gorx_trafo(gorx_plan* plan);
void gorx_adjoint(gorx_plan* plan);
void gorx_trafo_1d(gorx_plan* plan);
void gorx_adjoint_1d(gorx_plan* plan);
void gorx_trafo_2d(gorx_plan* plan);
void gorx_adjoint_2d(gorx_plan* plan);
void gorx_trafo_3d(gorx_plan* plan);
void gorx_adjoint_3d(gorx_plan* plan);
// Direct sums over every frequency and node, for any d; the exact reference.
void gorx_trafo_direct(gorx_plan* plan);
void gorx_adjoint_direct(gorx_plan* plan);
