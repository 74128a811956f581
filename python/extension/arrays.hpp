// NumPy arrays at the boundary of the extension: the package hands over flat C-contiguous
// float64 / complex128 arrays; these helpers check their sizes, turn node coordinates into
// gorx::node, and give C++ results to NumPy without copying them.
#pragma once

#include <gorx/reconstruction.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gorx::python {

namespace py = pybind11;

// Without forcecast, pybind11 converts only where NumPy casts safely (integers to float64, real to
// complex) and copies strided input into a contiguous array.
using real_array = py::array_t<double, py::array::c_style>;
using complex_array = py::array_t<std::complex<double>, py::array::c_style>;

/// The elements of a one-dimensional array; ValueError names the argument otherwise.
template <class T>
std::span<const T> flat(const py::array_t<T, py::array::c_style>& a, const char* name) {
    if (a.ndim() != 1)
        throw py::value_error(std::string(name) + " must be one-dimensional, got " +
                              std::to_string(a.ndim()) + " dimensions");
    return {a.data(), static_cast<std::size_t>(a.shape(0))};
}

/// The nodes (theta_j, phi_j); ValueError when the two arrays differ in length.
inline std::vector<node> make_nodes(const real_array& theta, const real_array& phi) {
    const auto t = flat(theta, "theta");
    const auto p = flat(phi, "phi");
    if (t.size() != p.size())
        throw py::value_error("theta and phi must have the same length, got " +
                              std::to_string(t.size()) + " and " + std::to_string(p.size()));
    std::vector<node> nodes(t.size());
    for (std::size_t j = 0; j < nodes.size(); ++j) nodes[j] = {t[j], p[j]};
    return nodes;
}

/// A NumPy array that owns `owner` (moved to the heap) and views `data` inside it.
template <class Owner, class T> py::array_t<T> adopt(Owner&& owner, std::span<T> (*view)(Owner&)) {
    auto* held = new Owner(std::forward<Owner>(owner));
    py::capsule free_when_done(held, [](void* p) { delete static_cast<Owner*>(p); });
    const std::span<T> data = view(*held);
    return py::array_t<T>({static_cast<py::ssize_t>(data.size())}, data.data(), free_when_done);
}

/// The vector's elements as a NumPy array, without a copy.
template <class T> py::array_t<T> to_numpy(std::vector<T>&& v) {
    return adopt<std::vector<T>, T>(std::move(v),
                                    [](std::vector<T>& w) { return std::span<T>(w); });
}

/// The packed coefficients as a complex128 array, without a copy.
inline py::array_t<std::complex<double>> to_numpy(coefficients&& a) {
    return adopt<coefficients, std::complex<double>>(std::move(a),
                                                     [](coefficients& c) { return c.data(); });
}

/// Coefficients from a flat array of length (N+1)^2.
inline coefficients to_coefficients(const complex_array& a) {
    const auto values = flat(a, "coefficients");
    auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(values.size())));
    while (root * root > values.size()) --root;
    while ((root + 1) * (root + 1) <= values.size()) ++root;
    if (root == 0 || root * root != values.size())
        throw py::value_error("coefficients must have length (N+1)**2, got " +
                              std::to_string(values.size()));
    coefficients c(static_cast<int>(root - 1));
    std::copy(values.begin(), values.end(), c.data().begin());
    return c;
}

} // namespace gorx::python
