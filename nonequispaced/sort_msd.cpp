// Most-significant-digit-first radix sort of (key, index) pairs with 9-bit digits: one stable
// counting pass on bits r-8 ... r splits the pairs into 512 buckets, each bucket is then sorted
// on its own, a small one (at most 256 pairs) by insertion sort, a larger one by the next digit.
// Unlike the least-significant-digit sort it touches a bucket's pairs again only while the bucket
// is large, so runs of equal high digits are finished in cache.
#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

constexpr int digit_bits = 9;
constexpr std::int64_t buckets = std::int64_t{1} << digit_bits;
constexpr std::int64_t insertion_limit = 256;

/// Stable insertion sort on the whole key: a pair moves left past every strictly larger key.
void insertion_sort(gorx_node_key* a, std::int64_t count) {
    for (std::int64_t i = 1; i < count; ++i) {
        const gorx_node_key item = a[i];
        std::int64_t j = i;
        for (; j > 0 && a[j - 1].key > item.key; --j) a[j] = a[j - 1];
        a[j] = item;
    }
}

/// Sorts a[0 ... count) by bits 0 ... r of the key, the pass digit being bits r-8 ... r. Below
/// r = 8 the digit is the r+1 bits left (a shift by r-8 < 0 would be undefined), so a call with
/// a small r, or a recursion reaching one, still sorts by every bit up to r.
void sort_from_bit(std::int64_t count, gorx_node_key* a, gorx_node_key* scratch, std::int64_t r) {
    const int shift = r >= digit_bits - 1 ? static_cast<int>(r - (digit_bits - 1)) : 0;
    const std::int64_t mask = r >= digit_bits - 1 ? buckets - 1 : (std::int64_t{1} << (r + 1)) - 1;
    auto digit = [&](const gorx_node_key& p) { return (p.key >> shift) & mask; };

    std::array<std::int64_t, buckets + 1> start{};
    for (std::int64_t i = 0; i < count; ++i) ++start[digit(a[i]) + 1];
    for (std::int64_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::array<std::int64_t, buckets> next{};
    std::copy_n(start.begin(), buckets, next.begin());
    for (std::int64_t i = 0; i < count; ++i) scratch[next[digit(a[i])]++] = a[i];
    std::copy_n(scratch, count, a);

    if (shift == 0) return; // bits 0 ... r are sorted
    for (std::int64_t b = 0; b < buckets; ++b) {
        const std::int64_t first = start[b], size = start[b + 1] - first;
        if (size <= 1) continue;
        if (size <= insertion_limit)
            insertion_sort(a + first, size);
        else
            sort_from_bit(size, a + first, scratch + first, r - digit_bits);
    }
}

} // namespace

void gorx_sort_node_indices_radix_msdf(std::int64_t M, gorx_node_key* A, gorx_node_key* S,
                                       std::int64_t r) {
    if (M < 1 || r < 0) return;
    sort_from_bit(M, A, S, r);
}
