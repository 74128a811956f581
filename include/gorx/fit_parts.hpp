// A fit whose samples are spread over several parts (processes, usually): every part holds its
// own samples, and the few sums over all samples that a fit needs go through one reduction.
// This is the seam on which the MPI layer (<gorx/mpi.hpp>) builds; gorx::fit is this fit with
// all samples in one part.
#pragma once

#include <gorx/reconstruction.hpp>

#include <complex>
#include <functional>
#include <span>

namespace gorx::fit_parts {

/// Completes the sums over samples. A fit computes every sum over samples from the samples of
/// its part and passes the partial results here: the adjoint A^H W r (a coefficient vector),
/// weighted norms, counts and sums of weights, and the largest magnitudes that choose the
/// scaling. Afterwards everything in coefficient space is the same on every part. For one part
/// both calls are the identity. Every part must make the same calls in the same order.
class sample_reduction {
  public:
    virtual ~sample_reduction() = default;
    /// Replaces `vector` and `scalars` by their sums over all parts.
    virtual void sum(std::span<std::complex<double>> /*vector*/,
                     std::span<double> /*scalars*/) const {}
    /// The largest of x over all parts.
    virtual double max(double x) const { return x; }
};

/// What a fit in parts needs besides its samples.
struct context {
    /// The sums over the parts; nullptr: one part.
    const sample_reduction* reduction = nullptr;
    /// The Voronoi weights of this part's nodes within the union of every part's nodes (called
    /// on every part at the same point); empty: gorx::voronoi_weights of this part's nodes.
    std::function<weights_result(std::span<const node>, int threads)> voronoi;
};

/// The checks gorx::fit makes of its arguments on this part alone (nodes, values, sizes,
/// options); throws gorx::error as gorx::fit does. A fit in parts checks every part with this
/// first, so that bad input on one part can be reported on every part before any sum is taken.
void check_fit_input(std::span<const node> nodes, std::span<const std::complex<double>> values,
                     const fit_options& options);

/// gorx::fit of the union of every part's samples; every part receives the same coefficients,
/// residuals and stop reason, and the weights of its own samples. Errors that depend on all
/// samples (weights all zero) are thrown on every part alike.
fit_result fit(std::span<const node> nodes, std::span<const std::complex<double>> values,
               const fit_options& options, const context& parts);

/// The projection of a real field's coefficients onto a(k, -n) = conj(a(k, n)), exactly.
void make_real(coefficients& a);

} // namespace gorx::fit_parts

#include <gorx/vec3.hpp>

#include <vector>

namespace gorx::fit_parts {

/// Throws gorx::error, prefixed with `where`, unless every node has theta in [0, pi] and a
/// finite phi.
void check_nodes(std::span<const node> nodes, const char* where);

/// The unit vectors of the nodes exactly as gorx::voronoi_weights forms them (so that the
/// regions found in parts are those of the whole set).
std::vector<vec3> unit_vectors(std::span<const node> nodes);

/// Whether some two of the points are one point for the weights (every coordinate within the
/// coincident-node tolerance, about 1.2e-7 rad), which neither way of finding regions below takes.
bool has_coincident(std::span<const vec3> points, int threads);

/// The Voronoi regions of the `own` points among own and `halo` points (distinct points, at
/// least 4 in all), each clipped on its own from its nearest points: per own point its area
/// and its reach, the chord from it within which every point of the whole set must be among
/// the given ones for the area to be that of the whole set. certified[i] is false where the
/// clipping could not certify the region (huge regions of sparse or one-sided sets, a clip that
/// rounding leaves ambiguous); area and reach are unspecified there. The same bits for every
/// thread count, and those of the whole set wherever the halo covers the reach.
void clipped_regions(std::span<const vec3> own, std::span<const vec3> halo, std::span<double> area,
                     std::span<double> reach, std::span<char> certified, int threads);

/// The same regions as clipped_regions (same arguments and results) from the Delaunay
/// triangulation of own and halo points together, made as gorx::voronoi_weights makes that of
/// a whole set, with the fans of the own points' regions. Each own region is certified from its
/// triangles: its reach is twice the largest chord from the point to one of their
/// circumcentres (with a margin), which bounds every circumcircle, so that a halo covering it
/// makes every triangle one of the whole set's and the area that of the whole set's
/// triangulation, to rounding. certified[i] is false where the points given do not surround
/// point i (its region is open), where the triangulation fails (all points on one great
/// circle, equal points) and for fewer than 4 points in all. The same bits for every thread
/// count; the triangulation itself runs on one.
void triangulated_regions(std::span<const vec3> own, std::span<const vec3> halo,
                          std::span<double> area, std::span<double> reach,
                          std::span<char> certified, int threads);

} // namespace gorx::fit_parts
