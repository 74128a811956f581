// gorx_bench_python: seconds per call of gorx::fit itself (the default options) on nodes and
// values already converted, for bench/bench_python_fit.py, which measures what the Python module
// adds to a fit. Built beside the benchmarks, not shipped with the package.
#include <gorx/reconstruction.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <complex>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace {

std::vector<double> time_fit(const py::array_t<double, py::array::c_style>& theta,
                             const py::array_t<double, py::array::c_style>& phi,
                             const py::array_t<std::complex<double>, py::array::c_style>& values,
                             int bandwidth, int repeats) {
    if (theta.ndim() != 1 || phi.ndim() != 1 || values.ndim() != 1 || theta.size() != phi.size() ||
        values.size() != theta.size())
        throw std::invalid_argument("theta, phi and values must be 1-d arrays of one length");
    std::vector<gorx::node> nodes(static_cast<std::size_t>(theta.size()));
    for (std::size_t j = 0; j < nodes.size(); ++j) nodes[j] = {theta.data()[j], phi.data()[j]};
    const std::span<const std::complex<double>> samples(values.data(), nodes.size());
    gorx::fit_options options;
    options.bandwidth = bandwidth;
    std::vector<double> seconds;
    const py::gil_scoped_release nogil;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const gorx::fit_result result = gorx::fit(nodes, samples, options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds.push_back(elapsed.count());
    }
    return seconds;
}

} // namespace

PYBIND11_MODULE(gorx_bench_python, m) {
    m.def("time_fit", &time_fit, "Seconds per gorx::fit call (default options).", py::arg("theta"),
          py::arg("phi"), py::arg("values"), py::arg("bandwidth"), py::arg("repeats"));
}
