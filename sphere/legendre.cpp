// Three-term recurrence rows of the normalised associated Legendre functions.
//
// Row m, slot s produces degree s:  P_0 = gamma[0],  P_s = (alpha[s] t + beta[s]) P_{s-1}
// + gamma[s] P_{s-2}. Below degree m the steps are the factors (1 -+ t) (beta = 1), which build
// (1 - t^2)^{m/2} for even m and (1 - t^2)^{(m-1)/2} for odd m; from degree m on
//   P~_{k+1}^m = sqrt((2k+1)^2 / ((k-m+1)(k+m+1))) t P~_k^m
//              - sqrt((k-m)(k+m) / ((k-m+1)(k+m+1))) P~_{k-1}^m.
#include <gorx/sphere.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Slot s = k + 1 of the rows of order m.
double alpha_slot(int k, int m) {
    if (k < m) {
        if (k == 0) return m % 2 == 0 ? -1.0 : 0.0;
        return k % 2 == 1 ? 1.0 : -1.0;
    }
    const double kd = k, md = m;
    return std::sqrt((2.0 * kd + 1.0) / (kd - md + 1.0) * ((2.0 * kd + 1.0) / (kd + md + 1.0)));
}

double beta_slot(int k, int m) {
    return k < m ? 1.0 : 0.0;
}

double gamma_slot(int k, int m) {
    if (k <= m) return 0.0;
    const double kd = k, md = m;
    return -std::sqrt((kd - md) / (kd - md + 1.0) * ((kd + md) / (kd + md + 1.0)));
}

// gamma[0] = sqrt(lambda(m, 1/2) / sqrt(pi)) = sqrt((2m)!) / (2^m m!), the constant of
// P~_m^m(t) = gamma[0] (1 - t^2)^{m/2}, since Gamma(m + 1/2) = (2m)! sqrt(pi) / (4^m m!).
double gamma_zero(int m) {
    static_assert(std::numbers::inv_sqrtpi == 0.5641895835477563);
    return std::sqrt(gorx_lambda(m, 0.5) * std::numbers::inv_sqrtpi);
}

// Shared Clenshaw-type backward evaluation of P_k / P_0 at t.
double eval_one(double t, int k, const double* alpha, const double* beta, const double* gamma) {
    if (k == 0) return 1.0;
    double b = 1.0, c = 0.0;
    for (int s = k; s >= 2; --s) {
        const double nb = (alpha[s] * t + beta[s]) * b + c;
        c = gamma[s] * b;
        b = nb;
    }
    return b * (alpha[1] * t + beta[1]) + c;
}

} // namespace

void alpha_al_row(double* alpha, int N, int m) {
    if (N < -1) return;
    alpha[0] = 0.0;
    for (int s = 1; s <= N + 1; ++s) alpha[s] = alpha_slot(s - 1, m);
}

void beta_al_row(double* beta, int N, int m) {
    if (N < -1) return;
    beta[0] = 0.0;
    for (int s = 1; s <= N + 1; ++s) beta[s] = beta_slot(s - 1, m);
}

void gamma_al_row(double* gamma, int N, int m) {
    if (N < -1) return;
    gamma[0] = gamma_zero(m);
    for (int s = 1; s <= N + 1; ++s) gamma[s] = gamma_slot(s - 1, m);
}

void alpha_al_all(double* alpha, int N) {
    for (int m = 0; m <= N; ++m) alpha_al_row(alpha + m * (std::int64_t{N} + 2), N, m);
}

void beta_al_all(double* beta, int N) {
    for (int m = 0; m <= N; ++m) beta_al_row(beta + m * (std::int64_t{N} + 2), N, m);
}

void gamma_al_all(double* gamma, int N) {
    for (int m = 0; m <= N; ++m) gamma_al_row(gamma + m * (std::int64_t{N} + 2), N, m);
}

void eval_al(const double* t, double* y, int count, int k, const double* alpha, const double* beta,
             const double* gamma) {
    for (int i = 0; i < count; ++i) y[i] = eval_one(t[i], k, alpha, beta, gamma);
}

int eval_al_thresh(const double* t, double* y, int count, int k, const double* alpha,
                   const double* beta, const double* gamma, double threshold) {
    for (int i = 0; i < count; ++i) {
        y[i] = eval_one(t[i], k, alpha, beta, gamma);
        if (std::fabs(y[i]) > threshold) return 1;
    }
    return 0;
}
