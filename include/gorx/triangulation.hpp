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

namespace gorx {
/// trmesh_ without its closest-node bookkeeping: node k's walk starts at node k - 1. For nodes
/// whose order keeps consecutive ones close (sorted along a space-filling curve) the walks stay
/// short and the bookkeeping, most of trmesh_'s time at a million nodes, is saved. The Delaunay
/// triangulation is the same (unique where no four nodes lie on one circle); the lists may
/// start at other neighbours, since the triangle a walk ends in names its vertices from the arc
/// it crossed last. Arguments and status as for trmesh_, and one more status: -3 when more than
/// 64 walks restarted from random nodes (the nodes are degenerate at large, as on a few exact
/// great circles, where such walks grow long; trmesh_ then serves better). The lists then hold
/// a triangulation of the nodes added so far.
///
/// arc_twins, when given (as many entries as adj_nodes), receives for every slot the slot of the
/// same arc in the other end's list, and lets every search for a slot cost the shorter of the
/// two lists instead of the searched one: the triangulation is the same, but a node with a
/// large share of all nodes as neighbours (a few nodes beside a long track of close ones) no
/// longer makes the construction quadratic. crlist_threaded takes the twins too.
///
/// exact_predicates: the orientation and circumcircle tests are decided exactly where their
/// double values are within rounding of 0 (elsewhere they are the double tests, so that nodes
/// in general position get the same triangulation). Nodes along an exact great circle, whose
/// tests are otherwise rounding noise, then get a consistent Delaunay triangulation instead of
/// flat triangles and restarting walks.
int trmesh_from_previous(const int* node_count, const double* node_x, const double* node_y,
                         const double* node_z, int* adj_nodes, int* adj_links, int* adj_last,
                         int* adj_free, int* status, int* arc_twins = nullptr,
                         bool exact_predicates = false);
} // namespace gorx

namespace gorx {
/// trmesh_ keeping the arc twins of trmesh_from_previous (the same triangulation), with its
/// exact_predicates too.
int trmesh_with_twins(const int* node_count, const double* node_x, const double* node_y,
                      const double* node_z, int* adj_nodes, int* adj_links, int* adj_last,
                      int* adj_free, int* closest_node, int* set_next, double* closest_cost,
                      int* status, int* arc_twins, bool exact_predicates = false);
} // namespace gorx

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
/// orientation; 0 when two vertices coincide or are antipodal. Reentrant (no static storage):
/// the weights sum their regions' areas on several threads.
double areas_(const double* vertex_a, const double* vertex_b, const double* vertex_c);

// --- Boundary, triangle table and nearest nodes ---------------------------------------------

/// Boundary of the triangulation of nodes 1 ... node_count: boundary_nodes[1 ... b] the
/// boundary nodes in counter-clockwise order from the lowest-numbered one (node_count entries
/// suffice), b = boundary_count; arc_count and triangle_count by Euler's formula (3n - 6 and
/// 2n - 4 without boundary, else 2n - b - 2 triangles and triangles + n - 1 arcs).
int bnodes_(const int* node_count, const int* adj_nodes, const int* adj_links, const int* adj_last,
            int* boundary_nodes, int* boundary_count, int* arc_count, int* triangle_count);
/// Triangle table, row_count (6 or 9) ints per triangle: rows 1-3 the vertices counter-clockwise
/// from the smallest, rows 4-6 the triangle across the side opposite vertex 1-3 (0 on the
/// boundary), rows 7-9 (row_count = 9) the numbers 1, 2, ... of those sides. Triangles are
/// numbered from their smallest vertex upwards, in list order around it; tri_table needs
/// row_count (2 node_count - 4) ints. status: 0 success; 1 node_count < 3 or row_count not 6
/// or 9; 2 the lists are not symmetric (triangle_count is 0 on errors).
int trlist_(const int* node_count, const int* adj_nodes, const int* adj_links, const int* adj_last,
            const int* row_count, int* triangle_count, int* tri_table, int* status);
/// Next nearest node: near_list[1 ... order-1] holds a node c0 and its order-2 nearest nodes in
/// order; near_list[order] becomes the next one and distance its -cos(angle to c0) (ties: the
/// first met among the neighbours of listed nodes, in list order). adj_last is changed and
/// restored meanwhile. status: 0 success; 1 order < 2; 2 every node is listed already
/// (near_list[order] = 0, distance = 2).
int getnp_(const double* node_x, const double* node_y, const double* node_z, const int* adj_nodes,
           const int* adj_links, int* adj_last, const int* order, int* near_list, double* distance,
           int* status);
/// Node nearest to the unit vector `point` (3 doubles), with its arc_length (radians); the walk
/// starts at `start` (node 1 when it is not in 1 ... node_count). Returns 0 (arc_length not
/// written) when node_count < 3 or all nodes lie on one great circle.
int nearnd_(const double* point, const int* start, const int* node_count, const double* node_x,
            const double* node_y, const double* node_z, const int* adj_nodes, const int* adj_links,
            const int* adj_last, double* arc_length);

// --- Deletion and swap optimisation ---------------------------------------------------------

/// Removes `neighbour` from centre_node's list only (the other half of the arc stays) and fills
/// its slot with the highest one in use (adj_free shrinks by 1). When neighbour is a boundary
/// node, centre_node becomes one. freed_slot: the slot refilled; -1 a node outside
/// 1 ... node_count or node_count < 3; -2 neighbour is not in the list.
int delnb_(const int* centre_node, const int* neighbour, const int* node_count, int* adj_nodes,
           int* adj_links, int* adj_last, int* adj_free, int* freed_slot);
/// Removes the boundary arc end1-end2 and its triangle; the triangle's third node joins the
/// boundary. status: 0 removed; 1 node_count < 4, an end outside 1 ... node_count or
/// end1 = end2; 2 not a boundary arc; 3 the third node is a boundary node already; 4 the
/// lists are inconsistent.
int delarc_(const int* node_count, const int* end1, const int* end2, int* adj_nodes, int* adj_links,
            int* adj_last, int* adj_free, int* status);
/// Circumcircle swaps on the arc_total arcs (end1, end2) of arc_pairs (2 ints per arc), in
/// passes until none is needed or `iterations` (in: the maximum) passes are made; a swapped
/// arc is replaced in the table by its successor. iterations out: passes made. status: 0 done;
/// 1 the last allowed pass still swapped; 2 arc_total < 0 or iterations < 1 (iterations = 0);
/// 3 an arc of the table is not in the triangulation; 4 a swap was refused (the two opposite
/// nodes already adjacent).
int optim_(const double* node_x, const double* node_y, const double* node_z, const int* arc_total,
           int* adj_nodes, int* adj_links, int* adj_last, int* iterations, int* arc_pairs,
           int* status);
/// Deletes node node_number: its neighbours are first reduced to three (two on the boundary)
/// by swaps, then its arcs go, nodes above it move down by one (coordinates and lists), the
/// storage is compacted, and the new arcs (arc_pairs, 2 ints each, at least neighbours - 3
/// columns, a boundary node counting one more neighbour) are optimised. arc_capacity out: the
/// arcs stored (on status 2: the columns needed). Removing an interior node of a covering
/// triangulation may open it (its last neighbours join a new boundary). status: 0 deleted;
/// 1 node_number outside 1 ... node_count, node_count < 4 or arc_capacity < 0; 2 too few
/// columns; 3 fewer than three neighbours (one more for a boundary node) or inconsistent lists;
/// 4 an interior node that cannot be removed without a second uncovered region; 5 the
/// optimisation failed; 6 the optimisation hit its pass limit (node deleted); 7 a boundary
/// node whose removal would leave a neighbour in no triangle or split the covered region. On
/// 4 and 7 the node stays and the new arcs are swapped back by the circumcircle test, so the
/// triangulation is Delaunay again; arc_pairs lists them in the unchanged numbering.
int delnod_(const int* node_number, int* node_count, double* node_x, double* node_y, double* node_z,
            int* adj_nodes, int* adj_links, int* adj_last, int* adj_free, int* arc_capacity,
            int* arc_pairs, int* status);

// --- Coordinates, arc crossing, point in region ---------------------------------------------

/// Unit vectors (node_x, node_y, node_z) of `count` latitude/longitude pairs (radians).
int trans_(const int* count, const double* latitudes, const double* longitudes, double* node_x,
           double* node_y, double* node_z);
/// Latitude in [-pi/2, pi/2], longitude in (-pi, pi] and length of the vector (px, py, pz);
/// longitude 0 on the z axis, latitude 0 for the zero vector.
int scoord_(const double* px, const double* py, const double* pz, double* latitude,
            double* longitude, double* length);
/// Unit vector `crossing` where the chord arc_start-arc_end meets the plane of the great circle
/// with normal circle_normal (3 doubles each). status: 0 success; 1 both ends at the same
/// height over the plane; 2 the chord meets it at the origin (crossing not written).
int intrsc_(const double* arc_start, const double* arc_end, const double* circle_normal,
            double* crossing, int* status);
/// Non-zero when `point` lies in the region left of the closed polygon of great-circle arcs
/// through the vertices boundary_list[1 ... boundary_length] (numbers into the vertex arrays of
/// vertex_capacity entries), counter-clockwise. status: 0 success; 1 boundary_length < 3 or
/// above vertex_capacity; 2 a vertex number out of range; 3 the boundary intersects itself;
/// 4 no usable reference point. The value is 0 unless status is 0.
int inside_(const double* point, const int* vertex_capacity, const double* vertex_x,
            const double* vertex_y, const double* vertex_z, const int* boundary_length,
            const int* boundary_list, int* status);

// --- Forcing an arc -------------------------------------------------------------------------

/// Makes end1 and end2 adjacent by swapping away the arcs that cross the great-circle arc
/// between them, then optimises the new arcs on either side (the forced arc is kept).
/// arc_pairs: arc_capacity columns of 2 ints; on success arc_capacity = L, the crossing arcs
/// found, and columns 1 ... K-1 hold the new arcs left of the forced arc k1 -> k2 (k1 = end1,
/// or end2 when the search had to start from there), column K = (0, 0), K+1 ... L those
/// right of it. Nothing is written when the nodes are adjacent already. status: 0 the arc
/// exists; 1 an end < 1, end1 = end2 or arc_capacity < 0; 2 more than arc_capacity crossing
/// arcs; 3 no crossing arc found from either end, or inconsistent lists (2 and 3 change
/// nothing); 4 the optimisation failed; 5 the optimisation hit its pass limit (the arc is in);
/// 6 a node lies on the arc within rounding (closer than 100 eps to its great circle; nothing
/// changed), or the swaps stopped making progress (the triangulation stays valid, the arc is
/// not in).
int edge_(const int* end1, const int* end2, const double* node_x, const double* node_y,
          const double* node_z, int* arc_capacity, int* arc_pairs, int* adj_nodes, int* adj_links,
          int* adj_last, int* status);

namespace gorx {
/// crlist_ with its triangles (circumcentres, adj_tri) on up to `threads` threads of the team:
/// blocks of lowest vertices count their triangles first, so that every triangle gets the number
/// that crlist_ gives it, and the records are those of crlist_ bit for bit. On status 3 (a
/// triangle without circumcentre) the records may hold more triangles than crlist_ leaves.
/// A null centre_radius skips the radii (the rest is unchanged), for callers that need only the
/// centres; with centre_stride s the centre of triangle t goes to centre_x[(t-1) s] (y and z
/// alike), so that one array can hold the centres packed, x, y, z side by side (s = 3,
/// centre_y = centre_x + 1, centre_z = centre_x + 2). With the arc twins of trmesh_from_previous
/// each triangle's slots are found in constant time instead of by lstptr_ (the same records).
int crlist_threaded(int threads, const int* node_count, const int* pseudo_capacity,
                    const double* node_x, const double* node_y, const double* node_z,
                    const int* adj_nodes, const int* adj_last, int* adj_links, int* adj_free,
                    int* pseudo_tri, int* adj_tri, int* boundary_count, double* centre_x,
                    double* centre_y, double* centre_z, double* centre_radius, int* status,
                    int centre_stride = 1, const int* arc_twins = nullptr);
} // namespace gorx
