// Delaunay triangulation of nodes on the unit sphere, Voronoi regions and spherical triangle
// areas. Every argument is passed by address; nodes, adjacency slots and triangles are numbered
// from 1 in plain arrays (entry k is element k-1); errors come back through an integer status
// argument. Routines without a value of their own return 0, predicates non-zero for true.
//
// The triangulation lives in linked adjacency lists: node k's neighbours are read from
// adj_links[adj_last[k]] along adj_links until adj_last[k] comes round again, counter-clockwise
// as seen from outside the sphere; adj_nodes holds the neighbour of each slot, negated in the
// last slot of a node on the boundary of the covered region. adj_free is the first unused slot.
// A triangulation of n nodes uses at most 6n - 12 slots.
//
// Not reentrant: the random restarts of trfind_ share process-wide seeds (1, 2, 3 at start).
#pragma once

// --- Adjacency lists and primitives ---------------------------------------------------------

/// Puts `node` into a new slot (adj_free, then advanced) right after `after_slot`; after a node's
/// last slot the new entry becomes its first neighbour.
int insert_(const int* node, const int* after_slot, int* adj_nodes, int* adj_links, int* adj_free);
/// Slot of `neighbour` in the list ending at `last_slot`; `last_slot` itself when `neighbour` is
/// the last entry (whatever its sign) or not in the list.
int lstptr_(const int* last_slot, const int* neighbour, const int* adj_nodes, const int* adj_links);
/// Number of neighbours in the list ending at `last_slot`.
int nbcnt_(const int* last_slot, const int* adj_links);
/// Non-zero when P lies in the closed left hemisphere of the directed arc A -> B:
/// P . (A x B) >= 0.
int left_(const double* ax, const double* ay, const double* az, const double* bx, const double* by,
          const double* bz, const double* px, const double* py, const double* pz);
/// Returns its argument after a round trip through memory (rounded to double).
double store_(const double* value);
/// Combined multiplicative congruential generator; returns an integer in 1 ... range and
/// advances the three seeds.
int jrand_(const int* range, int* seed1, int* seed2, int* seed3);

// --- Point location -------------------------------------------------------------------------

/// Locates the unit vector `point` (3 doubles) in the triangulation of nodes 1 ... node_count,
/// walking from `start` (a random node when it is not in 1 ... node_count). Results:
///  - inside: the counter-clockwise triangle (vertex1, vertex2, vertex3) with the unnormalised
///    barycentric weights weight_i >= 0 (weight3 = 0 when the point is on arc vertex1-vertex2);
///  - outside the covered region: vertex1 = last, vertex2 = first boundary node visible in
///    counter-clockwise boundary order (the same node twice when all are visible), vertex3 = 0;
///  - all nodes on one great circle: vertex1 = vertex2 = vertex3 = 0.
/// The weights are 0 in the last two cases.
int trfind_(const int* start, const double* point, const int* node_count, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_links,
            const int* adj_last, double* weight1, double* weight2, double* weight3, int* vertex1,
            int* vertex2, int* vertex3);

// --- Node insertion and edge swapping -------------------------------------------------------

/// Adds node new_node to the Delaunay triangulation of nodes 1 ... new_node-1 (walk from `start`
/// when > 0, else from new_node-1). status: 0 added; -1 new_node < 4; -2 the earlier nodes lie
/// on one great circle; L > 0 new_node has exactly the coordinates of node L (nothing changed).
int addnod_(const int* start, const int* new_node, const double* node_x, const double* node_y,
            const double* node_z, int* adj_nodes, int* adj_links, int* adj_last, int* adj_free,
            int* status);
/// Links new_node inside the counter-clockwise triangle (vertex1, vertex2, vertex3).
int intadd_(const int* new_node, const int* vertex1, const int* vertex2, const int* vertex3,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free);
/// Links new_node outside the covered region to the visible boundary chain
/// first_visible ... last_visible.
int bdyadd_(const int* new_node, const int* last_visible, const int* first_visible, int* adj_nodes,
            int* adj_links, int* adj_last, int* adj_free);
/// Links new_node to every boundary node, starting at boundary_node; the result covers the
/// sphere.
int covsph_(const int* new_node, const int* boundary_node, int* adj_nodes, int* adj_links,
            int* adj_last, int* adj_free);
/// Replaces arc end1-end2 of the counter-clockwise triangles (end1, end2, opposite1) and
/// (end2, end1, opposite2) by opposite1-opposite2; new_arc_slot is the slot of opposite1 in
/// opposite2's list, or 0 (nothing changed) when the two were already adjacent.
int swap_(const int* opposite1, const int* opposite2, const int* end1, const int* end2,
          int* adj_nodes, int* adj_links, int* adj_last, int* new_arc_slot);
/// Non-zero when opposite2 lies strictly inside the circumcircle of the counter-clockwise
/// triangle (end1, end2, opposite1); four co-circular nodes give 0.
int swptst_(const int* opposite1, const int* opposite2, const int* end1, const int* end2,
            const double* node_x, const double* node_y, const double* node_z);

// --- Mesh construction ----------------------------------------------------------------------

/// Delaunay triangulation of nodes 1 ... node_count (adj_nodes, adj_links: 6 node_count - 12
/// slots; adj_last, closest_node, set_next, closest_cost: node_count entries, the last three
/// work space). status: 0 built; -1 node_count < 3; -2 node 3 lies on the great circle through
/// nodes 1 and 2; L > 0 a later node K has exactly the coordinates of node L (nodes 1 ... K-1
/// are triangulated).
int trmesh_(const int* node_count, const double* node_x, const double* node_y, const double* node_z,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free, int* closest_node,
            int* set_next, double* closest_cost, int* status);

// --- Voronoi regions and areas --------------------------------------------------------------

/// Circumcentres (unit vectors) and circumradii (arc lengths) of the 2 node_count - 4 triangles
/// of a triangulation from trmesh_, pseudo-triangles over the uncovered region first, and for
/// every slot the triangle that follows it around its node (adj_tri), so that walking a node's
/// list lists the corners of its Voronoi region counter-clockwise. Boundary nodes' lists are
/// extended by 2 boundary_count - 6 slots; the lists are then no longer a plain triangulation.
/// pseudo_tri: 6 ints per column, pseudo_capacity columns. status: 0 success; 1 node_count < 3;
/// 2 pseudo_capacity < boundary_count - 2; 3 a triangle has no circumcentre.
int crlist_(const int* node_count, const int* pseudo_capacity, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_last,
            int* adj_links, int* adj_free, int* pseudo_tri, int* adj_tri, int* boundary_count,
            double* centre_x, double* centre_y, double* centre_z, double* centre_radius,
            int* status);
/// Unit normal of the plane through three unit vectors (the circumcentre of the spherical
/// triangle, on its side for a counter-clockwise triangle); status 1 when there is none.
int circum_(const double* vertex_a, const double* vertex_b, const double* vertex_c, double* centre,
            int* status);
/// Area in [0, 2 pi] of the spherical triangle with the three unit-vector vertices, in either
/// orientation; 0 when two vertices coincide or are antipodal.
double areas_(const double* vertex_a, const double* vertex_b, const double* vertex_c);
