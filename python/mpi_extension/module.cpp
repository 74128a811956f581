// The extension gorx._gorx_mpi: the distributed fit and weights of <gorx/mpi.hpp> for the package
// module gorx.mpi. Communicators come as their Fortran handles (mpi4py's Comm.py2f()), which
// MPI_Comm_f2c turns back into the C handle of the same communicator in this process's MPI
// library, the one mpi4py uses too.
#include "arrays.hpp"
#include "fit_call.hpp"
#include "library_call.hpp"

#include <gorx/mpi.hpp>

#include <pybind11/pybind11.h>

#include <complex>
#include <span>

namespace {

namespace py = pybind11;
using namespace gorx::python;

MPI_Comm communicator(long long handle) {
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (!initialised)
        throw py::value_error("MPI is not initialised: import mpi4py.MPI before gorx.mpi");
    return MPI_Comm_f2c(static_cast<MPI_Fint>(handle));
}

template <class Value>
py::dict run_fit(long long comm, const real_array& theta, const real_array& phi,
                 const py::array_t<Value, py::array::c_style>& values, gorx::fit_options options,
                 const py::object& callback) {
    const MPI_Comm c = communicator(comm);
    return fit_with(
        [c](std::span<const gorx::node> nodes, std::span<const Value> samples,
            const gorx::fit_options& o) { return gorx::mpi::fit(c, nodes, samples, o); },
        theta, phi, values, std::move(options), callback);
}

} // namespace

PYBIND11_MODULE(_gorx_mpi, m) {
    m.doc() = "The distributed fit of gorx over MPI; use the package module gorx.mpi.";
    // FitOptions, gorx.Error and the NumPy conversions are those of gorx._gorx.
    py::module_::import("gorx._gorx");
    m.def("fit_complex", &run_fit<std::complex<double>>, "gorx::mpi::fit of complex samples.",
          py::arg("comm"), py::arg("theta"), py::arg("phi"), py::arg("values"), py::arg("options"),
          py::arg("callback").none(true));
    m.def("fit_real", &run_fit<double>, "gorx::mpi::fit of real samples.", py::arg("comm"),
          py::arg("theta"), py::arg("phi"), py::arg("values"), py::arg("options"),
          py::arg("callback").none(true));
    m.def(
        "voronoi_weights",
        [](long long comm, const real_array& theta, const real_array& phi, int threads) {
            const MPI_Comm c = communicator(comm);
            const std::vector<gorx::node> nodes = make_nodes(theta, phi);
            gorx::weights_result result;
            {
                const library_call call;
                result = gorx::mpi::voronoi_weights(c, nodes, threads);
            }
            return py::make_tuple(to_numpy(std::move(result.weights)), result.warning);
        },
        "Voronoi-area weights of the union of every rank's nodes, for this rank's nodes.",
        py::arg("comm"), py::arg("theta"), py::arg("phi"), py::arg("threads"));
}
