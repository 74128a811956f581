// Editing a triangulation: removal of one list entry, of a boundary arc with the triangle
// behind it, and of a node (its neighbours first reduced to three by swaps, the patch then
// optimised), with the storage kept compact and the nodes renumbered.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace gorx::triangulation {
namespace {

// Takes b out of c's list; returns the freed slot (no longer linked), or 0 when b is not in
// the list. When the removal uncovers the triangle (c, ..., b) of a boundary b, c becomes a
// boundary node: its entry before b turns into its negated last neighbour.
int detach(const Lists<int>& lists, int c, int b) {
    const auto at = lists.position_of(c, b);
    const bool b_boundary = lists.is_boundary(b);
    int s = at.slot;
    if (lists.node[s] == b && s != lists.last[c]) {
        if (b_boundary && !lists.is_boundary(c)) {
            lists.last[c] = at.previous;
            lists.node[at.previous] = -lists.node[at.previous];
        }
    } else {
        if (absolute(lists.node[s]) != b) return 0;
        // b was the last neighbour: the one before it takes over.
        lists.last[c] = at.previous;
        if (b_boundary) lists.node[at.previous] = -lists.node[at.previous];
    }
    lists.link[at.previous] = lists.link[s];
    return s;
}

// Fills the unlinked slot s with the highest slot in use and redirects the references to
// that one (the list link before it, the adj_last entry when it is a last slot).
void compact(const Lists<int>& lists, int node_count, int s, int& free) {
    const int w = free - 1;
    lists.node[s] = lists.node[w];
    lists.link[s] = lists.link[w];
    for (int k = node_count; k >= 1; --k) {
        if (lists.last[k] == w) {
            lists.last[k] = s;
            break;
        }
    }
    for (int i = 1; i < w; ++i)
        if (lists.link[i] == w) lists.link[i] = s;
    free = w;
}

// The slots freed by a node deletion, known by number while there are few of them.
class Holes {
  public:
    void add(int slot) {
        if (count_ < static_cast<int>(slots_.size())) slots_[count_] = slot;
        ++count_;
    }
    bool known() const { return count_ <= static_cast<int>(slots_.size()); }
    std::span<int> sorted() {
        std::sort(slots_.begin(), slots_.begin() + count_);
        return {slots_.data(), static_cast<std::size_t>(count_)};
    }

  private:
    std::array<int, 128> slots_{};
    int count_ = 0;
};

// Every entry above `removed` moves down by one, every entry below -removed up by one.
void renumber_entries(const Lists<int>& lists, int used, int removed) {
    for (int i = 1; i <= used; ++i) {
        // Without branches: the comparisons with `removed` fall either way at random.
        const int v = lists.node[i];
        lists.node[i] = v - static_cast<int>(v > removed) + static_cast<int>(v < -removed);
    }
}

// After a node deletion, slots 1 ... free-1 hold the lists with holes, marked by a 0 entry;
// the highest slots in use fill the holes. A moved slot keeps its new number in its old link
// (a forwarding address) until every reference to it has followed.
void renumber_and_compact(const Lists<int>& lists, int node_count, int removed, int& free,
                          Holes& holes) {
    if (!holes.known()) {
        // Many holes: one sweep from both ends, then one pass over all links.
        int lo = 1, hi = free - 1;
        for (;;) {
            while (lo < hi && lists.node[lo] != 0) ++lo;
            while (hi > lo && lists.node[hi] == 0) --hi;
            if (lo >= hi) break;
            lists.node[lo] = lists.node[hi];
            lists.link[lo] = lists.link[hi];
            lists.node[hi] = 0;
            lists.link[hi] = lo;
            ++lo;
            --hi;
        }
        const int used = lists.node[lo] == 0 ? lo - 1 : lo;
        for (int i = 1; i <= used; ++i)
            if (lists.link[i] > used) lists.link[i] = lists.link[lists.link[i]];
        for (int k = 1; k <= node_count; ++k)
            if (lists.last[k] > used) lists.last[k] = lists.link[lists.last[k]];
        renumber_entries(lists, used, removed);
        free = used + 1;
        return;
    }
    // Few holes: the highest slots in use move into the holes below the new end, and the one
    // link to each (from the slot before it in its circular list) is found by walking round
    // that list from the slot's new place.
    const std::span<int> h = holes.sorted();
    const int used = free - 1 - static_cast<int>(h.size());
    std::size_t next_hole = 0, top_hole = h.size();
    std::array<int, 128> moved_to{};
    std::size_t moves = 0;
    for (int w = free - 1; w > used; --w) {
        if (top_hole > 0 && h[top_hole - 1] == w) {
            --top_hole;
            continue;
        }
        const int target = h[next_hole++];
        lists.node[target] = lists.node[w];
        lists.link[target] = lists.link[w];
        lists.node[w] = 0;
        lists.link[w] = target;
        moved_to[moves++] = target;
    }
    for (std::size_t j = 0; j < moves; ++j) {
        const int target = moved_to[j];
        // Round the list until the link into the slot's new place (corrected on the way, or
        // already by the walk of another moved slot of the same list).
        int i = target;
        for (int steps = 0; steps <= free; ++steps) {
            if (lists.link[i] > used) lists.link[i] = lists.link[lists.link[i]];
            i = lists.link[i];
            if (i == target) break;
        }
    }
    for (int k = 1; k <= node_count; ++k)
        if (lists.last[k] > used) lists.last[k] = lists.link[lists.last[k]];
    renumber_entries(lists, used, removed);
    free = used + 1;
}

} // namespace
} // namespace gorx::triangulation

int delnb_(const int* centre_node, const int* neighbour, const int* node_count, int* adj_nodes,
           int* adj_links, int* adj_last, int* adj_free, int* freed_slot) {
    using namespace gorx::triangulation;
    const int c = *centre_node, b = *neighbour, n = *node_count;
    if (n < 3 || c < 1 || c > n || b < 1 || b > n) {
        *freed_slot = -1;
        return 0;
    }
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    const int s = detach(lists, c, b);
    if (s == 0) {
        *freed_slot = -2;
        return 0;
    }
    compact(lists, n, s, *adj_free);
    *freed_slot = s;
    return 0;
}

int delarc_(const int* node_count, const int* end1, const int* end2, int* adj_nodes, int* adj_links,
            int* adj_last, int* adj_free, int* status) {
    using namespace gorx::triangulation;
    const int n = *node_count, e1 = *end1, e2 = *end2;
    if (n < 4 || e1 < 1 || e1 > n || e2 < 1 || e2 > n || e1 == e2) {
        *status = 1;
        return 0;
    }
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    // m1 -> m2 a boundary arc (m1 the boundary predecessor of m2), the triangle (m1, m2, m3)
    // on its left.
    int m1, m2;
    if (-lists.last_entry(e2) == e1) {
        m1 = e1, m2 = e2;
    } else if (-lists.last_entry(e1) == e2) {
        m1 = e2, m2 = e1;
    } else {
        *status = 2;
        return 0;
    }
    const int m3 = absolute(lists.node[lists.link[lists.first_slot(m1)]]);
    if (lists.last_entry(m3) <= 0) {
        *status = 3;
        return 0;
    }
    int freed = 0;
    delnb_(&m1, &m2, &n, adj_nodes, adj_links, adj_last, adj_free, &freed);
    if (freed < 0) {
        *status = 4;
        return 0;
    }
    delnb_(&m2, &m1, &n, adj_nodes, adj_links, adj_last, adj_free, &freed);
    // m3 now lies on the boundary, its predecessor m1.
    const int s = lists.slot_of(m3, m1);
    lists.last[m3] = s;
    lists.node[s] = -m1;
    *status = 0;
    return 0;
}

int delnod_(const int* node_number, int* node_count, double* node_x, double* node_y, double* node_z,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free, int* arc_capacity,
            int* arc_pairs, int* status) {
    using namespace gorx::triangulation;
    const int k = *node_number;
    int n = *node_count;
    if (k < 1 || k > n || n < 4 || *arc_capacity < 0) {
        *status = 1;
        return 0;
    }
    const Nodes nodes(node_x, node_y, node_z);
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    bool boundary = lists.is_boundary(k);
    int count = lists.degree(k) + (boundary ? 1 : 0);
    if (count < 3) {
        *status = 3;
        return 0;
    }
    if (*arc_capacity < count - 3) {
        *arc_capacity = count - 3;
        *status = 2;
        return 0;
    }
    auto left = [&](int a, int b, int p) { return left_of(nodes, a, b, p); };

    // Reduce k's neighbours to three (two for a boundary node) by swapping arcs k-k2 of convex
    // quadrilaterals (k, nr, k2, kl) into nr-kl. pos is the slot of kl in k's list. The new
    // arcs are kept, in the present numbering, for the optimisation at the end.
    int stored = 0;
    if (count > 3) {
        int kf = lists.first(k);
        int nr = kf;
        int pos = lists.link[lists.first_slot(k)];
        int k2 = absolute(lists.node[pos]);
        pos = lists.link[pos];
        for (;;) {
            const int kl = absolute(lists.node[pos]);
            if (kl == kf && boundary) break;
            const bool convex = left(nr, kl, k) && left(kl, nr, k2);
            int new_slot = 0;
            if (convex) {
                int o1 = kl, o2 = nr, e1 = k, e2 = k2;
                swap_(&o1, &o2, &e1, &e2, adj_nodes, adj_links, adj_last, &new_slot);
            }
            if (new_slot != 0) {
                arc_pairs[2 * stored] = kl;
                arc_pairs[2 * stored + 1] = nr;
                ++stored;
                if (--count == 3) break;
                kf = lists.first(k);
                if (nr != kf) {
                    // Back up: the old nr now precedes kl; its predecessor around k (the
                    // neighbour of nr that follows k) becomes nr.
                    k2 = nr;
                    nr = absolute(lists.node[lists.link[lists.link[new_slot]]]);
                    continue;
                }
            } else {
                nr = k2;
                if (k2 == kf) break;
            }
            k2 = kl;
            pos = lists.link[pos];
        }
    }

    // k stays: swapping the new arcs back where the circumcircle test asks for it makes the
    // triangulation Delaunay again.
    auto refuse = [&](int code) {
        if (stored > 0) {
            int passes = 4 * stored, optim_status = 0;
            optim_(node_x, node_y, node_z, &stored, adj_nodes, adj_links, adj_last, &passes,
                   arc_pairs, &optim_status);
        }
        *arc_capacity = stored;
        *status = code;
        return 0;
    };

    // Removing an interior node opens the triangulation when more than three neighbours are
    // left, or when the three left span no counter-clockwise triangle (k's triangles cover a
    // hemisphere or more). A second uncovered region cannot be represented.
    if (!boundary) {
        const int a = lists.first(k);
        const int b = absolute(lists.node[lists.link[lists.first_slot(k)]]);
        const int c = lists.last_entry(k);
        if (count > 3 || left(a, c, b)) {
            bool any_boundary = false;
            for (int m = 1; m <= n && !any_boundary; ++m) any_boundary = lists.is_boundary(m);
            if (any_boundary) {
                // Three neighbours on one great circle leave a flat triangle, which is
                // acceptable; a triangle turned clockwise, or more neighbours, is not.
                if (count > 3 || orientation(nodes[a], nodes[b], nodes[c]) < 0.0) {
                    return refuse(4);
                }
            } else {
                lists.node[lists.last[k]] = -c;
                boundary = true;
                ++count;
            }
        }
    }

    // A boundary node whose boundary neighbour has no other triangle, or whose removal would
    // split the covered region at another boundary node, cannot go.
    if (boundary) {
        const int last = lists.last[k];
        for (int s = lists.link[last]; s != last; s = lists.link[s]) {
            const int b = absolute(lists.node[s]);
            if (s != lists.first_slot(k) && lists.is_boundary(b) &&
                absolute(lists.last_entry(b)) != k) {
                return refuse(7);
            }
        }
        const int f = lists.first(k), l = -lists.last_entry(k);
        if (lists.degree(f) < 3 || lists.degree(l) < 3) {
            return refuse(7);
        }
    }

    // Take k out of its neighbours' lists and free its own slots (holes marked by 0).
    Holes holes;
    {
        const int last = lists.last[k];
        int s = last;
        do {
            s = lists.link[s];
            const int b = absolute(lists.node[s]);
            const int freed = detach(lists, b, k);
            if (freed == 0) {
                *arc_capacity = stored;
                *status = 3;
                return 0;
            }
            lists.node[freed] = 0;
            holes.add(freed);
        } while (s != last);
        s = last;
        do {
            const int next = lists.link[s];
            lists.node[s] = 0;
            holes.add(s);
            s = next;
        } while (s != last);
    }

    // Renumber: nodes above k move down by one.
    for (int m = k; m < n; ++m) {
        node_x[m - 1] = node_x[m];
        node_y[m - 1] = node_y[m];
        node_z[m - 1] = node_z[m];
        lists.last[m] = lists.last[m + 1];
    }
    --n;
    renumber_and_compact(lists, n, k, *adj_free, holes);
    *node_count = n;
    for (int i = 0; i < 2 * stored; ++i)
        if (arc_pairs[i] > k) --arc_pairs[i];
    *arc_capacity = stored;
    *status = 0;
    if (stored > 0) {
        int passes = 4 * stored, optim_status = 0;
        optim_(node_x, node_y, node_z, &stored, adj_nodes, adj_links, adj_last, &passes, arc_pairs,
               &optim_status);
        if (optim_status == 1)
            *status = 6;
        else if (optim_status != 0)
            *status = 5;
    }
    return 0;
}
