// The operator of a fit's iterations and its sums over samples.
#include "reconstruction/normal_operator.hpp"

#include <algorithm>

namespace gorx::reconstruction {

namespace {

// Four interleaved partial sums, added pairwise at the end: a fixed order, so the same bits on
// every run, and rounding that grows like n/4 eps at worst, sqrt(n) eps typically.
template <class Term> double sum4(std::size_t n, Term term) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s[0] += term(j);
        s[1] += term(j + 1);
        s[2] += term(j + 2);
        s[3] += term(j + 3);
    }
    for (; j < n; ++j) s[j % 4] += term(j);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

} // namespace

double sum_norm(std::span<const complex> r, std::span<const double> w) {
    if (w.empty()) return sum4(r.size(), [&](std::size_t j) { return std::norm(r[j]); });
    return sum4(r.size(), [&](std::size_t j) { return w[j] * std::norm(r[j]); });
}

double dot_real(const coefficients& x, const coefficients& y) {
    const auto a = x.data();
    const auto b = y.data();
    return sum4(a.size(), [&](std::size_t i) {
        return a[i].real() * b[i].real() + a[i].imag() * b[i].imag();
    });
}

double norm2(const coefficients& x) {
    return sum_norm(x.data(), {});
}

normal_operator::normal_operator(sphere_transform& transform, std::span<const double> weights,
                                 const sample_reduction& reduction)
    : transform_(transform), weights_(weights.begin(), weights.end()), reduction_(reduction),
      N_(transform.bandwidth()), M_(transform.node_count()),
      n_((static_cast<std::size_t>(N_) + 1) * (static_cast<std::size_t>(N_) + 1)),
      weighted_(weights.empty() ? 0 : M_) {}

void normal_operator::forward(const coefficients& a, std::span<complex> q) {
    transform_.forward(a, q);
}

void normal_operator::adjoint(std::span<const complex> r, coefficients& out, double* norm2) {
    double scalar = 0.0;
    if (norm2) scalar = local_norm2(r);
    if (weights_.empty()) {
        transform_.adjoint(r, out);
    } else {
        for (std::size_t j = 0; j < M_; ++j) weighted_[j] = weights_[j] * r[j];
        transform_.adjoint(weighted_, out);
    }
    reduction_.sum(out.data(), norm2 ? std::span<double>(&scalar, 1) : std::span<double>());
    if (norm2) *norm2 = scalar;
}

void normal_operator::update_adjoint(std::span<complex> r, double alpha, std::span<const complex> q,
                                     coefficients& out, double& r2) {
    const double* w = weights_.data();
    complex* wr = weighted_.data();
    const bool weighted = !weights_.empty();
    // One sample's update, weighting and term of the norm, summed by sum4 (the order of
    // local_norm2).
    const auto term = [&](std::size_t j) {
        const complex v = r[j] - alpha * q[j];
        r[j] = v;
        if (!weighted) return std::norm(v);
        wr[j] = w[j] * v;
        return w[j] * std::norm(v);
    };
    r2 = sum4(M_, term);
    transform_.adjoint(weighted ? std::span<const complex>(weighted_) : r, out);
    reduction_.sum(out.data(), {&r2, 1});
}

double normal_operator::local_norm2(std::span<const complex> r) const {
    return sum_norm(r, weights_);
}

double normal_operator::norm2(std::span<const complex> r) {
    double s = local_norm2(r);
    reduction_.sum({}, {&s, 1});
    return s;
}

void normal_operator::norm2(std::span<const complex> r, std::span<const complex> s, double& r2,
                            double& s2) {
    double both[2] = {local_norm2(r), local_norm2(s)};
    reduction_.sum({}, both);
    r2 = both[0];
    s2 = both[1];
}

} // namespace gorx::reconstruction
