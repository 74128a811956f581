// Iterative solvers on the normal equations of a matrix-vector plan: Landweber, steepest
// descent, CGNR and CGNE, with optional sample weights W and coefficient damping W^.
#pragma once

#include <gorx/types.hpp>

#include <cstdint>

constexpr std::uint32_t ITER_LANDWEBER = 0x01;
constexpr std::uint32_t ITER_STEEPEST = 0x02;
constexpr std::uint32_t ITER_CGNR = 0x04;
constexpr std::uint32_t ITER_CGNE = 0x08;
constexpr std::uint32_t ITER_TRACK_NORMS = 0x10;
constexpr std::uint32_t ITER_WEIGHTED = 0x20;
constexpr std::uint32_t ITER_DAMPED = 0x40;

/// Solver state over the scalar type of the operator (complex or real).
template <class Scalar> struct solver_state {
    basic_matvec_plan<Scalar>* op = nullptr; ///< the operator; not owned
    std::uint32_t flags = 0;
    double* sample_weights = nullptr; ///< w (ITER_WEIGHTED)
    double* damping = nullptr;        ///< w^ (ITER_DAMPED)
    Scalar* samples = nullptr;        ///< y
    Scalar* estimate = nullptr;       ///< current solution
    Scalar* residual = nullptr;       ///< r = y - A estimate
    Scalar* gradient = nullptr;       ///< z = A^H W r
    Scalar* direction = nullptr;      ///< search direction p
    Scalar* image = nullptr;          ///< v = A W^ p (steepest descent, CGNR)
    double step_length = 0;           ///< alpha
    double direction_ratio = 0;       ///< beta
    double residual_norm2 = 0;
    double residual_norm2_prev = 0;
    double gradient_norm2 = 0;
    double gradient_norm2_prev = 0;
    double direction_norm2 = 0;
    double image_norm2 = 0;
};

using solver_state_complex = solver_state<gorx_complex>;
using solver_state_double = solver_state<double>;

// Complex solver: init allocates the work arrays (gradient and image per the method, weights
// and damping per ITER_WEIGHTED / ITER_DAMPED); before_loop computes r = y - A estimate,
// z = A^H W r and the norms; one_step runs one step of every method whose bit is set.
void solver_init_advanced_complex(solver_state_complex* solver, matvec_plan* op,
                                  std::uint32_t flags);
void solver_init_complex(solver_state_complex* solver, matvec_plan* op);
void solver_before_loop_complex(solver_state_complex* solver);
void solver_loop_one_step_complex(solver_state_complex* solver);
void solver_finalize_complex(solver_state_complex* solver);

// The same solver for real operators.
void solver_init_advanced_double(solver_state_double* solver, matvec_plan_double* op,
                                 std::uint32_t flags);
void solver_init_double(solver_state_double* solver, matvec_plan_double* op);
void solver_before_loop_double(solver_state_double* solver);
void solver_loop_one_step_double(solver_state_double* solver);
void solver_finalize_double(solver_state_double* solver);

// Vector kernels, element-wise over j < n (x, y arrays of the scalar type; w, w2 of doubles;
// a, b doubles); the destination is the first argument; n <= 0 does nothing and the dot
// products then return 0.
//   dot: sum |x_j|^2     dot_w: sum w_j |x_j|^2     dot_w2: sum w2_j^2 |x_j|^2
//   dot_w_w2: sum w_j w2_j^2 |x_j|^2
//   cp: x = y     cp_a: x = a y     cp_w: x = w y
//   upd_axpy: x = a x + y     upd_xpay: x = x + a y     upd_axpby: x = a x + b y
//   upd_xpawy: x = x + a w y     upd_axpwy: x = a x + w y
double gorx_dot_complex(const gorx_complex* x, std::int64_t n);
double gorx_dot_w_complex(const gorx_complex* x, const double* w, std::int64_t n);
double gorx_dot_w2_complex(const gorx_complex* x, const double* w2, std::int64_t n);
double gorx_dot_w_w2_complex(const gorx_complex* x, const double* w, const double* w2,
                             std::int64_t n);
void gorx_cp_complex(gorx_complex* x, const gorx_complex* y, std::int64_t n);
void gorx_cp_a_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n);
void gorx_cp_w_complex(gorx_complex* x, const double* w, const gorx_complex* y, std::int64_t n);
void gorx_upd_axpy_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n);
void gorx_upd_xpay_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n);
void gorx_upd_axpby_complex(gorx_complex* x, double a, const gorx_complex* y, double b,
                            std::int64_t n);
void gorx_upd_xpawy_complex(gorx_complex* x, double a, const double* w, const gorx_complex* y,
                            std::int64_t n);
void gorx_upd_axpwy_complex(gorx_complex* x, double a, const double* w, const gorx_complex* y,
                            std::int64_t n);

double gorx_dot_double(const double* x, std::int64_t n);
double gorx_dot_w_double(const double* x, const double* w, std::int64_t n);
void gorx_cp_double(double* x, const double* y, std::int64_t n);
void gorx_cp_a_double(double* x, double a, const double* y, std::int64_t n);
void gorx_cp_w_double(double* x, const double* w, const double* y, std::int64_t n);
void gorx_upd_axpy_double(double* x, double a, const double* y, std::int64_t n);
void gorx_upd_xpay_double(double* x, double a, const double* y, std::int64_t n);
void gorx_upd_axpby_double(double* x, double a, const double* y, double b, std::int64_t n);
void gorx_upd_xpawy_double(double* x, double a, const double* w, const double* y, std::int64_t n);
void gorx_upd_axpwy_double(double* x, double a, const double* w, const double* y, std::int64_t n);

namespace gorx {

/// While it lives, the solver's steps and vector kernels called from this thread run their
/// vector operations on `threads` threads of the library's team (1, the default, runs them as
/// plain loops). Entries are computed as on one thread and the sums of squares follow one fixed
/// pairwise tree, so the results are the same bits for every count. Scopes nest; each thread
/// has its own.
class solver_threads_scope {
  public:
    explicit solver_threads_scope(int threads);
    ~solver_threads_scope();
    solver_threads_scope(const solver_threads_scope&) = delete;
    solver_threads_scope& operator=(const solver_threads_scope&) = delete;

  private:
    int previous_;
};

} // namespace gorx
