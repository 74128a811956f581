// Quadrature weights of the sample nodes: the areas of their spherical Voronoi regions, from the
// Delaunay triangulation (addnod_'s insertions, as trmesh_ makes them), the region corners
// (crlist_) and a fan of triangle areas (areas_) per region, or on several threads from every
// region clipped on its own. Node sets the triangulation refuses are brought into a form it
// takes, so that the weights are still the Voronoi areas wherever these exist. The stages:
//  1. the unit vectors checked, coincident nodes merged into one point;
//  2. degenerate sets (one, two or three distinct points; first three on one great circle);
//  3. the areas of the distinct points, by clipping or by triangulation, with the tiling check;
//  4. the areas back in input order, shared among coincident nodes.
#include "voronoi/weights.hpp"

#include "voronoi/clipping.hpp"
#include "voronoi/coincident.hpp"
#include "voronoi/regions.hpp"
#include "voronoi/vectors.hpp"
#include "voronoi/work_array.hpp"

#include <gorx/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>

namespace gorx::voronoi {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double four_pi = 4 * std::numbers::pi;
static_assert(two_pi == 6.283185307179586 && four_pi == 12.566370614359172);

// On several threads, sets of at least this many distinct nodes take their areas by clipping:
// about where two threads of it match the triangulation; below it the gain is small.
constexpr int smallest_clipped_set = 10000;

using Vec3 = gorx::vec3;

std::string equal_weights(int M, double* weights, const std::string& why) {
    for (int j = 0; j < M; ++j) weights[j] = four_pi / M;
    return "equal weights 4*pi/M are used: " + why;
}

std::string number(int j) {
    return std::to_string(j + 1);
}

// The distinct points of the set: order[t] (t < n) is the node that stands for triangulation
// node t + 1, area[t] its area; rep[j] the node that stands for node j. `note` collects what
// the weights say about the set.
struct Points {
    int n = 0;
    Work<int> rep, order;
    Work<double> area;
    std::string note;

    void add_note(const std::string& more) { note = note.empty() ? more : note + "; " + more; }
};

// Stage 1: coincident nodes are triangulated once and share their point's area.
Points merge_coincident(int M, const Vectors& u, int threads) {
    Points p;
    p.rep = work<int>(M);
    const int merged = find_coincident(M, u, p.rep.get(), threads);
    p.n = M - merged;
    if (merged > 0) {
        int first = 0;
        while (p.rep[first] == first) ++first;
        p.note = std::to_string(merged) + " node" + (merged > 1 ? "s coincide" : " coincides") +
                 " with earlier ones (first node " + number(first) + " with node " +
                 number(p.rep[first]) + ") and share their point's Voronoi area equally";
    }
    p.order = work<int>(p.n);
    for (int j = 0, t = 0; j < M; ++j)
        if (p.rep[j] == j) p.order[t++] = j;
    p.area = work<double>(p.n);
    return p;
}

// Voronoi areas of three distinct points: the regions are lunes between the bisector planes,
// whose corners are the two antipodal circumcentres; the lune of node k between the half-spaces
// (p . (u_k - u_j) >= 0) has the angle alpha = pi - angle(u_k - u_j, u_k - u_l) and area
// 2 alpha.
void lune_areas(const Vec3 (&u)[3], double (&area)[3]) {
    for (int k = 0; k < 3; ++k) {
        const Vec3 n1 = u[k] - u[(k + 1) % 3], n2 = u[k] - u[(k + 2) % 3];
        const Vec3 c = cross(n1, n2);
        const double between = std::atan2(std::sqrt(dot(c, c)), dot(n1, n2));
        area[k] = 2.0 * (std::numbers::pi - between);
    }
}

// Stage 2, sets of two or three distinct points: their areas in closed form. True when done.
bool few_points(const Vectors& u, Points& p) {
    if (p.n == 2) {
        // Two distinct points: the bisector is a great circle, each region a hemisphere.
        p.area[0] = p.area[1] = 0.5 * four_pi;
        p.add_note("the 2 distinct points have hemispheres as Voronoi regions");
        return true;
    }
    if (p.n == 3) {
        const Vec3 v[3] = {u[p.order[0]], u[p.order[1]], u[p.order[2]]};
        double lune[3];
        lune_areas(v, lune);
        std::copy(lune, lune + 3, p.area.get());
        p.add_note("the 3 distinct nodes have lune-shaped Voronoi regions between two antipodal "
                   "corners, whose areas 2*alpha are used");
        return true;
    }
    return false;
}

// Stage 2, the start triangle: when the first three points lie on one great circle, three
// others go first (see start_off_one_great_circle), which the note names. False when all lie on
// one great circle (no triangulation).
bool choose_start(const Vectors& u, Points& p) {
    const int first[3] = {p.order[0], p.order[1], p.order[2]};
    int start[3];
    const int moved = start_off_one_great_circle(p.n, p.order.get(), u, start);
    if (moved < 0) return false;
    if (moved > 0)
        p.add_note("nodes " + number(first[0]) + ", " + number(first[1]) + ", " + number(first[2]) +
                   " lie on one great circle (to rounding), so the triangulation starts from "
                   "nodes " +
                   number(start[0]) + ", " + number(start[1]) + ", " + number(start[2]) +
                   " and the areas are mapped back to the input order");
    return true;
}

// Should the regions found still come out wrong (a triangulation not Delaunay, a rounding
// artefact of the clipping), the areas show it: the Voronoi regions are positive and tile the
// sphere. The sum carries the rounding of the region corners, which for nodes d apart lie to
// about eps / d, so it is accepted within 1e-9 relative; a broken tiling (regions overlapping
// or missing) is off by whole regions. Returns the reason of a failure, or nothing.
std::optional<std::string> tiling_failure(const Points& p) {
    double sum = 0.0;
    bool positive = true;
    for (int t = 0; t < p.n; ++t) {
        sum += p.area[t];
        positive = positive && p.area[t] > 0.0;
    }
    if (positive && std::abs(sum - four_pi) <= 1e-9 * four_pi) return std::nullopt;
    if (!positive) return "a Voronoi region found has no positive area";
    return "the Voronoi regions found do not tile the sphere (their areas sum to " +
           std::to_string(sum) + ")";
}

// Stage 3: the areas of the n >= 4 distinct points (the first three off one great circle).
// On several threads large sets take their regions one by one by clipping, which needs no
// serial triangulation; where that cannot certify a region, the triangulation gives the areas
// as on one thread, in up to three insertion orders until one tiles the sphere. Returns the
// reason when none does.
std::optional<std::string> point_areas(int M, const Vectors& u, Points& p, int threads,
                                       const weight_hooks& hooks) {
    const int n = p.n;
    const int* order = p.order.get();
    // The threads of the loops before the area loop: from the first triangulation on, the
    // caller's work may have the team (a second attempt's loops then run on this thread).
    int front = threads;
    auto x = work<double>(n), y = work<double>(n), z = work<double>(n);
    auto gather = [&] {
        in_blocks(front, n, [&](int t) {
            x[t] = u.x[order[t]];
            y[t] = u.y[order[t]];
            z[t] = u.z[order[t]];
        });
    };
    if (threads > 1 && n >= smallest_clipped_set) {
        gather();
        if (clipped_region_areas(n, x.get(), y.get(), z.get(), p.area.get(), threads) &&
            !tiling_failure(p))
            return std::nullopt;
    }
    std::mt19937_64 random(0x5eed);
    auto keys = work<std::uint64_t>(M);
    in_blocks(front, n, [&](int t) {
        keys[order[t]] = curve_key(u.x[order[t]], u.y[order[t]], u.z[order[t]]);
    });
    std::optional<std::string> failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        insertion_order(n, p.order.get(), keys.get(), random, front);
        gather();
        if (hooks.before_triangulation && attempt == 0) {
            hooks.before_triangulation();
            front = 1;
        }
        const std::string broken =
            region_areas(n, x.get(), y.get(), z.get(), p.area.get(), threads, hooks.before_areas);
        if (!broken.empty()) return broken;
        failure = tiling_failure(p);
        if (!failure) break;
    }
    return failure;
}

// Stage 4: node j gets its point's area over the number of nodes there.
void in_input_order(int M, const Points& p, double* weights) {
    auto position = work<int>(M);
    auto count = work<int>(p.n);
    for (int t = 0; t < p.n; ++t) position[p.order[t]] = t, count[t] = 0;
    for (int j = 0; j < M; ++j) ++count[position[p.rep[j]]];
    for (int j = 0; j < M; ++j) {
        const int t = position[p.rep[j]];
        weights[j] = p.area[t] / count[t];
    }
}

} // namespace

std::string voronoi_weights(int M, const double* x, const double* y, const double* z,
                            double* weights, int threads, const weight_hooks& hooks) {
    if (M <= 0) return {};
    if (M < 3) return equal_weights(M, weights, "fewer than three nodes have no triangulation");
    for (int j = 0; j < M; ++j)
        if (!std::isfinite(x[j]) || !std::isfinite(y[j]) || !std::isfinite(z[j]))
            return equal_weights(
                M, weights, "node " + number(j) + " has a coordinate that is not a finite number");
    const Vectors u{x, y, z};
    Points p = merge_coincident(M, u, threads);
    if (p.n == 1)
        return equal_weights(
            M, weights, "the nodes all coincide in one point of the sphere, whose area they share");
    if (!few_points(u, p)) {
        if (!choose_start(u, p))
            return equal_weights(M, weights,
                                 "all nodes lie on one great circle, so they have no "
                                 "triangulation");
        if (const auto failure = point_areas(M, u, p, threads, hooks))
            return equal_weights(M, weights, *failure);
    }
    in_input_order(M, p, weights);
    return p.note;
}

std::string voronoi_weights(int M, const double* x, double* weights, int threads) {
    if (M <= 0) return {};
    // A coordinate that is not finite makes its unit vector not finite, which the weights name.
    auto ux = work<double>(M), uy = work<double>(M), uz = work<double>(M);
    in_blocks(threads, M, [&](int j) {
        const double theta = two_pi * x[2 * j + 1], phi = two_pi * x[2 * j];
        ux[j] = std::sin(theta) * std::cos(phi);
        uy[j] = std::sin(theta) * std::sin(phi);
        uz[j] = std::cos(theta);
    });
    return voronoi_weights(M, ux.get(), uy.get(), uz.get(), weights, threads);
}

} // namespace gorx::voronoi
