// The Voronoi regions of a part of the nodes (a band of them, say) from the Delaunay
// triangulation of the part together with a halo of the nodes around it, each region certified
// from its own triangles.
//
// Why a region found so is the whole set's. Let L (own and halo nodes) be part of the whole set
// S, and p an own node. A triangle of L's Delaunay triangulation at p has a circumcircle, centre
// c, whose open cap holds no node of L; the triangle is one of S's triangulation when the cap
// holds no node of S either. p lies on the circle, so every point q of the cap has
// |q - p| <= |q - c| + |c - p| < 2 |p - c|. Take as p's reach 2 max |p - c| over its triangles:
// when every node of S within that chord of p is in L, every triangle at p is one of S's. When
// p lies inside L's triangulated region those triangles close a fan around p, which is then
// p's whole star in S's triangulation, and p's Voronoi region, the polygon of their
// circumcentres, is the whole set's. (A node of S exactly on a circle leaves the region as it
// is: it adds a corner of zero length at c.) The corners are those of the weights'
// triangulation of S, computed from the same three nodes, so the areas agree to rounding.
//
// The triangulation is the weights' own (the same start triangle, insertion order, routines and
// fans), run on the part's nodes only; the caller checks each reach against its halo.
#include "voronoi/layer.hpp"
#include "voronoi/regions.hpp"
#include "voronoi/work_array.hpp"

#include <gorx/fit_parts.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

namespace gorx::fit_parts {
namespace {

// The seed of the insertion order, that of the weights of a whole set.
constexpr std::uint64_t insertion_seed = 0x5eed;
// The reach is taken this much larger than computed, for the rounding of the circumcentres.
constexpr double reach_margin = 1.0 + 1e-8;

} // namespace

void triangulated_regions(std::span<const vec3> own, std::span<const vec3> halo,
                          std::span<double> area, std::span<double> reach,
                          std::span<char> certified, int threads) {
    std::fill(certified.begin(), certified.end(), 0);
    const std::size_t total = own.size() + halo.size();
    if (own.empty() || total < 4) return;
    if (total > static_cast<std::size_t>(INT_MAX))
        throw error("gorx::voronoi_weights: too many nodes");
    const int n = static_cast<int>(total), own_count = static_cast<int>(own.size());
    threads = voronoi::team_size(threads);
    auto at = [&](int j) -> const vec3& { return j < own_count ? own[j] : halo[j - own_count]; };

    // Node j (own nodes first) is inserted as triangulation node t + 1 where order[t] = j.
    auto order = voronoi::work<int>(n);
    auto keys = voronoi::work<std::uint64_t>(n);
    auto ux = voronoi::work<double>(n), uy = voronoi::work<double>(n),
         uz = voronoi::work<double>(n);
    voronoi::in_blocks(threads, n, [&](int j) {
        const vec3& u = at(j);
        ux[j] = u.x, uy[j] = u.y, uz[j] = u.z;
        keys[j] = voronoi::curve_key(u.x, u.y, u.z);
        order[j] = j;
    });
    int start[3];
    const voronoi::Vectors u{ux.get(), uy.get(), uz.get()};
    if (voronoi::start_off_one_great_circle(n, order.get(), u, start) < 0) return;
    std::mt19937_64 random(insertion_seed);
    voronoi::insertion_order(n, order.get(), keys.get(), random, threads);
    auto x = voronoi::work<double>(n), y = voronoi::work<double>(n), z = voronoi::work<double>(n);
    voronoi::in_blocks(threads, n, [&](int t) {
        const int j = order[t];
        x[t] = ux[j], y[t] = uy[j], z[t] = uz[j];
    });
    voronoi::delaunay_regions regions;
    if (!regions.build(n, x.get(), y.get(), z.get(), threads).empty()) return;

    // The own regions in the order of insertion, which keeps the corners read one after the
    // other close in memory (along the curve within each round).
    voronoi::in_blocks(threads, n, [&](int t) {
        const int i = order[t];
        if (i >= own_count) return;
        // A node on the boundary of the triangulated region is not surrounded by the nodes
        // given: its region is open, however far the halo reaches on its other sides.
        if (regions.on_boundary(t)) return;
        const vec3 p{x[t], y[t], z[t]};
        double farthest = 0.0;
        regions.for_each_corner(t, [&](const double* c) {
            const vec3 d = p - vec3{c[0], c[1], c[2]};
            farthest = std::max(farthest, dot(d, d));
        });
        const double a = regions.area(t), r = 2.0 * std::sqrt(farthest) * reach_margin;
        if (!(std::isfinite(a) && a > 0.0 && std::isfinite(r))) return;
        area[static_cast<std::size_t>(i)] = a;
        reach[static_cast<std::size_t>(i)] = r;
        certified[static_cast<std::size_t>(i)] = 1;
    });
}

} // namespace gorx::fit_parts
