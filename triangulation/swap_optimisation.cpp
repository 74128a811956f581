// Swap optimisation: circumcircle swaps applied to a given set of arcs, in passes, until no arc
// of the set needs one (each swapped arc is replaced in the set by its successor).
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

int optim_(const double* node_x, const double* node_y, const double* node_z, const int* arc_total,
           int* adj_nodes, int* adj_links, int* adj_last, int* iterations, int* arc_pairs,
           int* status) {
    using namespace gorx::triangulation;
    const int total = *arc_total;
    const int max_passes = *iterations;
    if (total < 0 || max_passes < 1) {
        *iterations = 0;
        *status = 2;
        return 0;
    }
    if (total == 0) {
        *iterations = 0;
        *status = 0;
        return 0;
    }
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    int passes = 0;
    for (bool swapped = true; swapped;) {
        if (passes == max_passes) {
            *iterations = max_passes;
            *status = 1;
            return 0;
        }
        ++passes;
        swapped = false;
        for (int i = 0; i < total; ++i) {
            int* column = arc_pairs + 2 * i;
            const int e1 = column[0], e2 = column[1];
            // e1's list around e2: o2, e2, o1, i.e. the triangles (e1, o2, e2), (e1, e2, o1).
            const auto at = lists.position_of(e1, e2);
            if (lists.node[at.slot] != e2) {
                if (absolute(lists.node[at.slot]) != e2) {
                    *iterations = passes;
                    *status = 3;
                    return 0;
                }
                continue; // e2 is e1's boundary predecessor: one triangle only
            }
            int o2 = lists.node[at.previous];
            if (o2 < 0) continue; // e2 is the boundary successor of e1
            int o1 = absolute(lists.node[lists.link[at.slot]]);
            int e1v = e1, e2v = e2;
            if (!swptst_(&o1, &o2, &e1v, &e2v, node_x, node_y, node_z)) continue;
            int new_slot = 0;
            swap_(&o1, &o2, &e1v, &e2v, adj_nodes, adj_links, adj_last, &new_slot);
            if (new_slot == 0) {
                *iterations = passes;
                *status = 4;
                return 0;
            }
            swapped = true;
            column[0] = o1;
            column[1] = o2;
        }
    }
    *iterations = passes;
    *status = 0;
    return 0;
}
