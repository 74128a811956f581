// Voronoi region lists: the circumcentres of all triangles, the uncovered region first closed by
// a Delaunay fan of pseudo-triangles over the boundary nodes, and for every slot the triangle
// that follows it around its node.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <gorx/threads.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace gorx::triangulation {
namespace {

// Column t of the pseudo-triangle table: entries 1-3 the vertices, entries 4-6 the
// pseudo-triangle across the side opposite vertex 1-3 (0 on a boundary arc).
class PseudoTriangles {
  public:
    explicit PseudoTriangles(int* table) : table_(table) {}
    int& operator()(int entry, int t) const { return table_[6 * (t - 1) + entry - 1]; }
    void set(int t, int v1, int v2, int v3, int n1, int n2, int n3) const {
        int* column = &(*this)(1, t);
        column[0] = v1, column[1] = v2, column[2] = v3;
        column[3] = n1, column[4] = n2, column[5] = n3;
    }
    // In column t, the first neighbour entry that equals `from` becomes `to` (the third one if
    // neither of the first two matches).
    void replace_neighbour(int t, int from, int to) const {
        const int r = (*this)(4, t) == from ? 4 : (*this)(5, t) == from ? 5 : 6;
        (*this)(r, t) = to;
    }

  private:
    int* table_;
};

// The (r1, r2) that go with r3 for the side a(r1)-a(r2) opposite vertex r3, cyclically.
constexpr int cyclic_next(int r) {
    return r % 3 + 1;
}

// Delaunay swaps among p pseudo-triangles, in passes until a pass makes none. In exact
// arithmetic an arc that is swapped away never returns, so at most b(b-1)/2 swaps are needed
// (b = p + 2 boundary nodes); beyond that only co-circular nodes, whose circumcentres coincide,
// keep trading places by rounding, and the passes stop.
void swap_pseudo_triangles(const PseudoTriangles& pt, int p, const double* x, const double* y,
                           const double* z) {
    const long long budget = static_cast<long long>(p + 2) * (p + 1) / 2;
    long long swaps = 0;
    for (bool swapped = true; swapped && swaps < budget;) {
        swapped = false;
        for (int t1 = 1; t1 <= p - 1; ++t1) {
            for (int r3 = 1; r3 <= 3; ++r3) {
                const int t2 = pt(r3 + 3, t1);
                if (t2 <= t1) continue;
                const int r1 = cyclic_next(r3), r2 = cyclic_next(r1);
                const int a1 = pt(r1, t1), a2 = pt(r2, t1), a3 = pt(r3, t1);
                const int r4 = pt(4, t2) == t1 ? 1 : pt(5, t2) == t1 ? 2 : 3;
                const int a4 = pt(r4, t2);
                if (!swptst_(&a1, &a2, &a3, &a4, x, y, z) || swaps >= budget) continue;
                // Side a1-a2 becomes a3-a4.
                const int t11 = pt(r1 + 3, t1), t12 = pt(r2 + 3, t1);
                const int q1 = cyclic_next(cyclic_next(r4)), q2 = cyclic_next(r4);
                const int t21 = pt(q1 + 3, t2), t22 = pt(q2 + 3, t2);
                pt.set(t1, a4, a3, a1, t12, t22, t2);
                pt.set(t2, a3, a4, a2, t21, t11, t1);
                if (t11 != 0) pt.replace_neighbour(t11, t1, t2);
                if (t22 != 0) pt.replace_neighbour(t22, t2, t1);
                swapped = true;
                ++swaps;
            }
        }
    }
}

struct Centres {
    double* x;
    double* y;
    double* z;
    double* radius;        // null: no radii
    std::ptrdiff_t stride; // the centre of triangle t at x[(t - 1) * stride], y and z alike

    // Circumcentre of triangle t with vertices (a, b, c), radius measured from a.
    bool store(int t, const Nodes& nodes, int a, int b, int c) const {
        const Vec3 va = nodes[a], vb = nodes[b], vc = nodes[c];
        const double pa[3] = {va.x, va.y, va.z}, pb[3] = {vb.x, vb.y, vb.z},
                     pc[3] = {vc.x, vc.y, vc.z};
        double centre[3];
        int status = 0;
        circum_(pa, pb, pc, centre, &status);
        if (status != 0) return false;
        const std::ptrdiff_t at = (t - 1) * stride;
        x[at] = centre[0];
        y[at] = centre[1];
        z[at] = centre[2];
        if (radius == nullptr) return true;
        const double cosine = dot(va, {centre[0], centre[1], centre[2]});
        radius[t - 1] = cosine < -1.0 ? std::numbers::pi : cosine > 1.0 ? 0.0 : std::acos(cosine);
        return true;
    }
};

constexpr int block_nodes = 8192; // lowest vertices per block of the threaded triangle loop

// The circumcentres of the triangles of v1 = first ... end-1 (each met once from its lowest
// vertex; a boundary node's (last, first) pair is no triangle and is skipped by the sign of its
// last entry), numbered from t + 1 on, and the slots that they follow. Returns the number of
// triangles, or -1 when one has no circumcentre. count_only: only their number.
// With arc twins the slots of v3 in v2's list and of v1 in v3's list follow from the slot of v3
// in v1's list: around v3 the triangle reads (v3, v1, v2), so v2 follows v1 there.
int triangle_centres(int first, int end, int t, bool count_only, const Nodes& nodes,
                     const int* adj_nodes, int* adj_links, const int* adj_last, int* adj_tri,
                     const Centres& centres, const int* arc_twins) {
    const OneBased<const int> node(adj_nodes), last(adj_last);
    const OneBased<int> link(adj_links), tri(adj_tri);
    const Lists<const int> lists(adj_nodes, adj_links, adj_last);
    const OneBased<const int> twin(arc_twins);
    const int t0 = t;
    for (int v1 = first; v1 < end; ++v1) {
        int s = last[v1];
        int v3 = node[s];
        do {
            const int s2 = s; // the slot of v2 in v1's list (lstptr_ would find it there)
            s = link[s];
            const int v2 = v3;
            v3 = absolute(node[s]);
            if (v2 > v1 && v3 > v1) {
                ++t;
                if (count_only) continue;
                if (!centres.store(t, nodes, v1, v2, v3)) return -1;
                tri[s2] = t;
                if (arc_twins != nullptr) {
                    const int s31 = twin[s]; // v1 in v3's list
                    tri[twin[link[s31]]] = t;
                    tri[s31] = t;
                } else { // lstptr_ on the vertices' last slots
                    tri[lists.slot_of(v2, v3)] = t;
                    tri[lists.slot_of(v3, v1)] = t;
                }
            }
        } while (s != last[v1]);
    }
    return t - t0;
}

int crlist_on(int threads, const int* node_count, const int* pseudo_capacity, const double* node_x,
              const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_last,
              int* adj_links, int* adj_free, int* pseudo_tri, int* adj_tri, int* boundary_count,
              double* centre_x, double* centre_y, double* centre_z, double* centre_radius,
              int* status, int centre_stride, const int* arc_twins) {
    const int n = *node_count;
    *boundary_count = 0;
    if (n < 3) {
        *status = 1;
        return 0;
    }
    const Nodes nodes(node_x, node_y, node_z);
    // Only adj_links changes (boundary lists are extended); adj_nodes and adj_last are read.
    const OneBased<const int> node(adj_nodes), last(adj_last);
    const OneBased<int> link(adj_links), tri(adj_tri);
    const PseudoTriangles pt(pseudo_tri);
    const Centres centres{centre_x, centre_y, centre_z, centre_radius, centre_stride};

    // Pseudo-triangles: a fan from the first neighbour m3 of the lowest boundary node, walking
    // the boundary clockwise through last neighbours.
    int p = 0;
    int m1 = 1;
    while (m1 <= n && node[last[m1]] >= 0) ++m1;
    if (m1 <= n) {
        const int m3 = node[link[last[m1]]];
        int m2 = -node[last[m1]];
        do {
            ++p;
            if (p <= *pseudo_capacity) pt.set(p, m1, m2, m3, p + 1, p - 1, 0);
            m1 = m2;
            m2 = -node[last[m1]];
        } while (m2 != m3);
        *boundary_count = p + 2;
        if (*pseudo_capacity < p) {
            *status = 2;
            return 0;
        }
        pt(4, p) = 0;
        if (p >= 2) swap_pseudo_triangles(pt, p, node_x, node_y, node_z);
        for (int t = 1; t <= p; ++t) {
            if (!centres.store(t, nodes, pt(1, t), pt(2, t), pt(3, t))) {
                *status = 3;
                return 0;
            }
        }
    }

    // The triangles: on one thread in order of their lowest vertex; on more, blocks of lowest
    // vertices count their triangles first, which numbers them as one thread would.
    if (threads <= 1 || n < 2 * block_nodes) {
        if (triangle_centres(1, n - 1, p, false, nodes, adj_nodes, adj_links, adj_last, adj_tri,
                             centres, arc_twins) < 0) {
            *status = 3;
            return 0;
        }
    } else {
        const int blocks = (n - 2 + block_nodes - 1) / block_nodes;
        std::vector<int> first_t(static_cast<std::size_t>(blocks) + 1, 0);
        std::atomic<bool> failed{false};
        auto range = [&](std::int64_t b) {
            const int first = 1 + static_cast<int>(b) * block_nodes;
            return std::pair{first, std::min(n - 1, first + block_nodes)};
        };
        parallel_for(threads, blocks, [&](std::int64_t b, int) {
            const auto [first, end] = range(b);
            first_t[b + 1] = triangle_centres(first, end, 0, true, nodes, adj_nodes, adj_links,
                                              adj_last, adj_tri, centres, arc_twins);
        });
        first_t[0] = p;
        for (int b = 0; b < blocks; ++b) first_t[b + 1] += first_t[b];
        parallel_for(threads, blocks, [&](std::int64_t b, int) {
            const auto [first, end] = range(b);
            if (triangle_centres(first, end, first_t[b], false, nodes, adj_nodes, adj_links,
                                 adj_last, adj_tri, centres, arc_twins) < 0)
                failed = true;
        });
        if (failed) {
            *status = 3;
            return 0;
        }
    }
    if (p == 0) {
        *status = 0;
        return 0;
    }

    // Boundary nodes: after the last neighbour's slot (the pseudo-triangle in the gap) splice
    // in one new slot per further pseudo-triangle at the node, leading back to the first
    // neighbour. (r1, r2, r3): the current node is vertex r1 of column t1; the pseudo-triangle
    // across side r2 is the next one around it.
    int t1 = 1;
    while (pt(4, t1) != 0 && pt(5, t1) != 0 && pt(6, t1) != 0) ++t1;
    int r1, r2, r3;
    if (pt(4, t1) == 0)
        r1 = 2, r2 = 3, r3 = 1;
    else if (pt(5, t1) == 0)
        r1 = 3, r2 = 1, r3 = 2;
    else
        r1 = 1, r2 = 2, r3 = 3;
    const int first = pt(r1, t1);
    for (int k = first;;) {
        int s = last[k];
        const int f = link[s];
        tri[s] = t1;
        for (int t2; (t2 = pt(r2 + 3, t1)) != 0;) {
            link[s] = *adj_free;
            s = (*adj_free)++;
            tri[s] = t2;
            t1 = t2;
            r1 = pt(1, t1) == k ? 1 : pt(2, t1) == k ? 2 : 3;
            r2 = cyclic_next(r1);
            r3 = cyclic_next(r2);
        }
        link[s] = f;
        const int next = pt(r3, t1);
        const int r = r3;
        r3 = r2;
        r2 = r1;
        r1 = r;
        if (next == first) break;
        k = next;
    }
    *status = 0;
    return 0;
}

} // namespace
} // namespace gorx::triangulation

int crlist_(const int* node_count, const int* pseudo_capacity, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_last,
            int* adj_links, int* adj_free, int* pseudo_tri, int* adj_tri, int* boundary_count,
            double* centre_x, double* centre_y, double* centre_z, double* centre_radius,
            int* status) {
    return gorx::triangulation::crlist_on(1, node_count, pseudo_capacity, node_x, node_y, node_z,
                                          adj_nodes, adj_last, adj_links, adj_free, pseudo_tri,
                                          adj_tri, boundary_count, centre_x, centre_y, centre_z,
                                          centre_radius, status, 1, nullptr);
}

namespace gorx {
int crlist_threaded(int threads, const int* node_count, const int* pseudo_capacity,
                    const double* node_x, const double* node_y, const double* node_z,
                    const int* adj_nodes, const int* adj_last, int* adj_links, int* adj_free,
                    int* pseudo_tri, int* adj_tri, int* boundary_count, double* centre_x,
                    double* centre_y, double* centre_z, double* centre_radius, int* status,
                    int centre_stride, const int* arc_twins) {
    return triangulation::crlist_on(threads, node_count, pseudo_capacity, node_x, node_y, node_z,
                                    adj_nodes, adj_last, adj_links, adj_free, pseudo_tri, adj_tri,
                                    boundary_count, centre_x, centre_y, centre_z, centre_radius,
                                    status, centre_stride, arc_twins);
}
} // namespace gorx
