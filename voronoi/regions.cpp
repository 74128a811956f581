// The triangulation side of the weight block: the insertion order of the nodes and the Voronoi
// areas of a set of distinct nodes.
#include "voronoi/regions.hpp"

#include <gorx/threads.hpp>
#include <gorx/triangulation.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gorx::voronoi {

namespace {

// a . (b x c): positive when the triangle (a, b, c) is counter-clockwise seen from outside.
double orientation(const double* a, const double* b, const double* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

struct Keyed {
    std::uint64_t key;
    int node;
};

constexpr auto by_key = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };

constexpr std::int64_t smallest_bucket_sort = 4096;

// By the top bits into buckets small enough for the cache (one pass over the data), then each
// bucket by std::sort; `other` is room for as many pairs. (A full radix sort measured slower
// than std::sort here: its passes are bound by the memory.) Equal keys may come out in any
// order.
void bucket_sort(Keyed* data, Keyed* other, std::int64_t size) {
    constexpr int bits = 11, buckets = 1 << bits, shift = 64 - bits; // curve keys: 10 of them
    std::vector<std::int64_t> start(buckets + 1, 0);
    for (std::int64_t t = 0; t < size; ++t) ++start[(data[t].key >> shift) + 1];
    for (int b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<std::int64_t> at(start.begin(), start.end() - 1);
    for (std::int64_t t = 0; t < size; ++t) other[at[data[t].key >> shift]++] = data[t];
    for (int b = 0; b < buckets; ++b) std::sort(other + start[b], other + start[b + 1], by_key);
    std::copy(other, other + size, data);
}

} // namespace

// Position of a unit vector along a space-filling (Morton) curve through the cube [-1, 1]^3:
// the bits of the three 21-bit coordinates interleaved.
std::uint64_t curve_key(double x, double y, double z) {
    auto spread = [](double c) {
        auto v = static_cast<std::uint64_t>((c + 1.0) * 0.5 * 0x1fffff) & 0x1fffff;
        v = (v | v << 32) & 0x1f00000000ffff;
        v = (v | v << 16) & 0x1f0000ff0000ff;
        v = (v | v << 8) & 0x100f00f00f00f00f;
        v = (v | v << 4) & 0x10c30c30c30c30c3;
        v = (v | v << 2) & 0x1249249249249249;
        return v;
    };
    return spread(x) | spread(y) << 1 | spread(z) << 2;
}

// The order in which nodes 4 ... n of the triangulation are inserted (the start triangle stays
// in front): random rounds of halving size, the last round the later half, each round sorted
// along the curve.
//  - Random, because in input order structured sets (a grid meridian by meridian) grow the
//    covered region along great circles: nodes land exactly on boundary arcs and leave flat
//    triangles that no swap removes (four nodes on one great circle tie the circumcircle
//    test), and the result is no longer Delaunay. Inserted at random, the first few nodes
//    already cover the sphere.
//  - Sorted within a round, because consecutive nodes are then neighbours in space as well as
//    in memory: each walk starts at the node inserted before, a step or two away, and stays
//    in cache (at a million nodes much faster than a plain random order).
// The Delaunay triangulation, and with it every area, does not depend on the order.
// The rounds are disjoint, so they are sorted on up to `threads` threads with the same order.
void insertion_order(int n, int* order, const std::uint64_t* keys, std::mt19937_64& random,
                     int threads) {
    for (int t = n - 1; t > 3; --t)
        std::swap(order[t], order[3 + static_cast<int>(random() % (t - 2))]);
    constexpr int smallest_round = 64;
    std::vector<std::pair<int, int>> rounds; // [low, high), the largest first
    for (int high = n; high - 3 > smallest_round;) {
        const int low = 3 + (high - 3) / 2;
        rounds.emplace_back(low, high);
        high = low;
    }
    // Each round is sorted as (key, node) pairs. With distinct keys any sort gives the one
    // order, and a bucket sort is the fastest; where keys tie, the order
    // is that of std::sort on the nodes compared through keys[node], which std::sort on the
    // pairs compared by key alone reproduces (its steps depend only on the outcomes of the
    // comparisons).
    auto keyed = work<Keyed>(n), other = work<Keyed>(n);
    parallel_for(threads, static_cast<std::int64_t>(rounds.size()), [&](std::int64_t r, int) {
        const int low = rounds[r].first, high = rounds[r].second;
        auto gather = [&] {
            for (int t = low; t < high; ++t) keyed[t] = {keys[order[t]], order[t]};
        };
        gather();
        Keyed* const first = keyed.get() + low;
        const std::int64_t size = high - low;
        bool ties = true;
        if (size >= smallest_bucket_sort) {
            bucket_sort(first, other.get() + low, size);
            ties = false;
            for (std::int64_t t = 1; t < size && !ties; ++t)
                ties = first[t].key == first[t - 1].key;
            if (ties) gather();
        }
        if (ties) std::sort(first, first + size, by_key);
        for (int t = low; t < high; ++t) order[t] = keyed[t].node;
    });
}

int start_off_one_great_circle(int n, int* order, const Vectors& u, int (&start)[3]) {
    if (std::abs(triple(u[order[0]], u[order[1]], u[order[2]])) > flat) return 0;
    const int a = order[0];
    int b = 1, c = 2;
    double best = -1.0;
    for (int t = 1; t < n; ++t) {
        const vec3 w = cross(u[a], u[order[t]]);
        if (dot(w, w) > best) best = dot(w, w), b = t;
    }
    best = -1.0;
    for (int t = 1; t < n; ++t) {
        const double d = std::abs(triple(u[a], u[order[b]], u[order[t]]));
        if (t != b && d > best) best = d, c = t;
    }
    if (!(best > flat)) return -1;
    start[0] = a, start[1] = order[b], start[2] = order[c];
    const int high = std::max(b, c), low = std::min(b, c);
    std::rotate(order + 1, order + high, order + high + 1);
    std::rotate(order + 2, order + low + 1, order + low + 2);
    return 1;
}

// The Voronoi regions of n distinct nodes (n >= 4, nodes 1, 2, 3 off one great circle), by the
// weight algorithm: triangulate, then list the region corners.
std::string delaunay_regions::build(int n, const double* node_x, const double* node_y,
                                    const double* node_z, int threads,
                                    const std::function<void()>& before_areas) {
    x_ = node_x, y_ = node_y, z_ = node_z;
    const std::int64_t slots = 6 * std::int64_t{n} - 11, triangles = 2 * std::int64_t{n} - 3;
    adj_nodes_ = work<int>(slots), adj_links_ = work<int>(slots), adj_tri_ = work<int>(slots);
    adj_last_ = work<int>(n + 1);
    auto pseudo_tri = work<int>(6 * std::int64_t{n} + 1);
    centres_ = work<double>(3 * triangles);
    int adj_free = 0, boundary_count = 0, status = 0;

    // The nodes come sorted along the curve within each round, so that a walk from the node
    // inserted before is short: trmesh_'s closest-node bookkeeping (about 85 member tests per
    // node at a million nodes, most of its time) would find a start only a step or two closer.
    // Degenerate sets whose walks keep restarting (status -3) take trmesh_ itself. Both keep
    // the arc twins (nodes beside a dense track have huge lists) and decide their predicates
    // exactly where rounding cannot (nodes on an exact great circle).
    auto twins = work<int>(slots);
    trmesh_from_previous(&n, node_x, node_y, node_z, adj_nodes_.get(), adj_links_.get(),
                         adj_last_.get(), &adj_free, &status, twins.get(), true);
    if (status == -3) {
        auto closest_node = work<int>(n + 1), set_next = work<int>(n + 1);
        auto closest_cost = work<double>(n + 1);
        trmesh_with_twins(&n, node_x, node_y, node_z, adj_nodes_.get(), adj_links_.get(),
                          adj_last_.get(), &adj_free, closest_node.get(), set_next.get(),
                          closest_cost.get(), &status, twins.get(), true);
    }
    if (status != 0)
        return "the triangulation failed (trmesh_ status " + std::to_string(status) + ")";
    // crlist_'s triangle loop and the area loop use the team: wait until it is free. The
    // fans need the corners only, not the circumradii.
    if (before_areas) before_areas();
    double* const centres = centres_.get();
    crlist_threaded(threads, &n, &n, node_x, node_y, node_z, adj_nodes_.get(), adj_last_.get(),
                    adj_links_.get(), &adj_free, pseudo_tri.get(), adj_tri_.get(), &boundary_count,
                    centres, centres + 1, centres + 2, nullptr, &status, 3, twins.get());
    if (status != 0)
        return "the Voronoi regions failed (crlist_ status " + std::to_string(status) + ")";
    return {};
}

// Corners counter-clockwise, from the triangle after k's last slot round to it; the fan (node,
// corner i, corner i+1) closes with (node, corner c, corner 1). Around a Voronoi region every
// fan triangle is counter-clockwise; where rounding turns one over (corners of nodes closer
// than the circumcentres resolve), it counts negatively, so that the fans still tile the
// sphere.
double delaunay_regions::area(int k) const {
    const double point[3] = {x_[k], y_[k], z_[k]};
    auto corner = [&](int slot, double* c) {
        const double* from = centre(slot);
        c[0] = from[0];
        c[1] = from[1];
        c[2] = from[2];
    };
    const int last = adj_last_[k];
    int s = adj_links_[last - 1];
    double opening[3], a[3], b[3];
    corner(s, opening);
    std::copy(opening, opening + 3, a);
    double w = 0.0;
    auto add = [&](const double* u, const double* v) {
        const double area_i = areas_(point, u, v);
        w += orientation(point, u, v) < 0.0 ? -area_i : area_i;
    };
    while (s != last) {
        s = adj_links_[s - 1];
        corner(s, b);
        add(a, b);
        std::copy(b, b + 3, a);
    }
    add(a, opening);
    return w;
}

// The Voronoi areas of n distinct nodes: the regions, then the fan of triangle areas per
// region. Returns a non-empty reason when a routine fails.
std::string region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                         double* area, int threads, const std::function<void()>& before_areas) {
    delaunay_regions regions;
    const std::string broken = regions.build(n, node_x, node_y, node_z, threads, before_areas);
    if (!broken.empty()) return broken;
    // The regions are independent: blocks of nodes go to the threads, each node's area is
    // summed by one thread in the same order whatever the count.
    constexpr int block = 4096;
    parallel_for(threads, (n + block - 1) / block, [&](std::int64_t item, int) {
        const int first = static_cast<int>(item) * block;
        const int end = std::min(n, first + block);
        for (int k = first; k < end; ++k) area[k] = regions.area(k);
    });
    return {};
}

} // namespace gorx::voronoi
