// Node insertion: locate the new node, link it in (inside a triangle, outside the covered
// region, or closing the triangulation over the sphere), then swap the arcs opposite it until
// every triangle around it has an empty circumcircle.
#include "triangulation/exact_predicates.hpp"
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <initializer_list>

namespace gorx::triangulation {
namespace {

// Node k inside the counter-clockwise triangle (c1, c2, c3): three new arcs.
void link_inside(const Lists<int>& lists, int k, int c1, int c2, int c3, int& free) {
    const int s1 = lists.insert_after(k, lists.slot_of(c1, c2), free);
    const int s2 = lists.insert_after(k, lists.slot_of(c2, c3), free);
    const int s3 = lists.insert_after(k, lists.slot_of(c3, c1), free);
    const int a = free;
    lists.node[a] = c1;
    lists.node[a + 1] = c2;
    lists.node[a + 2] = c3;
    lists.link[a] = a + 1;
    lists.link[a + 1] = a + 2;
    lists.link[a + 2] = a;
    lists.last[k] = a + 2;
    free = a + 3;
    lists.pair(s1, a);
    lists.pair(s2, a + 1);
    lists.pair(s3, a + 2);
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
    // k's list: m1, the chain back to m2 through last neighbours, -m2. In the lists of the
    // chain, k is the first neighbour now.
    const int b = free;
    int slot = b;
    lists.node[slot] = m1;
    lists.pair(slot, a);
    for (int t = t0; t != m2; t = lists.node[lists.last[t]]) {
        lists.link[slot] = slot + 1;
        lists.node[++slot] = t;
        lists.pair(slot, lists.first_slot(t));
    }
    lists.link[slot] = slot + 1;
    lists.node[++slot] = -m2;
    lists.pair(slot, lists.first_slot(m2));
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
    // k's list: the boundary nodes, in whose lists k is the first neighbour now.
    const int b = free;
    int slot = b;
    lists.node[slot] = m0;
    lists.pair(slot, lists.first_slot(m0));
    for (t = lists.node[lists.last[m0]]; t != m0; t = lists.node[lists.last[t]]) {
        lists.link[slot] = slot + 1;
        lists.node[++slot] = t;
        lists.pair(slot, lists.first_slot(t));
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
// slots (which stay twins). Returns the slot of o1 in o2's list, or 0 when o1 and o2 are
// already adjacent.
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

// swap_arc on lists with twins, for the arc e1-e2 opposite the new node k (triangles
// (e1, e2, o) and (e2, e1, k)), given the slot s of e2 in e1's list and the slot of e1 in k's
// list: every slot that swap_arc searches for follows from these through the twins and the
// order of the triangles around the four nodes (around o: e1, e2; around e2: o, e1, k), so the
// swap costs no search in a long list. The same slots change as in swap_arc.
int swap_with_twins(const Lists<int>& lists, int o, int k, int e1, int e2, int s, int e1_in_k) {
    if (absolute(lists.node[lists.slot_of(o, k)]) == k) return 0;
    const auto& link = lists.link;
    const int e1_in_o = lists.twin(link[s]);
    const int e2_in_o = link[e1_in_o];
    const int k_in_e2 = link[lists.twin(s)]; // after e1 in e2's list
    // e2 (slot s) leaves e1's list, where it follows k; s takes k into o's list after e1.
    const int k_in_e1 = lists.twin(e1_in_k);
    link[k_in_e1] = link[s];
    if (lists.last[e1] == s) lists.last[e1] = k_in_e1;
    lists.node[s] = k;
    link[s] = link[e1_in_o];
    link[e1_in_o] = s;
    // e1 (slot e1_in_e2) leaves e2's list, where it follows o; it takes o into k's list after e2.
    const int o_in_e2 = lists.twin(e2_in_o);
    const int h = link[o_in_e2]; // e1_in_e2
    link[o_in_e2] = link[h];
    if (lists.last[e2] == h) lists.last[e2] = o_in_e2;
    const int e2_in_k = lists.twin(k_in_e2);
    lists.node[h] = o;
    link[h] = link[e2_in_k];
    link[e2_in_k] = h;
    return h;
}

} // namespace

int add_node(int start, int k, const Nodes& nodes, const Lists<int>& lists, int& free) {
    if (k < 4) return -1;
    const int from = start > 0 ? start : k - 1;
    const Vec3 p = nodes[k];
    const Location at = locate(from, p, k - 1, nodes, lists.reading());
    const int c1 = at.v1, c2 = at.v2, c3 = at.v3;
    if (c1 == 0) return -2;
    if (c3 != 0) {
        for (const int c : {c1, c2, c3}) {
            const Vec3 v = nodes[c];
            if (v.x == p.x && v.y == p.y && v.z == p.z) return c;
        }
        link_inside(lists, k, c1, c2, c3, free);
    } else if (c1 != c2) {
        link_outside(lists, k, c1, c2, free);
    } else {
        link_covering(lists, k, c1, free);
    }

    // Swap loop: visit k's neighbours counter-clockwise; while the node o beyond the arc
    // e1-e2 opposite k lies inside the circumcircle of (k, e2, e1), replace e1-e2 by o-k.
    const int first = lists.first_slot(k);
    int e2 = lists.node[first];
    int e1_slot = lists.link[first];
    int e1 = absolute(lists.node[e1_slot]);
    for (;;) {
        for (;;) {
            // The slot of e2 in e1's list: with twins, the one after k there (triangle
            // (e1, k, e2)).
            const int s = lists.twins ? lists.link[lists.twin(e1_slot)] : lists.slot_of(e1, e2);
            if (lists.node[s] < 0) break; // e1-e2 is a boundary arc
            const int o = absolute(lists.node[lists.link[s]]);
            if (!(nodes.exact() ? exact_swptst(nodes, o, k, e1, e2) : swptst(nodes, o, k, e1, e2)))
                break;
            const int swapped = lists.twins ? swap_with_twins(lists, o, k, e1, e2, s, e1_slot)
                                            : swap_arc(lists, o, k, e1, e2);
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
    *status = add_node(*start, *new_node, Nodes(node_x, node_y, node_z),
                       Lists<int>(adj_nodes, adj_links, adj_last), *adj_free);
    return 0;
}
