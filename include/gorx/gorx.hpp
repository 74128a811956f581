// The public interface of the gorx library: reconstruction of functions on the unit sphere from
// scattered samples by a fast spherical Fourier transform at nonequispaced nodes, as the C++
// layer of namespace gorx (<gorx/reconstruction.hpp>). It declares nothing outside that
// namespace and brings no FFTW header.
//
// The plan-style routines below the layer (plan -> precompute -> execute -> finalize, records
// of the caller) have headers of their own: <gorx/sphere.hpp> (spherical transforms),
// <gorx/nonequispaced.hpp> (node transforms), <gorx/fpt.hpp> (polynomial transforms),
// <gorx/solver.hpp> (iterative solvers), <gorx/triangulation.hpp> (spherical Delaunay
// triangulation), <gorx/util.hpp> and <gorx/threads.hpp>.
#pragma once

#include <gorx/reconstruction.hpp>
