// Point location: a walk across triangle edges from a starting node towards P, restarted from a
// random node when it cycles or when rounding makes the triangle found doubtful; outside the
// covered region, the chain of boundary nodes that P sees.
//
// Where the orientation tests are rounding noise (nodes closer than the determinants resolve),
// walks can cycle and restart for ever. Each walk therefore has a budget of hops and the
// restarts a limit; past it, one pass over all triangles settles the location.
#include "triangulation/exact_predicates.hpp"
#include "triangulation/mesh.hpp"
#include "triangulation/seeds.hpp"

#include <gorx/triangulation.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace gorx::triangulation {

std::array<int, 3>& trfind_seeds() {
    static std::array<int, 3> seeds{1, 2, 3};
    return seeds;
}

namespace {

// The relative precision of double: the smallest power of two whose sum with 1, rounded to
// double, exceeds 1 (constant evaluation rounds every sum to double, as store_ does at run
// time).
constexpr double relative_precision() {
    double eps = 1.0;
    while (1.0 + eps > 1.0) eps *= 0.5;
    return 2.0 * eps;
}
constexpr double eps = relative_precision();
static_assert(eps == 0x1p-52);
constexpr double tol = 100.0 * eps;

// Random restarts before the exhaustive search. A walk that cycles on sound geometry succeeds
// after a restart or two; eight failures in a row mean the determinants on the way are noise.
constexpr int max_restarts = 8;

int random_node(int node_count) {
    auto& s = trfind_seeds();
    return jrand_(&node_count, &s[0], &s[1], &s[2]);
}

class Walk {
  public:
    Walk(const Vec3& p, int node_count, Nodes nodes, Lists<const int> lists)
        : p_(p), n_(node_count), nodes_(nodes), lists_(lists) {}

    Location run(int k0) const {
        for (int restarts = 0;; ++restarts) {
            if (restarts > max_restarts) return scan();
            if (auto found = walk(k0)) return *found;
            k0 = random_node(n_);
        }
    }

  private:
    // A walk needs fewer hops than there are triangles (2n - 4) unless it cycles.
    int hop_budget() const { return 2 * n_ + 8; }

    // One walk from k0; nothing when it cycles, overruns its budget or ends in a doubtful
    // triangle.
    std::optional<Location> walk(int k0) const {
        for (int hops = hop_budget(); hops > 0; --hops) {
            // Find a wedge k0 -> k1, k0 -> k2 (k2 following k1) that holds P, or leave k0.
            const auto& node = lists_.node;
            const auto& link = lists_.link;
            int s = lists_.last[k0];
            int kl = node[s];
            s = link[s];
            const int kf = node[s];
            int k1 = kf;
            int k2 = 0;
            bool wedge = false;
            if (kl > 0) {
                // Interior k0: turn until P is left of (or on) k0 -> k1.
                while (det(k0, k1) < 0.0) {
                    s = link[s];
                    k1 = node[s];
                    if (k1 == kl) {
                        k2 = kf;
                        wedge = true;
                        break;
                    }
                }
            } else {
                kl = -kl;
                if (det(k0, kf) < 0.0) return outside(k0, kf);
                if (det(kl, k0) < 0.0) return outside(kl, k0);
            }
            // P is left of or on k0 -> k1: the first neighbour with P strictly right ends the
            // wedge.
            while (!wedge) {
                s = link[s];
                k2 = absolute(node[s]);
                if (det(k0, k2) < 0.0) {
                    wedge = true;
                } else {
                    k1 = k2;
                    if (k1 == kl) break;
                }
            }
            if (!wedge && det(k0, kf) < 0.0) {
                k2 = kf;
                wedge = true;
            }
            if (!wedge) {
                // P is left of or on every arc k0 -> neighbour: unless P = +-k0, move to a
                // neighbour k1 with P strictly right of k1 -> k0; none means one great circle.
                if (std::abs(dot(nodes_[k0], p_)) < 1.0 - 4.0 * eps) {
                    while (det(k1, k0) >= 0.0) {
                        s = link[s];
                        k1 = absolute(node[s]);
                        if (k1 == kl) return Location{}; // one great circle
                    }
                }
                k0 = k1;
                continue;
            }
            return cross_edges(k0, k1, k2);
        }
        return std::nullopt;
    }

    // Every triangle (k, a, b), b following a in k's list, is tested: the one whose smallest
    // weight is largest holds P, unless P lies strictly right of a boundary arc; a position in
    // no triangle by rounding (a gap of width below tol) takes the nearest one.
    Location scan() const {
        Location best;
        double best_min = -std::numeric_limits<double>::infinity();
        const auto& node = lists_.node;
        const auto& link = lists_.link;
        for (int k = 1; k <= n_; ++k) {
            const int last = lists_.last[k];
            int s = last;
            do {
                const int a = node[s];
                s = link[s];
                const int b = absolute(node[s]);
                if (a < 0 || k > a || k > b) continue; // not a triangle, or counted at a or b
                const double w1 = det(a, b), w2 = det(b, k), w3 = det(k, a);
                const double low = std::min({w1, w2, w3});
                if (low > best_min) best_min = low, best = {k, a, b, w1, w2, w3};
            } while (s != last);
        }
        if (best_min < -tol) {
            for (int k = 1; k <= n_; ++k)
                if (lists_.is_boundary(k) && det(k, lists_.first(k)) < 0.0)
                    return outside(k, lists_.first(k));
        }
        if (best.v1 == 0) return {}; // no triangle at all
        best.w1 = std::max(best.w1, 0.0);
        best.w2 = std::max(best.w2, 0.0);
        best.w3 = std::max(best.w3, 0.0);
        return best;
    }

    double det(int a, int b) const { return orient(nodes_[a], nodes_[b]); }
    double orient(const Vec3& a, const Vec3& b) const {
        return nodes_.exact() ? exact_orientation(a, b, p_) : orientation(a, b, p_);
    }

    // From the wedge (k0; k1, k2) hop across arc k1-k2 as long as P is strictly right of it.
    // Returns nothing when the walk cycles or ends in a doubtful triangle (restart).
    std::optional<Location> cross_edges(int k0, int k1, int k2) const {
        int k3 = k0, k1s = k1, k2s = k2;
        for (int hops = hop_budget(); hops > 0; --hops) {
            double w3 = det(k1, k2);
            if (w3 >= 0.0) return triangle(k1, k2, k3, w3);
            int s = lists_.slot_of(k2, k1);
            if (lists_.node[s] < 0) return outside(k1, k2);
            const int k4 = absolute(lists_.node[lists_.link[s]]);
            if (det(k0, k4) < 0.0) {
                k3 = k2;
                k2 = k4;
                k1s = k1;
                if (k2 == k2s || k2 == k0) return std::nullopt;
            } else {
                k3 = k1;
                k1 = k4;
                k2s = k2;
                if (k1 == k1s || k1 == k0) return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // P is left of or on arc k1 -> k2 of triangle (k1, k2, k3). On that arc within precision
    // the weights come from the arc alone: w1 = P.k1 - (k1.k2)(P.k2), w2 likewise.
    std::optional<Location> triangle(int k1, int k2, int k3, double w3) const {
        double w1, w2;
        if (w3 >= eps) {
            w1 = det(k2, k3);
            w2 = det(k3, k1);
        } else {
            w3 = 0.0;
            const double s12 = dot(nodes_[k1], nodes_[k2]);
            const double t1 = dot(p_, nodes_[k1]);
            const double t2 = dot(p_, nodes_[k2]);
            w1 = t1 - s12 * t2;
            w2 = t2 - s12 * t1;
        }
        if (w1 < -tol || w2 < -tol) return std::nullopt;
        return Location{k1, k2, k3, std::max(w1, 0.0), std::max(w2, 0.0), w3};
    }

    // P is strictly right of the boundary arc k1 -> k2: follow the boundary both ways to the
    // ends of the chain of visible arcs. A boundary node where P and the next node lie nearly
    // on one great circle beyond it is passed as if the arc were visible.
    Location outside(int k1, int k2) const {
        const int k1s = k1, k2s = k2;
        int kl = 0;
        for (;;) {
            const int next = lists_.first(k2);
            if (orient(nodes_[k2], nodes_[next]) >= 0.0) {
                const Vec3 q = nodes_[k1] - dot(nodes_[k1], nodes_[k2]) * nodes_[k2];
                if (dot(p_, q) >= 0.0 || dot(nodes_[next], q) >= 0.0) break;
                kl = k2;
            }
            k1 = k2;
            k2 = next;
            if (k2 == k1s) return {k1s, k1s, 0};
        }
        int kf = k2;
        if (kl != 0) return {kf, kl, 0};
        k2 = k2s;
        k1 = k1s;
        for (;;) {
            const int next = -lists_.last_entry(k1);
            if (orient(nodes_[next], nodes_[k1]) >= 0.0) {
                const Vec3 q = nodes_[k2] - dot(nodes_[k1], nodes_[k2]) * nodes_[k1];
                if (dot(p_, q) >= 0.0 || dot(nodes_[next], q) >= 0.0) return {kf, k1, 0};
                kf = k1;
            }
            k2 = k1;
            k1 = next;
            if (k1 == k1s) return {k1s, k1s, 0};
        }
    }

    Vec3 p_;
    int n_;
    Nodes nodes_;
    Lists<const int> lists_;
};

} // namespace

Location locate(int start, const Vec3& p, int node_count, const Nodes& nodes,
                const Lists<const int>& lists) {
    const int k0 = (start >= 1 && start <= node_count) ? start : random_node(node_count);
    return Walk(p, node_count, nodes, lists).run(k0);
}

} // namespace gorx::triangulation

int trfind_(const int* start, const double* point, const int* node_count, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_links,
            const int* adj_last, double* weight1, double* weight2, double* weight3, int* vertex1,
            int* vertex2, int* vertex3) {
    using namespace gorx::triangulation;
    const Location found =
        locate(*start, {point[0], point[1], point[2]}, *node_count, Nodes(node_x, node_y, node_z),
               Lists<const int>(adj_nodes, adj_links, adj_last));
    *vertex1 = found.v1;
    *vertex2 = found.v2;
    *vertex3 = found.v3;
    *weight1 = found.w1;
    *weight2 = found.w2;
    *weight3 = found.w3;
    return 0;
}
