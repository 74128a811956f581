// The Voronoi areas of distinct nodes, region by region: the region of node i is the part of the
// sphere nearer to u_i than to every other node,
//     V_i = { p on the sphere : |p - u_i| <= |p - u_j| for all j }.
// For unit vectors |p - u_i|^2 - |p - u_j|^2 = 2 p . (u_j - u_i), so each condition is the
// half-space p . (u_i - u_j) >= 0 of a plane through the origin (the bisector plane of the chord
// u_i u_j: both ends are at distance 1 from the centre, so the centre lies on it), and V_i is a
// convex spherical polygon: the intersection of a cone of planes through the origin with the
// sphere. No triangulation is needed, every region is found on its own, and the regions are
// spread over the threads.
//
// A region is held as a cyclic list of planes (their normals n_k, the region on the side
// p . n_k >= 0), counter-clockwise seen from outside, with the corners c_k = n_k x n_{k+1} / |.|
// between consecutive planes. It starts as a spherical square around u_i whose four planes are
// artificial, and is cut by the bisector planes of the neighbours in order of increasing
// distance. Cutting a convex polygon by a plane through the origin removes a run of consecutive
// corners (those with c_k . n < 0); the planes between them go, and the new plane joins the
// two that remain at the ends of the run.
//
// The search stops at the security radius: with R the largest chord |c_k - u_i| (the farthest
// point of a convex region inside the hemisphere around u_i is a corner: along a great-circle
// arc, p . u_i is a sinusoid, concave where positive, so least at an end), a node u_j cuts the
// region only if some point p of it is nearer to u_j than to u_i, and then |u_j - u_i| <= |u_j - p|
// + |p - u_i| < 2 R. Once every node within 2 R (with a margin for rounding) has cut, and no
// artificial plane is left, the region is the Voronoi region.
//
// The neighbours come from a grid of columns (square cells of the x-y plane, about three nodes
// of the sphere per cell), the nodes sorted by column and, within a column, by z; a query visits
// the columns of a box around u_i, each by a binary search in z, and grows the box (a ring
// further out) until it covers 2 R. Whatever the grid and the threads, the area of a node
// depends only on the nodes: the candidates are taken by distance (ties by sorted position, a
// function of the nodes alone) and every region is summed by one thread.
#include "voronoi/clipping.hpp"

#include "voronoi/work_array.hpp"

#include <gorx/threads.hpp>
#include <gorx/vec3.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace gorx::voronoi {
namespace {

using Vec3 = gorx::vec3;

// About this many nodes of the sphere per column cell.
constexpr double nodes_per_cell = 3.0;
// The first box reaches this many cells around the node, enough for most regions at once; in
// crowded columns less, so that it holds about first_candidates nodes at the local density.
constexpr double first_reach = 1.5;
constexpr double first_candidates = 24.0;
// A region is given up (and with it the clipping of the whole set) when its search reaches
// beyond this chord (60 degrees) or gathers more candidates than this: such regions belong to
// sparse or one-sided sets, which the triangulation takes better.
constexpr double farthest_reach = 1.0;
constexpr int most_candidates = 1 << 16;
// A region with more edges than this is given up too (about six is usual).
constexpr int most_edges = 256;
// The margin on the security radius: (2 R)^2 is taken 1e-8 larger than computed.
constexpr double security_margin = 1.0 + 1e-8;
// Half-angle of the starting square: 60 degrees, so that every corner of a region stays well
// inside the hemisphere around its node (the square's corners lie at about 68 degrees).
constexpr double start_half_angle = std::numbers::pi / 3;

Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The unit vector along v; {0, 0, 0} when v is zero or not finite.
Vec3 unit(const Vec3& v) {
    const double length = std::sqrt(dot(v, v));
    if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, 0.0};
    return (1.0 / length) * v;
}

// The nodes sorted into columns: column c = ix * side + iy holds sorted positions
// start[c] ... start[c+1]-1, by increasing z.
struct Grid {
    int side = 1;
    double cell = 2.0;
    Work<int> start;
    Work<double> x, y, z;
    Work<int> node; // the input index of each sorted position

    int column_index(double c) const {
        const auto i = static_cast<int>(std::floor((c + 1.0) / cell));
        return std::clamp(i, 0, side - 1);
    }
};

void build_grid(int n, const double* node_x, const double* node_y, const double* node_z,
                int threads, Grid& g) {
    // Cells of area h^2 with about nodes_per_cell of the n nodes (sphere area 4 pi).
    const double wanted = std::sqrt(4.0 * std::numbers::pi * nodes_per_cell / n);
    g.side = std::clamp(static_cast<int>(std::ceil(2.0 / wanted)), 1, 4096);
    g.cell = 2.0 / g.side;
    const std::int64_t columns = std::int64_t{g.side} * g.side;
    g.start = work<int>(columns + 1);
    g.x = work<double>(n), g.y = work<double>(n), g.z = work<double>(n);
    g.node = work<int>(n);
    auto column = work<int>(n);
    std::fill_n(g.start.get(), columns + 1, 0);
    for (int j = 0; j < n; ++j) {
        column[j] = g.column_index(node_x[j]) * g.side + g.column_index(node_y[j]);
        ++g.start[column[j] + 1];
    }
    for (std::int64_t c = 0; c < columns; ++c) g.start[c + 1] += g.start[c];
    {
        auto next = work<int>(columns);
        std::copy_n(g.start.get(), columns, next.get());
        for (int j = 0; j < n; ++j) g.node[next[column[j]]++] = j;
    }
    // Each column by z (ties by input index), the columns independent of one another.
    constexpr std::int64_t columns_per_item = 256;
    parallel_for(threads, (columns + columns_per_item - 1) / columns_per_item,
                 [&](std::int64_t item, int) {
                     const std::int64_t first = item * columns_per_item,
                                        end = std::min(columns, first + columns_per_item);
                     std::sort(g.node.get() + g.start[first], g.node.get() + g.start[end],
                               [&](int a, int b) {
                                   return column[a] != column[b]   ? column[a] < column[b]
                                          : node_z[a] != node_z[b] ? node_z[a] < node_z[b]
                                                                   : a < b;
                               });
                     for (int t = g.start[first]; t < g.start[end]; ++t) {
                         g.x[t] = node_x[g.node[t]];
                         g.y[t] = node_y[g.node[t]];
                         g.z[t] = node_z[g.node[t]];
                     }
                 });
}

struct Candidate {
    double distance2; // |u_j - u_i|^2
    int position;     // j's sorted position
    bool operator<(const Candidate& o) const {
        return distance2 != o.distance2 ? distance2 < o.distance2 : position < o.position;
    }
};

// A plane of a region: the bisector of u and a neighbour (normal u - neighbour), or one of the
// starting square's.
struct Plane {
    Vec3 normal;
    Vec3 neighbour; // unused for an artificial plane
    bool artificial;
};

// The corner where plane p meets plane q (q following p counter-clockwise): p.normal x q.normal
// normalised. Between two bisectors it is the circumcentre of the triangle (u, a, b) of the node
// and the two neighbours, and the cross product is that of any two of the triangle's edges,
//     (u - a) x (u - b) = (a - u) x (b - u) = (a - u) x (b - a) = (b - u) x (b - a).
// Rounding makes an error of about eps |e1| |e2| in e1 x e2, whose length is the same for every
// pair: the two shorter edges give the most accurate corner, which matters where a far
// neighbour meets two close ones (the edge of a dense cluster seen from a sparse node).
Vec3 meet(const Vec3& u, const Plane& p, const Plane& q) {
    if (p.artificial || q.artificial) return unit(cross(p.normal, q.normal));
    const Vec3 ua = p.neighbour - u, ub = q.neighbour - u, ab = q.neighbour - p.neighbour;
    const double la = dot(ua, ua), lb = dot(ub, ub), lab = dot(ab, ab);
    if (lab >= la && lab >= lb) return unit(cross(ua, ub)); // (u - a) x (u - b) = ua x ub
    if (la >= lb) return unit(cross(ub, ab));               // ua = ub - ab: ua x ub = ub x ab
    return unit(cross(ua, ab));                             // ub = ua + ab: ua x ub = ua x ab
}

// A thread's working space, made once for all its regions.
struct Scratch {
    Work<Candidate> candidates = work<Candidate>(most_candidates);
    // Two polygons, the current one and the one being built: per plane k the plane, and the
    // corner after it (where it meets plane k + 1).
    Work<Plane> plane[2] = {work<Plane>(most_edges), work<Plane>(most_edges)};
    Work<Vec3> corner[2] = {work<Vec3>(most_edges), work<Vec3>(most_edges)};
    Work<bool> out = work<bool>(most_edges); // per corner: outside the plane being cut by
};

// One Voronoi region, clipped on a thread's scratch.
class Region {
  public:
    Region(const Grid& g, Scratch& s) : g_(g), s_(s) {}

    // The area of the region of the node at sorted position i; false when it cannot be
    // certified.
    bool area(int i, double& result) {
        self_ = i;
        u_ = {g_.x[i], g_.y[i], g_.z[i]};
        start_square();
        double reach = first_reach_of(); // the box's half-width: all nodes within it taken
        double taken = -1.0;             // the candidates within this chord are in
        for (;;) {
            const int count = gather(taken, reach);
            if (count < 0) return false;
            std::sort(s_.candidates.get(), s_.candidates.get() + count);
            for (int k = 0; k < count; ++k) {
                const Candidate& c = s_.candidates[k];
                if (c.distance2 > security2_) return finish(result);
                const Vec3 v{g_.x[c.position], g_.y[c.position], g_.z[c.position]};
                if (!clip({u_ - v, v, false})) return false;
            }
            // Every node within `reach` has cut: done if that covers 2 R, else a wider box.
            const double needed2 = security2_;
            if (needed2 <= reach * reach) return finish(result);
            taken = reach;
            reach = std::min(2.0 * reach, 1.05 * std::sqrt(needed2));
            if (reach > farthest_reach) return false;
        }
    }

    // The reach of the region last certified: the chord within which every node has cut.
    double certified_reach() const { return std::sqrt(security2_); }

  private:
    const Grid& g_;
    Scratch& s_;
    int self_ = 0;
    Vec3 u_{};
    int cur_ = 0;            // which of the two polygons is current
    int edges_ = 0;          // its number of planes (and corners)
    double security2_ = 0.0; // (2 R)^2 of the current polygon, with the margin

    // The square of half-angle a around u: planes sin(a) u - cos(a) e for e = e1, e2, -e1, -e2
    // with (e1, e2, u) right-handed; p = cos(b) u + sin(b) e is inside for b <= a. The corners
    // n_k x n_{k+1} then point away from u towards e_k + e_{k+1}: counter-clockwise seen from
    // outside.
    void start_square() {
        const double ax = std::abs(u_.x), ay = std::abs(u_.y), az = std::abs(u_.z);
        const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0}
                          : ay <= az           ? Vec3{0, 1, 0}
                                               : Vec3{0, 0, 1};
        const Vec3 e1 = unit(cross(u_, axis)), e2 = cross(u_, e1);
        const Vec3 e[4] = {e1, e2, -1.0 * e1, -1.0 * e2};
        const double sa = std::sin(start_half_angle), ca = std::cos(start_half_angle);
        cur_ = 0;
        edges_ = 4;
        // n_k x n_{k+1} = ca (sa (e_k + e_{k+1}) + ca u), of length ca sqrt(2 sa^2 + ca^2).
        const double scale = 1.0 / std::sqrt(2 * sa * sa + ca * ca);
        for (int k = 0; k < 4; ++k) {
            s_.plane[0][k] = {sa * u_ + -ca * e[k], u_, true};
            s_.corner[0][k] = scale * (sa * (e[k] + e[(k + 1) & 3]) + ca * u_);
        }
        update_security();
    }

    // The first reach: a column of the grid covers h^2 / |z| of the sphere (counted once for
    // both halves, and |z| bounded below at the rim, both of which only make the estimate of
    // the density larger and the box smaller, which a wider box mends).
    double first_reach_of() const {
        const int column = g_.column_index(u_.x) * g_.side + g_.column_index(u_.y);
        const int count = g_.start[column + 1] - g_.start[column];
        const double h = g_.cell;
        const double density = count * std::max(std::abs(u_.z), 0.1) / (h * h);
        const double reach = std::sqrt(first_candidates / (std::numbers::pi * density));
        return std::clamp(reach, 1e-3 * h, first_reach * h);
    }

    // (2 R)^2 with the margin, R the largest chord from u to a corner, after every cut.
    void update_security() {
        double r2 = 0.0;
        for (int k = 0; k < edges_; ++k) {
            const Vec3 d = s_.corner[cur_][k] - u_;
            r2 = std::max(r2, dot(d, d));
        }
        security2_ = 4.0 * r2 * security_margin;
    }

    // The nodes at chord distance in (inner, outer] from u into the candidates: the columns of
    // the box |x - u.x|, |y - u.y| <= outer, each searched by z. Returns their number, or -1
    // when they are too many.
    int gather(double inner, double outer) {
        const double inner2 = inner < 0.0 ? -1.0 : inner * inner, outer2 = outer * outer;
        const int x0 = g_.column_index(u_.x - outer), x1 = g_.column_index(u_.x + outer);
        const int y0 = g_.column_index(u_.y - outer), y1 = g_.column_index(u_.y + outer);
        int count = 0;
        for (int ix = x0; ix <= x1; ++ix)
            for (int iy = y0; iy <= y1; ++iy) {
                const std::int64_t c = std::int64_t{ix} * g_.side + iy;
                const double* first = g_.z.get() + g_.start[c];
                const double* end = g_.z.get() + g_.start[c + 1];
                for (const double* p = std::lower_bound(first, end, u_.z - outer);
                     p != end && *p <= u_.z + outer; ++p) {
                    const auto j = static_cast<int>(p - g_.z.get());
                    const Vec3 d = Vec3{g_.x[j], g_.y[j], *p} - u_;
                    const double d2 = dot(d, d);
                    if (j == self_ || d2 <= inner2 || d2 > outer2) continue;
                    if (count == most_candidates) return -1;
                    s_.candidates[count++] = {d2, j};
                }
            }
        return count;
    }

    // Cuts the region by the half-space p . n >= 0. False when the cut is not a clean one:
    // every corner outside (the node's own point is inside every bisector half-space, so
    // only rounding does that), the corners outside not one run, too many edges, a corner not
    // finite or not on the node's side of the sphere.
    bool clip(const Plane& cut) {
        const Vec3& n = cut.normal;
        const Vec3* corner = s_.corner[cur_].get();
        const int m = edges_;
        bool* out = s_.out.get();
        int outside = 0;
        for (int k = 0; k < m; ++k) {
            out[k] = dot(corner[k], n) < 0.0;
            outside += out[k];
        }
        if (outside == 0) return true; // the plane misses the region: the usual case
        if (outside == m) return false;
        // The first corner outside after one inside: the run starts there.
        int first_out = -1;
        for (int k = 0; k < m; ++k)
            if (out[k] && !out[k == 0 ? m - 1 : k - 1]) {
                if (first_out >= 0) return false; // two runs: rounding at coincident corners
                first_out = k;
            }
        // Corners first_out ... first_out+outside-1 go; with them the planes after the first
        // of them up to the last; plane a = first_out (before the run) and plane b (after the
        // run) stay, the new plane between them.
        const int a = first_out, b = first_out + outside - (first_out + outside < m ? 0 : m);
        const int next = 1 - cur_;
        const int kept = m - outside + 1; // planes b, ..., a (cyclic), then the new one
        if (kept + 1 > most_edges) return false;
        const Plane* plane = s_.plane[cur_].get();
        Plane* new_plane = s_.plane[next].get();
        Vec3* new_corner = s_.corner[next].get();
        int e = 0;
        for (int k = b;; k = k + 1 < m ? k + 1 : 0) {
            new_plane[e] = plane[k];
            new_corner[e] = corner[k]; // the corner after plane k, kept unless k == a
            ++e;
            if (k == a) break;
        }
        // Plane a now meets the new plane, which meets plane b (the first in the list).
        new_corner[e - 1] = meet(u_, plane[a], cut);
        new_plane[e] = cut;
        new_corner[e] = meet(u_, cut, plane[b]);
        ++e;
        for (const int k : {e - 2, e - 1})
            if (!(dot(new_corner[k], u_) > 0.0)) return false;
        cur_ = next;
        edges_ = e;
        update_security();
        return true;
    }

    // The area of the final region: the fan of triangles (u, c_k, c_{k+1}), each of excess E
    // with tan(E / 2) = a . (b x c) / (1 + a . b + b . c + c . a), a = u (signed: a triangle that
    // rounding turns over counts negatively, as in the triangulation's fan).
    bool finish(double& result) const {
        const Vec3* corner = s_.corner[cur_].get();
        for (int k = 0; k < edges_; ++k)
            if (s_.plane[cur_][k].artificial) return false;
        // The half-excesses E_k / 2 = arg(bottom_k + i top_k) add up as the arguments of the
        // product of these numbers: one atan2 for the region (which, inside the starting
        // square, has an area below 2 pi, so that the argument does not wrap). Each factor has
        // a modulus below 4, so the product of at most most_edges of them stays finite.
        double re = 1.0, im = 0.0;
        for (int k = 0; k < edges_; ++k) {
            const Vec3 &b = corner[k], &c = corner[k + 1 < edges_ ? k + 1 : 0];
            // u . (b x c) from the differences, u . ((b - u) x (c - u)): for corners near u the
            // cross product of the unit vectors themselves would lose all but eps / |b - u|^2.
            const double top = triple(b - u_, c - u_, u_);
            const double bottom = 1.0 + dot(u_, b) + dot(b, c) + dot(c, u_);
            const double next_re = re * bottom - im * top;
            im = re * top + im * bottom;
            re = next_re;
        }
        result = 2.0 * std::atan2(im, re);
        return std::isfinite(result) && edges_ >= 3;
    }
};

} // namespace

bool clipped_regions(const clipping_nodes& nodes, const clipping_results& results, int threads) {
    const int n = nodes.count;
    if (n < 4) return false;
    Grid g;
    build_grid(n, nodes.x, nodes.y, nodes.z, threads, g);
    const int slots = std::max(threads, 1);
    std::vector<Scratch> scratch(static_cast<std::size_t>(slots));
    std::atomic<bool> failed{false};
    const bool stop_early = results.certified == nullptr;
    // Blocks of consecutive sorted positions: neighbours in space, so their candidates share the
    // cache.
    constexpr int block = 256;
    parallel_for(threads, (n + block - 1) / block, [&](std::int64_t item, int slot) {
        if (stop_early && failed.load(std::memory_order_relaxed)) return;
        Region region(g, scratch[static_cast<std::size_t>(slot)]);
        const int first = static_cast<int>(item) * block, end = std::min(n, first + block);
        for (int t = first; t < end; ++t) {
            const int i = g.node[t];
            if (i >= nodes.own) continue; // a halo node
            double a = 0.0;
            const bool certified = region.area(t, a);
            if (results.certified) results.certified[i] = certified;
            if (!certified) {
                failed.store(true, std::memory_order_relaxed);
                if (stop_early) return;
                continue;
            }
            if (results.area) results.area[i] = a;
            if (results.reach) results.reach[i] = region.certified_reach();
        }
    });
    return !failed.load();
}

bool clipped_region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                          double* area, int threads) {
    return clipped_regions({node_x, node_y, node_z, n, n}, {area, nullptr, nullptr}, threads);
}

} // namespace gorx::voronoi
