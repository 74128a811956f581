// The public interface of the gorx library: reconstruction of functions on the unit sphere from
// scattered samples by a fast spherical Fourier transform at nonequispaced nodes.
//
// Every transform follows plan -> precompute -> execute -> finalize; records belong to the
// caller, init allocates what the flags ask for and finalize releases it.
#pragma once

#include <gorx/fpt.hpp>
#include <gorx/nonequispaced.hpp>
#include <gorx/reconstruction.hpp>
#include <gorx/solver.hpp>
#include <gorx/sphere.hpp>
#include <gorx/triangulation.hpp>
#include <gorx/types.hpp>
#include <gorx/util.hpp>
#include <gorx/vec3.hpp>
