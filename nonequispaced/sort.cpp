// Node ordering: grid-cell keys and a least-significant-digit radix sort with 9-bit digits.
#include "nonequispaced/sort.hpp"

#include "nonequispaced/geometry.hpp"

#include <gorx/util.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

void gorx_sort_node_indices_radix_lsdf(std::int64_t M, gorx_node_key* A, gorx_node_key* S,
                                       std::int64_t r) {
    constexpr int digit_bits = 9;
    constexpr std::int64_t digit_mask = (1 << digit_bits) - 1;
    gorx_node_key* source = A;
    gorx_node_key* target = S;
    // One stable counting pass per digit, bits s ... s+8, while bits remain up to bit r.
    for (int shift = 0; r >= 0; shift += digit_bits, r -= digit_bits) {
        std::array<std::int64_t, digit_mask + 1> start{};
        for (std::int64_t i = 0; i < M; ++i) ++start[(source[i].key >> shift) & digit_mask];
        std::int64_t sum = 0;
        for (auto& c : start) sum += std::exchange(c, sum);
        for (std::int64_t i = 0; i < M; ++i)
            target[start[(source[i].key >> shift) & digit_mask]++] = source[i];
        std::swap(source, target);
    }
    if (source != A) std::copy(source, source + M, A);
}

namespace gorx::nonequispaced {

std::int64_t node_key(const gorx_plan* p, std::int64_t j) {
    const double* x = p->x + j * p->d;
    std::int64_t key = 0;
    for (std::int64_t t = 0; t < p->d; ++t) {
        const double n = static_cast<double>(p->n[t]);
        const std::int64_t c = grid_floor(n * x[t] - static_cast<double>(p->m));
        key = key * p->n[t] + wrap_index(c, p->n[t]);
    }
    return key;
}

void order_nodes(gorx_plan* p) {
    for (std::int64_t j = 0; j < p->M_total; ++j) p->node_order[j] = {node_key(p, j), j};
    // Keys are below grid_total <= 2^e: bits 0 ... e-1 matter, so the highest bit is e-1.
    std::int64_t power = 0, exponent = 0;
    gorx_next_power_of_2_exp(p->grid_total, &power, &exponent);
    gorx_sort_node_indices_radix_lsdf(p->M_total, p->node_order, p->node_order_scratch,
                                      exponent - 1);
}

} // namespace gorx::nonequispaced
