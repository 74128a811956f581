// Quadrature weights of the sample nodes: the areas of their spherical Voronoi regions, from the
// Delaunay triangulation (addnod_'s insertions, as trmesh_ makes them), the region corners
// (crlist_) and a fan of triangle areas (areas_) per region. Node sets the triangulation refuses
// are brought into a form it takes, so that the weights are still the Voronoi areas wherever these
// exist.
#include "reconstruction/weights.hpp"

#include "reconstruction/voronoi_clipping.hpp"
#include "reconstruction/voronoi_regions.hpp"
#include "reconstruction/work_array.hpp"

#include <gorx/threads.hpp>
#include <gorx/triangulation.hpp>
#include <gorx/util.hpp>
#include <gorx/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace gorx::reconstruction {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double four_pi = 4 * std::numbers::pi;
static_assert(two_pi == 6.283185307179586 && four_pi == 12.566370614359172);

// Unit vectors that differ by at most this in every coordinate are one point of the sphere for
// the triangulation (about 1.2e-7 rad, 0.8 m on the Earth). Its determinants decide on which
// side of a plane through nearby nodes a node lies from differences of order d^2 for nodes d
// apart (the sphere bends away from a chord by d^2 / 2), while the unit vectors themselves
// carry rounding of a few eps: below d ~ 1e-8 these tests are noise, point location cycles and
// the regions overlap. At 2^-23 the bend is 2^-47, 32 eps, which the tests resolve, so that the
// areas of the nodes kept are sound; the nodes merged into one share that point's area (the
// coincident-node rule). Converting (theta, phi) costs a few ulps per coordinate, so phi = pi
// and -pi, or a pole reached with different longitudes, always fall together.
constexpr double same_point = 0x1p-23;
// Three unit vectors with |a . (b x c)| at or below this lie on one great circle to rounding:
// the determinant of exactly co-planar unit vectors comes out at a few eps.
constexpr double flat = 0x1p-46;
// On several threads, sets of at least this many distinct nodes take their areas by clipping:
// about where two threads of it match the triangulation on random nodes; more threads win there,
// and below it the gain is too small to matter.
constexpr int smallest_clipped_set = 10000;

using Vec3 = gorx::vec3;

// Unit vectors of the nodes in three parallel arrays.
struct Vectors {
    Work<double> x, y, z;
    explicit Vectors(std::int64_t count)
        : x(work<double>(count)), y(work<double>(count)), z(work<double>(count)) {}
    Vec3 operator[](std::int64_t j) const { return {x[j], y[j], z[j]}; }
};

// body(j) for j = 0 ... count-1, in blocks on up to `threads` threads (items independent).
template <class Body> void in_blocks(int threads, int count, Body&& body) {
    constexpr int block = 16384;
    parallel_for(threads, (count + block - 1) / block, [&](std::int64_t b, int) {
        const int first = static_cast<int>(b) * block, end = std::min(count, first + block);
        for (int j = first; j < end; ++j) body(j);
    });
}

std::string equal_weights(int M, double* weights, const std::string& why) {
    for (int j = 0; j < M; ++j) weights[j] = four_pi / M;
    return "equal weights 4*pi/M are used: " + why;
}

std::string number(int j) {
    return std::to_string(j + 1);
}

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

// Voronoi areas of three distinct points: the regions are lunes between the bisector planes,
// whose corners are the two antipodal circumcentres; the lune of node k between the half-spaces
// (p . (u_k - u_j) >= 0) has the angle alpha = pi - angle(u_k - u_j, u_k - u_l) and area
// 2 alpha.
void lune_areas(const Vec3 (&u)[3], double (&area)[3]) {
    for (int k = 0; k < 3; ++k) {
        const Vec3 n1 = u[k] - u[(k + 1) % 3], n2 = u[k] - u[(k + 2) % 3];
        const Vec3 c = cross(n1, n2);
        const double between = std::atan2(std::sqrt(dot(c, c)), dot(n1, n2));
        area[k] = 2.0 * (std::numbers::pi - between);
    }
}

} // namespace

std::string voronoi_weights(int M, const double* x, double* weights, int threads,
                            const weight_hooks& hooks) {
    // The threads of the loops before the area loop: from the first triangulation on, the
    // caller's work may have the team (a second attempt's loops then run on this thread).
    int front_threads = threads;
    const auto now = [&] { return front_threads; };
    if (M <= 0) return {};
    if (M < 3) return equal_weights(M, weights, "fewer than three nodes have no triangulation");
    for (int j = 0; j < 2 * M; ++j)
        if (!std::isfinite(x[j]))
            return equal_weights(M, weights,
                                 "node " + number(j / 2) +
                                     " has a coordinate that is not a finite number");

    // theta = 2 pi x[2j+1], phi = 2 pi x[2j]; node j is (sin theta cos phi, sin theta sin phi,
    // cos theta).
    Vectors u(M);
    in_blocks(now(), M, [&](int j) {
        const double theta = two_pi * x[2 * j + 1], phi = two_pi * x[2 * j];
        u.x[j] = std::sin(theta) * std::cos(phi);
        u.y[j] = std::sin(theta) * std::sin(phi);
        u.z[j] = std::cos(theta);
    });

    // Coincident nodes are triangulated once and share their point's area.
    auto rep = work<int>(M);
    const int merged = find_coincident(M, u, rep.get(), now());
    const int n = M - merged;
    std::string note;
    if (merged > 0) {
        int first = 0;
        while (rep[first] == first) ++first;
        note = std::to_string(merged) + " node" + (merged > 1 ? "s coincide" : " coincides") +
               " with earlier ones (first node " + number(first) + " with node " +
               number(rep[first]) + ") and share their point's Voronoi area equally";
    }
    auto join = [&](const std::string& more) { return note.empty() ? more : note + "; " + more; };
    if (n == 1)
        return equal_weights(
            M, weights, "the nodes all coincide in one point of the sphere, whose area they share");

    // order[t]: the node that is triangulation node t + 1. The distinct nodes, starting with the
    // first three unless they lie on one great circle; the rest in insertion_order.
    auto order = work<int>(n);
    for (int j = 0, t = 0; j < M; ++j)
        if (rep[j] == j) order[t++] = j;
    auto area = work<double>(n);
    if (n == 2) {
        // Two distinct points: the bisector is a great circle, each region a hemisphere.
        area[0] = area[1] = 0.5 * four_pi;
        note = join("the 2 distinct points have hemispheres as Voronoi regions");
    } else if (n == 3) {
        const Vec3 v[3] = {u[order[0]], u[order[1]], u[order[2]]};
        double lune[3];
        lune_areas(v, lune);
        std::copy(lune, lune + 3, area.get());
        note = join("the 3 distinct nodes have lune-shaped Voronoi regions between two antipodal "
                    "corners, whose areas 2*alpha are used");
    } else {
        if (std::abs(triple(u[order[0]], u[order[1]], u[order[2]])) <= flat) {
            // Start from the first node, the node farthest from it and its antipode, and the
            // node farthest from the great circle through those two.
            const int a = order[0];
            int b = 1, c = 2;
            double best = -1.0;
            for (int t = 1; t < n; ++t) {
                const Vec3 w = cross(u[a], u[order[t]]);
                if (dot(w, w) > best) best = dot(w, w), b = t;
            }
            best = -1.0;
            for (int t = 1; t < n; ++t) {
                const double d = std::abs(triple(u[a], u[order[b]], u[order[t]]));
                if (t != b && d > best) best = d, c = t;
            }
            if (!(best > flat))
                return equal_weights(M, weights,
                                     "all nodes lie on one great circle, so they have no "
                                     "triangulation");
            note = join("nodes " + number(order[0]) + ", " + number(order[1]) + ", " +
                        number(order[2]) +
                        " lie on one great circle (to rounding), so the triangulation starts "
                        "from nodes " +
                        number(a) + ", " + number(order[b]) + ", " + number(order[c]) +
                        " and the areas are mapped back to the input order");
            // Move b and c right behind a, the others keeping their order.
            const int high = std::max(b, c), low = std::min(b, c);
            std::rotate(order.get() + 1, order.get() + high, order.get() + high + 1);
            std::rotate(order.get() + 2, order.get() + low + 1, order.get() + low + 2);
        }
        // Should the regions found still come out wrong (a triangulation not Delaunay, a
        // rounding artefact of the clipping), the areas show it: the Voronoi regions are
        // positive and tile the sphere. The sum carries the rounding of the region corners,
        // which for nodes d apart lie to about eps / d, so it is accepted within 1e-9 relative;
        // a broken tiling (regions overlapping or missing) is off by whole regions.
        std::string failure;
        auto tiling = [&] {
            double sum = 0.0;
            bool positive = true;
            for (int t = 0; t < n; ++t) {
                sum += area[t];
                positive = positive && area[t] > 0.0;
            }
            if (positive && std::abs(sum - four_pi) <= 1e-9 * four_pi) return true;
            failure = positive ? "the Voronoi regions found do not tile the sphere (their areas "
                                 "sum to " +
                                     std::to_string(sum) + ")"
                               : "a Voronoi region found has no positive area";
            return false;
        };
        Vectors v(n);
        // On several threads, large sets take their regions one by one by clipping, which
        // needs no serial triangulation; where that cannot certify a region, the
        // triangulation below gives the areas as on one thread.
        bool clipped = false;
        if (threads > 1 && n >= smallest_clipped_set) {
            in_blocks(now(), n, [&](int t) {
                v.x[t] = u.x[order[t]];
                v.y[t] = u.y[order[t]];
                v.z[t] = u.z[order[t]];
            });
            clipped =
                clipped_region_areas(n, v.x.get(), v.y.get(), v.z.get(), area.get(), threads) &&
                tiling();
        }
        // Another insertion order is tried when a triangulation fails the check.
        std::mt19937_64 random(0x5eed);
        auto keys = work<std::uint64_t>(clipped ? 0 : M);
        if (!clipped)
            in_blocks(now(), n, [&](int t) {
                keys[order[t]] = curve_key(u.x[order[t]], u.y[order[t]], u.z[order[t]]);
            });
        for (int attempt = 0; attempt < 3 && !clipped; ++attempt) {
            insertion_order(n, order.get(), keys.get(), random, now());
            in_blocks(now(), n, [&](int t) {
                v.x[t] = u.x[order[t]];
                v.y[t] = u.y[order[t]];
                v.z[t] = u.z[order[t]];
            });
            if (hooks.before_triangulation && attempt == 0) {
                hooks.before_triangulation();
                front_threads = 1;
            }
            failure = region_areas(n, v.x.get(), v.y.get(), v.z.get(), area.get(), threads,
                                   hooks.before_areas);
            if (!failure.empty() || tiling()) break;
        }
        if (!failure.empty()) return equal_weights(M, weights, failure);
    }

    // Back to the input order: node j gets its point's area over the number of nodes there.
    auto position = work<int>(M);
    auto count = work<int>(n);
    for (int t = 0; t < n; ++t) position[order[t]] = t, count[t] = 0;
    for (int j = 0; j < M; ++j) ++count[position[rep[j]]];
    for (int j = 0; j < M; ++j) {
        const int t = position[rep[j]];
        weights[j] = area[t] / count[t];
    }
    return note;
}

} // namespace gorx::reconstruction
