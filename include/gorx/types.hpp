// Shared types of the gorx library: complex numbers and the matrix-vector plan header that every
// transform plan begins with.
#pragma once

#include <complex>
#include <cstdint>

using gorx_complex = std::complex<double>;

/// The leading fields of every transform plan. An iterative solver reaches its operator only
/// through this header: it may point `f_hat` and `f` at its own arrays for the duration of one
/// product. `Scalar` is `gorx_complex` for the transforms of this library; a real-valued operator
/// uses `double`.
template <class Scalar> struct basic_matvec_plan {
    std::int64_t N_total = 0; ///< number of coefficients (length of f_hat)
    std::int64_t M_total = 0; ///< number of samples (length of f)
    Scalar* f_hat = nullptr;  ///< coefficients: input of the forward product, output of the adjoint
    Scalar* f = nullptr;      ///< node values: output of the forward product, input of the adjoint
    void (*matvec_forward)(basic_matvec_plan*) = nullptr; ///< f = A f_hat
    void (*matvec_adjoint)(basic_matvec_plan*) = nullptr; ///< f_hat = A^H f
};

using matvec_plan = basic_matvec_plan<gorx_complex>;
using matvec_plan_double = basic_matvec_plan<double>;
