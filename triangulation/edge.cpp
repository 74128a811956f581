// Forcing an arc into the triangulation: the arcs that cross the great-circle arc between two
// nodes are collected in order and swapped away until the two nodes are adjacent; the new arcs
// on either side are then optimised, the forced arc itself staying (a constrained
// triangulation).
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <cmath>

namespace gorx::triangulation {
namespace {

// The arc table: column c holds (first(c), second(c)).
class Columns {
  public:
    explicit Columns(int* data) : data_(data) {}
    int first(int c) const { return data_[2 * (c - 1)]; }
    int second(int c) const { return data_[2 * (c - 1) + 1]; }
    void set(int c, int a, int b) const {
        data_[2 * (c - 1)] = a;
        data_[2 * (c - 1) + 1] = b;
    }
    void copy(int from, int to) const { set(to, first(from), second(from)); }
    int* at(int c) const { return data_ + 2 * (c - 1); }

  private:
    int* data_;
};

class ForcedArc {
  public:
    ForcedArc(Nodes nodes, Lists<int> lists, int* adj_nodes, int* adj_links, int* adj_last)
        : nodes_(nodes), lists_(lists), adj_nodes_(adj_nodes), adj_links_(adj_links),
          adj_last_(adj_last) {}

    bool left(int a, int b, int p) const { return left_of(nodes_, a, b, p); }

    // The arc nr-nl opposite k1 in the first triangle (k1, nr, nl) that the arc k1 -> k2 leaves
    // through: nr right of (or on) k1 -> k2, nl strictly left. False when there is none (k2
    // lies beyond the uncovered region, or behind k1 on the great circle).
    bool first_crossing(int k1, int k2, int& nl, int& nr) const {
        const int first = lists_.first_slot(k1);
        const bool boundary = lists_.is_boundary(k1);
        int s = first;
        nl = lists_.node[s];
        if (boundary) {
            // The fan of a boundary node runs from its first to its last neighbour: with the
            // first one strictly left of k1 -> k2 the arc leaves through the uncovered gap
            // (or backwards).
            if (!left(k2, k1, nl)) return false;
        } else {
            while (!left(k2, k1, nl)) {
                s = lists_.link[s];
                if (s == first) return false;
                nl = absolute(lists_.node[s]);
            }
        }
        const Vec3 a = nodes_[k1], b = nodes_[k2];
        const double d12 = dot(a, b);
        for (;;) {
            nr = nl;
            s = lists_.link[s];
            if (boundary && s == first) return false; // (last, first): the uncovered gap
            nl = absolute(lists_.node[s]);
            if (left(k1, k2, nl)) {
                // nl-nr meets the great circle of k1, k2 on the arc between them, not on the
                // far side: the projections on the two ends' directions say so.
                const Vec3 l = nodes_[nl], r = nodes_[nr];
                const double d1l = dot(a, l), d2l = dot(b, l), d1r = dot(a, r), d2r = dot(b, r);
                if ((d2l - d12 * d1l >= 0.0 || d2r - d12 * d1r >= 0.0) &&
                    (d1l - d12 * d2l >= 0.0 || d1r - d12 * d2r >= 0.0))
                    return true;
            }
            if (!left(k2, k1, nl)) return false;
            if (s == first) return false;
        }
    }

    void swap(int o1, int o2, int e1, int e2) {
        int new_slot = 0;
        swap_(&o1, &o2, &e1, &e2, adj_nodes_, adj_links_, adj_last_, &new_slot);
        if (new_slot != 0) ++swaps_;
    }
    long swaps() const { return swaps_; }

  private:
    Nodes nodes_;
    Lists<int> lists_;
    int* adj_nodes_;
    int* adj_links_;
    int* adj_last_;
    long swaps_ = 0;
};

} // namespace
} // namespace gorx::triangulation

int edge_(const int* end1, const int* end2, const double* node_x, const double* node_y,
          const double* node_z, int* arc_capacity, int* arc_pairs, int* adj_nodes, int* adj_links,
          int* adj_last, int* status) {
    using namespace gorx::triangulation;
    const int in1 = *end1, in2 = *end2, capacity = *arc_capacity;
    if (in1 < 1 || in2 < 1 || in1 == in2 || capacity < 0) {
        *status = 1;
        return 0;
    }
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    {
        const int s = lists.slot_of(in1, in2);
        if (lists.node[s] == in2 || (s == lists.last[in1] && absolute(lists.node[s]) == in2)) {
            *status = 0;
            return 0;
        }
    }
    ForcedArc arc(Nodes(node_x, node_y, node_z), lists, adj_nodes, adj_links, adj_last);
    int k1 = in1, k2 = in2, nl = 0, nr = 0;
    if (!arc.first_crossing(k1, k2, nl, nr)) {
        k1 = in2, k2 = in1;
        if (!arc.first_crossing(k1, k2, nl, nr)) {
            *status = 3;
            return 0;
        }
    }
    auto left = [&](int a, int b, int p) { return arc.left(a, b, p); };

    // The crossing arcs in order from k1 to k2, each (left end, right end). A node within
    // rounding of the great circle between the ends (closer to its plane than 100 eps) would
    // lie on the forced arc and leave flat triangles: refused before any swap.
    const Columns cols(arc_pairs);
    const Nodes nodes(node_x, node_y, node_z);
    const Vec3 normal = cross(nodes[k1], nodes[k2]);
    const double on_arc_tolerance = 100.0 * 0x1p-52 * std::sqrt(dot(normal, normal));
    auto on_arc = [&](int p) {
        return std::abs(orientation(nodes[k1], nodes[k2], nodes[p])) <= on_arc_tolerance;
    };
    int count = 0;
    for (;;) {
        if (++count > capacity) {
            *status = 2;
            return 0;
        }
        if (on_arc(nl) || on_arc(nr)) {
            *status = 6;
            return 0;
        }
        cols.set(count, nl, nr);
        const int s = lists.slot_of(nl, nr);
        if (lists.node[s] != nr) {
            *status = 3;
            return 0;
        }
        const int next = absolute(lists.node[lists.link[s]]);
        if (next == k2) break;
        if (left(k1, k2, next))
            nl = next;
        else
            nr = next;
    }
    const int total = count;
    *arc_capacity = total;

    // Swaps. Columns f ... l are the arcs still crossing; new arcs go to the front (left of
    // k1 -> k2) or to the back (right). The walk keeps k0, the last node passed (k1 at first;
    // side < 0 left of the arc, > 0 right), and the current crossing arc (nl, nr) = column c.
    int f = 1, l = total, c = f;
    for (;;) {
        const long swaps_before = arc.swaps();
        int k0 = k1, side = 0;
        nl = cols.first(f), nr = cols.second(f);
        c = f;
        while (c != l) {
            int next = cols.first(c + 1);
            const bool right = next == nl;
            if (right) next = cols.second(c + 1);
            if (right) {
                if (left(k0, nr, next) && side >= 0) {
                    arc.swap(next, k0, nl, nr);
                    for (int j = c; j < l; ++j) cols.copy(j + 1, j);
                    cols.set(l--, k0, next);
                    nr = next;
                } else if (left(k0, nr, next) && side < 0 && left(nl, k0, next)) {
                    arc.swap(next, k0, nl, nr);
                    cols.set(c++, k0, next);
                    nr = next;
                } else {
                    k0 = nr, side = 1, nr = next, ++c;
                }
            } else {
                if (left(nl, k0, next) && side <= 0) {
                    arc.swap(next, k0, nl, nr);
                    for (int j = c; j > f; --j) cols.copy(j - 1, j);
                    cols.set(f++, k0, next);
                    nl = next;
                    ++c;
                } else if (left(nl, k0, next) && side > 0 && left(k0, nr, next)) {
                    arc.swap(next, k0, nl, nr);
                    cols.set(c++, next, k0);
                    nl = next;
                } else {
                    k0 = nl, side = -1, nl = next, ++c;
                }
            }
        }
        // The last crossing arc, with k2 beyond it.
        if (k0 == k1) break;
        if (side < 0) {
            if (left(nl, k0, k2)) {
                arc.swap(k2, k0, nl, nr);
                for (int j = l; j > f; --j) cols.copy(j - 1, j);
                cols.set(f++, k0, k2);
            }
        } else if (left(k0, nr, k2)) {
            arc.swap(k2, k0, nl, nr);
            cols.set(l--, k0, k2);
        }
        // A pass without a swap makes none the next time either: nodes on or next to the
        // great circle of the arc block it.
        if (arc.swaps() == swaps_before) {
            *status = 6;
            return 0;
        }
    }
    arc.swap(k2, k1, nl, nr);
    cols.set(c, 0, 0);
    *status = 0;

    // The Delaunay property on each side, the forced arc kept out of the swaps.
    auto optimise = [&](int from, int arcs) {
        if (arcs <= 0) return true;
        int passes = 4 * arcs, optim_status = 0;
        optim_(node_x, node_y, node_z, &arcs, adj_nodes, adj_links, adj_last, &passes,
               cols.at(from), &optim_status);
        if (optim_status >= 2) {
            *status = 4;
            return false;
        }
        if (optim_status == 1) *status = 5;
        return true;
    };
    if (optimise(1, c - 1)) optimise(c + 1, total - c);
    return 0;
}
