// A small dense operator A (M x N, row-major) behind the matrix-vector header, recording which
// arrays each product wrote into.
#pragma once

#include <gorx/types.hpp>

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace gorx_test {

// Keeps real products real: std::conj of a double returns a std::complex, which could not be added
// to a double sum in apply_adjoint.
inline double conj_of(double x) {
    return x;
}
inline gorx_complex conj_of(const gorx_complex& x) {
    return std::conj(x);
}

// Braces evaluate left to right, so the real part is drawn before the imaginary one and a seed
// gives a repeatable sequence.
template <class Scalar> Scalar random_scalar(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if constexpr (std::is_same_v<Scalar, double>)
        return u(rng);
    else
        return {u(rng), u(rng)};
}

template <class Scalar> struct dense_operator : basic_matvec_plan<Scalar> {
    std::vector<Scalar> a;                      // A, row-major
    std::vector<Scalar> own_f_hat, own_f;       // the plan's own arrays
    std::vector<const Scalar*> forward_targets; // f during each forward product
    std::vector<const Scalar*> adjoint_targets; // f_hat during each adjoint product

    // The matrix must hold M * N entries; the size is not checked.
    dense_operator(std::int64_t M, std::int64_t N, std::vector<Scalar> matrix)
        : a(std::move(matrix)), own_f_hat(N), own_f(M) {
        this->N_total = N;
        this->M_total = M;
        // These point into this object's own vectors, so a copied operator would still point at
        // the source's arrays.
        this->f_hat = own_f_hat.data();
        this->f = own_f.data();
        this->matvec_forward = forward;
        this->matvec_adjoint = adjoint;
    }

    static dense_operator random(std::int64_t M, std::int64_t N, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<Scalar> m(M * N);
        for (auto& v : m) v = random_scalar<Scalar>(rng);
        return dense_operator(M, N, std::move(m));
    }

    // With N_total = 4, at(2, 1) reads a[2 * 4 + 1] = a[9].
    Scalar at(std::int64_t j, std::int64_t k) const { return a[j * this->N_total + k]; }

    std::vector<Scalar> apply(const Scalar* u) const {
        std::vector<Scalar> y(this->M_total);
        for (std::int64_t j = 0; j < this->M_total; ++j)
            for (std::int64_t k = 0; k < this->N_total; ++k) y[j] += at(j, k) * u[k];
        return y;
    }

    // Computes A^H v without forming a transpose: row j of A, conjugated and scaled by v[j], is
    // added into z, which starts at zero.
    std::vector<Scalar> apply_adjoint(const Scalar* v) const {
        std::vector<Scalar> z(this->N_total);
        for (std::int64_t j = 0; j < this->M_total; ++j)
            for (std::int64_t k = 0; k < this->N_total; ++k) z[k] += conj_of(at(j, k)) * v[j];
        return z;
    }

    // Reads f and f_hat at call time, so a caller can redirect a product by swapping the pointers
    // first. The static_cast requires that plan is the base of a dense_operator with the same
    // Scalar.
    static void forward(basic_matvec_plan<Scalar>* plan) {
        auto* op = static_cast<dense_operator*>(plan);
        op->forward_targets.push_back(op->f);
        const auto y = op->apply(op->f_hat);
        std::copy(y.begin(), y.end(), op->f);
    }

    // Overwrites f_hat and leaves f as it was, the reverse of forward.
    static void adjoint(basic_matvec_plan<Scalar>* plan) {
        auto* op = static_cast<dense_operator*>(plan);
        op->adjoint_targets.push_back(op->f_hat);
        const auto z = op->apply_adjoint(op->f);
        std::copy(z.begin(), z.end(), op->f_hat);
    }
};

} // namespace gorx_test
