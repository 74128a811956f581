// The weights' stages that a computation in parts (the MPI layer) composes: the unit vectors,
// the coincident-node test and the clipping of a part's regions with a halo.
#include "voronoi/clipping.hpp"
#include "voronoi/coincident.hpp"
#include "voronoi/layer.hpp"
#include "voronoi/work_array.hpp"

#include <gorx/fit_parts.hpp>

#include <climits>
#include <memory>

namespace gorx::fit_parts {

// Result j belongs to nodes[j]. The conversion runs on one thread, the default of unit_vectors_of.
std::vector<vec3> unit_vectors(std::span<const node> nodes) {
    const voronoi::unit_vectors u = voronoi::unit_vectors_of(nodes);
    std::vector<vec3> points(nodes.size());
    for (std::size_t j = 0; j < points.size(); ++j) points[j] = {u.x[j], u.y[j], u.z[j]};
    return points;
}

namespace {

// Points regrouped by coordinate, since the voronoi routines read x, y and z through separate
// pointers. Those pointers borrow from the vectors, so the object must outlive the call that uses
// them.
struct columns {
    std::vector<double> x, y, z;
    explicit columns(std::size_t n) : x(n), y(n), z(n) {}
    void set(std::size_t j, const vec3& u) { x[j] = u.x, y[j] = u.y, z[j] = u.z; }
};

// The range test comes before the cast, so a count above INT_MAX throws instead of being narrowed.
int as_count(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) throw error("gorx::voronoi_weights: too many nodes");
    return static_cast<int>(n);
}

} // namespace

bool has_coincident(std::span<const vec3> points, int threads) {
    const int M = as_count(points.size());
    if (M < 2) return false;
    columns c(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) c.set(j, points[j]);
    // find_coincident needs this array for its output; only the number of merged nodes it returns
    // matters here.
    std::vector<int> rep(points.size());
    return voronoi::find_coincident(M, {c.x.data(), c.y.data(), c.z.data()}, rep.data(),
                                    voronoi::team_size(threads)) > 0;
}

void clipped_regions(std::span<const vec3> own, std::span<const vec3> halo, std::span<double> area,
                     std::span<double> reach, std::span<char> certified, int threads) {
    const std::size_t n = own.size() + halo.size();
    columns c(n);
    for (std::size_t j = 0; j < own.size(); ++j) c.set(j, own[j]);
    // Own nodes come first, so index i < own.size() means the same node in the columns, area,
    // reach and certified; halo node j sits at own.size() + j.
    for (std::size_t j = 0; j < halo.size(); ++j) c.set(own.size() + j, halo[j]);
    std::unique_ptr<bool[]> ok(new bool[own.size() + 1]);
    voronoi::clipping_nodes nodes{c.x.data(), c.y.data(), c.z.data(), as_count(n),
                                  as_count(own.size())};
    voronoi::clipping_results results{area.data(), ok.get(), reach.data()};
    // With 2 own and 1 halo node, say, both flags become 0 while area and reach keep their old
    // contents, so certified must be read first.
    if (n < 4) {
        for (auto& v : certified) v = 0;
        return;
    }
    voronoi::clipped_regions(nodes, results, voronoi::team_size(threads));
    for (std::size_t i = 0; i < own.size(); ++i) certified[i] = ok[i] ? 1 : 0;
}

} // namespace gorx::fit_parts
