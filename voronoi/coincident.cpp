// Coincident nodes, in one sort and sweep over cells of the tolerance.
#include "voronoi/coincident.hpp"

#include "voronoi/work_array.hpp"

#include <gorx/threads.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gorx::voronoi {
namespace {

// paired[j]: whether node j is the same point as some other node. Most node sets have few such
// nodes or none, and this finds them in one sort and one sweep, in any order, where the rule
// below needs the nodes in input order. With the cells of find_coincident numbered from 1 (so
// that the neighbours of the first cell have numbers too) and the nodes sorted by cell, the 27
// cells around a node's cell lie in nine rows (the neighbours in x and y), each a run of the
// sorted array whose start moves forward with the node: nine pointers that each pass the array
// at most once. The search for a node ends at its first partner, its own row searched first.
void find_paired(int M, const Vectors& u, bool* paired, int threads) {
    struct Keyed {
        std::uint64_t x, yz; // cell numbers: x; y in the high half and z in the low half
        int node;
    };
    auto before = [](const Keyed& a, std::uint64_t x, std::uint64_t yz) {
        return a.x < x || (a.x == x && a.yz < yz);
    };
    constexpr double per_cell = 0.5 / same_point;
    auto number = [](double c) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(c * per_cell)) +
                                          static_cast<std::int64_t>(per_cell) + 1);
    };
    auto sorted = work<Keyed>(M);
    in_blocks(threads, M, [&](int j) {
        sorted[j] = {number(u.x[j]), number(u.y[j]) << 32 | number(u.z[j]), j};
        paired[j] = false;
    });
    // Which nodes are paired does not depend on the order of nodes in one cell: the sort may
    // go in pieces on several threads, merged pairwise.
    const auto less = [&](const Keyed& a, const Keyed& b) { return before(a, b.x, b.yz); };
    const int pieces = threads > 1 && M >= 65536 ? std::min(threads, 16) : 1;
    auto bound = [&](int p) { return static_cast<std::int64_t>(M) * p / pieces; };
    if (pieces == 1) {
        // One pass into buckets of the top bits of the x cell (cell numbers have 24 bits), small
        // enough to be sorted in the cache.
        constexpr int shift = 13, buckets = (1 << (24 - shift)) + 1;
        std::vector<std::int64_t> start(buckets + 1, 0);
        for (std::int64_t i = 0; i < M; ++i) ++start[(sorted[i].x >> shift) + 1];
        for (int b = 0; b < buckets; ++b) start[b + 1] += start[b];
        std::vector<std::int64_t> at(start.begin(), start.end() - 1);
        auto other = work<Keyed>(M);
        for (std::int64_t i = 0; i < M; ++i) other[at[sorted[i].x >> shift]++] = sorted[i];
        for (int b = 0; b < buckets; ++b)
            std::sort(other.get() + start[b], other.get() + start[b + 1], less);
        std::swap(sorted, other);
    } else {
        parallel_for(pieces, pieces, [&](std::int64_t p, int) {
            std::sort(sorted.get() + bound(static_cast<int>(p)),
                      sorted.get() + bound(static_cast<int>(p) + 1), less);
        });
    }
    if (pieces > 1) {
        auto other = work<Keyed>(M);
        Keyed* from = sorted.get();
        Keyed* to = other.get();
        for (int width = 1; width < pieces; width *= 2) {
            const int pairs = (pieces + 2 * width - 1) / (2 * width);
            parallel_for(threads, pairs, [&](std::int64_t q, int) {
                const int p = static_cast<int>(q) * 2 * width;
                const std::int64_t a = bound(p), b = bound(std::min(pieces, p + width)),
                                   c = bound(std::min(pieces, p + 2 * width));
                std::merge(from + a, from + b, from + b, from + c, to + a, less);
            });
            std::swap(from, to);
        }
        if (from != sorted.get()) std::copy(from, from + M, sorted.get());
    }
    auto same = [&](int i, int j) {
        return std::abs(u.x[i] - u.x[j]) <= same_point && std::abs(u.y[i] - u.y[j]) <= same_point &&
               std::abs(u.z[i] - u.z[j]) <= same_point;
    };
    // The coordinates are fetched only for the rare nodes in neighbouring cells: in the sorted
    // order they would be fetched at random.
    constexpr int rows[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                {0, 1}, {1, -1},  {1, 0},  {1, 1}};
    std::int64_t start[9] = {};
    for (std::int64_t i = 0; i < M; ++i) {
        const Keyed& own = sorted[i];
        for (int r = 0; r < 9 && !paired[own.node]; ++r) {
            // The cells (x + dx, y + dy, z - 1 ... z + 1).
            const std::uint64_t x = own.x + static_cast<std::uint64_t>(rows[r][0]);
            const std::uint64_t y = (own.yz >> 32) + static_cast<std::uint64_t>(rows[r][1]);
            const std::uint64_t low = y << 32 | ((own.yz & 0xffffffffu) - 1), high = low + 2;
            std::int64_t& s = start[r];
            while (s < M && before(sorted[s], x, low)) ++s;
            for (std::int64_t t = s; t < M && before(sorted[t], x, high + 1); ++t)
                if (t != i && same(own.node, sorted[t].node)) {
                    paired[own.node] = true;
                    break;
                }
        }
    }
}

// rep[j]: the earliest node that is the same point as node j and is its own representative
// (j itself when there is none). Only the paired nodes can have another representative; they
// go in input order. Space is cut into cubic cells of twice the tolerance, so that a node's
// partners lie in its own cell or in the neighbour cell on its nearer side, per coordinate:
// eight cells to look at. A node that turns out to be its own representative is added to its
// cell's list, so that the lists hold exactly the representatives before the node at hand (at
// most eight per cell: two of them less than a half cell apart in every coordinate would be one
// point). The cells are found in an open-addressing hash table of at least twice as many slots
// as paired nodes.
} // namespace

int find_coincident(int M, const Vectors& u, int* rep, int threads) {
    auto paired = work<bool>(M);
    find_paired(M, u, paired.get(), threads);
    int count = 0;
    for (int j = 0; j < M; ++j) {
        rep[j] = j;
        count += paired[j];
    }
    if (count == 0) return 0;

    struct Cell {
        std::int64_t qx, qy, qz;
        bool operator==(const Cell&) const = default;
    };
    constexpr double per_cell = 0.5 / same_point; // a power of two: the scaling is exact
    auto cell_of = [&](int j) {
        return Cell{static_cast<std::int64_t>(std::floor(u.x[j] * per_cell)),
                    static_cast<std::int64_t>(std::floor(u.y[j] * per_cell)),
                    static_cast<std::int64_t>(std::floor(u.z[j] * per_cell))};
    };
    auto hash = [](const Cell& c) {
        std::uint64_t h = static_cast<std::uint64_t>(c.qx) * 0x9e3779b97f4a7c15u ^
                          static_cast<std::uint64_t>(c.qy) * 0xc2b2ae3d27d4eb4fu ^
                          static_cast<std::uint64_t>(c.qz) * 0x165667b19e3779f9u;
        h ^= h >> 31;
        h *= 0xd6e8feb86659fd93u;
        return h ^ (h >> 32);
    };
    // A slot holds the last representative added to its cell (-1: empty) and the high half of
    // the cell's hash, which settles nearly every mismatch without a look at the node.
    struct Slot {
        int node;
        std::uint32_t check;
    };
    std::int64_t slots = 2;
    while (slots < 2 * std::int64_t{count}) slots *= 2;
    const std::uint64_t mask = static_cast<std::uint64_t>(slots) - 1;
    auto table = work<Slot>(slots);
    std::fill_n(table.get(), slots, Slot{-1, 0});
    auto earlier = work<int>(M); // the representative added to the same cell before this one
    // The slot of the cell: the one holding it, or the empty one where it would go.
    auto find = [&](const Cell& c) {
        const std::uint64_t h = hash(c);
        const auto check = static_cast<std::uint32_t>(h >> 32);
        for (std::uint64_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& slot = table[static_cast<std::int64_t>(s)];
            if (slot.node < 0 || (slot.check == check && cell_of(slot.node) == c))
                return static_cast<std::int64_t>(s);
        }
    };
    auto side = [](double c) { return c - std::floor(c) < 0.5 ? -1 : 1; };
    auto same = [&](int i, int j) {
        return std::abs(u.x[i] - u.x[j]) <= same_point && std::abs(u.y[i] - u.y[j]) <= same_point &&
               std::abs(u.z[i] - u.z[j]) <= same_point;
    };
    int merged = 0;
    for (int j = 0; j < M; ++j) {
        if (!paired[j]) continue;
        const double cx = u.x[j] * per_cell, cy = u.y[j] * per_cell, cz = u.z[j] * per_cell;
        const Cell own = cell_of(j);
        int best = j;
        for (const int dx : {0, side(cx)})
            for (const int dy : {0, side(cy)})
                for (const int dz : {0, side(cz)})
                    for (int e = table[find({own.qx + dx, own.qy + dy, own.qz + dz})].node; e >= 0;
                         e = earlier[e])
                        if (e < best && same(j, e)) best = e;
        rep[j] = best;
        if (best != j) {
            ++merged;
            continue;
        }
        Slot& slot = table[find(own)];
        earlier[j] = slot.node;
        slot = {j, static_cast<std::uint32_t>(hash(own) >> 32)};
    }
    return merged;
}

} // namespace gorx::voronoi
