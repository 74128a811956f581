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

/// The node coordinates: node k is (x[k], y[k], z[k]).
class Nodes {
  public:
    Nodes(const double* x, const double* y, const double* z) : x_(x), y_(y), z_(z) {}
    Vec3 operator[](int k) const { return {x_[k - 1], y_[k - 1], z_[k - 1]}; }

  private:
    const double* x_;
    const double* y_;
    const double* z_;
};

/// left_ on node numbers: p lies left of or on the directed arc a -> b.
inline bool left_of(const Nodes& nodes, int a, int b, int p) {
    return orientation(nodes[a], nodes[b], nodes[p]) >= 0.0;
}

/// The adjacency lists: `node` (adj_nodes) and `link` (adj_links) by slot, `last` (adj_last) by
/// node. Int is `int` for routines that change the lists, `const int` for those that only read.
template <class Int> struct Lists {
    OneBased<Int> node, link, last;

    Lists(Int* adj_nodes, Int* adj_links, Int* adj_last)
        : node(adj_nodes), link(adj_links), last(adj_last) {}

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

    /// Slot of `neighbour` in k's list (lstptr_ on k's last slot).
    int slot_of(int k, int neighbour) const { return find(last[k], neighbour); }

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

    /// A new entry `value` right after `after_slot`, taken from `free`.
    void insert_after(int value, int after_slot, int& free) const requires(!std::is_const_v<Int>) {
        const int s = free++;
        node[s] = value;
        link[s] = link[after_slot];
        link[after_slot] = s;
    }
};

inline int absolute(int k) {
    return std::abs(k);
}

} // namespace gorx::triangulation
