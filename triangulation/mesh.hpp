// Internal views of the triangulation's plain arrays: 1-based access, node vectors, the
// adjacency-list walks shared by the routines, and the orientation determinant.
#pragma once

#include <gorx/vec3.hpp>

#include <cstdlib>
#include <type_traits>

namespace gorx::triangulation {

/// 1-based view of a plain array: entry k is element k - 1.
template <class T> class OneBased {
  public:
    explicit OneBased(T* data) : data_(data) {}
    T& operator[](int k) const { return data_[k - 1]; }

  private:
    T* data_;
};

using Vec3 = gorx::vec3;
using gorx::cross;
using gorx::dot;

/// det(A, B, P) = P . (A x B): > 0 when P is strictly left of the directed arc A -> B (seen from
/// outside the sphere), < 0 when strictly right. Evaluated in this order everywhere.
inline double orientation(const Vec3& a, const Vec3& b, const Vec3& p) {
    return (p.y * (a.z * b.x - b.z * a.x) + p.x * (a.y * b.z - b.y * a.z)) +
           p.z * (b.y * a.x - a.y * b.x);
}

/// The node coordinates: node k is (x[k], y[k], z[k]); with `exact`, the mesh constructions
/// decide their predicates on these nodes exactly where double rounding cannot
/// (exact_predicates.hpp), otherwise in double precision as the prescribed routines state them.
class Nodes {
  public:
    Nodes(const double* x, const double* y, const double* z, bool exact = false)
        : x_(x), y_(y), z_(z), exact_(exact) {}
    Vec3 operator[](int k) const { return {x_[k - 1], y_[k - 1], z_[k - 1]}; }
    bool exact() const { return exact_; }

  private:
    const double* x_;
    const double* y_;
    const double* z_;
    bool exact_;
};

inline int absolute(int k) {
    return std::abs(k);
}

/// left_ on node numbers: p lies left of or on the directed arc a -> b.
inline bool left_of(const Nodes& nodes, int a, int b, int p) {
    return orientation(nodes[a], nodes[b], nodes[p]) >= 0.0;
}

/// swptst_ on node numbers: o2 lies strictly inside the circumcircle of (e1, e2, o1), that is,
/// strictly beyond the plane of those three nodes: det[e1 - e2; o2 - e2; o1 - e2] > 0.
inline bool swptst(const Nodes& nodes, int o1, int o2, int e1, int e2) {
    const Vec3 v2 = nodes[e2];
    const Vec3 d1 = nodes[o1] - v2;
    const Vec3 d2 = nodes[o2] - v2;
    const Vec3 d3 = nodes[e1] - v2;
    const double det = (d3.x * (d2.y * d1.z - d1.y * d2.z) - d3.y * (d2.x * d1.z - d1.x * d2.z)) +
                       d3.z * (d2.x * d1.y - d1.x * d2.y);
    return det > 0.0;
}

/// The adjacency lists: `node` (adj_nodes) and `link` (adj_links) by slot, `last` (adj_last) by
/// node. Int is `int` for routines that change the lists, `const int` for those that only read.
///
/// Optionally with arc twins: twin[s] is the slot that holds the same arc in the other end's
/// list (the slot of k in j's list for the slot of j in k's list), kept by the insertions. A
/// node next to a dense set (a few nodes beside a long track of close ones) can have a large
/// fraction of all nodes as neighbours, and every search for a slot in its list costs that
/// degree; with twins the search runs through both ends' lists at once and costs the shorter.
/// The slot found is the same either way, so are the triangulations built.
template <class Int> struct Lists {
    OneBased<Int> node, link, last;
    Int* twins = nullptr; // adj_nodes-sized, 1-based like it; null: no twins kept

    Lists(Int* adj_nodes, Int* adj_links, Int* adj_last, Int* arc_twins = nullptr)
        : node(adj_nodes), link(adj_links), last(adj_last), twins(arc_twins) {}

    /// The same lists for reading.
    Lists<const int> reading() const { return {&node[1], &link[1], &last[1], twins}; }

    int twin(int s) const { return twins[s - 1]; }
    /// Records that slots a and b hold one arc (when twins are kept).
    void pair(int a, int b) const requires(!std::is_const_v<Int>) {
        if (twins == nullptr) return;
        twins[a - 1] = b;
        twins[b - 1] = a;
    }

    int first_slot(int k) const { return link[last[k]]; }
    /// First neighbour of k (its boundary successor when k is a boundary node).
    int first(int k) const { return node[link[last[k]]]; }
    /// Last neighbour of k as stored (negative for a boundary node).
    int last_entry(int k) const { return node[last[k]]; }
    bool is_boundary(int k) const { return node[last[k]] < 0; }

    /// Slot of `neighbour` among the first to next-to-last entries after `last_slot`;
    /// `last_slot` itself when it is the last entry or not in the list at all.
    int find(int last_slot, int neighbour) const {
        for (int s = link[last_slot]; s != last_slot; s = link[s])
            if (node[s] == neighbour) return s;
        return last_slot;
    }

    /// Slot of `neighbour` in k's list (lstptr_ on k's last slot): the slot that holds it, or
    /// last[k] when it is the last entry or no neighbour. With twins both lists are searched in
    /// step, k's for `neighbour` and neighbour's for k (whose twin is the slot wanted); either
    /// search ends with the answer, so the cost is that of the shorter list.
    int slot_of(int k, int neighbour) const {
        if (twins == nullptr) return find(last[k], neighbour);
        const int lk = last[k], lj = last[neighbour];
        for (int s = link[lk], t = link[lj];; s = link[s], t = link[t]) {
            if (s == lk || node[s] == neighbour) return s;
            if (absolute(node[t]) == k) return twin(t);
            if (t == lj) return lk; // k is not in neighbour's list: not adjacent
        }
    }

    /// A slot of k's list and the slot before it.
    struct Position {
        int previous, slot;
    };
    /// Like slot_of, with the preceding slot: {before, slot} of `neighbour` (signed comparison)
    /// among k's first to next-to-last entries, else {next-to-last, last}.
    Position position_of(int k, int neighbour) const {
        const int lp = last[k];
        int p = lp;
        for (int s = link[lp]; s != lp; p = s, s = link[s])
            if (node[s] == neighbour) return {p, s};
        return {p, lp};
    }

    /// Number of neighbours of k.
    int degree(int k) const {
        int count = 1;
        for (int s = link[last[k]]; s != last[k]; s = link[s]) ++count;
        return count;
    }

    /// A new entry `value` right after `after_slot`, taken from `free`; returns its slot.
    int insert_after(int value, int after_slot, int& free) const requires(!std::is_const_v<Int>) {
        const int s = free++;
        node[s] = value;
        link[s] = link[after_slot];
        link[after_slot] = s;
        return s;
    }
};

/// A point located in a triangulation, as trfind_ reports it: the triangle (v1, v2, v3) with
/// the weights, or the visible boundary chain (v3 = 0), or all zero (one great circle).
struct Location {
    int v1 = 0, v2 = 0, v3 = 0;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0;
};

/// trfind_ on lists that may keep twins (the same walk and result, the arcs found faster).
Location locate(int start, const Vec3& p, int node_count, const Nodes& nodes,
                const Lists<const int>& lists);

/// addnod_ on lists that may keep twins, which it keeps; returns addnod_'s status.
int add_node(int start, int k, const Nodes& nodes, const Lists<int>& lists, int& free);

} // namespace gorx::triangulation
