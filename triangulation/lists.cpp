// Primitives of the adjacency lists: insertion of an entry, slot of a neighbour, degree.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

using gorx::triangulation::Lists;
using gorx::triangulation::OneBased;

int insert_(const int* node, const int* after_slot, int* adj_nodes, int* adj_links, int* adj_free) {
    // adj_last is not needed: the new entry only goes in after an existing one.
    const Lists<int> lists(adj_nodes, adj_links, nullptr);
    lists.insert_after(*node, *after_slot, *adj_free);
    return 0;
}

int lstptr_(const int* last_slot, const int* neighbour, const int* adj_nodes,
            const int* adj_links) {
    const Lists<const int> lists(adj_nodes, adj_links, nullptr);
    return lists.find(*last_slot, *neighbour);
}

int nbcnt_(const int* last_slot, const int* adj_links) {
    const OneBased<const int> link(adj_links);
    int count = 1;
    for (int s = link[*last_slot]; s != *last_slot; s = link[s]) ++count;
    return count;
}
