// Read-only listings of a triangulation: its boundary with the counts of arcs and triangles,
// and an explicit triangle table with the neighbour across each side and arc numbers.
#include "triangulation/mesh.hpp"

#include <gorx/triangulation.hpp>

namespace gorx::triangulation {
namespace {

// Column t of the triangle table: `rows` ints, entry r at element rows (t - 1) + r - 1.
class TriangleTable {
  public:
    TriangleTable(int* table, int rows) : table_(table), rows_(rows) {}
    int& operator()(int row, int t) const { return table_[rows_ * (t - 1) + row - 1]; }

    // The column among 1 ... count whose vertices are exactly (a, b, c), a the smallest, or 0.
    // Row 1 does not decrease with the column (triangles are stored from their smallest
    // vertex upwards), so the columns starting with a form one run, found by bisection.
    int find(int count, int a, int b, int c) const {
        int lo = 1, hi = count + 1; // first column with row 1 >= a
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if ((*this)(1, mid) < a)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int t = lo; t <= count && (*this)(1, t) == a; ++t)
            if ((*this)(2, t) == b && (*this)(3, t) == c) return t;
        return 0;
    }

  private:
    int* table_;
    int rows_;
};

} // namespace
} // namespace gorx::triangulation

int bnodes_(const int* node_count, const int* adj_nodes, const int* adj_links, const int* adj_last,
            int* boundary_nodes, int* boundary_count, int* arc_count, int* triangle_count) {
    using namespace gorx::triangulation;
    const int n = *node_count;
    const Lists<const int> lists(adj_nodes, adj_links, adj_last);
    int start = 1;
    while (start <= n && !lists.is_boundary(start)) ++start;
    if (start > n) {
        // No boundary: the triangulation covers the sphere (Euler: 3n - 6 arcs, 2n - 4 faces).
        *boundary_count = 0;
        *arc_count = 3 * n - 6;
        *triangle_count = 2 * n - 4;
        return 0;
    }
    // The boundary counter-clockwise, successor = first neighbour.
    const OneBased<int> out(boundary_nodes);
    int b = 0;
    int k = start;
    do {
        out[++b] = k;
        k = lists.first(k);
    } while (k != start);
    *boundary_count = b;
    *triangle_count = 2 * n - b - 2;
    *arc_count = *triangle_count + n - 1;
    return 0;
}

int trlist_(const int* node_count, const int* adj_nodes, const int* adj_links, const int* adj_last,
            const int* row_count, int* triangle_count, int* tri_table, int* status) {
    using namespace gorx::triangulation;
    const int n = *node_count;
    const int rows = *row_count;
    *triangle_count = 0;
    if (n < 3 || (rows != 6 && rows != 9)) {
        *status = 1;
        return 0;
    }
    const Lists<const int> lists(adj_nodes, adj_links, adj_last);
    const TriangleTable table(tri_table, rows);
    int t = 0, arcs = 0;
    for (int m1 = 1; m1 <= n - 2; ++m1) {
        // Pairs (m2, m3) of consecutive neighbours from (first, second) to (last, first); the
        // last pair of a boundary node is its gap, skipped by the sign of m2.
        const int last = lists.last[m1];
        int s = lists.link[last];
        do {
            const int m2 = lists.node[s];
            s = lists.link[s];
            const int m3 = absolute(lists.node[s]);
            if (m2 < m1 || m3 < m1) continue;
            ++t;
            table(1, t) = m1;
            table(2, t) = m2;
            table(3, t) = m3;
            // Side r runs from e2 to e1 and lies opposite vertex r.
            const int sides[3][2] = {{m3, m2}, {m1, m3}, {m2, m1}};
            for (int r = 1; r <= 3; ++r) {
                const int e1 = sides[r - 1][0], e2 = sides[r - 1][1];
                const int se = lists.slot_of(e1, e2);
                int neighbour = 0;
                int p = 0; // position of e3 in the neighbour's column
                if (se == lists.last[e1] && lists.node[se] != e2) {
                    if (absolute(lists.node[se]) != e2) {
                        *triangle_count = 0;
                        *status = 2;
                        return 0;
                    }
                    // e2 -> e1 is a boundary arc: no triangle beyond.
                } else {
                    // The triangle (e1, e2, e3) beyond the side, rotated to start at its
                    // smallest vertex.
                    const int e3 = absolute(lists.node[lists.link[se]]);
                    int a = e1, b = e2, c = e3;
                    p = 3;
                    if (e2 < e1 && e2 < e3) {
                        a = e2, b = e3, c = e1, p = 2;
                    } else if (e3 < e1 && e3 < e2) {
                        a = e3, b = e1, c = e2, p = 1;
                    }
                    // Not stored yet: the neighbour fills in this side when it is stored.
                    if (a > m1) continue;
                    neighbour = table.find(t - 1, a, b, c);
                    if (neighbour == 0) continue;
                    table(p + 3, neighbour) = t;
                }
                table(r + 3, t) = neighbour;
                if (rows == 9) {
                    table(r + 6, t) = ++arcs;
                    if (neighbour != 0) table(p + 6, neighbour) = arcs;
                }
            }
        } while (s != lists.link[last]);
    }
    *triangle_count = t;
    *status = 0;
    return 0;
}
