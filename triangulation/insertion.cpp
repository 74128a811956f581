// Node insertion: locate the new node, link it in (inside a triangle, outside the covered
// region, or closing the triangulation over the sphere), then swap the arcs opposite it until
// every triangle around it has an empty circumcircle.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <initializer_list>

namespace gorx::triangulation {
namespace {

// Node k inside the counter-clockwise triangle (c1, c2, c3): three new arcs.
void link_inside(const Lists<int>& lists, int k, int c1, int c2, int c3, int& free) {
    lists.insert_after(k, lists.slot_of(c1, c2), free);
    lists.insert_after(k, lists.slot_of(c2, c3), free);
    lists.insert_after(k, lists.slot_of(c3, c1), free);
    const int a = free;
    lists.node[a] = c1;
    lists.node[a + 1] = c2;
    lists.node[a + 2] = c3;
    lists.link[a] = a + 1;
    lists.link[a + 1] = a + 2;
    lists.link[a + 2] = a;
    lists.last[k] = a + 2;
    free = a + 3;
}

// Node k outside, seeing the boundary chain m2 -> ... -> m1 (counter-clockwise): k becomes the
// boundary successor of m1 and the predecessor of m2; the nodes between become interior.
void link_outside(const Lists<int>& lists, int k, int m1, int m2, int& free) {
    // k is m1's new last (negated) neighbour; m1's old last neighbour keeps its slot, positive.
    const int s = lists.last[m1];
    const int a = free++;
    lists.node[a] = -k;
    lists.link[a] = lists.link[s];
    lists.link[s] = a;
    lists.last[m1] = a;
    const int t0 = -lists.node[s];
    lists.node[s] = t0;
    for (int t = t0;;) {
        lists.insert_after(k, lists.last[t], free);
        if (t == m2) break;
        const int u = -lists.node[lists.last[t]];
        lists.node[lists.last[t]] = u;
        t = u;
    }
    // k's list: m1, the chain back to m2 through last neighbours, -m2.
    const int b = free;
    int slot = b;
    lists.node[slot] = m1;
    for (int t = t0; t != m2; t = lists.node[lists.last[t]]) {
        lists.link[slot] = slot + 1;
        lists.node[++slot] = t;
    }
    lists.link[slot] = slot + 1;
    lists.node[++slot] = -m2;
    lists.link[slot] = b;
    lists.last[k] = slot;
    free = slot + 1;
}

// Node k outside, seeing every boundary node: k is linked to all of them and the
// triangulation covers the sphere.
void link_covering(const Lists<int>& lists, int k, int m0, int& free) {
    int t = m0;
    do {
        lists.insert_after(k, lists.last[t], free);
        const int u = -lists.node[lists.last[t]];
        lists.node[lists.last[t]] = u;
        t = u;
    } while (t != m0);
    const int b = free;
    int slot = b;
    lists.node[slot] = m0;
    for (t = lists.node[lists.last[m0]]; t != m0; t = lists.node[lists.last[t]]) {
        lists.link[slot] = slot + 1;
        lists.node[++slot] = t;
    }
    lists.link[slot] = b;
    lists.last[k] = slot;
    free = slot + 1;
}

// Removes the entry that follows `before` in k's list; returns its slot.
int unlink_after(const Lists<int>& lists, int k, int before) {
    const int s = lists.slot_of(k, before);
    const int h = lists.link[s];
    lists.link[s] = lists.link[h];
    if (lists.last[k] == h) lists.last[k] = s;
    return h;
}

// Puts `value` into the free slot h, right after `after` in k's list.
void link_after(const Lists<int>& lists, int k, int after, int h, int value) {
    const int s = lists.slot_of(k, after);
    lists.node[h] = value;
    lists.link[h] = lists.link[s];
    lists.link[s] = h;
}

// Replaces arc e1-e2 of the triangles (e1, e2, o1), (e2, e1, o2) by o1-o2, reusing its two
// slots. Returns the slot of o1 in o2's list, or 0 when o1 and o2 are already adjacent.
int swap_arc(const Lists<int>& lists, int o1, int o2, int e1, int e2) {
    if (absolute(lists.node[lists.slot_of(o1, o2)]) == o2) return 0;
    // e2 leaves e1's list (it follows o2 there); its slot h takes o2 into o1's list after e1.
    int h = unlink_after(lists, e1, o2);
    link_after(lists, o1, e1, h, o2);
    // Likewise e1 leaves e2's list (after o1); its slot takes o1 into o2's list after e2.
    h = unlink_after(lists, e2, o1);
    link_after(lists, o2, e2, h, o1);
    return h;
}

} // namespace
} // namespace gorx::triangulation

using gorx::triangulation::absolute;
using gorx::triangulation::Lists;

int intadd_(const int* new_node, const int* vertex1, const int* vertex2, const int* vertex3,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free) {
    gorx::triangulation::link_inside(Lists<int>(adj_nodes, adj_links, adj_last), *new_node,
                                     *vertex1, *vertex2, *vertex3, *adj_free);
    return 0;
}

int bdyadd_(const int* new_node, const int* last_visible, const int* first_visible, int* adj_nodes,
            int* adj_links, int* adj_last, int* adj_free) {
    gorx::triangulation::link_outside(Lists<int>(adj_nodes, adj_links, adj_last), *new_node,
                                      *last_visible, *first_visible, *adj_free);
    return 0;
}

int covsph_(const int* new_node, const int* boundary_node, int* adj_nodes, int* adj_links,
            int* adj_last, int* adj_free) {
    gorx::triangulation::link_covering(Lists<int>(adj_nodes, adj_links, adj_last), *new_node,
                                       *boundary_node, *adj_free);
    return 0;
}

int swap_(const int* opposite1, const int* opposite2, const int* end1, const int* end2,
          int* adj_nodes, int* adj_links, int* adj_last, int* new_arc_slot) {
    *new_arc_slot = gorx::triangulation::swap_arc(Lists<int>(adj_nodes, adj_links, adj_last),
                                                  *opposite1, *opposite2, *end1, *end2);
    return 0;
}

int addnod_(const int* start, const int* new_node, const double* node_x, const double* node_y,
            const double* node_z, int* adj_nodes, int* adj_links, int* adj_last, int* adj_free,
            int* status) {
    using namespace gorx::triangulation;
    const int k = *new_node;
    if (k < 4) {
        *status = -1;
        return 0;
    }
    const Nodes nodes(node_x, node_y, node_z);
    const Lists<int> lists(adj_nodes, adj_links, adj_last);
    const int from = *start > 0 ? *start : k - 1;
    const int known = k - 1;
    const Vec3 p = nodes[k];
    const double point[3] = {p.x, p.y, p.z};
    double w1, w2, w3;
    int c1, c2, c3;
    trfind_(&from, point, &known, node_x, node_y, node_z, adj_nodes, adj_links, adj_last, &w1, &w2,
            &w3, &c1, &c2, &c3);
    if (c1 == 0) {
        *status = -2;
        return 0;
    }
    if (c3 != 0) {
        for (const int c : {c1, c2, c3}) {
            const Vec3 v = nodes[c];
            if (v.x == p.x && v.y == p.y && v.z == p.z) {
                *status = c;
                return 0;
            }
        }
        link_inside(lists, k, c1, c2, c3, *adj_free);
    } else if (c1 != c2) {
        link_outside(lists, k, c1, c2, *adj_free);
    } else {
        link_covering(lists, k, c1, *adj_free);
    }
    *status = 0;

    // Swap loop: visit k's neighbours counter-clockwise; while the node o beyond the arc
    // e1-e2 opposite k lies inside the circumcircle of (k, e2, e1), replace e1-e2 by o-k.
    const int first = lists.first_slot(k);
    int e2 = lists.node[first];
    int e1_slot = lists.link[first];
    int e1 = absolute(lists.node[e1_slot]);
    for (;;) {
        for (;;) {
            const int s = lists.slot_of(e1, e2);
            if (lists.node[s] < 0) break; // e1-e2 is a boundary arc
            const int o = absolute(lists.node[lists.link[s]]);
            if (!swptst_(&o, &k, &e1, &e2, node_x, node_y, node_z)) break;
            const int swapped = swap_arc(lists, o, k, e1, e2);
            if (swapped == 0) break;
            e1_slot = swapped;
            e1 = o;
        }
        if (e1_slot == first || lists.node[e1_slot] < 0) break;
        e2 = e1;
        e1_slot = lists.link[e1_slot];
        e1 = absolute(lists.node[e1_slot]);
    }
    return 0;
}
