// The public vector kernels: instantiations of the templates for complex and real arrays.
#include "solver/vector_kernels.hpp"

#include <gorx/solver.hpp>

namespace vk = gorx::solver;

namespace {
// Each thread has its own copy starting at 1, so a newly started thread runs its kernels serially
// even while a scope is open on another thread.
thread_local int threads_of_this_thread = 1;
} // namespace

int gorx::solver::kernel_threads() {
    return threads_of_this_thread;
}

// Saves the old count in the initialiser, before the body overwrites it, so nested scopes unwind
// correctly if destroyed in reverse order.
gorx::solver_threads_scope::solver_threads_scope(int threads) : previous_(threads_of_this_thread) {
    // A count of 0 or -3 becomes 1, which selects the serial branch of the kernels.
    threads_of_this_thread = threads < 1 ? 1 : threads;
}

// Writes the count of the thread running the destructor, so a scope must end on the thread that
// opened it.
gorx::solver_threads_scope::~solver_threads_scope() {
    threads_of_this_thread = previous_;
}

double gorx_dot_complex(const gorx_complex* x, std::int64_t n) {
    return vk::dot(x, n);
}
// The weight enters linearly: x = 3+4i with w = 2 adds 2 * 25 = 50.
double gorx_dot_w_complex(const gorx_complex* x, const double* w, std::int64_t n) {
    return vk::dot_w(x, w, n);
}
void gorx_cp_complex(gorx_complex* x, const gorx_complex* y, std::int64_t n) {
    vk::cp(x, y, n);
}
// The weight is squared here: x = 3+4i with w2 = 2 adds 4 * 25 = 100.
double gorx_dot_w2_complex(const gorx_complex* x, const double* w2, std::int64_t n) {
    return vk::dot_w2(x, w2, n);
}
double gorx_dot_w_w2_complex(const gorx_complex* x, const double* w, const double* w2,
                             std::int64_t n) {
    return vk::dot_w_w2(x, w, w2, n);
}
void gorx_cp_a_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n) {
    vk::cp_a(x, a, y, n);
}
void gorx_cp_w_complex(gorx_complex* x, const double* w, const gorx_complex* y, std::int64_t n) {
    vk::cp_w(x, w, y, n);
}
// The factor scales the destination: x = 2, a = 3, y = 5 gives 3 * 2 + 5 = 11.
void gorx_upd_axpy_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n) {
    vk::upd_axpy(x, a, y, n);
}
// The factor scales the source: the same numbers give 2 + 3 * 5 = 17.
void gorx_upd_xpay_complex(gorx_complex* x, double a, const gorx_complex* y, std::int64_t n) {
    vk::upd_xpay(x, a, y, n);
}
void gorx_upd_axpby_complex(gorx_complex* x, double a, const gorx_complex* y, double b,
                            std::int64_t n) {
    vk::upd_axpby(x, a, y, b, n);
}
void gorx_upd_xpawy_complex(gorx_complex* x, double a, const double* w, const gorx_complex* y,
                            std::int64_t n) {
    vk::upd_xpawy(x, a, w, y, n);
}
void gorx_upd_axpwy_complex(gorx_complex* x, double a, const double* w, const gorx_complex* y,
                            std::int64_t n) {
    vk::upd_axpwy(x, a, w, y, n);
}

double gorx_dot_double(const double* x, std::int64_t n) {
    return vk::dot(x, n);
}
double gorx_dot_w_double(const double* x, const double* w, std::int64_t n) {
    return vk::dot_w(x, w, n);
}
void gorx_cp_double(double* x, const double* y, std::int64_t n) {
    vk::cp(x, y, n);
}
void gorx_cp_a_double(double* x, double a, const double* y, std::int64_t n) {
    vk::cp_a(x, a, y, n);
}
// Entry j depends only on index j, so x may equal y, but a shifted overlap would read overwritten
// entries.
void gorx_cp_w_double(double* x, const double* w, const double* y, std::int64_t n) {
    vk::cp_w(x, w, y, n);
}
void gorx_upd_axpy_double(double* x, double a, const double* y, std::int64_t n) {
    vk::upd_axpy(x, a, y, n);
}
void gorx_upd_xpay_double(double* x, double a, const double* y, std::int64_t n) {
    vk::upd_xpay(x, a, y, n);
}
void gorx_upd_axpby_double(double* x, double a, const double* y, double b, std::int64_t n) {
    vk::upd_axpby(x, a, y, b, n);
}
void gorx_upd_xpawy_double(double* x, double a, const double* w, const double* y, std::int64_t n) {
    vk::upd_xpawy(x, a, w, y, n);
}
// Here a scales x and w scales y: x = 2, a = 3, w = 4, y = 5 gives 6 + 20 = 26.
void gorx_upd_axpwy_double(double* x, double a, const double* w, const double* y, std::int64_t n) {
    vk::upd_axpwy(x, a, w, y, n);
}
