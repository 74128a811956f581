// Mesh construction: the triangle of nodes 1, 2, 3, then nodes 4, 5, ... in index order. In
// trmesh_ each walk starts at the closest node already added, which its bookkeeping tracks; in
// trmesh_from_previous at the node added before, for nodes in an order that keeps neighbours
// close.
#include "triangulation/mesh.hpp"
#include "triangulation/seeds.hpp"

#include <gorx/triangulation.hpp>

#include <array>
#include <initializer_list>

namespace gorx::triangulation {
namespace {

// Pending sets: every added node j heads the singly linked list closest[j] -> next -> ... -> 0
// of the pending nodes whose closest added node is j; for a pending node i, closest[i] is that
// j and cost[i] = -(node i . node j), smaller meaning closer.
class PendingSets {
  public:
    PendingSets(int* closest, int* next, double* cost)
        : closest_(closest), next_(next), cost_(cost) {}

    // Nodes 4 ... n start in the set of the nearest of nodes 1, 2, 3 (ties to the lower one),
    // each set in increasing index order.
    void start(const Nodes& nodes, int n) {
        closest_[1] = closest_[2] = closest_[3] = 0;
        for (int k = n; k >= 4; --k) {
            int j = 1;
            double best = -dot(nodes[k], nodes[1]);
            for (const int c : {2, 3}) {
                const double d = -dot(nodes[k], nodes[c]);
                if (d < best) best = d, j = c;
            }
            cost_[k] = best;
            push(k, j);
        }
    }

    int closest(int k) const { return closest_[k]; }

    // k has been added: it leaves its set and heads an empty one of its own.
    void added(int k) {
        const int owner = closest_[k];
        if (closest_[owner] == k) {
            closest_[owner] = next_[k];
        } else {
            int i0 = closest_[owner];
            while (next_[i0] != k) i0 = next_[i0];
            next_[i0] = next_[k];
        }
        closest_[k] = 0;
    }

    // Members of j's set that are closer to the new node k move to k's set.
    void move_closer(const Nodes& nodes, int j, int k) {
        int i0 = 0;
        for (int i = closest_[j]; i != 0;) {
            const int following = next_[i];
            const double d = -dot(nodes[i], nodes[k]);
            if (d < cost_[i]) {
                cost_[i] = d;
                if (i0 == 0)
                    closest_[j] = following;
                else
                    next_[i0] = following;
                push(i, k);
            } else {
                i0 = i;
            }
            i = following;
        }
    }

  private:
    void push(int i, int j) {
        closest_[i] = j;
        next_[i] = closest_[j];
        closest_[j] = i;
    }

    OneBased<int> closest_;
    OneBased<int> next_;
    OneBased<double> cost_;
};

// The first triangle of a mesh, counter-clockwise: (3, 2, 1) when node 3 is strictly right of
// the arc 1 -> 2, (1, 2, 3) when strictly left of it; all three are boundary nodes. False (with
// the status set) when there is no mesh to grow: fewer than three nodes, or nodes 1, 2, 3 on one
// great circle.
bool first_triangle(int n, const Nodes& nodes, const Lists<int>& lists, int* adj_free,
                    int* status) {
    if (n < 3) {
        *status = -1;
        return false;
    }
    auto strictly_right = [&](int a, int b, int p) {
        return orientation(nodes[a], nodes[b], nodes[p]) < 0.0;
    };
    static constexpr int triangle_321[6] = {3, -2, 1, -3, 2, -1};
    static constexpr int triangle_123[6] = {2, -3, 3, -1, 1, -2};
    const int* first = nullptr;
    if (strictly_right(1, 2, 3)) {
        first = triangle_321;
    } else if (strictly_right(2, 1, 3)) {
        first = triangle_123;
    } else {
        *status = -2;
        return false;
    }
    static constexpr int links[6] = {2, 1, 4, 3, 6, 5};
    for (int s = 1; s <= 6; ++s) {
        lists.node[s] = first[s - 1];
        lists.link[s] = links[s - 1];
    }
    // The slots of each arc's two halves.
    if (first == triangle_321)
        lists.pair(1, 6), lists.pair(2, 3), lists.pair(4, 5);
    else
        lists.pair(1, 4), lists.pair(2, 5), lists.pair(3, 6);
    lists.last[1] = 2;
    lists.last[2] = 4;
    lists.last[3] = 6;
    *adj_free = 7;
    *status = 0;
    return true;
}

} // namespace
} // namespace gorx::triangulation

namespace gorx::triangulation {
namespace {

// trmesh_, on lists that may keep twins.
void mesh_from_closest(int n, const Nodes& nodes, const Lists<int>& lists, int* adj_free,
                       int* closest_node, int* set_next, double* closest_cost, int* status) {
    if (!first_triangle(n, nodes, lists, adj_free, status) || n == 3) return;

    PendingSets pending(closest_node, set_next, closest_cost);
    pending.start(nodes, n);
    for (int k = 4; k <= n; ++k) {
        *status = add_node(pending.closest(k), k, nodes, lists, *adj_free);
        if (*status != 0) return;
        pending.added(k);
        const int last = lists.last[k];
        int s = last;
        do {
            s = lists.link[s];
            pending.move_closer(nodes, absolute(lists.node[s]), k);
        } while (s != last);
    }
}

} // namespace
} // namespace gorx::triangulation

int trmesh_(const int* node_count, const double* node_x, const double* node_y, const double* node_z,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free, int* closest_node,
            int* set_next, double* closest_cost, int* status) {
    using namespace gorx::triangulation;
    mesh_from_closest(*node_count, Nodes(node_x, node_y, node_z),
                      Lists<int>(adj_nodes, adj_links, adj_last), adj_free, closest_node, set_next,
                      closest_cost, status);
    return 0;
}

namespace gorx {
int trmesh_with_twins(const int* node_count, const double* node_x, const double* node_y,
                      const double* node_z, int* adj_nodes, int* adj_links, int* adj_last,
                      int* adj_free, int* closest_node, int* set_next, double* closest_cost,
                      int* status, int* arc_twins, bool exact_predicates) {
    using namespace gorx::triangulation;
    mesh_from_closest(*node_count, Nodes(node_x, node_y, node_z, exact_predicates),
                      Lists<int>(adj_nodes, adj_links, adj_last, arc_twins), adj_free, closest_node,
                      set_next, closest_cost, status);
    return 0;
}
} // namespace gorx

namespace gorx {
int trmesh_from_previous(const int* node_count, const double* node_x, const double* node_y,
                         const double* node_z, int* adj_nodes, int* adj_links, int* adj_last,
                         int* adj_free, int* status, int* arc_twins, bool exact_predicates) {
    using namespace gorx::triangulation;
    const int n = *node_count;
    const Nodes nodes(node_x, node_y, node_z, exact_predicates);
    const Lists<int> lists(adj_nodes, adj_links, adj_last, arc_twins);
    if (!first_triangle(n, nodes, lists, adj_free, status) || n == 3) return 0;
    // A walk restarts from a random node when it cycles or ends in a doubtful triangle, which
    // the random node draw shows in trfind_'s seeds. Sound node sets in a local order restart
    // never (none for 1e6 random, spiral or track-like nodes); sets that are degenerate at
    // large, like nodes on a few exact great circles, restart for every eighth node or so, each
    // time walking from far away and at worst passing over all triangles, where walks from the
    // closest node start in the triangle they look for.
    constexpr int most_restarts = 64;
    int restarts = 0;
    for (int k = 4; k <= n; ++k) {
        const std::array<int, 3> seeds = trfind_seeds();
        *status = add_node(k - 1, k, nodes, lists, *adj_free);
        if (*status != 0) return 0;
        if (seeds != trfind_seeds() && ++restarts > most_restarts) {
            *status = -3;
            return 0;
        }
    }
    return 0;
}
} // namespace gorx
