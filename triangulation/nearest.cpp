// Nearest nodes: the next nearest node of a node by growing a list of known nearest ones, and
// the node nearest to an arbitrary point by simulating its insertion into the triangulation.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gorx::triangulation {
namespace {

// The nodes that would become neighbours of P if P were inserted, as a circular list of
// positions 1, 2, ... (each a node number, 0 for the uncovered region beyond the boundary, and
// the next position). Up to 32 entries live on the stack; a longer list moves to the heap, so
// that no neighbour of P is ever dropped.
class CandidateRing {
  public:
    int node(int pos) const { return data()[pos - 1].node; }
    int next(int pos) const { return data()[pos - 1].next; }
    int size() const { return size_; }

    // A new position holding `value`, linked to `next`; returns it.
    int append(int value, int next) {
        if (size_ == static_cast<int>(local_.size()) && heap_.empty())
            heap_.assign(local_.begin(), local_.end());
        if (!heap_.empty())
            heap_.push_back({value, next});
        else
            local_[size_] = {value, next};
        return ++size_;
    }
    void link(int pos, int next) { entry(pos).next = next; }

  private:
    struct Entry {
        int node, next;
    };
    const Entry* data() const { return heap_.empty() ? local_.data() : heap_.data(); }
    Entry& entry(int pos) { return (heap_.empty() ? local_.data() : heap_.data())[pos - 1]; }

    std::array<Entry, 32> local_{};
    std::vector<Entry> heap_;
    int size_ = 0;
};

// det[o - p; e2 - p; e1 - p] = (o - p) . ((e2 - p) x (e1 - p)) > 0: o lies strictly beyond
// the plane of the counter-clockwise triangle (p, e2, e1) as seen from the origin, i.e. inside
// its circumcircle.
bool in_circumcircle(const Vec3& p, const Vec3& e2, const Vec3& e1, const Vec3& o) {
    return dot(o - p, cross(e2 - p, e1 - p)) > 0.0;
}

} // namespace
} // namespace gorx::triangulation

int getnp_(const double* node_x, const double* node_y, const double* node_z, const int* adj_nodes,
           const int* adj_links, int* adj_last, const int* order, int* near_list, double* distance,
           int* status) {
    using namespace gorx::triangulation;
    const int l = *order;
    if (l < 2) {
        *status = 1;
        return 0;
    }
    // The l-th nearest node of c0 is a neighbour of one of the l - 1 nearer ones (a Delaunay
    // property): the candidates are the unlisted neighbours of listed nodes, the listed ones
    // marked meanwhile by a negated adj_last.
    const Nodes nodes(node_x, node_y, node_z);
    const OneBased<const int> node(adj_nodes), link(adj_links);
    const OneBased<int> last(adj_last);
    const OneBased<int> list(near_list);
    const Vec3 c0 = nodes[list[1]];
    for (int i = 1; i < l; ++i) last[list[i]] = -last[list[i]];
    double d = 2.0; // above every -cos
    int candidate = 0;
    for (int i = 1; i < l; ++i) {
        const int lp = -last[list[i]];
        int s = lp;
        do {
            const int b = absolute(node[s]);
            if (last[b] > 0) {
                const double e = -dot(nodes[b], c0);
                if (e < d) candidate = b, d = e;
            }
            s = link[s];
        } while (s != lp);
    }
    for (int i = 1; i < l; ++i) last[list[i]] = -last[list[i]];
    // Every node is listed already: no l-th node exists.
    list[l] = candidate;
    *distance = d;
    *status = candidate == 0 ? 2 : 0;
    return 0;
}

int nearnd_(const double* point, const int* start, const int* node_count, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_links,
            const int* adj_last, double* arc_length) {
    using namespace gorx::triangulation;
    const int n = *node_count;
    if (n < 3) return 0;
    const int from = (*start >= 1 && *start <= n) ? *start : 1;
    double w1, w2, w3;
    int c1, c2, c3;
    trfind_(&from, point, node_count, node_x, node_y, node_z, adj_nodes, adj_links, adj_last, &w1,
            &w2, &w3, &c1, &c2, &c3);
    if (c1 == 0) return 0;

    const Nodes nodes(node_x, node_y, node_z);
    const Lists<const int> lists(adj_nodes, adj_links, adj_last);
    const Vec3 p{point[0], point[1], point[2]};
    // The ring around P, counter-clockwise: the triangle that holds P, or the boundary nodes P
    // sees, from the last one clockwise along the boundary to the first, closed by a 0.
    CandidateRing ring;
    if (c3 != 0) {
        ring.append(c1, 2);
        ring.append(c2, 3);
        ring.append(c3, 1);
    } else {
        ring.append(c1, 2);
        int t = c1;
        do {
            t = -lists.last_entry(t);
            ring.append(t, ring.size() + 2);
        } while (t != c2);
        ring.append(0, 1);
    }
    // Swaps of an insertion of P: while the node o beyond the ring arc e2 -> e1 lies inside the
    // circumcircle of (P, e2, e1), o joins the ring between e2 and e1. P cannot get more
    // neighbours than there are nodes (plus the 0 and a repeated start), which bounds the loop
    // against rounding.
    const int capacity = n + 3;
    int p2 = 1, e2 = c1;
    int p1 = ring.next(1), e1 = ring.node(p1);
    for (;;) {
        const int s = lists.slot_of(e1, e2);
        if (lists.node[s] > 0 && ring.size() < capacity) {
            const int o = absolute(lists.node[lists.link[s]]);
            if (in_circumcircle(p, nodes[e2], nodes[e1], nodes[o])) {
                p1 = ring.append(o, p1);
                ring.link(p2, p1);
                e1 = o;
                continue;
            }
        }
        if (p1 == 1) break;
        p2 = p1;
        e2 = e1;
        p1 = ring.next(p1);
        e1 = ring.node(p1);
        if (e1 == 0) break;
    }
    // The nearest of the ring's nodes: smallest -cos, the first one met on ties.
    int nearest = c1;
    double d = -dot(nodes[c1], p);
    for (int pos = 2; pos <= ring.size(); ++pos) {
        const int k = ring.node(pos);
        if (k == 0) continue;
        const double e = -dot(nodes[k], p);
        if (e < d) nearest = k, d = e;
    }
    *arc_length = std::acos(std::clamp(-d, -1.0, 1.0));
    return nearest;
}
