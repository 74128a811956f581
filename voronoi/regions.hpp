// The triangulation side of the weight block, shared with its benchmark and with the weights
// of a part of the nodes: the start triangle, the order in which the nodes are inserted, the
// Voronoi regions of distinct nodes and their areas.
#pragma once

#include "voronoi/vectors.hpp"
#include "voronoi/work_array.hpp"

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace gorx::voronoi {

/// Three unit vectors with |a . (b x c)| at or below this lie on one great circle to rounding:
/// the determinant of exactly co-planar unit vectors comes out at a few eps.
constexpr double flat = 0x1p-46;

/// The start triangle of a triangulation of the nodes order[0 ... n-1] (n >= 3): when
/// order[0], order[1], order[2] lie on one great circle, the first node, the node farthest from
/// it and its antipode, and the node farthest from the great circle through those two move to
/// the front (in that order into start[]), the others keeping their order. Returns 0 when the
/// first three are fine as they are, 1 when others were moved to the front, -1 when all nodes
/// lie on one great circle (nothing changed).
int start_off_one_great_circle(int n, int* order, const Vectors& u, int (&start)[3]);

/// Position of the unit vector (x, y, z) along a Morton curve through [-1, 1]^3.
std::uint64_t curve_key(double x, double y, double z);

/// Reorders order[3 ... n-1] (the start triangle stays in front) into random rounds of halving
/// size, each sorted by keys[order[t]]; the rounds are sorted on `threads` threads, with the same
/// order for every count.
void insertion_order(int n, int* order, const std::uint64_t* keys, std::mt19937_64& random,
                     int threads = 1);

/// The Voronoi regions of n distinct unit vectors (n >= 4, nodes 1, 2, 3 off one great circle)
/// from their Delaunay triangulation: trmesh_from_previous (trmesh_ where that gives up), both
/// with the arc twins and the exact predicates, then crlist_ on `threads` threads. The nodes
/// are numbered 0 ... n-1 here and must outlive the object.
class delaunay_regions {
  public:
    /// Triangulates and lists the region corners; `before_areas`, when given, is called between
    /// the triangulation and crlist_. A non-empty result names a failed routine (the object is
    /// then of no use).
    std::string build(int n, const double* node_x, const double* node_y, const double* node_z,
                      int threads = 1, const std::function<void()>& before_areas = {});
    /// Whether node k lies on the boundary of the triangulated region (the nodes do not
    /// surround it): its Voronoi region is open there, and its corners include those of the
    /// pseudo-triangles that close the uncovered region.
    bool on_boundary(int k) const { return adj_nodes_[adj_last_[k] - 1] < 0; }
    /// The area of node k's region: the fan of triangles (node, corner i, corner i+1).
    double area(int k) const;
    /// corner(c) for every corner c (a unit vector, 3 doubles: the circumcentre of one of node
    /// k's Delaunay triangles), counter-clockwise around the node.
    template <class Corner> void for_each_corner(int k, Corner&& corner) const {
        const int last = adj_last_[k];
        int s = last;
        do {
            s = adj_links_[s - 1];
            corner(centre(s));
        } while (s != last);
    }

  private:
    // The corner that follows slot s (1-based) around its node.
    const double* centre(int s) const {
        return centres_.get() + 3 * std::int64_t{adj_tri_[s - 1] - 1};
    }
    const double *x_ = nullptr, *y_ = nullptr, *z_ = nullptr;
    Work<int> adj_nodes_, adj_links_, adj_tri_, adj_last_;
    // The corners packed (x, y, z of each side by side): a fan reads them by region, at
    // scattered triangle numbers, one cache line per corner.
    Work<double> centres_;
};

/// The Voronoi areas of n distinct unit vectors (n >= 4, nodes 1, 2, 3 off one great circle):
/// the delaunay_regions of the nodes and a fan of areas_ per region, the fans on `threads`
/// threads (the same areas for every count). `before_areas`, when given, is called between the
/// triangulation and crlist_. A non-empty result names a failed routine.
std::string region_areas(int n, const double* node_x, const double* node_y, const double* node_z,
                         double* area, int threads = 1,
                         const std::function<void()>& before_areas = {});

} // namespace gorx::voronoi
