// The operator of a fit's iterations and its sums over samples.
#include "reconstruction/normal_operator.hpp"

#include <gorx/threads.hpp>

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

/// Samples per block of the passes over samples: large enough that a block's work outweighs
/// handing it to a thread, small enough for the blocks to balance on the threads. A set of at
/// most one block is summed as one sum4.
constexpr std::size_t sample_block = std::size_t{1} << 14;

std::size_t block_count(std::size_t M) {
    return std::max<std::size_t>(1, (M + sample_block - 1) / sample_block);
}

/// The sums s[0] ... s[n-1] added pairwise (halves of n/2 and n - n/2 entries).
double pairwise(const double* s, std::size_t n) {
    if (n == 1) return s[0];
    const std::size_t half = n / 2;
    return pairwise(s, half) + pairwise(s + half, n - half);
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
                                 const sample_reduction& reduction, int threads)
    : transform_(transform), weights_(weights.begin(), weights.end()), reduction_(reduction),
      N_(transform.bandwidth()), M_(transform.node_count()),
      n_((static_cast<std::size_t>(N_) + 1) * (static_cast<std::size_t>(N_) + 1)),
      threads_(std::max(threads, 1)), weighted_(weights.empty() ? 0 : M_),
      block_sums_(block_count(M_)) {}

template <class Term> double normal_operator::blocked_sum(Term term) {
    const std::size_t blocks = block_sums_.size();
    if (blocks == 1) return sum4(M_, term);
    parallel_for(threads_, static_cast<std::int64_t>(blocks), [&](std::int64_t b, int) {
        const std::size_t first = static_cast<std::size_t>(b) * sample_block;
        block_sums_[static_cast<std::size_t>(b)] = sum4(
            std::min(sample_block, M_ - first), [&](std::size_t j) { return term(first + j); });
    });
    return pairwise(block_sums_.data(), blocks);
}

void normal_operator::forward(const coefficients& a, std::span<complex> q) {
    transform_.forward(a, q);
}

void normal_operator::adjoint(std::span<const complex> r, coefficients& out, double* norm2) {
    double scalar = 0.0;
    if (weights_.empty()) {
        if (norm2) scalar = local_norm2(r);
        transform_.adjoint(r, out);
    } else {
        // The weighting and the norm in one pass (the norm's terms as local_norm2 has them).
        const auto term = [&](std::size_t j) {
            weighted_[j] = weights_[j] * r[j];
            return weights_[j] * std::norm(r[j]);
        };
        if (norm2)
            scalar = blocked_sum(term);
        else
            parallel_for(threads_, static_cast<std::int64_t>(block_sums_.size()),
                         [&](std::int64_t b, int) {
                             const std::size_t first = static_cast<std::size_t>(b) * sample_block;
                             const std::size_t last = std::min(M_, first + sample_block);
                             for (std::size_t j = first; j < last; ++j)
                                 weighted_[j] = weights_[j] * r[j];
                         });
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
    r2 = blocked_sum(term);
    transform_.adjoint(weighted ? std::span<const complex>(weighted_) : r, out);
    reduction_.sum(out.data(), {&r2, 1});
}

double normal_operator::local_norm2(std::span<const complex> r) {
    if (weights_.empty()) return blocked_sum([&](std::size_t j) { return std::norm(r[j]); });
    return blocked_sum([&](std::size_t j) { return weights_[j] * std::norm(r[j]); });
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
