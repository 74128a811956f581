// Node sets and checks shared by the triangulation tests: a triangulation held in vectors, the
// triangles it describes, and the structural and Delaunay checks.
#pragma once

#include <gorx/triangulation.hpp>
#include <gorx/vec3.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace gorx_test {

using Point = gorx::vec3;
using gorx::cross;
using gorx::dot;

inline Point from_angles(double theta, double phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

/// Uniformly distributed unit vectors; with z_min > -1 only the cap z >= z_min.
inline std::vector<Point> random_points(int n, unsigned seed, double z_min = -1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uz(z_min, 1.0),
        uphi(-std::numbers::pi, std::numbers::pi);
    std::vector<Point> p(n);
    for (auto& q : p) {
        const double z = uz(rng), phi = uphi(rng), r = std::sqrt(1.0 - z * z);
        q = {r * std::cos(phi), r * std::sin(phi), z};
    }
    return p;
}

/// A latitude-longitude grid: the north pole, rings i = 1 ... rings-1 at theta = i pi / rings of
/// `meridians` nodes at phi = 2 pi j / meridians, the south pole.
inline std::vector<Point> latitude_grid(int rings, int meridians) {
    std::vector<Point> grid{{0, 0, 1}};
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < meridians; ++j)
            grid.push_back(
                from_angles(i * std::numbers::pi / rings, j * 2 * std::numbers::pi / meridians));
    grid.push_back({0, 0, -1});
    return grid;
}

/// A triangulation in vectors sized as the weight computation sizes its arrays.
struct Mesh {
    int n = 0;
    std::vector<double> x, y, z;
    std::vector<int> nodes, links, last, closest, next;
    std::vector<double> cost;
    int free = 0;
    int status = 99;

    explicit Mesh(const std::vector<Point>& points) : n(static_cast<int>(points.size())) {
        for (const auto& p : points) x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
        const int slots = std::max(6 * n - 11, 7);
        nodes.assign(slots, 0);
        links.assign(slots, 0);
        last.assign(n + 1, 0);
        closest.assign(n + 1, 0);
        next.assign(n + 1, 0);
        cost.assign(n + 1, 0.0);
    }

    int build() {
        trmesh_(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(), last.data(), &free,
                closest.data(), next.data(), cost.data(), &status);
        return status;
    }

    /// The same through trmesh_from_previous (walks from the node before); with `twins`, the
    /// arc twins go there (sized as nodes).
    int build_from_previous(std::vector<int>* twins = nullptr) {
        if (twins) twins->assign(nodes.size(), 0);
        gorx::trmesh_from_previous(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(),
                                   last.data(), &free, &status, twins ? twins->data() : nullptr);
        return status;
    }

    /// trmesh_ keeping the arc twins.
    int build_with_twins(std::vector<int>& twins) {
        twins.assign(nodes.size(), 0);
        gorx::trmesh_with_twins(&n, x.data(), y.data(), z.data(), nodes.data(), links.data(),
                                last.data(), &free, closest.data(), next.data(), cost.data(),
                                &status, twins.data());
        return status;
    }

    Point point(int k) const { return {x[k - 1], y[k - 1], z[k - 1]}; }
    int node_at(int slot) const { return nodes[slot - 1]; }
    int link_at(int slot) const { return links[slot - 1]; }
    int last_of(int k) const { return last[k - 1]; }

    /// Neighbours of k in list order from the first one, as stored (last one negative for a
    /// boundary node).
    std::vector<int> neighbours(int k) const {
        std::vector<int> result;
        int s = last_of(k);
        do {
            s = link_at(s);
            result.push_back(node_at(s));
        } while (s != last_of(k));
        return result;
    }

    /// The triangles (k, a, b) with k < a, k < b, each once, counter-clockwise.
    std::vector<std::array<int, 3>> triangles(int count) const {
        std::vector<std::array<int, 3>> result;
        for (int k = 1; k <= count; ++k) {
            const auto nb = neighbours(k);
            for (std::size_t i = 0; i < nb.size(); ++i) {
                const int a = nb[i], b = nb[(i + 1) % nb.size()];
                if (a < 0) continue; // boundary gap (last, first)
                if (a > k && std::abs(b) > k) result.push_back({k, a, std::abs(b)});
            }
        }
        return result;
    }
    std::vector<std::array<int, 3>> triangles() const { return triangles(n); }
};

/// Checks the lists of nodes 1 ... count: symmetric arcs, counter-clockwise triangles, boundary
/// marks only in last slots; returns the number of arcs and of boundary nodes.
inline void check_structure(const Mesh& m, int count, int& arcs, int& boundary) {
    arcs = 0;
    boundary = 0;
    for (int k = 1; k <= count; ++k) {
        const auto nb = m.neighbours(k);
        ASSERT_GE(nb.size(), 2u) << "node " << k;
        for (std::size_t i = 0; i + 1 < nb.size(); ++i) ASSERT_GT(nb[i], 0) << "node " << k;
        if (nb.back() < 0) ++boundary;
        arcs += static_cast<int>(nb.size());
        for (int j : nb) {
            const auto back = m.neighbours(std::abs(j));
            bool found = false;
            for (int i : back) found = found || std::abs(i) == k;
            ASSERT_TRUE(found) << "arc " << k << "-" << j << " is stored once only";
        }
    }
    arcs /= 2;
    for (const auto& t : m.triangles(count)) {
        const double det = dot(m.point(t[0]), cross(m.point(t[1]), m.point(t[2])));
        ASSERT_GE(det, 0.0) << "triangle " << t[0] << " " << t[1] << " " << t[2];
    }
}

/// n . (p - a) of unit-length n and |p - a| <= 2 is evaluated to a few ulps of 1; co-circular
/// nodes sit at 0 within this bound of worst_circumcircle_violation.
constexpr double circumcircle_tolerance = 64 * 0x1p-52;

/// Largest n . (p - a) over all nodes p and triangles (a, b, c), n = (b - a) x (c - a) scaled to
/// unit length: positive when p is inside the circumcircle of a triangle.
inline double worst_circumcircle_violation(const Mesh& m, int count) {
    double worst = -1.0;
    for (const auto& t : m.triangles(count)) {
        const Point a = m.point(t[0]);
        Point nrm = cross(m.point(t[1]) - a, m.point(t[2]) - a);
        const double len = std::sqrt(dot(nrm, nrm));
        nrm = {nrm.x / len, nrm.y / len, nrm.z / len};
        for (int p = 1; p <= count; ++p) {
            if (p == t[0] || p == t[1] || p == t[2]) continue;
            worst = std::max(worst, dot(nrm, m.point(p) - a));
        }
    }
    return worst;
}

/// Number of arcs other than a-b (either order) whose two triangles fail the circumcircle
/// test of swptst_ (the node beyond the arc strictly inside the circumcircle): 0 for a locally
/// Delaunay triangulation of nodes in general position. Boundary arcs have one triangle only.
inline int local_delaunay_violations(const Mesh& m, int count, int a = 0, int b = 0) {
    int bad = 0;
    for (int e1 = 1; e1 <= count; ++e1) {
        const auto nb = m.neighbours(e1);
        const std::size_t d = nb.size();
        for (std::size_t i = 0; i < d; ++i) {
            int e2 = nb[i];
            const int before = nb[(i + d - 1) % d];
            if (e2 < 0 || before < 0 || e2 < e1) continue;
            if ((e1 == a && e2 == b) || (e1 == b && e2 == a)) continue;
            int o1 = std::abs(nb[(i + 1) % d]), o2 = before;
            if (swptst_(&o1, &o2, &e1, &e2, m.x.data(), m.y.data(), m.z.data())) ++bad;
        }
    }
    return bad;
}

/// The neighbour lists of nodes 1 ... count, as read from the structure.
inline std::vector<std::vector<int>> all_neighbours(const Mesh& m, int count) {
    std::vector<std::vector<int>> result;
    for (int k = 1; k <= count; ++k) result.push_back(m.neighbours(k));
    return result;
}

/// True when a and b are adjacent.
inline bool adjacent(const Mesh& m, int a, int b) {
    for (const int j : m.neighbours(a))
        if (std::abs(j) == b) return true;
    return false;
}

} // namespace gorx_test

namespace gorx {
namespace test = ::gorx_test;
}
